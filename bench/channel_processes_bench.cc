// Several processes appending to one channel output file at once, under
// different append mutexes (the user's runs with different XDG_RUNTIME_DIR
// values), so that they meet at the output file's own lock: how many appends
// failed, and the longest time one append took (its waits for the append
// mutex and for the file's lock together).
//
//   channel_processes_bench [processes=64] [appendsPerProcess=200] [mutexes=2]
//
// The children are forked, wait until all of them exist, then each appends
// its lines; process p uses mutex p % mutexes. The line count is of the
// output file, so a lost line shows.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base_library/communication_channels/communication_channel.h"
#include "base_library/core/guid.h"

namespace {

namespace Channels = Tarnwick::Korvanes::BaseLibrary::CommunicationChannels;

// What a child reports: one write of sixteen bytes to a pipe is atomic.
struct ChildResult {
  int64_t longestNanoseconds = 0;
  int64_t failedAppends = 0;
};

[[noreturn]] void Child(const std::filesystem::path& channelDirectory,
                        const std::filesystem::path& runtimeDirectory, long appends, int startFd,
                        int resultFd) {
  ::setenv("XDG_RUNTIME_DIR", runtimeDirectory.c_str(), 1);
  const Channels::CommunicationChannel channel(channelDirectory.string());
  const Channels::CommunicationChannelOutputEntry entry(
      Channels::CommunicationChannelOutputEntryResultType::Ok, "notation-plugin-signing",
      1700000000, std::nullopt,
      *Tarnwick::Core::Guid::TryParseExactD("0f8fad5b-d9cb-469f-a165-70867728950e"));
  char byte;
  while (::read(startFd, &byte, 1) < 0) {
  }  // end of file: the parent gave the start signal
  ChildResult result;
  for (long i = 0; i < appends; ++i) {
    const auto before = std::chrono::steady_clock::now();
    try {
      channel.AppendToOutputFile(entry);
    } catch (const std::exception&) {
      ++result.failedAppends;
    }
    const std::chrono::nanoseconds took = std::chrono::steady_clock::now() - before;
    result.longestNanoseconds = std::max<int64_t>(result.longestNanoseconds, took.count());
  }
  ::_exit(::write(resultFd, &result, sizeof result) == sizeof result ? 0 : 1);
}

}  // namespace

int main(int argc, char** argv) {
  const int processes = argc > 1 ? std::atoi(argv[1]) : 64;
  const long appends = argc > 2 ? std::atol(argv[2]) : 200;
  const int mutexes = argc > 3 ? std::atoi(argv[3]) : 2;
  std::string pattern = (std::filesystem::temp_directory_path() / "tarnwick-bench-XXXXXX").string();
  if (processes < 1 || appends < 1 || mutexes < 1 || mkdtemp(pattern.data()) == nullptr) return 2;
  const std::filesystem::path directory = pattern;
  const std::filesystem::path channelDirectory = directory / "channel";
  std::filesystem::create_directories(channelDirectory);
  std::vector<std::filesystem::path> runtimeDirectories;
  for (int m = 0; m < mutexes; ++m) {
    runtimeDirectories.push_back(directory / ("runtime-" + std::to_string(m)));
    std::filesystem::create_directories(runtimeDirectories.back());
  }

  int start[2];
  int result[2];
  if (::pipe(start) != 0 || ::pipe(result) != 0) return 2;
  std::vector<pid_t> children;
  for (int p = 0; p < processes; ++p) {
    pid_t pid = ::fork();
    if (pid < 0) return 2;
    if (pid == 0) {
      ::close(start[1]);
      ::close(result[0]);
      Child(channelDirectory, runtimeDirectories[static_cast<size_t>(p % mutexes)], appends,
            start[0], result[1]);
    }
    children.push_back(pid);
  }
  ::close(start[0]);
  ::close(result[1]);
  ::usleep(200000);  // let every child reach the start line
  auto begin = std::chrono::steady_clock::now();
  ::close(start[1]);
  bool failed = false;
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    failed |= !WIFEXITED(status) || WEXITSTATUS(status) != 0;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  ChildResult all;
  for (ChildResult child; ::read(result[0], &child, sizeof child) == sizeof child;) {
    all.longestNanoseconds = std::max(all.longestNanoseconds, child.longestNanoseconds);
    all.failedAppends += child.failedAppends;
  }
  std::ifstream in(channelDirectory / Channels::CommunicationChannel::kOutputFileName,
                   std::ios::binary);
  const long lineCount =
      std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n');
  std::printf(
      "%d processes x %ld appends under %d append mutexes: %.3f s, %ld lines, %lld failed "
      "appends; longest append %.1f ms\n",
      processes, appends, mutexes, seconds, lineCount, static_cast<long long>(all.failedAppends),
      std::chrono::duration<double, std::milli>(std::chrono::nanoseconds(all.longestNanoseconds))
          .count());
  std::error_code ec;
  std::filesystem::remove_all(directory, ec);
  return failed || all.failedAppends != 0 ? 1 : 0;
}
