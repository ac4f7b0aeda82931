#pragma once
// Writes every event, rendered by the output template, to standard output or
// standard error as plain text, with one write per event so that lines of
// two loggers (or two processes) on the same stream do not mix. A stream
// that is closed or full loses the line; a closed pipe does not raise
// SIGPIPE. Writes of one sink are serialised.
#include <memory>
#include <mutex>
#include <string>

#include "base_library/logging/log_event_sink.h"
#include "base_library/logging/output_template_formatter.h"

namespace Tarnwick::Korvanes::BaseLibrary::Logging {

class ConsoleSink final : public ILogEventSink {
 public:
  // `fd` is STDOUT_FILENO or STDERR_FILENO; the sink does not own it.
  ConsoleSink(std::shared_ptr<const OutputTemplateFormatter> formatter, int fd);
  void Emit(const LogEvent& logEvent) noexcept override;

 private:
  std::shared_ptr<const OutputTemplateFormatter> formatter_;
  int fd_;
  std::mutex mutex_;
  std::string buffer_;
};

}  // namespace Tarnwick::Korvanes::BaseLibrary::Logging
