/*
 * Turns the structured logger's levels into names, builds property values of four kinds and
 * renders them as text, and implements property lookup and message rendering for events. Property
 * values are built only through the static factories, which set the kind and fill the matching
 * members; `Render` then recurses through sequences and dictionaries. Events keep properties in
 * insertion order, and `AddPropertyIfAbsent` keeps their names unique.
 */
#include "base_library/logging/log_event.h"

namespace Tarnwick::Korvanes::BaseLibrary::Logging {

std::string_view LogEventLevelName(LogEventLevel level) {
  switch (level) {
    case LogEventLevel::kVerbose:
      return "Verbose";
    case LogEventLevel::kDebug:
      return "Debug";
    case LogEventLevel::kInformation:
      return "Information";
    case LogEventLevel::kWarning:
      return "Warning";
    case LogEventLevel::kError:
      return "Error";
    case LogEventLevel::kFatal:
      return "Fatal";
  }
  // Reached only for a value outside the six named levels, such as kLogEventLevelAboveFatal.
  return "Unknown";
}

std::string_view LogEventLevelShortName(LogEventLevel level) {
  switch (level) {
    case LogEventLevel::kVerbose:
      return "VRB";
    case LogEventLevel::kDebug:
      return "DBG";
    case LogEventLevel::kInformation:
      return "INF";
    case LogEventLevel::kWarning:
      return "WRN";
    case LogEventLevel::kError:
      return "ERR";
    case LogEventLevel::kFatal:
      return "FTL";
  }
  // The same fallback for values outside the named levels.
  return "???";
}

LogEventPropertyValue LogEventPropertyValue::Scalar(Core::LogValue value) {
  LogEventPropertyValue v;
  v.kind_ = Kind::kScalar;
  v.scalar_ = std::move(value);
  return v;
}

LogEventPropertyValue LogEventPropertyValue::Sequence(std::vector<LogEventPropertyValue> elements) {
  LogEventPropertyValue v;
  v.kind_ = Kind::kSequence;
  v.elements_ = std::move(elements);
  return v;
}

LogEventPropertyValue LogEventPropertyValue::Dictionary(
    std::vector<std::pair<std::string, LogEventPropertyValue>> entries) {
  LogEventPropertyValue v;
  v.kind_ = Kind::kDictionary;
  // The pairs are split into the parallel keys_ and elements_, keeping their order; duplicate keys
  // are kept as given.
  v.keys_.reserve(entries.size());
  v.elements_.reserve(entries.size());
  for (auto& [key, value] : entries) {
    v.keys_.push_back(std::move(key));
    v.elements_.push_back(std::move(value));
  }
  return v;
}

// The JSON text is stored as the string alternative of scalar_, which is what the kJson case of
// Render reads back with std::get.
LogEventPropertyValue LogEventPropertyValue::Json(std::string json) {
  LogEventPropertyValue v;
  v.kind_ = Kind::kJson;
  v.scalar_ = std::move(json);
  return v;
}

namespace {
void RenderQuoted(std::string_view text, std::string& out) {
  out.push_back('"');
  for (char c : text) {
    if (c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
}
}  // namespace

// Example: a dictionary of ("a", Scalar(1)) and ("b", a sequence of Scalar("x")) renders as [("a":
// 1), ("b": ["x"])].
void LogEventPropertyValue::Render(std::string& out) const {
  switch (kind_) {
    case Kind::kScalar:
      // Only text scalars are quoted; numbers, booleans and null take their plain text form.
      if (const auto* text = std::get_if<std::string>(&scalar_)) {
        RenderQuoted(*text, out);
      } else {
        out += Core::LogValueToText(scalar_);
      }
      return;
    case Kind::kJson:
      out += std::get<std::string>(scalar_);
      return;
    case Kind::kSequence:
      out.push_back('[');
      for (size_t i = 0; i < elements_.size(); ++i) {
        if (i > 0) out += ", ";
        elements_[i].Render(out);
      }
      out.push_back(']');
      return;
    case Kind::kDictionary:
      out.push_back('[');
      for (size_t i = 0; i < elements_.size(); ++i) {
        if (i > 0) out += ", ";
        out.push_back('(');
        RenderQuoted(keys_[i], out);
        out += ": ";
        elements_[i].Render(out);
        out.push_back(')');
      }
      out.push_back(']');
      return;
  }
}

LogEvent::LogEvent(std::chrono::system_clock::time_point timestamp, LogEventLevel level,
                   std::string_view messageTemplate, std::span<const Core::LogValue> values,
                   const std::exception* exception, std::string traceId)
    : timestamp_(timestamp),
      level_(level),
      message_template_(messageTemplate),
      values_(values),
      exception_(exception),
      trace_id_(std::move(traceId)) {}

// Linear search in insertion order; the returned pointer points into properties_ and stays valid
// only until the next property is added.
const LogEventPropertyValue* LogEvent::FindProperty(std::string_view name) const {
  for (const auto& property : properties_) {
    if (property.Name == name) return &property.Value;
  }
  return nullptr;
}

// The first property of a name wins, so an enricher that runs later cannot replace what an earlier
// one added.
void LogEvent::AddPropertyIfAbsent(LogEventProperty property) {
  if (HasProperty(property.Name)) return;
  properties_.push_back(std::move(property));
}

// The message is rendered anew on each call and is not cached.
std::string LogEvent::RenderMessage() const {
  return Core::RenderMessageTemplate(message_template_, values_);
}

}  // namespace Tarnwick::Korvanes::BaseLibrary::Logging
