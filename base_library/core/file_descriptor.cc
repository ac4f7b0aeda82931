#include "base_library/core/file_descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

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

// Opens without blocking and keeps the descriptor only for a regular file
// (or a FIFO when `acceptFifo`); O_NONBLOCK is cleared again unless `flags`
// asked for it.
UniqueFd OpenFileOfKindAt(int directoryFd, const char* path, int flags, unsigned mode,
                          bool acceptFifo) {
  UniqueFd fd = OpenFileAt(directoryFd, path, flags | O_NONBLOCK, mode);
  if (!fd) return fd;
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) return Fail(fd, errno);
  if (!S_ISREG(st.st_mode) && !(acceptFifo && S_ISFIFO(st.st_mode))) {
    return Fail(fd, S_ISDIR(st.st_mode) ? EISDIR : EPERM);
  }
  if ((flags & O_NONBLOCK) == 0) {
    int status = ::fcntl(fd.Get(), F_GETFL);
    if (status < 0 || ::fcntl(fd.Get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
      return Fail(fd, errno);
    }
  }
  return fd;
}

// How much one read asks for: the default capacity of a pipe.
constexpr size_t kReadChunk = size_t{64} * 1024;

// Gives `text` room for exactly `capacity` bytes, more than it has now.
// std::string::reserve may take more than it is asked for (libstdc++'s at
// least doubles the room a string has), so the text moves into a string that
// reserved its room while it was empty.
void Reserve(std::string& text, size_t capacity) {
  std::string larger;
  larger.reserve(capacity);
  larger.append(text);
  text.swap(larger);
}

// "16 MiB" for a whole number of mebibytes, else the number of bytes.
std::string ByteCountText(size_t bytes) {
  constexpr size_t kMebibyte = size_t{1024} * 1024;
  if (bytes >= kMebibyte && bytes % kMebibyte == 0) {
    return std::to_string(bytes / kMebibyte) + " MiB";
  }
  return std::to_string(bytes) + " bytes";
}

}  // namespace

std::string JoinPath(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

bool OwnedByEffectiveUser(const struct stat& st) { return st.st_uid == ::geteuid(); }

UniqueFd OpenFile(const std::filesystem::path& path, int flags, unsigned mode) {
  return OpenFileAt(AT_FDCWD, path.c_str(), flags, mode);
}

UniqueFd OpenRegularFileAt(int directoryFd, const char* path, int flags, unsigned mode) {
  return OpenFileOfKindAt(directoryFd, path, flags, mode, false);
}

UniqueFd OpenRegularFile(const std::filesystem::path& path, int flags, unsigned mode) {
  return OpenFileOfKindAt(AT_FDCWD, path.c_str(), flags, mode, false);
}

UniqueFd OpenRegularFileOrFifo(const std::filesystem::path& path, int flags) {
  return OpenFileOfKindAt(AT_FDCWD, path.c_str(), flags, 0, true);
}

std::string ReadToEnd(const UniqueFd& fd, const std::string& what) {
  return ReadToEnd(fd, what, std::numeric_limits<size_t>::max());
}

std::string ReadToEnd(const UniqueFd& fd, const std::string& what, size_t maxBytes) {
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) ThrowForErrno(errno, what);
  if (S_ISDIR(st.st_mode)) ThrowForErrno(EISDIR, what);
  std::string out;
  // A regular file says how much there is: room for all of it and for the
  // one more byte whose read shows the end, so that the buffer grows only
  // when the file has grown since. The end is still found by reading, as
  // the file may change meanwhile. Anything else starts with one chunk.
  out.reserve(S_ISREG(st.st_mode) && st.st_size > 0
                  ? std::min(static_cast<size_t>(st.st_size), maxBytes) + 1
                  : kReadChunk);
  // Nothing past the limit and the one byte more is ever kept, so the room
  // never needs to pass the limit by more than one chunk.
  const size_t mostRoom = maxBytes > std::numeric_limits<size_t>::max() - kReadChunk
                              ? std::numeric_limits<size_t>::max()
                              : maxBytes + kReadChunk;
  while (true) {
    // Growing by doubling keeps reading a pipe linear in its length.
    if (out.size() == out.capacity()) {
      Reserve(out, std::min(out.size() + std::max(out.size(), kReadChunk), mostRoom));
    }
    // Each read fills the room there is (in chunks), but one byte past the
    // limit is enough to tell that there is more.
    const size_t left = maxBytes - out.size();
    const size_t room = std::min(out.capacity() - out.size(), kReadChunk);
    const size_t wanted = left < room ? left + 1 : room;
    const size_t before = out.size();
    out.resize(before + wanted);
    ssize_t n = ::read(fd.Get(), out.data() + before, wanted);
    out.resize(before + static_cast<size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowForErrno(errno, what);
    }
    if (n == 0) return out;
    if (out.size() > maxBytes) {
      throw IOException(what + ": " + std::strerror(EFBIG) + " (more than " +
                        ByteCountText(maxBytes) + ")");
    }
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
