#include "Tarnwick.Korvanes.Notation/console.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "base_library/core/exception.h"
#include "base_library/core/file_descriptor.h"
#include "base_library/platform/process_start/process_start.h"

namespace Tarnwick::Korvanes::Notation {
namespace {

// A stream that was closed at start now points at /dev/null: writing there
// would report success for a document nobody receives.
void WriteStream(int fd, std::string_view text, const std::string& what) {
  if (Platform::StandardDescriptorClosedAtStart(fd)) Core::ThrowForErrno(EBADF, what);
  Core::WriteAll(fd, text, what);
}

}  // namespace

std::shared_ptr<IConsole> SystemConsole::Instance() {
  static const auto instance = std::make_shared<SystemConsole>();
  return instance;
}

std::string SystemConsole::ReadStandardInputToEnd() {
  // The request comes through a pipe, so its length is known only at its
  // end. It is read in pieces of their own and joined once, at its length:
  // reading then takes at most twice the request's size, where one string
  // grown by doubling takes up to three times and keeps up to twice.
  constexpr size_t kPieceSize = size_t{1} << 20;
  struct Piece {
    std::unique_ptr<char[]> bytes = std::make_unique_for_overwrite<char[]>(kPieceSize);
    size_t used = 0;
  };
  std::vector<Piece> pieces;
  size_t total = 0;
  while (true) {
    if (pieces.empty() || pieces.back().used == kPieceSize) pieces.emplace_back();
    Piece& piece = pieces.back();
    ssize_t got = ::read(STDIN_FILENO, piece.bytes.get() + piece.used, kPieceSize - piece.used);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      Core::ThrowForErrno(errno, "Reading standard input failed");
    }
    piece.used += static_cast<size_t>(got);
    total += static_cast<size_t>(got);
  }
  std::string text;
  text.reserve(total);
  for (Piece& piece : pieces) {
    text.append(piece.bytes.get(), piece.used);
    piece.bytes.reset();
  }
  return text;
}

void SystemConsole::WriteStandardOutput(std::string_view text) {
  WriteStream(STDOUT_FILENO, text, "Writing to standard output failed");
}

void SystemConsole::WriteStandardError(std::string_view text) {
  WriteStream(STDERR_FILENO, text, "Writing to standard error failed");
}

}  // namespace Tarnwick::Korvanes::Notation
