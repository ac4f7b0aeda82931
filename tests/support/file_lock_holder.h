#pragma once
// Another process holding a flock(2) on a file, as any local user who may
// read the file can.
#include <sys/types.h>

#include <filesystem>

namespace Tarnwick::Testing {

class FileLockHolder {
 public:
  enum class Mode { kShared, kExclusive };

  // Forks a child that opens `path` read-only and takes the lock; returns
  // once the child holds it. When the tests run as the superuser the child
  // first becomes the unprivileged user "nobody" (65534:65534), so `path`
  // and its folders must be readable and searchable by others. Throws
  // std::runtime_error when the child cannot open or lock the file.
  FileLockHolder(const std::filesystem::path& path, Mode mode);
  // Kills the child (SIGKILL), which drops its lock, and waits for it.
  ~FileLockHolder();
  FileLockHolder(const FileLockHolder&) = delete;
  FileLockHolder& operator=(const FileLockHolder&) = delete;

  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

}  // namespace Tarnwick::Testing
