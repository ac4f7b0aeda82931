#include "tests/support/file_lock_holder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "base_library/core/unique_fd.h"
#include "tests/support/scratch_dir.h"

namespace Tarnwick::Testing {
namespace {

namespace fs = std::filesystem;

// Whether this process can take an exclusive lock on `file` at once; the
// lock is let go again right away.
bool Lockable(const fs::path& file) {
  Core::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  return fd && ::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0;
}

// A holder made by a process that ends without releasing it (it exits
// without running destructors, or it is killed) leaves no lock behind:
// the holder's child ends with it, also after becoming another user.
TEST(FileLockHolderTest, TheLockIsFreedWhenTheProcessThatMadeTheHolderDies) {
  ScratchDir dir;
  // The unprivileged holder must reach the files.
  fs::permissions(dir.path(), fs::perms::others_exec, fs::perm_options::add);
  struct Case {
    const char* what;
    FileLockHolder::Owner owner;
    bool killed;  // the maker is killed rather than exiting
  } cases[] = {
      {"the maker exits", FileLockHolder::Owner::kThisUser, false},
      {"the maker is killed", FileLockHolder::Owner::kThisUser, true},
      {"the maker of an unprivileged holder exits", FileLockHolder::Owner::kUnprivilegedUser,
       false},
      {"the maker of an unprivileged holder is killed", FileLockHolder::Owner::kUnprivilegedUser,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A file of its own, which a holder left behind by an earlier case
    // cannot keep locked.
    const fs::path file = dir.Write(c.what, "");
    fs::permissions(file, fs::perms(0644));
    int report[2];
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    const pid_t maker = ::fork();
    ASSERT_GE(maker, 0);
    if (maker == 0) {
      // The maker: one thread, which makes the holder, says whether it
      // holds the lock and then ends without releasing it.
      ::close(report[0]);
      FileLockHolder holder(file, FileLockHolder::Mode::kExclusive, c.owner);
      const char holding = holder.Holding() ? 1 : 0;
      if (::write(report[1], &holding, 1) != 1 || !c.killed) ::_exit(0);
      for (;;) ::pause();
    }
    ::close(report[1]);
    char holding = 0;
    pollfd readable{report[0], POLLIN, 0};
    const bool answered = ::poll(&readable, 1, 30000) == 1 && ::read(report[0], &holding, 1) == 1;
    ::close(report[0]);
    if (c.killed) {
      EXPECT_FALSE(Lockable(file));
      ::kill(maker, SIGKILL);
    }
    while (::waitpid(maker, nullptr, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(answered && holding == 1);
    // The holder's child ends at once; the bound is only a guard.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!Lockable(file) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(Lockable(file));
  }
}

}  // namespace
}  // namespace Tarnwick::Testing
