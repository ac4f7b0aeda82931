/*
 * Runs a test body in a forked child, first dropping superuser rights if present, and folds the
 * child's end into one exit status.
 */
#include "tests/support/unprivileged.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace Tarnwick::Testing {

int RunUnprivileged(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int code = 125;
    if (::geteuid() == 0) {
      // Groups first and gid before uid, because after setuid the child could no longer change
      // them; any failure exits with 126 without running body.
      if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
        ::_exit(126);
      }
    }
    try {
      code = body();
    } catch (...) {
      code = 125;
    }
    ::_exit(code);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) throw std::runtime_error("waitpid failed");
  // A child ended by a signal reports 128 plus the signal number, as a shell does.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace Tarnwick::Testing
