/*
 * Tests AddKorvaneLogging end to end. Each test registers logging into a fresh ServiceCollection
 * with a file name and KorvaneOptions, builds the provider, and asks its ILoggerFactory for a
 * category logger. It then logs, disposes the provider and reads the log file back. The fixture
 * points the log directory at a scratch path that does not exist yet, so tests can check when the
 * directory and file appear. The checks cover level gating, lazy owner-only directory creation,
 * the line format with process, thread and trace IDs, API token redaction, whole lines across
 * threads and fork, and sink failures kept from the caller.
 */
#include "base_library/logging/service_collection_extensions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "base_library/core/activity.h"
#include "base_library/logging/korvane_logger_factory.h"
#include "tests/base_library/logging/log_lines.h"
#include "tests/support/scratch_dir.h"

namespace Tarnwick::Korvanes::BaseLibrary::Logging {
namespace {

namespace fs = std::filesystem;
using Testing::ReadFile;

constexpr const char* kLogFileName = "Tarnwick.Korvanes.Notation.txt";
constexpr const char* kCategory = "Tarnwick.Korvanes.Notation.Program";

class AddKorvaneLoggingTest : public ::testing::Test {
 protected:
  // The logs subdirectory is not created here; creating it is left to the sink.
  AddKorvaneLoggingTest() { options_.LogFileDirectory = (scratch_.path() / "logs").string(); }

  // Each call builds an independent container; the two-container test relies on that.
  std::unique_ptr<Core::ServiceProvider> Build(const Configuration::KorvaneOptions& options,
                                               const std::string& fileName = kLogFileName) {
    Core::ServiceCollection services;
    AddKorvaneLogging(services, fileName, options);
    return services.BuildServiceProvider();
  }
  std::shared_ptr<Core::ILogger> Logger(Core::ServiceProvider& sp,
                                        const std::string& category = kCategory) {
    return sp.GetRequiredService<Core::ILoggerFactory>()->CreateLogger(category);
  }
  fs::path LogFile() const { return fs::path(options_.LogFileDirectory) / kLogFileName; }

