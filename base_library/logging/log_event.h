#pragma once
// The events of the structured logger: a level, a timestamp, the message
// template with its positional values, an optional failure, the trace ID of
// the activity current when the event was made, and named properties added
// by the logger's enrichers.
#include <chrono>
#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base_library/core/logging.h"

namespace Tarnwick::Korvanes::BaseLibrary::Logging {

// The structured logger's levels, lowest first.
enum class LogEventLevel : int {
  kVerbose = 0,
  kDebug = 1,
  kInformation = 2,
  kWarning = 3,
  kError = 4,
  kFatal = 5,
};

// A level above Fatal: as a minimum level it lets nothing through.
inline constexpr LogEventLevel kLogEventLevelAboveFatal = static_cast<LogEventLevel>(6);

// "Verbose", "Debug", "Information", "Warning", "Error", "Fatal".
std::string_view LogEventLevelName(LogEventLevel level);
// "VRB", "DBG", "INF", "WRN", "ERR", "FTL".
std::string_view LogEventLevelShortName(LogEventLevel level);

// The value of a property: a scalar (text, number, boolean or null), a
// sequence, a dictionary with text keys, or a structure that is already in
// JSON form.
class LogEventPropertyValue {
 public:
  static LogEventPropertyValue Scalar(Core::LogValue value);
  static LogEventPropertyValue Sequence(std::vector<LogEventPropertyValue> elements);
  static LogEventPropertyValue Dictionary(
      std::vector<std::pair<std::string, LogEventPropertyValue>> entries);
  static LogEventPropertyValue Json(std::string json);

  // The scalar held, or null for the other kinds.
  const Core::LogValue* AsScalar() const { return kind_ == Kind::kScalar ? &scalar_ : nullptr; }

  // Appends the value in the bracket notation of log lines: texts in double
  // quotes (a quote inside escaped as \"), numbers, booleans and null bare,
  // sequences as [a, b], dictionaries as [("key": value), ("key": value)],
  // JSON structures as their JSON text.
  void Render(std::string& out) const;

 private:
  enum class Kind { kScalar, kSequence, kDictionary, kJson };
  Kind kind_ = Kind::kScalar;
  Core::LogValue scalar_;                        // the scalar, or the JSON text of a structure
  std::vector<LogEventPropertyValue> elements_;  // sequence elements or dictionary values
  std::vector<std::string> keys_;                // dictionary keys, parallel to elements_
};

struct LogEventProperty {
  std::string Name;
  LogEventPropertyValue Value;
};

// An event on its way from the abstraction's logger to the sinks. It refers
// to the message template, the values and the failure of the logging call
// and must not outlive that call; sinks format it while it is emitted and
// keep nothing of it.
class LogEvent {
 public:
  LogEvent(std::chrono::system_clock::time_point timestamp, LogEventLevel level,
           std::string_view messageTemplate, std::span<const Core::LogValue> values,
           const std::exception* exception, std::string traceId);

  std::chrono::system_clock::time_point Timestamp() const { return timestamp_; }
  LogEventLevel Level() const { return level_; }
  std::string_view MessageTemplate() const { return message_template_; }
  std::span<const Core::LogValue> MessageValues() const { return values_; }
  // The failure the event carries, or null.
  const std::exception* Exception() const { return exception_; }
  // 32 lower-case hex digits, or empty when no activity was current.
  const std::string& TraceId() const { return trace_id_; }

  const std::vector<LogEventProperty>& Properties() const { return properties_; }
  const LogEventPropertyValue* FindProperty(std::string_view name) const;
  bool HasProperty(std::string_view name) const { return FindProperty(name) != nullptr; }
  // Adds the property unless one of the same name is present.
  void AddPropertyIfAbsent(LogEventProperty property);

  // The message template with its values inserted.
  std::string RenderMessage() const;

 private:
  std::chrono::system_clock::time_point timestamp_;
  LogEventLevel level_;
  std::string_view message_template_;
  std::span<const Core::LogValue> values_;
  const std::exception* exception_;
  std::string trace_id_;
  std::vector<LogEventProperty> properties_;
};

}  // namespace Tarnwick::Korvanes::BaseLibrary::Logging
