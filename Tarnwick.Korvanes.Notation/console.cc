#include "Tarnwick.Korvanes.Notation/console.h"

#include <unistd.h>

#include <cerrno>

#include "base_library/core/exception.h"

namespace Tarnwick::Korvanes::Notation {
namespace {

void WriteAll(int fd, std::string_view text, const char* streamName) {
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
