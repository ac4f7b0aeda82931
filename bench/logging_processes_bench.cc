// Lines per second through the shared rolling log file when several
// processes log at once with the default settings, and the longest time one
// line took (the longest wait for the file's lock, plus a roll's work).
//
//   logging_processes_bench [processes=8] [linesPerProcess=200000]
//
// The children are forked, wait until all of them exist, then each writes its
// lines; the time runs from the start signal until the last child has ended.
// The line count is of the files kept: it equals processes x lines when no
// file was deleted (below about 280,000 lines in all), so a lost line shows.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base_library/configuration/korvane_options.h"
#include "base_library/core/activity.h"
#include "base_library/logging/service_collection_extensions.h"
#include "bench/forked_processes.h"

namespace {

namespace Core = Tarnwick::Core;
namespace Logging = Tarnwick::Korvanes::BaseLibrary::Logging;

[[noreturn]] void Child(const std::filesystem::path& logDirectory, long lines, int startFd,
                        int resultFd) {
  Tarnwick::Korvanes::BaseLibrary::Configuration::KorvaneOptions options;
  options.LogFileDirectory = logDirectory.string();
  Core::ServiceCollection services;
  Logging::AddKorvaneLogging(services, "Tarnwick.Korvanes.Notation.txt", options);
  auto provider = services.BuildServiceProvider();
  auto logger = provider->GetRequiredService<Core::ILoggerFactory>()->CreateLogger(
      "Tarnwick.Korvanes.Notation.Commands.GenerateSignatureCommand");
  Core::Activity activity("Notation");
  Tarnwick::Bench::WaitForStart(startFd);
  int64_t longest = 0;
  for (long i = 0; i < lines; ++i) {
    const auto before = std::chrono::steady_clock::now();
    logger->LogInformation("Executing command '{CommandType}'",
                           std::string("GenerateSignatureCommand"));
    const std::chrono::nanoseconds took = std::chrono::steady_clock::now() - before;
    longest = std::max<int64_t>(longest, took.count());
  }
  provider->Dispose();
  // One write of eight bytes to a pipe is atomic.
  ::_exit(::write(resultFd, &longest, sizeof longest) == sizeof longest ? 0 : 1);
}

}  // namespace

int main(int argc, char** argv) {
  const int processes = argc > 1 ? std::atoi(argv[1]) : 8;
  const long lines = argc > 2 ? std::atol(argv[2]) : 200000;
  std::string pattern = (std::filesystem::temp_directory_path() / "tarnwick-bench-XXXXXX").string();
  if (processes < 1 || lines < 1 || mkdtemp(pattern.data()) == nullptr) return 2;
  const std::filesystem::path directory = pattern;
  const std::filesystem::path logDirectory = directory / "TarnwickLogs";

  const auto run = Tarnwick::Bench::RunForked<int64_t>(
      processes,
      [&](int, int startFd, int resultFd) { Child(logDirectory, lines, startFd, resultFd); });
  if (!run) return 2;
  const double seconds = run->seconds;
  int64_t longest = 0;
  for (int64_t childLongest : run->results) longest = std::max(longest, childLongest);
  uintmax_t bytes = 0;
  long lineCount = 0;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(logDirectory)) {
    bytes += entry.file_size();
    std::ifstream in(entry.path(), std::ios::binary);
    lineCount +=
        std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n');
    ++files;
  }
  const double total = static_cast<double>(processes) * static_cast<double>(lines);
  std::printf(
      "%d processes x %ld lines: %.3f s, %.0f lines/s in total, %.0f lines/s per process "
      "(%d files kept, %.1f MiB, %ld lines); longest line %.1f ms\n",
      processes, lines, seconds, total / seconds, total / seconds / processes, files,
      static_cast<double>(bytes) / (1024.0 * 1024.0), lineCount,
      std::chrono::duration<double, std::milli>(std::chrono::nanoseconds(longest)).count());
  std::error_code ec;
  std::filesystem::remove_all(directory, ec);
  return run->childFailed ? 1 : 0;
}
