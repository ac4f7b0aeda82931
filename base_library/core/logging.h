#pragma once
// The logging abstraction every component logs through: categories, levels,
// message templates with named placeholders ("Executing command
// '{CommandType}'"), values inserted in order. Sinks live in
// base_library/logging.
#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Tarnwick::Core {

enum class LogLevel : int {
  kTrace = 0,
  kDebug = 1,
  kInformation = 2,
  kWarning = 3,
  kError = 4,
  kCritical = 5,
  kNone = 6,
};

// Member name of a level ("Trace", ..., "None").
const char* LogLevelName(LogLevel level);

// A value inserted into a message template: text is shown as it is, numbers
// in invariant form, null as "null". Structured values are passed as their
// JSON or text form by the caller.
using LogValue = std::variant<std::nullptr_t, std::string, int64_t, double, bool>;

// The template with its values inserted by position. A placeholder without a
// value is left as written; "{{" and "}}" stand for braces. With no values at
// all the template is returned unchanged.
std::string RenderMessageTemplate(std::string_view messageTemplate,
                                  std::span<const LogValue> values);
std::string LogValueToText(const LogValue& value);

class ILogger {
 public:
  virtual ~ILogger() = default;
  virtual bool IsEnabled(LogLevel level) const = 0;
  // `exception` may be null. Implementations must never throw.
  virtual void Log(LogLevel level, const std::exception* exception,
                   std::string_view messageTemplate, std::span<const LogValue> values) = 0;

  template <class... A>
  void LogAt(LogLevel level, const std::exception* exception, std::string_view tmpl, A&&... args) {
    if (!IsEnabled(level)) return;
    const LogValue values[] = {LogValue(std::forward<A>(args))..., LogValue(nullptr)};
    Log(level, exception, tmpl, std::span<const LogValue>(values, sizeof...(A)));
  }
  template <class... A>
  void LogTrace(std::string_view tmpl, A&&... args) {
    LogAt(LogLevel::kTrace, nullptr, tmpl, std::forward<A>(args)...);
  }
  template <class... A>
  void LogDebug(std::string_view tmpl, A&&... args) {
    LogAt(LogLevel::kDebug, nullptr, tmpl, std::forward<A>(args)...);
  }
  template <class... A>
  void LogInformation(std::string_view tmpl, A&&... args) {
    LogAt(LogLevel::kInformation, nullptr, tmpl, std::forward<A>(args)...);
  }
  template <class... A>
  void LogWarning(std::string_view tmpl, A&&... args) {
    LogAt(LogLevel::kWarning, nullptr, tmpl, std::forward<A>(args)...);
  }
  template <class... A>
  void LogError(std::string_view tmpl, A&&... args) {
    LogAt(LogLevel::kError, nullptr, tmpl, std::forward<A>(args)...);
  }
  template <class... A>
  void LogCritical(const std::exception& ex, std::string_view tmpl, A&&... args) {
    LogAt(LogLevel::kCritical, &ex, tmpl, std::forward<A>(args)...);
  }
};

class ILoggerFactory {
 public:
  virtual ~ILoggerFactory() = default;
  // A logger of the given category (usually a full type name such as
  // "Tarnwick.Korvanes.Notation.Program").
  virtual std::shared_ptr<ILogger> CreateLogger(const std::string& category) = 0;
};

class NullLogger final : public ILogger {
 public:
  static std::shared_ptr<ILogger> Instance();
  bool IsEnabled(LogLevel) const override { return false; }
  void Log(LogLevel, const std::exception*, std::string_view, std::span<const LogValue>) override {}
};

class NullLoggerFactory final : public ILoggerFactory {
 public:
  static std::shared_ptr<ILoggerFactory> Instance();
  std::shared_ptr<ILogger> CreateLogger(const std::string&) override {
    return NullLogger::Instance();
  }
};

}  // namespace Tarnwick::Core