  Testing::ScratchDir scratch_;
  Configuration::KorvaneOptions options_;
};

// The enabled threshold is the lower of the console and file levels, where kNone counts only when
// both sides are kNone, which disables everything. Example: Warning and Debug give Debug.
TEST_F(AddKorvaneLoggingTest, LoggersAreEnabledFromTheLowerOfTheTwoSinkLevels) {
  using L = Core::LogLevel;
  struct Case {
    L console;
    L file;
    L minimum;  // kNone: nothing enabled
  } cases[] = {
      {L::kNone, L::kInformation, L::kInformation},
      {L::kTrace, L::kNone, L::kTrace},
      {L::kWarning, L::kDebug, L::kDebug},
      {L::kError, L::kCritical, L::kError},
      {L::kNone, L::kNone, L::kNone},
  };
  for (const auto& c : cases) {
    Configuration::KorvaneOptions options = options_;
    options.LogConsoleLevel = c.console;
    options.LogFileLevel = c.file;
    auto sp = Build(options);
    auto logger = Logger(*sp);
    // Levels 0 to 6 include kNone itself, which is never reported as enabled.
    for (int level = 0; level <= 6; ++level) {
      auto l = static_cast<L>(level);
      EXPECT_EQ(logger->IsEnabled(l), l != L::kNone && l >= c.minimum)
          << "console " << static_cast<int>(c.console) << ", file " << static_cast<int>(c.file)
          << ", level " << level;
    }
  }
}

// Trace and Debug fall below the file level, so even after disposal no directory has appeared.
TEST_F(AddKorvaneLoggingTest, EventsBelowTheMinimumLevelDoNoWork) {
  auto sp = Build(options_);  // file at Information, console off
  auto logger = Logger(*sp);
  logger->LogTrace("Request {Request}", std::string("{}"));
  logger->LogDebug("Contract version {Version}", std::string("1.0"));
  sp->Dispose();
  EXPECT_FALSE(fs::exists(options_.LogFileDirectory));
}

// Even a Critical failure writes nothing and creates no directory when both levels are kNone.
TEST_F(AddKorvaneLoggingTest, BothLevelsNoneLogNothingAndCreateNothing) {
  options_.LogConsoleLevel = Core::LogLevel::kNone;
  options_.LogFileLevel = Core::LogLevel::kNone;
  auto sp = Build(options_);
  Core::Exception failure("f");
  Logger(*sp)->LogCritical(failure, "Failed");
  sp->Dispose();
  EXPECT_FALSE(fs::exists(options_.LogFileDirectory));
}

// The directory appears only once the first line is written, and its mode is exactly 0700.
TEST_F(AddKorvaneLoggingTest, CreatesThePrivateDirectoryOnTheFirstLine) {
  auto sp = Build(options_);
  auto logger = Logger(*sp);
  EXPECT_FALSE(fs::exists(options_.LogFileDirectory));
  logger->LogInformation("First line");
  struct stat st {};
  ASSERT_EQ(::stat(options_.LogFileDirectory.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // Masking with 07777 also keeps the setuid, setgid and sticky bits, so the check rules those out
  // too.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  std::string text = ReadFile(LogFile());
  // UTF-8 without a byte order mark: the line starts with the year.
  EXPECT_TRUE(std::regex_search(text, std::regex("^20\\d\\d-")));
  EXPECT_TRUE(text.ends_with(" INF <> Tarnwick.Korvanes.Notation.Program - First line\n")) << text;
}

// The active Activity supplies the trace ID. Everything after the timestamp is compared exactly.
TEST_F(AddKorvaneLoggingTest, CriticalFailureWithDataEndsWithTheEntriesAndCrLf) {
  Core::Activity activity("Notation");
  auto sp = Build(options_);
  Core::TimeoutRejectedException failure(
      "The operation didn't complete within the allowed timeout.");
  failure.Data().Set("LastHttpStatusCode", int64_t{429});
  failure.Data().Set("LastHttpRequestException", nullptr);
  Logger(*sp)->LogCritical(failure, "Operation failed: {Message}", std::string(failure.what()));
  sp->Dispose();

  std::string text = ReadFile(LogFile());
  std::smatch m;
  ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} )")))
      << text;
  // gettid matches because the test logs on its own thread.
  EXPECT_EQ(text.substr(m.length()),
            "[" + std::to_string(::getpid()) + ":" + std::to_string(::gettid()) + "] FTL <" +
                activity.TraceId() +
                "> Tarnwick.Korvanes.Notation.Program - Operation failed: The operation didn't "
                "complete within the allowed timeout.\n"
                "Tarnwick.Commons.Http.Resilience.TimeoutRejectedException: The operation didn't "
                "complete within the allowed timeout.\n"
                "[(\"LastHttpStatusCode\": 429), (\"LastHttpRequestException\": null)]\r\n");
}

// The "20" of the next line's year right after the exception text shows the entry ends with LF
// alone.
TEST_F(AddKorvaneLoggingTest, CriticalFailureWithoutDataHasNoExtraCrLf) {
  auto sp = Build(options_);
  Core::InvalidOperationException failure("No command specified.");
  Logger(*sp)->LogCritical(failure, "Failed");
  Logger(*sp)->LogInformation("Next line");
  sp->Dispose();
  std::string text = ReadFile(LogFile());
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_NE(text.find(" - Failed\nTarnwick.Core.InvalidOperationException: No command "
                      "specified.\n20"),
            std::string::npos)
      << text;
}

TEST_F(AddKorvaneLoggingTest, OptionsRecordLogsTheApiTokenOnlyAsPlaceholder) {
  options_.LogFileLevel = Core::LogLevel::kTrace;
  options_.ApiToken = "tok-4f1c9e-SECRET";
  auto sp = Build(options_);
  auto logger = Logger(*sp, "Tarnwick.Korvanes.Notation.Commands.GenerateSignatureCommand");
  logger->LogTrace("Updated options: {Options}", options_.ToJson());
  logger->LogInformation("Options: {Options}", options_.ToString());
  sp->Dispose();
  std::string text = ReadFile(LogFile());
  EXPECT_EQ(text.find("tok-4f1c9e-SECRET"), std::string::npos) << text;
  EXPECT_NE(text.find("VRB <> Tarnwick.Korvanes.Notation.Commands.GenerateSignatureCommand - "
                      "Updated options: {"),
            std::string::npos);
  EXPECT_NE(text.find("\"ApiToken\":\"\\u003CRedactedApiToken\\u003E\""), std::string::npos)
      << text;
  EXPECT_NE(text.find("ApiToken = <RedactedApiToken>"), std::string::npos) << text;
}

// Logging after Dispose is dropped without throwing; only the first line reaches the file.
TEST_F(AddKorvaneLoggingTest, DisposingTheContainerClosesTheLogger) {
  auto sp = Build(options_);
  auto logger = Logger(*sp);
  logger->LogWarning("Before");
  sp->Dispose();
  logger->LogWarning("After");
  bool ok = false;
  auto lines = Testing::ParseLogLines(ReadFile(LogFile()), ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(Testing::Summaries(lines),
            (std::vector<std::string>{"WRN Tarnwick.Korvanes.Notation.Program - Before"}));
}

// Lines from both containers interleave in call order in one file. Disposing one container leaves
// the other still writing.
TEST_F(AddKorvaneLoggingTest, TwoContainersOfOneProcessShareTheFile) {
  auto main = Build(options_);
  auto perRequest = Build(options_);
  auto a = Logger(*main, "A.Main");
  auto b = Logger(*perRequest, "B.PerRequest");
  for (int i = 0; i < 3; ++i) {
    a->LogInformation("a {N}", int64_t{i});
    b->LogInformation("b {N}", int64_t{i});
  }
  perRequest->Dispose();
  a->LogInformation("a done");
  main->Dispose();
  bool ok = false;
  auto lines = Testing::ParseLogLines(ReadFile(LogFile()), ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(
      Testing::Summaries(lines),
      (std::vector<std::string>{"INF A.Main - a 0", "INF B.PerRequest - b 0", "INF A.Main - a 1",
                                "INF B.PerRequest - b 1", "INF A.Main - a 2",
                                "INF B.PerRequest - b 2", "INF A.Main - a done"}));
}

// All 2000 lines from four threads must parse, so no line was split by another. Each thread's
// lines keep their order and carry one thread ID that differs from the others'.
TEST_F(AddKorvaneLoggingTest, ThreadsOfOneProcessWriteWholeLines) {
  constexpr int kThreads = 4;
  constexpr int kLines = 500;
  auto sp = Build(options_);
  auto logger = Logger(*sp);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) {
        logger->LogInformation("thread {T} line {I}", int64_t{t}, int64_t{i});
      }
    });
  }
  for (auto& thread : threads) thread.join();
  sp->Dispose();
  bool ok = false;
  auto lines = Testing::ParseLogLines(ReadFile(LogFile()), ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
  std::map<std::string, long long> threadIdOf;
  std::map<std::string, int> next;
  for (const auto& line : lines) {
    // The text before " line" names the writing thread, for example "thread 2".
    std::string thread = line.message.substr(0, line.message.find(" line"));
    auto [it, inserted] = threadIdOf.emplace(thread, line.threadId);
    EXPECT_EQ(it->second, line.threadId);
    EXPECT_EQ(line.message, thread + " line " + std::to_string(next[thread]++));
  }
  EXPECT_EQ(threadIdOf.size(), static_cast<size_t>(kThreads));
  std::set<long long> distinct;
  for (const auto& [thread, id] : threadIdOf) distinct.insert(id);
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads));
}

