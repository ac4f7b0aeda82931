#include "base_library/platform/named_mutex/named_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base_library/core/exception.h"
#include "base_library/core/file_descriptor.h"

namespace Tarnwick::Platform {

using Core::JoinPath;
using Core::ThrowForErrno;
using Core::UnauthorizedAccessException;
using Core::UniqueFd;

namespace {

bool IsSet(const char* value) { return value != nullptr && *value != '\0'; }

}  // namespace

std::string NamedMutexLockFilePath(std::string_view name, const char* xdgRuntimeDir,
                                   const char* tmpDir, uid_t uid) {
  if (IsSet(xdgRuntimeDir) && xdgRuntimeDir[0] == '/') return JoinPath(xdgRuntimeDir, name);
  std::string fileName(name);
  // Appended in two steps: g++ 12 at -O3 misreads `"-" + std::to_string()`
  // as an overlapping copy (-Wrestrict).
  fileName += '-';
  fileName += std::to_string(uid);
  return JoinPath(IsSet(tmpDir) ? tmpDir : "/tmp", fileName);
}

std::string NamedMutexLockFilePath(std::string_view name) {
  return NamedMutexLockFilePath(name, std::getenv("XDG_RUNTIME_DIR"), std::getenv("TMPDIR"),
                                ::geteuid());
}

namespace {

// Opens the lock file of the mutex `name` at `path`, creating it with mode
// 0600, and refuses one that is not a regular file of this user.
UniqueFd OpenLockFile(std::string_view name, const std::string& path) {
  const std::string what =
      "Could not open the lock file '" + path + "' of the named mutex '" + std::string(name) + "'";
  // O_NONBLOCK keeps a planted FIFO from blocking the open; it has no effect
  // on a regular file or on flock.
  UniqueFd fd = Core::OpenFile(path, O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (!fd) {
    if (errno == ELOOP) {
      throw UnauthorizedAccessException(what + ": it is a symbolic link.");
    }
    ThrowForErrno(errno, what);
  }

  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) ThrowForErrno(errno, what);
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    throw UnauthorizedAccessException(what + ": it is not a regular file owned by user " +
                                      std::to_string(::geteuid()) + ".");
  }
  return fd;
}

}  // namespace

NamedMutexLock NamedMutexLock::Acquire(std::string_view name) {
  std::string path = NamedMutexLockFilePath(name);
  UniqueFd closer = OpenLockFile(name, path);
  const int fd = closer.Get();

  int rc;
  do {
    rc = ::flock(fd, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) ThrowForErrno(errno, "Could not lock the lock file '" + path + "'");
  return NamedMutexLock(closer.Release(), std::move(path));
}

NamedMutexLock::~NamedMutexLock() { Release(); }

NamedMutexLock::NamedMutexLock(NamedMutexLock&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)) {
  other.fd_ = -1;
}

NamedMutexLock& NamedMutexLock::operator=(NamedMutexLock&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

void NamedMutexLock::Release() noexcept {
  if (fd_ < 0) return;
  // Unlocking explicitly (rather than only closing) also releases the lock
  // when a copy of the descriptor survives elsewhere.
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace Tarnwick::Platform
