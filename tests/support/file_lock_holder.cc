#include "tests/support/file_lock_holder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Tarnwick::Testing {

FileLockHolder::FileLockHolder(const std::filesystem::path& path) {
  int ready[2];
  int release[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe2: " << std::strerror(errno);
    return;
  }
  if (::pipe2(release, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe2: " << std::strerror(errno);
    ::close(ready[0]);
    ::close(ready[1]);
    return;
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls between fork and _exit.
    ::close(ready[0]);
    ::close(release[1]);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    const char status = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? '1' : '0';
    if (::write(ready[1], &status, 1) != 1 || status != '1') ::_exit(1);
    char byte;
    while (::read(release[0], &byte, 1) < 0 && errno == EINTR) {
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  release_ = release[1];
  if (pid_ < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    ::close(ready[0]);
    Release();
    return;
  }
  char status = '0';
  ssize_t n;
  do {
    n = ::read(ready[0], &status, 1);
  } while (n < 0 && errno == EINTR);
  ::close(ready[0]);
  holding_ = n == 1 && status == '1';
  if (!holding_) {
    ADD_FAILURE() << "the child could not lock " << path;
    Release();
  }
}

FileLockHolder::~FileLockHolder() { Release(); }

void FileLockHolder::Release() {
  if (release_ >= 0) ::close(release_);
  release_ = -1;
  if (pid_ > 0) {
    // Another child forked meanwhile may hold a copy of the pipe's end, so
    // closing it may not end this one.
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = -1;
  holding_ = false;
}

}  // namespace Tarnwick::Testing
