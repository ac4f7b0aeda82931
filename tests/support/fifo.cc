/*
 * Creates FIFOs for tests and runs an operation on a worker thread under a time bound; once the
 * bound passes, it keeps opening and closing the given FIFOs until the operation ends, then
 * reports that it overran.
 */
#include "tests/support/fifo.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <thread>

namespace Tarnwick::Testing {

void MakeFifo(const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  if (::mkfifo(path.c_str(), 0600) != 0) {
    ADD_FAILURE() << "mkfifo " << path << ": " << std::strerror(errno);
  }
}

bool FinishesWithin(std::chrono::milliseconds limit, const std::function<void()>& operation,
                    const std::vector<std::filesystem::path>& fifos) {
  // std::launch::async forces a real thread, so wait_for measures the operation itself and not a
  // deferred call.
  std::future<void> done = std::async(std::launch::async, operation);
  if (done.wait_for(limit) == std::future_status::ready) {
    done.get();
    return true;
  }
  while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    for (const auto& fifo : fifos) {
      // Opening with O_RDWR gives the FIFO both a reader and a writer without waiting for a peer,
      // so an operation blocked opening it wakes; the short pause keeps this end open while that
      // happens.
      int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ::close(fd);
      }
    }
  }
  // get() rethrows anything the operation threw, here as on the fast path.
  done.get();
  return false;
}

}  // namespace Tarnwick::Testing
