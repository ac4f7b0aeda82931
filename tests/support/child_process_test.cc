#include "tests/support/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/scratch_dir.h"

namespace Tarnwick::Testing {
namespace {

namespace fs = std::filesystem;

// Whether process `pid` has ended (a zombie that no one has reaped yet
// counts as ended).
bool Ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const size_t close = line.rfind(')');
  return close == std::string::npos || line.substr(close + 2, 1) == "Z";
}

// A child that RunProcess started ends when the process that runs it dies,
// however it dies, so a child that would wait forever (as one holding a
// lock until it is told to let go) does not outlive a test binary.
TEST(ChildProcessTest, TheChildEndsWhenTheProcessThatRunsItDies) {
  ScratchDir dir;
  const fs::path pidFile = dir.path() / "child.pid";
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed" : "exits");
    fs::remove(pidFile);
    // The child starts at once; the bound is only a guard, for the runner's
    // wait as for this one's.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const auto waitForPidFile = [&] {
      while (!fs::exists(pidFile) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      return fs::exists(pidFile);
    };
    const pid_t runner = ::fork();
    ASSERT_GE(runner, 0);
    if (runner == 0) {
      // The runner runs the child on a thread of its own and ends, without
      // waiting for it, once the child has written its process ID.
      std::thread([&] {
        RunProcess({"/bin/sh", "-c",
                    "echo $$ > '" + pidFile.string() + "'.new && mv '" + pidFile.string() +
                        "'.new '" + pidFile.string() + "' && exec sleep 1000"});
      }).detach();
      if (!waitForPidFile()) ::_exit(1);
      if (!killed) ::_exit(0);
      for (;;) ::pause();
    }
    const pid_t child = waitForPidFile() ? std::stoi(ReadFile(pidFile)) : -1;
    if (killed) {
      EXPECT_TRUE(child <= 0 || !Ended(child));
    }
    // A runner whose child did not start may still be waiting for it.
    if (killed || child <= 0) ::kill(runner, SIGKILL);
    while (::waitpid(runner, nullptr, 0) < 0 && errno == EINTR) {
    }
    ASSERT_GT(child, 0) << "the child did not start";
    // The child is killed at once; the bound is only a guard.
    while (!Ended(child) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(Ended(child));
  }
}

}  // namespace
}  // namespace Tarnwick::Testing
