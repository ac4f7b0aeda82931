// The real console streams and the real log file of a child process that
// logs a fixed set of events (see tests/helpers/logging_helper.cc).
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "tests/base_library/logging/log_lines.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace Tarnwick::Testing {
namespace {

namespace fs = std::filesystem;

// Category the child uses for its own events; the other three are platform categories.
const char* kApp = "Tarnwick.Korvanes.Notation.Program";
const char* kMicrosoft = "Microsoft.Extensions.Http.DefaultHttpClientFactory";
const char* kSystem = "System.Net.Http.HttpClient.Default.LogicalHandler";
const char* kResilience = "Tarnwick.Commons.Http.Resilience.ResiliencePipeline";

// Builds one expected summary in the "LVL Category - message" form that Summaries produces.
std::string App(const char* level, const char* name) {
  return std::string(level) + " " + kApp + " - Event at " + name;
}
std::string Platform(const char* level, const char* category, const char* name) {
  return std::string(level) + " " + category + " - Platform event at " + name;
}
// The child's events in its order, each shown when `show` says so for its
// level: app events at every level, platform events at Information and
// Warning.
std::vector<std::string> Expected(int minimum, bool platformInformation) {
  // Indices 0 to 5 follow the child's levels from Trace to Critical, so minimum is the index of
  // the lowest level shown, and 6 shows nothing.
  const char* shortNames[] = {"VRB", "DBG", "INF", "WRN", "ERR", "FTL"};
  const char* names[] = {"Trace", "Debug", "Information", "Warning", "Error", "Critical"};
  std::vector<std::string> out;
  for (int level = minimum; level <= 5; ++level)
    out.push_back(App(shortNames[level], names[level]));
  // Platform lines follow all app lines, grouped by category. Example: Expected(3, false) gives
  // WRN, ERR and FTL app lines, then one WRN line per category, six lines in all.
  for (const char* category : {kMicrosoft, kSystem, kResilience}) {
    if (minimum <= 2 && platformInformation)
      out.push_back(Platform("INF", category, "Information"));
    if (minimum <= 3) out.push_back(Platform("WRN", category, "Warning"));
  }
  return out;
}

// Levels use the same 0 to 6 scale as Expected, where 6 means None. The child receives them as
// command-line numbers.
struct Case {
  const char* name;
  int consoleLevel;
  int consoleStream;  // 0 StdOut, 1 StdErr
  int fileLevel;
  std::vector<std::string> stdoutEvents;
  std::vector<std::string> stderrEvents;
  std::optional<std::vector<std::string>> fileEvents;  // none: no log directory at all
};

TEST(ConsoleAndFileOutputTest, EachSinkShowsItsLevelsOnItsStream) {
  // platformInformation is true only where that output's level is Debug or Trace, matching the
  // filter that hides platform Information above Debug.
  const Case cases[] = {
      {"default options: Information and above to the file only",
       6,
       1,
       2,
       {},
       {},
       Expected(2, false)},
      {"console Trace on StdOut: every event on stdout",
       0,
       0,
       6,
       Expected(0, true),
       {},
       std::nullopt},
      {"console Warning on StdErr, file Debug", 3, 1, 1, {}, Expected(3, false), Expected(1, true)},
      {"console Information on StdOut, file Error",
       2,
       0,
       4,
       Expected(2, false),
       {},
       Expected(4, false)},
      {"both None: nothing anywhere", 6, 0, 6, {}, {}, std::nullopt},
  };
  // The response is one JSON line holding a 32-hex-digit trace ID and the process ID. Every log
  // line must carry those same two values.
  const std::regex response(R"re(^\{"traceId":"([0-9a-f]{32})","processId":(\d+)\}\n$)re");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    fs::path directory = scratch.path() / "TarnwickLogs";
    // The child's arguments, in order: console level, console stream, file level, log directory.
    ProcessResult result = RunProcess(
        {BuiltProgram("tarnwick-logging-helper"), "emit", std::to_string(c.consoleLevel),
         std::to_string(c.consoleStream), std::to_string(c.fileLevel), directory.string()});
    // A non-zero exit prints the child's stderr to explain the failure.
    ASSERT_EQ(result.exitCode, 0) << result.stderrText;

    // The response document comes last on stdout, after every log line.
    size_t responseStart = result.stdoutText.rfind('{');
    // rfind takes the last brace, which opens the response because the response ends the output.
    ASSERT_NE(responseStart, std::string::npos) << result.stdoutText;
    std::string responseText = result.stdoutText.substr(responseStart);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(responseText, m, response)) << responseText;
    const std::string traceId = m[1];
    const long long processId = std::stoll(m[2]);

    // Parses one output, requires well-formed lines, compares their summaries in order, and checks
    // each line's trace, process and thread IDs.
    auto check = [&](const std::string& text, const std::vector<std::string>& expected,
                     const char* where) {
      bool ok = false;
      auto lines = ParseLogLines(text, ok);
      EXPECT_TRUE(ok) << where << ":\n" << text;
      EXPECT_EQ(Summaries(lines), expected) << where;
      for (const auto& line : lines) {
        EXPECT_EQ(line.traceId, traceId) << where;
        EXPECT_EQ(line.processId, processId) << where;
        // On Linux, the thread ID equals the process ID only for a process's main thread.
        EXPECT_EQ(line.threadId, processId) << where << ": logged on the main thread";
      }
    };
    // Stdout up to the response is the console's log output.
    check(result.stdoutText.substr(0, responseStart), c.stdoutEvents, "stdout");
    check(result.stderrText, c.stderrEvents, "stderr");
    // With a file level of None, no directory may exist. Otherwise the directory must contain
    // exactly one entry, the log file.
    if (c.fileEvents) {
      check(ReadFile(directory / "Tarnwick.Korvanes.Notation.txt"), *c.fileEvents, "file");
      EXPECT_EQ(std::distance(fs::directory_iterator(directory), fs::directory_iterator()), 1);
    } else {
      EXPECT_FALSE(fs::exists(directory));
    }
  }
}

// The child prints "ok" even though the size limit cuts off its logging. The file must hold only
// whole lines, fewer than 40 of them.
TEST(ConsoleAndFileOutputTest, FullDiskLosesLinesButNeverTheOperation) {
  ScratchDir scratch;
  fs::path directory = scratch.path() / "logs";
  // Passed to the child as the file size limit, which the file must not exceed.
  constexpr int kMaximumFileBytes = 1000;
  ProcessResult result = RunProcess({BuiltProgram("tarnwick-logging-helper"), "fsize",
                                     directory.string(), std::to_string(kMaximumFileBytes)});
  ASSERT_EQ(result.exitCode, 0) << result.stderrText;
  EXPECT_EQ(result.stdoutText, "ok");
  std::string text = ReadFile(directory / "Tarnwick.Korvanes.Notation.txt");
  EXPECT_LE(text.size(), static_cast<size_t>(kMaximumFileBytes));
  bool ok = false;
  auto lines = ParseLogLines(text, ok);
  // A partial last line would fail the line pattern or lack the final newline, either of which
  // sets ok to false.
  EXPECT_TRUE(ok) << "a cut-off line was left behind:\n" << text;
  ASSERT_FALSE(lines.empty());
  ASSERT_LT(lines.size(), 40u);
  // The kept lines form an unbroken prefix of what the child wrote, numbered from 0 with no gap.
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].message, "Line " + std::to_string(i) + " of a disk that fills up");
  }
}

}  // namespace
}  // namespace Tarnwick::Testing
