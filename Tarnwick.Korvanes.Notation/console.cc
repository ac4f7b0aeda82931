#include "Tarnwick.Korvanes.Notation/console.h"

#include <unistd.h>

#include <cerrno>

#include "base_library/core/exception.h"
#include "base_library/core/file_descriptor.h"

namespace Tarnwick::Korvanes::Notation {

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
  Core::WriteAll(STDOUT_FILENO, text, "Writing to standard output failed");
}

void SystemConsole::WriteStandardError(std::string_view text) {
  Core::WriteAll(STDERR_FILENO, text, "Writing to standard error failed");
}

}  // namespace Tarnwick::Korvanes::Notation
