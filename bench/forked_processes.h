#pragma once
// Runs one piece of work in several forked processes at once, for the
// benchmarks of what processes sharing a file do to each other.
#include <limits.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <vector>

namespace Tarnwick::Bench {

template <typename Result>
struct ForkedRun {
  double seconds = 0;           // from the start signal until the last child ended
  bool childFailed = false;     // a child exited otherwise than with status 0
  std::vector<Result> results;  // one per child that reported
};

// Forks `processes` children; child p calls `child(p, startFd, resultFd)`,
// which must not return: it waits for the start signal with
// `WaitForStart(startFd)`, does its work, writes one `Result` (at most
// PIPE_BUF bytes, so that the write is atomic) to `resultFd` and ends with
// _exit. The start signal is given once every child has had time to reach
// it. Empty when a pipe or a fork fails.
template <typename Result, typename Child>
std::optional<ForkedRun<Result>> RunForked(int processes, Child child) {
  static_assert(sizeof(Result) <= PIPE_BUF);
  int start[2];
  int result[2];
  if (::pipe(start) != 0 || ::pipe(result) != 0) return std::nullopt;
  std::vector<pid_t> children;
  for (int p = 0; p < processes; ++p) {
    pid_t pid = ::fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
      ::close(start[1]);
      ::close(result[0]);
      child(p, start[0], result[1]);
    }
    children.push_back(pid);
  }
  ::close(start[0]);
  ::close(result[1]);
  ::usleep(200000);  // let every child reach the start line
  const auto begin = std::chrono::steady_clock::now();
  ::close(start[1]);
  ForkedRun<Result> run;
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.childFailed |= !WIFEXITED(status) || WEXITSTATUS(status) != 0;
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  for (Result one; ::read(result[0], &one, sizeof one) == sizeof one;) run.results.push_back(one);
  ::close(result[0]);
  return run;
}

// Waits in a child until the parent gives the start signal (the end of the
// start pipe).
inline void WaitForStart(int startFd) {
  char byte;
  while (::read(startFd, &byte, 1) < 0) {
  }
}

}  // namespace Tarnwick::Bench
