/*
 * Tests NamedMutexLock, a lock on a named file shared across processes and threads.
 * NamedMutexLockFilePath puts the file directly in an absolute XDG_RUNTIME_DIR. Otherwise it uses
 * TMPDIR, or /tmp, with the user id appended to the name. Acquire waits until no other holder
 * exists and returns a holder that releases the lock when destroyed. A moved holder carries the
 * lock with it. The lock file stays in place for the next holder, and symbolic links, FIFOs,
 * folders and files of another user are refused.
 */
#include "base_library/platform/named_mutex/named_mutex.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "base_library/core/exception.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/scratch_dir.h"

namespace Tarnwick::Platform {
namespace {

using Core::FileNotFoundException;
using Core::IOException;
using Core::UnauthorizedAccessException;

using Testing::ScopedEnvironmentVariable;
using Testing::ScratchDir;

// One name is shared by all tests, so lock files and expected messages agree.
constexpr const char* kName = "TarnwickNamedMutexTest";

TEST(NamedMutexLockFilePathTest, PicksTheSessionDirectoryElseThePerUserTemporaryName) {
  struct Case {
    const char* xdgRuntimeDir;
    const char* tmpDir;
    uid_t uid;
    const char* expected;
  } cases[] = {
      {"/run/user/1000", "/var/tmp", 1000, "/run/user/1000/TarnwickNamedMutexTest"},
      {"/run/user/1000/", nullptr, 1000, "/run/user/1000/TarnwickNamedMutexTest"},
      {nullptr, "/var/tmp", 1000, "/var/tmp/TarnwickNamedMutexTest-1000"},
      {"", "/var/tmp/", 42, "/var/tmp/TarnwickNamedMutexTest-42"},
      {nullptr, nullptr, 0, "/tmp/TarnwickNamedMutexTest-0"},
      {nullptr, "", 7, "/tmp/TarnwickNamedMutexTest-7"},
      // A relative runtime directory is not trusted.
      {"run/user", nullptr, 1000, "/tmp/TarnwickNamedMutexTest-1000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NamedMutexLockFilePath(kName, c.xdgRuntimeDir, c.tmpDir, c.uid), c.expected)
        << (c.xdgRuntimeDir ? c.xdgRuntimeDir : "(unset)") << " / "
        << (c.tmpDir ? c.tmpDir : "(unset)");
  }
}

class NamedMutexLockTest : public ::testing::Test {
 protected:
  ScratchDir scratch_;
  // Declared after scratch_, so the runtime directory points at a folder that exists, and the lock
  // file is scratch/kName.
  ScopedEnvironmentVariable runtimeDir_{"XDG_RUNTIME_DIR", scratch_.path().string()};
  std::filesystem::path lockFile_ = scratch_.path() / kName;
};

TEST_F(NamedMutexLockTest, CreatesAPrivateLockFileInTheRuntimeDirectory) {
  {
    auto lock = NamedMutexLock::Acquire(kName);
    EXPECT_EQ(lock.LockFilePath(), lockFile_.string());
    struct stat st {};
    // lstat describes the link itself, so a symbolic link would not pass as a regular file.
    ASSERT_EQ(::lstat(lockFile_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, ::geteuid());
  }
  // The file stays for the next holder; acquiring again works.
  EXPECT_TRUE(std::filesystem::exists(lockFile_));
  auto again = NamedMutexLock::Acquire(kName);
}

TEST_F(NamedMutexLockTest, SecondHolderWaitsUntilTheFirstReleases) {
  // Held in an optional so reset can release it in the middle of the test.
  std::optional<NamedMutexLock> first = NamedMutexLock::Acquire(kName);
  std::atomic<bool> acquired{false};
  auto second = std::async(std::launch::async, [&] {
    auto lock = NamedMutexLock::Acquire(kName);
    acquired = true;
  });
  // After 300 ms the other thread must still be waiting; the lock excludes threads of the same
  // process too.
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  EXPECT_FALSE(acquired);
  first.reset();
  // Once the first holder is gone the waiter must get the lock, bounded by 10 s so a failure
  // cannot hang.
  ASSERT_EQ(second.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  second.get();
  EXPECT_TRUE(acquired);
}

TEST_F(NamedMutexLockTest, MovedHolderKeepsTheLockUntilItIsDestroyed) {
  std::optional<NamedMutexLock> moved;
  {
    auto lock = NamedMutexLock::Acquire(kName);
    // The moved-from lock is destroyed at the end of this block, and that must not release the
    // lock now owned by moved.
    moved.emplace(std::move(lock));
  }
  // The waiter's temporary holder releases at once, so only the wait itself is measured.
  auto waiter = std::async(std::launch::async, [] { NamedMutexLock::Acquire(kName); });
  EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  moved.reset();
  ASSERT_EQ(waiter.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST_F(NamedMutexLockTest, RefusesASymbolicLink) {
  std::filesystem::path target = scratch_.Write("target", "");
  // The symbolic link points at a real regular file, so the refusal is about the link, not its
  // target.
  std::filesystem::create_symlink(target, lockFile_);
  try {
    NamedMutexLock::Acquire(kName);
    FAIL() << "expected a failure";
  } catch (const UnauthorizedAccessException& e) {
    EXPECT_EQ(e.Message(), "Could not open the lock file '" + lockFile_.string() +
                               "' of the named mutex 'TarnwickNamedMutexTest': it is a symbolic "
                               "link.");
  }
}

TEST_F(NamedMutexLockTest, RefusesAFifoWithoutBlocking) {
  ASSERT_EQ(::mkfifo(lockFile_.c_str(), 0600), 0);
  // The attempt runs on a thread so a blocking open of the FIFO shows as a timeout rather than a
  // hung test.
  auto attempt = std::async(std::launch::async, [] { NamedMutexLock::Acquire(kName); });
  ASSERT_EQ(attempt.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_THROW(attempt.get(), UnauthorizedAccessException);
}

TEST_F(NamedMutexLockTest, RefusesADirectory) {
  std::filesystem::create_directory(lockFile_);
  // A folder is an IOException, unlike the other refused kinds.
  EXPECT_THROW(NamedMutexLock::Acquire(kName), IOException);
}

TEST_F(NamedMutexLockTest, RefusesAFileOfAnotherUser) {
  scratch_.Write(kName, "");
  // Changing the owner needs privileges, so without them the test is skipped.
  if (::chown(lockFile_.c_str(), 65534, 65534) != 0) {
    GTEST_SKIP() << "changing the owner needs privileges";
  }
  try {
    NamedMutexLock::Acquire(kName);
    FAIL() << "expected a failure";
  } catch (const UnauthorizedAccessException& e) {
    EXPECT_EQ(e.Message(), "Could not open the lock file '" + lockFile_.string() +
                               "' of the named mutex 'TarnwickNamedMutexTest': it is not a "
                               "regular file owned by user " +
                               std::to_string(::geteuid()) + ".");
  }
}

TEST_F(NamedMutexLockTest, MissingRuntimeDirectoryIsAnIoFailure) {
  // A runtime directory that is set but missing fails; there is no fallback to the temporary
  // directory.
  ScopedEnvironmentVariable missing("XDG_RUNTIME_DIR", (scratch_.path() / "absent").string());
  EXPECT_THROW(NamedMutexLock::Acquire(kName), FileNotFoundException);
}

TEST_F(NamedMutexLockTest, WithoutRuntimeDirectoryUsesThePerUserNameInTheTemporaryDirectory) {
  // With the runtime directory unset, TMPDIR is used and the file name gets the effective uid
  // appended.
  ScopedEnvironmentVariable noRuntime("XDG_RUNTIME_DIR", std::nullopt);
  ScopedEnvironmentVariable tmp("TMPDIR", scratch_.path().string());
  auto lock = NamedMutexLock::Acquire(kName);
  std::filesystem::path expected =
      scratch_.path() / (std::string(kName) + "-" + std::to_string(::geteuid()));
  EXPECT_EQ(lock.LockFilePath(), expected.string());
  EXPECT_TRUE(std::filesystem::is_regular_file(expected));
}

}  // namespace
}  // namespace Tarnwick::Platform
