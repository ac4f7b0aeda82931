/*
 * Reads whole files and replaces files by writing a temporary file beside the target and renaming
 * it over the target. Fd owns one descriptor and closes it once, either through an explicit Close
 * that reports the result or through its destructor.
 */
#include "tests/test_service/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace Tarnwick::TestService {
namespace {

std::runtime_error SystemError(const std::string& what, const std::string& path) {
  return std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

}  // namespace

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFileAtomically(const std::filesystem::path& path, const std::string& content,
                         mode_t mode) {
  std::string temporary = path.string() + ".XXXXXX";
  Fd fd(mkstemp(temporary.data()));
  if (fd.get() < 0) throw SystemError("cannot create", temporary);
  // mkstemp creates the file with mode 0600; fchmod then sets the requested mode exactly, and the
  // process umask does not narrow it.
  if (fchmod(fd.get(), mode) != 0) throw SystemError("cannot chmod", temporary);
  size_t written = 0;
  while (written < content.size()) {
    ssize_t n = ::write(fd.get(), content.data() + written, content.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw SystemError("cannot write", temporary);
    }
    written += static_cast<size_t>(n);
  }
  // Close is checked before the rename because close can report a failed write, and an incomplete
  // file must not replace the target.
  if (fd.Close() != 0) throw SystemError("cannot close", temporary);
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    int error = errno;
    ::unlink(temporary.c_str());
    // Restores rename's errno, which unlink may overwrite, so that the message reports the rename
    // failure.
    errno = error;
    throw SystemError("cannot rename", temporary);
  }
}

Fd::~Fd() { Close(); }

int Fd::Close() {
  if (fd_ < 0) return 0;
  int result = ::close(fd_);
  // Marking the descriptor closed turns a later Close, including the destructor's, into a no-op
  // that returns 0.
  fd_ = -1;
  return result;
}

}  // namespace Tarnwick::TestService
