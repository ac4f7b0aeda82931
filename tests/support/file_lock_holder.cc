#include "tests/support/file_lock_holder.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace Tarnwick::Testing {

namespace {

void WaitFor(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

FileLockHolder::FileLockHolder(const std::filesystem::path& path, Mode mode) {
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  const std::string file = path.string();
  pid_ = ::fork();
  if (pid_ < 0) {
    ::close(ready[0]);
    ::close(ready[1]);
    throw std::runtime_error("fork failed");
  }
  if (pid_ == 0) {
    // Only async-signal-safe calls: the parent may have other threads.
    ::close(ready[0]);
    int err = 0;
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      err = errno;
    }
    const int fd = err == 0 ? ::open(file.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (err == 0 && fd < 0) err = errno;
    if (err == 0 && ::flock(fd, mode == Mode::kShared ? LOCK_SH : LOCK_EX) != 0) err = errno;
    const unsigned char report = static_cast<unsigned char>(err);
    if (::write(ready[1], &report, 1) != 1 || err != 0) ::_exit(1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  unsigned char report = 0;
  pollfd readable{ready[0], POLLIN, 0};
  const bool answered = ::poll(&readable, 1, 30000) == 1 && ::read(ready[0], &report, 1) == 1;
  ::close(ready[0]);
  if (!answered || report != 0) {
    ::kill(pid_, SIGKILL);
    WaitFor(pid_);
    pid_ = -1;
    throw std::runtime_error("the child could not lock " + file + ": " +
                             (answered ? std::strerror(report) : "no answer"));
  }
}

FileLockHolder::~FileLockHolder() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  WaitFor(pid_);
}

}  // namespace Tarnwick::Testing
