// Lines per second through the shared rolling log file when several
// processes log at once with the default settings.
//
//   logging_processes_bench [processes=8] [linesPerProcess=200000]
//
// The children are forked, wait until all of them exist, then each writes its
// lines; the time runs from the start signal until the last child has ended.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base_library/configuration/korvane_options.h"
#include "base_library/core/activity.h"
#include "base_library/logging/service_collection_extensions.h"

namespace {

namespace Core = Tarnwick::Core;
namespace Logging = Tarnwick::Korvanes::BaseLibrary::Logging;

[[noreturn]] void Child(const std::filesystem::path& logDirectory, long lines, int startFd) {
  Tarnwick::Korvanes::BaseLibrary::Configuration::KorvaneOptions options;
  options.LogFileDirectory = logDirectory.string();
  Core::ServiceCollection services;
  Logging::AddKorvaneLogging(services, "Tarnwick.Korvanes.Notation.txt", options);
  auto provider = services.BuildServiceProvider();
  auto logger = provider->GetRequiredService<Core::ILoggerFactory>()->CreateLogger(
      "Tarnwick.Korvanes.Notation.Commands.GenerateSignatureCommand");
  Core::Activity activity("Notation");
  char byte;
  while (::read(startFd, &byte, 1) < 0) {
  }  // end of file: the parent gave the start signal
  for (long i = 0; i < lines; ++i) {
    logger->LogInformation("Executing command '{CommandType}'",
                           std::string("GenerateSignatureCommand"));
  }
  provider->Dispose();
  ::_exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  const int processes = argc > 1 ? std::atoi(argv[1]) : 8;
  const long lines = argc > 2 ? std::atol(argv[2]) : 200000;
  std::string pattern = (std::filesystem::temp_directory_path() / "tarnwick-bench-XXXXXX").string();
  if (processes < 1 || lines < 1 || mkdtemp(pattern.data()) == nullptr) return 2;
  const std::filesystem::path directory = pattern;
  const std::filesystem::path logDirectory = directory / "TarnwickLogs";

  int start[2];
  if (::pipe(start) != 0) return 2;
  std::vector<pid_t> children;
  for (int p = 0; p < processes; ++p) {
    pid_t pid = ::fork();
    if (pid < 0) return 2;
    if (pid == 0) {
      ::close(start[1]);
      Child(logDirectory, lines, start[0]);
    }
    children.push_back(pid);
  }
  ::close(start[0]);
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
  uintmax_t bytes = 0;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(logDirectory)) {
    bytes += entry.file_size();
    ++files;
  }
  const double total = static_cast<double>(processes) * static_cast<double>(lines);
  std::printf(
      "%d processes x %ld lines: %.3f s, %.0f lines/s in total, %.0f lines/s per process "
      "(%d files kept, %.1f MiB)\n",
      processes, lines, seconds, total / seconds, total / seconds / processes, files,
      static_cast<double>(bytes) / (1024.0 * 1024.0));
  std::error_code ec;
  std::filesystem::remove_all(directory, ec);
  return failed ? 1 : 0;
}
