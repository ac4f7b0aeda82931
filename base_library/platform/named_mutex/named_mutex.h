#pragma once
// A cross-process mutex known by name to every process of the user's login
// session: an exclusive flock(2) on a lock file named after the mutex.
//
// The lock file lives in $XDG_RUNTIME_DIR (the session's private runtime
// directory). Without it, it lives in the temporary directory ($TMPDIR, else
// /tmp) with "-<uid>" appended to the name, so that users sharing that
// directory do not share the lock.
//
// The kernel drops the lock of a process that ends, however it ends, so a
// lock is never abandoned: the next waiter simply gets it.
#include <sys/types.h>

#include <string>
#include <string_view>
#include <utility>

namespace Tarnwick::Platform {

// The lock file of the mutex `name`, given the environment's values (null or
// empty for an unset variable) and the effective user ID. Only a rooted
// $XDG_RUNTIME_DIR is used; a relative one counts as unset.
std::string NamedMutexLockFilePath(std::string_view name, const char* xdgRuntimeDir,
                                   const char* tmpDir, uid_t uid);
// The same, from this process's environment and effective user ID.
std::string NamedMutexLockFilePath(std::string_view name);

// An acquired named mutex. Move-only; the lock is released when the holder is
// destroyed (or when the process ends). Not reentrant: a second `Acquire` of
// the same name in the same process waits for the first holder like any
// other process would.
class NamedMutexLock {
 public:
  // Opens the lock file, creating it with mode 0600 when it is missing, and
  // waits without a time limit until this process holds the lock.
  //
  // The lock file is never followed through a symbolic link, and one that is
  // not a regular file owned by this process's effective user is refused
  // with an `UnauthorizedAccessException`: in a temporary directory shared
  // by all users, another user could otherwise plant a file there and hold
  // or redirect the lock. Other open and lock failures are the errno-based
  // kinds of `ThrowForErrno`; their messages name the lock file.
  static NamedMutexLock Acquire(std::string_view name);

  ~NamedMutexLock();
  NamedMutexLock(NamedMutexLock&& other) noexcept;
  NamedMutexLock& operator=(NamedMutexLock&& other) noexcept;
  NamedMutexLock(const NamedMutexLock&) = delete;
  NamedMutexLock& operator=(const NamedMutexLock&) = delete;

  const std::string& LockFilePath() const { return path_; }

 private:
  NamedMutexLock(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  void Release() noexcept;

  int fd_ = -1;
  std::string path_;
};

}  // namespace Tarnwick::Platform