// The child's line must show the child's PID and, since the child has only one thread, the same
// number as its thread ID. The parent's later line shows the parent's IDs again.
TEST_F(AddKorvaneLoggingTest, ForkedChildReportsItsOwnProcessAndThreadId) {
  auto sp = Build(options_);
  auto logger = Logger(*sp);
  logger->LogInformation("parent");
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child logs once and leaves with _exit, which skips destructors, so it does not dispose the
  // provider it shares with the parent.
  if (child == 0) {
    logger->LogInformation("child");
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  logger->LogInformation("parent again");
  sp->Dispose();
  bool ok = false;
  auto lines = Testing::ParseLogLines(ReadFile(LogFile()), ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].processId, ::getpid());
  EXPECT_EQ(lines[1].processId, child);
  EXPECT_EQ(lines[1].threadId, child);
  EXPECT_EQ(lines[2].processId, ::getpid());
  EXPECT_EQ(lines[2].threadId, ::gettid());
}

// Three broken setups: a path under a regular file, a regular file as the directory, and a symlink
// in place of the log file. Logging must not throw in any of them.
TEST_F(AddKorvaneLoggingTest, SinkFailuresNeverReachTheCaller) {
  // A regular file where the directory should be.
  fs::path blocker = scratch_.Write("not-a-directory", "x");
  // A symlink planted where the log file should be.
  fs::path planted = scratch_.path() / "planted";
  fs::create_directories(planted);
  // Replaces the mode with owner-only access, like the directory the sink creates for itself.
  fs::permissions(planted, fs::perms::owner_all, fs::perm_options::replace);
  fs::path target = scratch_.Write("target.txt", "untouched");
  fs::create_symlink(target, planted / kLogFileName);

  struct Case {
    fs::path directory;
    const char* what;
  } cases[] = {
      {blocker / "logs", "directory below a file"},
      {blocker, "directory is a file"},
      {planted, "log file is a symlink"},
  };
  for (const auto& c : cases) {
    Configuration::KorvaneOptions options = options_;
    options.LogFileDirectory = c.directory.string();
    auto sp = Build(options);
    auto logger = Logger(*sp);
    Core::Exception failure("f");
    EXPECT_NO_THROW({
      logger->LogInformation("line");
      logger->LogCritical(failure, "line");
    }) << c.what;
    sp->Dispose();
  }
  // The symlink must be neither followed for writing nor replaced.
  EXPECT_EQ(ReadFile(target), "untouched");
  EXPECT_TRUE(fs::is_symlink(planted / kLogFileName));
}

