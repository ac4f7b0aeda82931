#pragma once
// A scratch world for runs of the plugin executable: its temporary
// directory, log directory and configuration folders (per-user and
// machine-wide) live in one scratch directory, and the environment carries
// none of the caller's plugin settings or proxies.
//
//   PluginSandbox sandbox;
//   sandbox.UseService(service);  // frontend settings of a TestService
//   ProcessResult r = sandbox.Run({"describe-key"}, request);
//   std::vector<std::string> lines = sandbox.LogLines();
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace Tarnwick::Testing {

class TestService;

// One event line of the plugin's log format:
// "<date> <time>,<ms> [<pid>:<tid>] <LVL> <<trace ID>> <category> - <message>".
struct LogLine {
  std::string level;  // "INF", "FTL", ...
  std::string traceId;
  std::string category;
  std::string message;
};
// Nothing for a line of another form (for example a failure's text after
// its event line).
std::optional<LogLine> ParseLogLine(const std::string& line);
// The event lines of a text, in order.
std::vector<LogLine> ParseLogLines(const std::string& text);

class PluginSandbox {
 public:
  // Sets TMPDIR, TARNWICK_LOG_FILE_DIRECTORY, XDG_CONFIG_HOME, HOME and
  // TARNWICK_SYSTEM_CONFIG_DIR to folders of the scratch directory, NO_PROXY
  // and no_proxy to 127.0.0.1, and removes every other TARNWICK_ variable and
  // the proxy variables.
  PluginSandbox();

  const std::filesystem::path& Root() const { return root_.path(); }
  std::filesystem::path LogDirectory() const;
  // Tarnwick.Korvanes.Notation.txt in the log directory.
  std::filesystem::path LogFile() const;
  // The log file's text; empty when there is no log file.
  std::string LogText() const;
  // Its lines without their line breaks (CR LF or LF).
  std::vector<std::string> LogLines() const;
  // Its event lines.
  std::vector<LogLine> LogEvents() const;
  // Whether the log directory holds any file at all.
  bool AnythingLogged() const;

  // The frontend settings for `service`: API URL, organization ID, API
  // token and its CA as SSL_CERT_FILE.
  void UseService(const TestService& service);

  // The child's environment changes (an empty optional removes a variable).
  std::map<std::string, std::optional<std::string>> environment;

  // Runs the plugin executable with `args` and `stdinText`.
  ProcessResult Run(std::vector<std::string> args, std::string stdinText = {}) const;
  // The same for any program, with the sandbox's environment.
  ProcessResult RunProgram(std::vector<std::string> argv, std::string stdinText = {}) const;

 private:
  ScratchDir root_;
};

// Splits a text at its line breaks (CR LF or LF); a last line without break
// counts too, an empty text has no lines.
std::vector<std::string> SplitLines(const std::string& text);

}  // namespace Tarnwick::Testing
