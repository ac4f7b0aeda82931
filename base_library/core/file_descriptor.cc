#include "base_library/core/file_descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base_library/core/exception.h"

namespace Tarnwick::Core {

namespace {

UniqueFd OpenFileAt(int directoryFd, const char* path, int flags, unsigned mode) {
  int fd;
  do {
    fd = ::openat(directoryFd, path, flags | O_CLOEXEC, static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  return UniqueFd(fd);
}

// Closes `fd` and leaves `err` in errno for the caller.
UniqueFd Fail(UniqueFd& fd, int err) {
  fd.Reset();
  errno = err;
  return UniqueFd();
}

}  // namespace

std::string JoinPath(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

UniqueFd OpenFile(const std::filesystem::path& path, int flags, unsigned mode) {
  return OpenFileAt(AT_FDCWD, path.c_str(), flags, mode);
}

UniqueFd OpenRegularFileAt(int directoryFd, const char* path, int flags, unsigned mode) {
  UniqueFd fd = OpenFileAt(directoryFd, path, flags | O_NONBLOCK, mode);
  if (!fd) return fd;
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) return Fail(fd, errno);
  if (!S_ISREG(st.st_mode)) return Fail(fd, S_ISDIR(st.st_mode) ? EISDIR : EPERM);
  if ((flags & O_NONBLOCK) == 0) {
    int status = ::fcntl(fd.Get(), F_GETFL);
    if (status < 0 || ::fcntl(fd.Get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
      return Fail(fd, errno);
    }
  }
  return fd;
}

UniqueFd OpenRegularFile(const std::filesystem::path& path, int flags, unsigned mode) {
  return OpenRegularFileAt(AT_FDCWD, path.c_str(), flags, mode);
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

std::string ReadRegularFile(const std::filesystem::path& path, const std::string& what) {
  UniqueFd fd = OpenRegularFile(path, O_RDONLY);
  if (!fd) ThrowForErrno(errno, what);
  return ReadToEnd(fd, what);
}

int TryWriteAll(int fd, std::string_view data) noexcept {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

void WriteAll(int fd, std::string_view data, const std::string& what) {
  if (int err = TryWriteAll(fd, data); err != 0) ThrowForErrno(err, what);
}

}  // namespace Tarnwick::Core