// The sink must not create its file in a directory owned by another user, even when it could write
// there.
TEST_F(AddKorvaneLoggingTest, SkipsADirectoryThatBelongsToAnotherUser) {
  fs::path directory;
  std::string fileName = kLogFileName;
  if (::geteuid() == 0) {
    // Root may write anywhere; the sink must still refuse a foreign directory.
    directory = scratch_.path() / "foreign";
    fs::create_directories(directory);
    // Hands the directory to a different owner, then opens it to everyone.
    ASSERT_EQ(::chown(directory.c_str(), 65534, 65534), 0);
    fs::permissions(directory, fs::perms::all, fs::perm_options::replace);
  } else {
    // The shared temporary directory is writable for everyone but is root's.
    directory = "/tmp";
    // Including the PID keeps this run's file apart from others in the shared directory.
    fileName = "tarnwick-foreign-" + std::to_string(::getpid()) + ".txt";
  }
  Configuration::KorvaneOptions options = options_;
  options.LogFileDirectory = directory.string();
  auto sp = Build(options, fileName);
  Logger(*sp)->LogError("line");
  sp->Dispose();
  EXPECT_FALSE(fs::exists(directory / fileName));
}

}  // namespace
}  // namespace Tarnwick::Korvanes::BaseLibrary::Logging
