#include "base_library/logging/console_sink.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "base_library/core/file_descriptor.h"

namespace Tarnwick::Korvanes::BaseLibrary::Logging {

namespace {

// Writes all of `data`, retrying short writes. SIGPIPE is blocked for the
// calling thread meanwhile, and one raised by this write is consumed, so a
// reader that went away costs the line and not the process.
void WriteWithoutSigpipe(int fd, const std::string& data) {
  sigset_t pipeOnly, previous;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  if (pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous) != 0) return;
  sigset_t pendingBefore;
  sigemptyset(&pendingBefore);
  sigpending(&pendingBefore);
  const bool brokenPipe = Core::TryWriteAll(fd, data) == EPIPE;
  if (brokenPipe && !sigismember(&pendingBefore, SIGPIPE)) {
    const timespec noWait{0, 0};
    while (sigtimedwait(&pipeOnly, nullptr, &noWait) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

ConsoleSink::ConsoleSink(std::shared_ptr<const OutputTemplateFormatter> formatter, int fd)
    : formatter_(std::move(formatter)), fd_(fd) {}

void ConsoleSink::Emit(const LogEvent& logEvent) noexcept {
  try {
    std::lock_guard lock(mutex_);
    buffer_.clear();
    formatter_->Format(logEvent, buffer_);
    WriteWithoutSigpipe(fd_, buffer_);
  } catch (...) {
  }
}

}  // namespace Tarnwick::Korvanes::BaseLibrary::Logging
