#include "tests/support/file_lock_holder.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "tests/support/unprivileged.h"

namespace Tarnwick::Testing {

FileLockHolder::FileLockHolder(const std::filesystem::path& path, Mode mode, Owner owner) {
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe2: " << std::strerror(errno);
    return;
  }
  // The child's standard input, output and error. It must not keep the
  // test's own: ctest reads those to their end, so a child that outlived the
  // test binary (were it not killed with it) would hold the test up until
  // ctest's time limit instead of failing it at the test's own guard. Opened
  // before the fork, so that a failure to open it is reported with its cause.
  const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devNull < 0) {
    ADD_FAILURE() << "/dev/null: " << std::strerror(errno);
    ::close(ready[0]);
    ::close(ready[1]);
    return;
  }
  const std::string file = path.string();
  const bool dropPrivileges = owner == Owner::kUnprivilegedUser && ::geteuid() == 0;
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    // The parent may have other threads, so the child calls only what is
    // safe after a fork in a process with threads. open, close, dup2, write,
    // setgid, setuid, getppid, pause and _exit are async-signal-safe in
    // POSIX. setgroups, prctl and flock are not POSIX functions: setgroups
    // and flock come from BSD, prctl is Linux's own. glibc's prctl and flock
    // are the bare system calls, and its setgroups works as its setgid and
    // setuid do: it has every other thread of the process make the same
    // change, by signalling them (nptl(7)). In the child there is no other
    // thread, so it makes only its own system call.
    ::close(ready[0]);
    for (int fd = 0; fd <= 2; ++fd) {
      if (::dup2(devNull, fd) < 0) ::_exit(1);
    }
    if (devNull > 2) ::close(devNull);
    int err = 0;
    if (dropPrivileges && (::setgroups(0, nullptr) != 0 || ::setgid(kUnprivilegedGid) != 0 ||
                           ::setuid(kUnprivilegedUid) != 0)) {
      err = errno;
    }
    // Killed when the thread that made it ends, so that a test binary that
    // dies leaves no lock held. Set after the change of user, which clears
    // it; should the parent have died before, getppid() no longer names it.
    if (err == 0 && ::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) err = errno;
    if (::getppid() != parent) ::_exit(1);
    const int fd =
        err == 0 ? ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC) : -1;
    if (err == 0 && fd < 0) err = errno;
    if (err == 0 && ::flock(fd, mode == Mode::kShared ? LOCK_SH : LOCK_EX) != 0) err = errno;
    const auto report = static_cast<unsigned char>(err);
    if (::write(ready[1], &report, 1) != 1 || err != 0) ::_exit(1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  ::close(devNull);
  if (pid_ < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    ::close(ready[0]);
    return;
  }
  unsigned char report = 0;
  pollfd readable{ready[0], POLLIN, 0};
  const bool answered = ::poll(&readable, 1, 30000) == 1 && ::read(ready[0], &report, 1) == 1;
  ::close(ready[0]);
  holding_ = answered && report == 0;
  if (!holding_) {
    ADD_FAILURE() << "the child could not lock " << file << ": "
                  << (answered ? std::strerror(report) : "no answer");
    Release();
  }
}

FileLockHolder::~FileLockHolder() { Release(); }

void FileLockHolder::Release() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = -1;
  holding_ = false;
}

}  // namespace Tarnwick::Testing
