#include "base_library/core/file_descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base_library/core/exception.h"

namespace Tarnwick::Core {

UniqueFd OpenFile(const std::filesystem::path& path, int flags, unsigned mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  return UniqueFd(fd);
}

std::string ReadToEnd(const UniqueFd& fd, const std::string& what) {
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) ThrowForErrno(errno, what);
  if (S_ISDIR(st.st_mode)) ThrowForErrno(EISDIR, what);
  std::string out;
  char buffer[4096];
  while (true) {
    ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowForErrno(errno, what);
    }
    if (n == 0) return out;
    out.append(buffer, static_cast<size_t>(n));
  }
}

void WriteAll(const UniqueFd& fd, std::string_view data, const std::string& what) {
  while (!data.empty()) {
    ssize_t n = ::write(fd.Get(), data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowForErrno(errno, what);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace Tarnwick::Core
