#pragma once
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Tarnwick::Testing {

struct ProcessResult {
  int exitCode = -1;  // exit status, or 128 + signal number when killed by a signal
  std::string stdoutText;
  std::string stderrText;
  std::chrono::milliseconds elapsed{0};
  // User and system CPU time the child used. Unlike the elapsed time it
  // hardly grows when other processes keep the machine busy, so comparisons
  // of runs of different sizes rest on it.
  std::chrono::microseconds cpuTime{0};
};

struct ProcessOptions {
  // Environment of the child. When `inheritEnvironment` is true these entries
  // are added to (or replace) the parent's; an empty optional removes a variable.
  std::map<std::string, std::optional<std::string>> environment;
  bool inheritEnvironment = true;
  std::string stdinText;
  std::optional<std::string> workingDirectory;
  // The child is killed after this: a guard against a hanging child, long
  // enough for a sanitizer build on a loaded machine.
  std::chrono::milliseconds timeout{300000};
  // The child's file size limit (RLIMIT_FSIZE, soft and hard), set before
  // it starts, as a quota would; the child starts with SIGXFSZ at its
  // default action, which ends it at a write past the limit unless it
  // ignores the signal itself.
  std::optional<unsigned long long> fileSizeLimitBytes;
};

// Runs `argv` (argv[0] is the program path) to completion, feeding `stdinText`
// and collecting both output streams. Should the calling process die first,
// the child is killed with it (SIGKILL).
ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// The plugin executable built by this tree.
std::string PluginExecutable();
// A program built by this tree, by target name (for example "tarnwick-test-service").
std::string BuiltProgram(const std::string& name);

}  // namespace Tarnwick::Testing
