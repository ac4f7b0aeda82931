#pragma once
// A logger that keeps every line it is given, rendered, for assertions.
#include <mutex>
#include <string>
#include <vector>

#include "base_library/core/logging.h"

namespace Tarnwick::Testing {

class CapturingLogger final : public Core::ILogger {
 public:
  struct Line {
    Core::LogLevel level;
    std::string messageTemplate;
    std::string message;
    // The failure's what(), empty when the line carries none.
    std::string exception;
  };

  explicit CapturingLogger(Core::LogLevel minimum = Core::LogLevel::kTrace) : minimum_(minimum) {}

  bool IsEnabled(Core::LogLevel level) const override { return level >= minimum_; }
  void Log(Core::LogLevel level, const std::exception* exception, std::string_view messageTemplate,
           std::span<const Core::LogValue> values) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(Line{level, std::string(messageTemplate),
                          Core::RenderMessageTemplate(messageTemplate, values),
                          exception != nullptr ? exception->what() : std::string()});
  }

  std::vector<Line> Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  // Rendered messages of one level, in order.
  std::vector<std::string> Messages(Core::LogLevel level) const {
    std::vector<std::string> out;
    for (const auto& line : Lines()) {
      if (line.level == level) out.push_back(line.message);
    }
    return out;
  }

 private:
  Core::LogLevel minimum_;
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
};

}  // namespace Tarnwick::Testing
