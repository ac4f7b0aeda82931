#include "base_library/platform/process_start/process_start.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace Tarnwick::Platform {
namespace {

// Set once, before the process has a second thread.
bool closedAtStart[3] = {false, false, false};

void ReserveStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lower descriptors are open by now, so this is the lowest free one.
    int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
    closedAtStart[fd] = true;
  }
}

}  // namespace

void PrepareProcess() {
  ReserveStandardDescriptors();
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  (void)OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

bool StandardDescriptorClosedAtStart(int fd) {
  return fd >= STDIN_FILENO && fd <= STDERR_FILENO && closedAtStart[fd];
}

}  // namespace Tarnwick::Platform
