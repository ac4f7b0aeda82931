#pragma once
// Another process holding a lock on a file: a forked child that takes an
// exclusive flock on it and keeps it until it is released.
#include <sys/types.h>

#include <filesystem>

namespace Tarnwick::Testing {

class FileLockHolder {
 public:
  // Forks a child that opens `path` for reading (without following a link
  // or blocking on a FIFO), takes an exclusive flock on it and keeps it until
  // Release() or the holder's end; returns once the child holds the lock.
  // When the child cannot, the test fails and Holding() is false. The child
  // also ends, releasing the lock, when the test process dies (and no other
  // child forked meanwhile lives on).
  explicit FileLockHolder(const std::filesystem::path& path);
  ~FileLockHolder();
  FileLockHolder(const FileLockHolder&) = delete;
  FileLockHolder& operator=(const FileLockHolder&) = delete;

  bool Holding() const { return holding_; }
  // Ends the child and waits for it, so the lock is free on return.
  // Idempotent.
  void Release();

 private:
  pid_t pid_ = -1;
  int release_ = -1;  // the child waits until this end of its pipe closes
  bool holding_ = false;
};

}  // namespace Tarnwick::Testing
