#include "Tarnwick.Korvanes.Notation/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base_library/core/exception.h"

namespace Tarnwick::Korvanes::Notation {
namespace {

// Standard output and error as they were when the process started.
bool stdoutClosedAtStart = false;
bool stderrClosedAtStart = false;

void WriteAll(int fd, std::string_view text, const char* streamName) {
  if ((fd == STDOUT_FILENO && stdoutClosedAtStart) ||
      (fd == STDERR_FILENO && stderrClosedAtStart)) {
    Core::ThrowForErrno(EBADF, std::string("Writing to ") + streamName + " failed");
  }
  while (!text.empty()) {
    ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      Core::ThrowForErrno(errno, std::string("Writing to ") + streamName + " failed");
    }
    text.remove_prefix(static_cast<size_t>(written));
  }
}

}  // namespace

void SystemConsole::ReserveStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lower descriptors are open by now, so this is the lowest free one.
    int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
    if (fd == STDOUT_FILENO) stdoutClosedAtStart = true;
    if (fd == STDERR_FILENO) stderrClosedAtStart = true;
  }
}

std::shared_ptr<IConsole> SystemConsole::Instance() {
  static const auto instance = std::make_shared<SystemConsole>();
  return instance;
}

std::string SystemConsole::ReadStandardInputToEnd() {
  std::string text;
  char buffer[65536];
  while (true) {
    ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got == 0) return text;
    if (got < 0) {
      if (errno == EINTR) continue;
      Core::ThrowForErrno(errno, "Reading standard input failed");
    }
    text.append(buffer, static_cast<size_t>(got));
  }
}

void SystemConsole::WriteStandardOutput(std::string_view text) {
  WriteAll(STDOUT_FILENO, text, "standard output");
}

void SystemConsole::WriteStandardError(std::string_view text) {
  WriteAll(STDERR_FILENO, text, "standard error");
}

}  // namespace Tarnwick::Korvanes::Notation
