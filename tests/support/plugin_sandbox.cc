/*
 * Builds the environment and scratch folders for runs of the plugin executable, and reads back and
 * parses its log file. The constructor fills `environment` with removals and overrides; UseService
 * adds the service's settings; Run and RunProgram pass a copy of that map to RunProcess. The
 * parsing helpers are free functions shared with tests that read log text from elsewhere.
 */
#include "tests/support/plugin_sandbox.h"

#include <unistd.h>

#include <regex>

#include "tests/support/test_service.h"

extern char** environ;

namespace Tarnwick::Testing {

PluginSandbox::PluginSandbox() {
  // Each entry is NAME=value; the name is the part before the first '='. Every TARNWICK_ variable
  // of this process is marked for removal except TARNWICK_TEST_KEY_CACHE, which passes through.
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    std::string name = entry.substr(0, entry.find('='));
    if (name.starts_with("TARNWICK_") && name != "TARNWICK_TEST_KEY_CACHE") {
      environment[name] = std::nullopt;
    }
  }
  // Proxy settings are removed so requests to the loopback test server go direct; SSL_CERT_DIR
  // goes too, leaving SSL_CERT_FILE from UseService as the only certificate location passed on.
  for (const char* proxy : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy",
                            "ALL_PROXY", "SSL_CERT_DIR"}) {
    environment[proxy] = std::nullopt;
  }
  environment["NO_PROXY"] = "127.0.0.1";
  environment["no_proxy"] = "127.0.0.1";
  // The folders exist before the variables point at them.
  for (const char* folder : {"tmp", "logs", "home", "config", "system"}) {
    std::filesystem::create_directories(Root() / folder);
  }
  environment["TMPDIR"] = (Root() / "tmp").string();
  environment["TARNWICK_LOG_FILE_DIRECTORY"] = LogDirectory().string();
  environment["HOME"] = (Root() / "home").string();
  environment["XDG_CONFIG_HOME"] = (Root() / "config").string();
  environment["TARNWICK_SYSTEM_CONFIG_DIR"] = (Root() / "system").string();
}

std::filesystem::path PluginSandbox::LogDirectory() const { return Root() / "logs"; }

std::filesystem::path PluginSandbox::LogFile() const {
  return LogDirectory() / "Tarnwick.Korvanes.Notation.txt";
}

std::string PluginSandbox::LogText() const {
  // A run that logged nothing leaves no file; an empty text stands for it instead of a failed
  // read.
  return std::filesystem::exists(LogFile()) ? ReadFile(LogFile()) : std::string();
}

std::vector<std::string> PluginSandbox::LogLines() const { return SplitLines(LogText()); }

std::vector<LogLine> PluginSandbox::LogEvents() const { return ParseLogLines(LogText()); }

bool PluginSandbox::AnythingLogged() const {
  std::error_code ec;
  // The error_code overloads keep a missing or unreadable log directory from throwing.
  return std::filesystem::exists(LogDirectory(), ec) &&
         !std::filesystem::is_empty(LogDirectory(), ec);
}

void PluginSandbox::UseService(const TestService& service) {
  // Overwrites any earlier entries, so the last service given wins.
  environment["TARNWICK_API_URL"] = service.ApiUrl();
  environment["TARNWICK_ORGANIZATION_ID"] = service.OrganizationId();
  environment["TARNWICK_API_TOKEN"] = service.ApiToken();
  environment["SSL_CERT_FILE"] = service.CaFile().string();
}

ProcessResult PluginSandbox::Run(std::vector<std::string> args, std::string stdinText) const {
  // The executable becomes argv[0].
  args.insert(args.begin(), PluginExecutable());
  return RunProgram(std::move(args), std::move(stdinText));
}

ProcessResult PluginSandbox::RunProgram(std::vector<std::string> argv,
                                        std::string stdinText) const {
  ProcessOptions options;
  // The map is copied, so later changes to `environment` do not touch this run's options.
  options.environment = environment;
  options.stdinText = std::move(stdinText);
  return RunProcess(argv, options);
}

std::optional<LogLine> ParseLogLine(const std::string& line) {
  // Compiled once. The groups are the three-letter level, the 32 hexadecimal digits of the trace
  // ID, the category (no spaces) and the rest of the line as message.
  static const std::regex pattern(
      R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} \[\d+:\d+\] ([A-Z]{3}) <([0-9a-f]{32})> (\S+) - (.*)$)");
  std::smatch m;
  if (!std::regex_match(line, m, pattern)) return std::nullopt;
  // Each sub_match converts to its matched text.
  return LogLine{m[1], m[2], m[3], m[4]};
}

std::vector<LogLine> ParseLogLines(const std::string& text) {
  std::vector<LogLine> events;
  for (const std::string& line : SplitLines(text)) {
    if (auto event = ParseLogLine(line)) events.push_back(std::move(*event));
  }
  return events;
}

// The loop runs only while text remains, so "a\n" gives just "a" and "" gives nothing, while
// "\n\n" gives two empty lines.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // Only one CR directly before the LF is dropped.
    if (line.ends_with('\r')) line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

}  // namespace Tarnwick::Testing
