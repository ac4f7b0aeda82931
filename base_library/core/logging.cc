/*
 * Implements the text side of the logging abstraction: level names, the text form of one LogValue,
 * and template rendering, plus the shared no-op logger and factory. RenderMessageTemplate walks
 * the template once and consumes values in order, one per brace-delimited placeholder, whatever
 * its name. LogValueToText gives each value its text. The null instances are function-local
 * statics, created on first use and shared by every caller.
 */
#include "base_library/core/logging.h"

#include "base_library/core/json_writer.h"

namespace Tarnwick::Core {

const char* LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::kTrace:
      return "Trace";
    case LogLevel::kDebug:
      return "Debug";
    case LogLevel::kInformation:
      return "Information";
    case LogLevel::kWarning:
      return "Warning";
    case LogLevel::kError:
      return "Error";
    case LogLevel::kCritical:
      return "Critical";
    case LogLevel::kNone:
      return "None";
  }
  return "Unknown";
}

std::string LogValueToText(const LogValue& value) {
  struct Visitor {
    std::string operator()(std::nullptr_t) const { return "null"; }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(int64_t v) const { return std::to_string(v); }
    // Doubles go through FormatDouble, so a NaN value renders as "NaN" and 1e20 as "1E+20".
    std::string operator()(double v) const { return FormatDouble(v); }
    std::string operator()(bool v) const { return v ? "True" : "False"; }
  };
  return std::visit(Visitor{}, value);
}

std::string RenderMessageTemplate(std::string_view messageTemplate,
                                  std::span<const LogValue> values) {
  if (values.empty()) return std::string(messageTemplate);
  std::string out;
  out.reserve(messageTemplate.size() + 32);
  size_t next = 0;
  for (size_t i = 0; i < messageTemplate.size(); ++i) {
    char c = messageTemplate[i];
    // Doubled braces are checked before placeholders, so "{{x}}" renders "{x}" and consumes no
    // value.
    if (c == '{' && i + 1 < messageTemplate.size() && messageTemplate[i + 1] == '{') {
      out.push_back('{');
      ++i;
      continue;
    }
    if (c == '}' && i + 1 < messageTemplate.size() && messageTemplate[i + 1] == '}') {
      out.push_back('}');
      ++i;
      continue;
    }
    if (c == '{') {
      // A placeholder runs to the first '}' after it, and its name is ignored: "{A} {B}" with
      // values 1 and 2 renders "1 2". A '{' with no later '}' is copied as a plain character.
      size_t close = messageTemplate.find('}', i);
      if (close != std::string_view::npos) {
        if (next < values.size()) {
          out += LogValueToText(values[next++]);
        } else {
          // When there are more placeholders than values, the extra ones stay as written, braces
          // included.
          out.append(messageTemplate.substr(i, close - i + 1));
        }
        i = close;
        continue;
      }
    }
    out.push_back(c);
  }
  return out;
}

std::shared_ptr<ILogger> NullLogger::Instance() {
  // Initialisation of the static local happens once, even under concurrent first calls, and every
  // caller gets the same instance.
  static auto instance = std::make_shared<NullLogger>();
  return instance;
}

std::shared_ptr<ILoggerFactory> NullLoggerFactory::Instance() {
  static auto instance = std::make_shared<NullLoggerFactory>();
  return instance;
}

}  // namespace Tarnwick::Core
