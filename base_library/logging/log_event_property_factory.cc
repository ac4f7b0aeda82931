/*
 * Captures data values as structured property values and implements the logger's stateless
 * property factory. Scalars pass through as they are. Data dictionaries are broken down entry by
 * entry through `CaptureDataValue`, which recurses into header maps and turns failures into text
 * and data objects into JSON.
 */
#include "base_library/logging/log_event_property_factory.h"

namespace Tarnwick::Korvanes::BaseLibrary::Logging {

namespace {
// Rethrowing is the way to reach the object inside an exception_ptr; anything not derived from
// std::exception yields a fixed text.
std::string ExceptionPtrText(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return Core::ExceptionToString(e);
  } catch (...) {
    return "Unknown exception";
  }
}
}  // namespace

LogEventPropertyValue CaptureDataValue(const Core::DataValue& value) {
  struct Visitor {
    LogEventPropertyValue operator()(std::nullptr_t) const {
      return LogEventPropertyValue::Scalar(nullptr);
    }
    LogEventPropertyValue operator()(int64_t v) const { return LogEventPropertyValue::Scalar(v); }
    LogEventPropertyValue operator()(bool v) const { return LogEventPropertyValue::Scalar(v); }
    LogEventPropertyValue operator()(const std::string& v) const {
      return LogEventPropertyValue::Scalar(v);
    }
    // Each header name maps to a sequence of its values, so a header with two values renders as
    // ("name": ["v1", "v2"]).
    LogEventPropertyValue operator()(const Core::HeaderMap& headers) const {
      std::vector<std::pair<std::string, LogEventPropertyValue>> entries;
      entries.reserve(headers.size());
      for (const auto& [name, values] : headers) {
        std::vector<LogEventPropertyValue> elements;
        elements.reserve(values.size());
        for (const auto& v : values) elements.push_back(LogEventPropertyValue::Scalar(v));
        entries.emplace_back(name, LogEventPropertyValue::Sequence(std::move(elements)));
      }
      return LogEventPropertyValue::Dictionary(std::move(entries));
    }
    LogEventPropertyValue operator()(const std::exception_ptr& failure) const {
      // A null failure, like a null data object below, becomes a null scalar rather than text, so
      // it renders as null.
      if (!failure) return LogEventPropertyValue::Scalar(nullptr);
      return LogEventPropertyValue::Scalar(ExceptionPtrText(failure));
    }
    LogEventPropertyValue operator()(const std::shared_ptr<const Core::DataObject>& object) const {
      if (!object) return LogEventPropertyValue::Scalar(nullptr);
      return LogEventPropertyValue::Json(object->ToLogJson());
    }
  };
  return std::visit(Visitor{}, value);
}

// A function-local static is built once, on first use, and its initialisation is thread-safe in
// C++.
const LogEventPropertyFactory& LogEventPropertyFactory::Instance() {
  static const LogEventPropertyFactory instance;
  return instance;
}

LogEventProperty LogEventPropertyFactory::CreateProperty(std::string name,
                                                         Core::LogValue value) const {
  return {std::move(name), LogEventPropertyValue::Scalar(std::move(value))};
}

LogEventProperty LogEventPropertyFactory::CreateProperty(std::string name,
                                                         const Core::DataDictionary& value) const {
  std::vector<std::pair<std::string, LogEventPropertyValue>> entries;
  entries.reserve(value.size());
  // A failure in a data object's JSON form propagates out of this call.
  for (const auto& [key, data] : value) entries.emplace_back(key, CaptureDataValue(data));
  return {std::move(name), LogEventPropertyValue::Dictionary(std::move(entries))};
}

}  // namespace Tarnwick::Korvanes::BaseLibrary::Logging
