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
#include "bench/forked_processes.h"

namespace {

namespace Channels = Tarnwick::Korvanes::BaseLibrary::CommunicationChannels;

// What a child reports.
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
  Tarnwick::Bench::WaitForStart(startFd);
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

  const auto run =
      Tarnwick::Bench::RunForked<ChildResult>(processes, [&](int p, int startFd, int resultFd) {
        Child(channelDirectory, runtimeDirectories[static_cast<size_t>(p % mutexes)], appends,
              startFd, resultFd);
      });
  if (!run) return 2;
  const double seconds = run->seconds;
  ChildResult all;
  for (const ChildResult& child : run->results) {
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
  return run->childFailed || all.failedAppends != 0 ? 1 : 0;
}
