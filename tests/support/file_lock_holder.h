#pragma once
// Another process holding a flock(2) on a file, as any local user who may
// read the file can: a forked child that takes the lock and keeps it until
// it is released. The child is killed when the thread that made the holder
// ends, so a test binary that dies leaves no lock held; a holder therefore
// must not outlive the thread that made it.
#include <sys/types.h>

#include <filesystem>

namespace Tarnwick::Testing {

class FileLockHolder {
 public:
  enum class Mode { kShared, kExclusive };
  enum class Owner { kThisUser, kUnprivilegedUser };

  // Forks a child that opens `path` for reading (without following a link
  // or blocking on a FIFO), takes the lock and keeps it until Release() or
  // the holder's end; returns once the child holds it. The child's standard
  // input, output and error are /dev/null, not the test's. With
  // kUnprivilegedUser and tests running as the superuser, the child first
  // becomes `kUnprivilegedUid` (unprivileged.h), so `path` and its folders
  // must then be readable and searchable by others. When the child cannot
  // lock the file the test fails and Holding() is false.
  explicit FileLockHolder(const std::filesystem::path& path, Mode mode = Mode::kExclusive,
                          Owner owner = Owner::kThisUser);
  ~FileLockHolder();
  FileLockHolder(const FileLockHolder&) = delete;
  FileLockHolder& operator=(const FileLockHolder&) = delete;

  bool Holding() const { return holding_; }
  // Kills the child (SIGKILL, which drops its lock) and waits for it, so the
  // lock is free on return. Idempotent.
  void Release();

 private:
  pid_t pid_ = -1;
  bool holding_ = false;
};

// The two kinds of lock a reader of a file may take, each with a name for a
// test's trace: a test that another process's lock must not hold something
// up runs once with each.
struct NamedLockMode {
  const char* what;
  FileLockHolder::Mode mode;
};
inline constexpr NamedLockMode kBothLockModes[] = {{"shared", FileLockHolder::Mode::kShared},
                                                   {"exclusive", FileLockHolder::Mode::kExclusive}};

}  // namespace Tarnwick::Testing
