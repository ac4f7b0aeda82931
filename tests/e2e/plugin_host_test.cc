// The frame around every operation, seen from outside: start-up with
// configuration and logging, the argument and command checks, the two
// failure paths and what reaches the two output streams.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "base_library/logging/shared_rolling_file_sink.h"
#include "base_library/utilities/version_utility.h"
#include "tests/support/child_process.h"
#include "tests/support/file_lock_holder.h"
#include "tests/support/plugin_sandbox.h"
#include "tests/support/test_service.h"
#include "tests/support/unprivileged.h"

namespace Tarnwick::Korvanes::Notation {
namespace {

using Tarnwick::Testing::PluginSandbox;
using Tarnwick::Testing::ProcessResult;
using Tarnwick::Testing::SplitLines;

// Well-formed requests with a placeholder key id, used where every run is expected to fail on
// configuration before any key is looked up.
constexpr const char* kDescribeKeyRequest = R"({"contractVersion":"1.0","keyId":"p/s"})";
constexpr const char* kGenerateSignatureRequest =
    R"({"contractVersion":"1.0","keyId":"p/s","keySpec":"EC-256","hashAlgorithm":"SHA-256","payload":"YWJj"})";

std::string ErrorDocument(const std::string& code, const std::string& escapedMessage) {
  return "{\n  \"errorCode\": \"" + code + "\",\n  \"errorMessage\": \"" + escapedMessage + "\"\n}";
}

// The program object's line, nothing for a line of another form or
// category.
std::optional<Tarnwick::Testing::LogLine> ParseLogLine(const std::string& line,
                                                       const std::string& category) {
  // Delegates the parsing of the line's form to the support library, then also rejects lines
  // logged under any other category.
  auto parsed = Tarnwick::Testing::ParseLogLine(line);
  if (!parsed || parsed->category != category) return std::nullopt;
  return parsed;
}

constexpr const char* kProgramCategory = "Tarnwick.Korvanes.Notation.Program";

// The message of a program-object log line, or the line itself marked as
// not being one.
std::string MessageOf(const std::string& line) {
  auto parsed = ParseLogLine(line, kProgramCategory);
  // Returning the marked line instead of an empty string makes a failed comparison print what was
  // actually on that line.
  return parsed ? parsed->message : "<not a program log line> " + line;
}

// The first line every logging run writes, under the program category at information level.
std::string Banner() {
  return "Tarnwick.Korvanes.Notation " +
         BaseLibrary::Utilities::VersionUtility::GetThreePartVersionString();
}

TEST(PluginHostTest, MissingOrExtraArgumentIsLoggedAfterTheBanner) {
  PluginSandbox sandbox;
  std::string previousTraceId;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"get-plugin-metadata", "x"}}) {
    // A sandbox keeps its log across runs, so only the lines after this count belong to the
    // current run.
    const size_t linesBefore = sandbox.LogLines().size();
    ProcessResult r = sandbox.Run(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.stdoutText, "");
    EXPECT_EQ(r.stderrText, ErrorDocument("VALIDATION_ERROR", "No command specified."));

    std::vector<std::string> lines = sandbox.LogLines();
    // Exactly three lines: the banner, the fatal line, and the exception's type and message
    // written raw, not in log-line form.
    ASSERT_EQ(lines.size(), linesBefore + 3) << sandbox.LogText();
    auto banner = ParseLogLine(lines[linesBefore], kProgramCategory);
    auto critical = ParseLogLine(lines[linesBefore + 1], kProgramCategory);
    ASSERT_TRUE(banner && critical) << sandbox.LogText();
    EXPECT_EQ(banner->level, "INF");
    EXPECT_EQ(banner->message, Banner());
    EXPECT_EQ(critical->level, "FTL");
    EXPECT_EQ(critical->message, "No command specified.");
    EXPECT_EQ(lines[linesBefore + 2],
              "Tarnwick.Korvanes.Notation.ErrorHandling.NotationException: No command specified.");
    // One tracing activity per run.
    EXPECT_EQ(banner->traceId, critical->traceId);
    // For the first run previousTraceId is empty, so this also requires a non-empty trace id.
    EXPECT_NE(banner->traceId, previousTraceId);
    previousTraceId = banner->traceId;
  }
}

TEST(PluginHostTest, CommandNamesInAnyLetterCaseRunTheirCommand) {
  Tarnwick::Testing::TestService service;
  // The service supplies a key for the "ec-256" policy, so describe-key and generate-signature
  // have a real key to answer for.
  const std::string keyId = service.Policy("ec-256").keyId;
  struct Case {
    const char* name;
    std::string request;
    std::string responseStart;
    const char* commandType;
  } cases[] = {
      {"GET-PLUGIN-METADATA", "", "{\n  \"name\": \"tarnwick\",", "GetPluginMetadataCommand"},
      {"Describe-Key", R"({"contractVersion":"1.0","keyId":")" + keyId + R"("})",
       "{\n  \"keyId\": \"" + keyId + "\",\n  \"keySpec\": \"EC-256\"\n}", "DescribeKeyCommand"},
      {"Generate-SIGNATURE",
       R"({"contractVersion":"1.0","keyId":")" + keyId +
           R"(","keySpec":"EC-256","hashAlgorithm":"SHA-256","payload":"YWJj"})",
       "{\n  \"keyId\": \"" + keyId + "\",\n  \"signature\": \"", "GenerateSignatureCommand"},
  };
  for (const auto& c : cases) {
    // A fresh sandbox per case keeps each run's log separate, so lines[1] is always the line right
    // after this run's banner.
    PluginSandbox sandbox;
    sandbox.UseService(service);
    ProcessResult r = sandbox.Run({c.name}, c.request);
    EXPECT_EQ(r.exitCode, 0) << c.name << ": " << r.stderrText;
    EXPECT_EQ(r.stderrText, "") << c.name;
    EXPECT_TRUE(r.stdoutText.starts_with(c.responseStart)) << c.name << ": " << r.stdoutText;
    // Each response is one JSON document that ends with "\n}" and has no trailing newline.
    EXPECT_TRUE(r.stdoutText.ends_with("\n}")) << c.name;
    std::vector<std::string> lines = sandbox.LogLines();
    ASSERT_GE(lines.size(), 2u) << c.name;
    EXPECT_EQ(MessageOf(lines[1]), std::string("Executing command '") + c.commandType + "'");
  }
}

// The name in the message is lower-cased but otherwise kept as given: the trailing space in the
// third case stays, so names are not trimmed before lookup.
TEST(PluginHostTest, UnknownCommandsAreNamedInLowerCase) {
  struct Case {
    const char* name;
    const char* escapedMessage;
  } cases[] = {
      {"Sign", "Unknown command \\u0027sign\\u0027."},
      {"FOO", "Unknown command \\u0027foo\\u0027."},
      {"GET-PLUGIN-METADATA ", "Unknown command \\u0027get-plugin-metadata \\u0027."},
  };
  for (const auto& c : cases) {
    PluginSandbox sandbox;
    ProcessResult r = sandbox.Run({c.name});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.stdoutText, "");
    EXPECT_EQ(r.stderrText, ErrorDocument("VALIDATION_ERROR", c.escapedMessage));
    std::vector<std::string> lines = sandbox.LogLines();
    ASSERT_GE(lines.size(), 2u);
    auto critical = ParseLogLine(lines[1], kProgramCategory);
    ASSERT_TRUE(critical);
    EXPECT_EQ(critical->level, "FTL");
  }
}

TEST(PluginHostTest, ConfigurationErrorFailsEveryCommandWithoutLogging) {
  struct Setting {
    const char* variable;
    const char* value;
    const char* escapedMessage;
  } settings[] = {
      {"TARNWICK_TLS_CLIENT_CERTIFICATE", "thumbprint:0123456789ABCDEF0123456789ABCDEF01234567",
       "Configuration exception: could not find TLS client certificate with thumbprint "
       "\\u00270123456789ABCDEF0123456789ABCDEF01234567\\u0027 in either "
       "\\u0027LocalMachine/My\\u0027 or \\u0027CurrentUser/My\\u0027 stores."},
      {"TARNWICK_ORGANIZATION_ID", "not-a-guid",
       "Configuration exception: environment variable "
       "\\u0027TARNWICK_ORGANIZATION_ID\\u0027 is not a GUID."},
  };
  // The empty argument list is included because configuration is checked first: the run reports
  // the configuration error, not "No command specified."
  struct Run {
    std::vector<std::string> args;
    const char* stdinText;
  } runs[] = {
      {{"get-plugin-metadata"}, ""},
      {{"describe-key"}, kDescribeKeyRequest},
      {{"generate-signature"}, kGenerateSignatureRequest},
      {{}, ""},
  };
  for (const auto& setting : settings) {
    for (const auto& run : runs) {
      PluginSandbox sandbox;
      // Each setting is enough on its own to fail configuration, and fails with code "ERROR"
      // rather than "VALIDATION_ERROR".
      sandbox.environment[setting.variable] = setting.value;
      // Every sink at its most talkative: still nothing may be logged.
      sandbox.environment["TARNWICK_LOG_CONSOLE_LEVEL"] = "trace";
      sandbox.environment["TARNWICK_LOG_FILE_LEVEL"] = "trace";
      ProcessResult r = sandbox.Run(run.args, run.stdinText);
      // Labels failures with the variable and the command, or "(none)" for the run with no
      // arguments.
      const std::string what = std::string(setting.variable) + " " +
                               (run.args.empty() ? std::string("(none)") : run.args[0]);
      EXPECT_EQ(r.exitCode, 1) << what;
      EXPECT_EQ(r.stdoutText, "") << what;
      EXPECT_EQ(r.stderrText, ErrorDocument("ERROR", setting.escapedMessage)) << what;
      // Even with both sinks at trace, nothing reaches the log, so the failure comes before
      // logging is set up.
      EXPECT_FALSE(sandbox.AnythingLogged()) << what;
    }
  }
}

TEST(PluginHostTest, DeprecationWarningPrecedesTheErrorDocument) {
  // A plain line, not JSON, that ends in a newline so the error document starts on a line of its
  // own.
  const std::string warning =
      "Configuration warning: environment variable 'TARNWICK_CI_USER_TOKEN' is deprecated. Use "
      "environment variable 'TARNWICK_API_TOKEN' or JSON property 'ApiToken' instead.\n";
  {
    PluginSandbox sandbox;
    sandbox.environment["TARNWICK_CI_USER_TOKEN"] = "old-token";
    ProcessResult r = sandbox.Run({});
    EXPECT_EQ(r.exitCode, 1);
    // With default sinks nothing but the warning and the document reaches standard error.
    EXPECT_EQ(r.stderrText, warning + ErrorDocument("VALIDATION_ERROR", "No command specified."));
  }
  {
    // With the console sink on standard error: warning, log lines, document.
    PluginSandbox sandbox;
    sandbox.environment["TARNWICK_CI_USER_TOKEN"] = "old-token";
    sandbox.environment["TARNWICK_LOG_CONSOLE_LEVEL"] = "info";
    ProcessResult r = sandbox.Run({"sign"});
    EXPECT_EQ(r.exitCode, 1);
    const std::string document =
        ErrorDocument("VALIDATION_ERROR", "Unknown command \\u0027sign\\u0027.");
    ASSERT_TRUE(r.stderrText.starts_with(warning)) << r.stderrText;
    ASSERT_TRUE(r.stderrText.ends_with(document)) << r.stderrText;
    // Cutting off the warning at the front and the document at the end leaves only the console
    // sink's lines.
    std::vector<std::string> logLines = SplitLines(r.stderrText.substr(
        warning.size(), r.stderrText.size() - warning.size() - document.size()));
    ASSERT_GE(logLines.size(), 2u) << r.stderrText;
    auto banner = ParseLogLine(logLines[0], kProgramCategory);
    auto critical = ParseLogLine(logLines[1], kProgramCategory);
    ASSERT_TRUE(banner && critical) << r.stderrText;
    EXPECT_EQ(banner->message, Banner());
    EXPECT_EQ(critical->message, "Unknown command 'sign'.");
    // The console lines are the file's lines.
    EXPECT_EQ(SplitLines(sandbox.LogText()), logLines);
  }
}

// With the console sink on standard output, its lines come before the response. Standard error
// stays empty and, with the file level at none, the log file stays empty.
TEST(PluginHostTest, ConsoleLogOnStandardOutputPrecedesTheResponse) {
  PluginSandbox sandbox;
  sandbox.environment["TARNWICK_LOG_CONSOLE_LEVEL"] = "debug";
  sandbox.environment["TARNWICK_LOG_CONSOLE_OUTPUT_STREAM"] = "StdOut";
  sandbox.environment["TARNWICK_LOG_FILE_LEVEL"] = "none";
  ProcessResult r = sandbox.Run({"get-plugin-metadata"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.stderrText, "");
  EXPECT_FALSE(sandbox.AnythingLogged());

  PluginSandbox plain;
  // A run in a plain sandbox gives the bare document, which is then cut from the end of the mixed
  // output.
  const std::string document = plain.Run({"get-plugin-metadata"}).stdoutText;
  ASSERT_TRUE(document.starts_with("{\n  \"name\": \"tarnwick\","));
  ASSERT_TRUE(r.stdoutText.ends_with(document)) << r.stdoutText;
  const std::string logPart = r.stdoutText.substr(0, r.stdoutText.size() - document.size());
  std::vector<std::string> lines = SplitLines(logPart);
  ASSERT_GE(lines.size(), 3u) << r.stdoutText;
  EXPECT_EQ(MessageOf(lines[0]), Banner());
  EXPECT_EQ(MessageOf(lines[1]), "Executing command 'GetPluginMetadataCommand'");
  // The debug line carries the whole output document across several lines; only its first physical
  // line, "Output JSON: {", is parsed here.
  auto output = ParseLogLine(
      lines[2], "Tarnwick.Korvanes.Notation.Commands.GetPluginMetadata.GetPluginMetadataCommand");
  ASSERT_TRUE(output) << lines[2];
  EXPECT_EQ(output->level, "DBG");
  EXPECT_EQ(output->message, "Output JSON: {");
  EXPECT_TRUE(logPart.ends_with("\n")) << "the log line ends before the document begins";
}

// At the default file level exactly two lines are written: the banner and the command line.
TEST(PluginHostTest, SuccessWritesOneDocumentAndLogsToTheFile) {
  PluginSandbox sandbox;
  ProcessResult r = sandbox.Run({"get-plugin-metadata"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.stderrText, "");
  EXPECT_TRUE(r.stdoutText.ends_with("\n}"));
  // Information is the file sink's default level: the Debug line is not there.
  std::vector<std::string> lines = sandbox.LogLines();
  ASSERT_EQ(lines.size(), 2u) << sandbox.LogText();
  EXPECT_EQ(MessageOf(lines[0]), Banner());
  EXPECT_EQ(MessageOf(lines[1]), "Executing command 'GetPluginMetadataCommand'");
}

// A protected token under a key that others may read fails the run as
// every configuration error does, with a message that names the key file
// and the fix; once fixed, the same token serves.
TEST(PluginHostTest, AKeyThatOthersMayReadIsRefusedWithTheFix) {
  PluginSandbox sandbox;
  // The tool reads a token from standard input and prints its protected form on one line, creating
  // the key file under the sandbox's configuration folder.
  ProcessResult tool =
      sandbox.RunProgram({Tarnwick::Testing::BuiltProgram("tarnwick-protect-token")}, "tok\n");
  ASSERT_EQ(tool.exitCode, 0) << tool.stderrText;
  ASSERT_TRUE(tool.stdoutText.ends_with("\n"));
  const std::string keyFile = (sandbox.Root() / "config/tarnwick/data-protection.key").string();
  // Mode 0644 makes the key readable by group and others, which the run must refuse.
  ASSERT_EQ(::chmod(keyFile.c_str(), 0644), 0);
  // The trailing newline is stripped, so the variable holds only the protected token.
  sandbox.environment["TARNWICK_API_TOKEN"] = tool.stdoutText.substr(0, tool.stdoutText.size() - 1);
  ProcessResult r = sandbox.Run({"get-plugin-metadata"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.stdoutText, "");
  EXPECT_EQ(r.stderrText,
            ErrorDocument("ERROR",
                          "Configuration exception: the data-protection key file "
                          "\\u0027" +
                              keyFile +
                              "\\u0027 is accessible by others (mode 0644); run chmod "
                              "600 \\u0027" +
                              keyFile + "\\u0027."));
  EXPECT_FALSE(sandbox.AnythingLogged());

  // Back at 0600, the same protected token is accepted.
  ASSERT_EQ(::chmod(keyFile.c_str(), 0600), 0);
  EXPECT_EQ(sandbox.Run({"get-plugin-metadata"}).exitCode, 0);
}

// The configuration file may be a pipe, as the shell's process substitution
// makes one: it is read to its end however slowly it is written, up to
// 16 MiB. Directories and devices are refused, and nothing waits for ever.
TEST(PluginHostTest, AConfigurationFileMayBeAPipe) {
  PluginSandbox sandbox;
  const std::string metadata = sandbox.Run({"get-plugin-metadata"}).stdoutText;
  ASSERT_FALSE(metadata.empty());
  // A named pipe that nothing ever opens for writing; the case that uses it expects the run to end
  // with a JSON error rather than wait for a writer.
  const std::filesystem::path fifo = sandbox.Root() / "config.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string unreadable =
      "Configuration exception: config file set via \\u0027TARNWICK_CONFIG_FILE\\u0027 "
      "environment variable cannot be read: ";
  // In the slow-writer case the key name is split across two writes half a second apart, so an
  // error naming 'OrganizationId' shows the whole stream was read. The oversize case writes "{}"
  // plus 16777216 spaces, two bytes over 16 MiB.
  struct Case {
    const char* what;
    // Run by bash with the plugin as $0; it names the configuration file.
    std::string script;
    int exitCode;
    std::string stdoutText;
    // The error document's start and end (the whole of it when the end is empty).
    std::string stderrStart;
    std::string stderrEnd;
  } cases[] = {
      {"a pipe holding a document",
       R"(TARNWICK_CONFIG_FILE=<(printf '{}') exec "$0" get-plugin-metadata)", 0, metadata, "", ""},
      {"a pipe whose writer is slow",
       R"(TARNWICK_CONFIG_FILE=<(sleep 0.5; printf '{"Organization'; sleep 0.5; )"
       R"(printf 'Id": "not-a-guid"}') exec "$0" get-plugin-metadata)",
       1, "",
       ErrorDocument("ERROR",
                     "Configuration exception: configuration file \\u0027OrganizationId\\u0027 "
                     "is not a GUID."),
       ""},
      {"a FIFO without writer",
       "TARNWICK_CONFIG_FILE='" + fifo.string() + "' exec \"$0\" get-plugin-metadata", 1, "",
       "{\n  \"errorCode\": \"ERROR\",\n  \"errorMessage\": \"Configuration exception: config "
       "file \\u0027" +
           fifo.string() + "\\u0027 is not a valid JSON document: ",
       "\"\n}"},
      {"a pipe holding more than 16 MiB",
       R"(TARNWICK_CONFIG_FILE=<(printf '{}'; head -c 16777216 /dev/zero | tr '\0' ' ') )"
       R"(exec "$0" get-plugin-metadata)",
       1, "", "{\n  \"errorCode\": \"ERROR\",\n  \"errorMessage\": \"" + unreadable + "/dev/fd/",
       ": File too large (more than 16 MiB)\"\n}"},
      {"a device", R"(TARNWICK_CONFIG_FILE=/dev/zero exec "$0" get-plugin-metadata)", 1, "",
       ErrorDocument("ERROR", unreadable + "/dev/zero: Operation not permitted"), ""},
      {"a directory",
       "TARNWICK_CONFIG_FILE='" + sandbox.Root().string() + "' exec \"$0\" get-plugin-metadata", 1,
       "", ErrorDocument("ERROR", unreadable + sandbox.Root().string() + ": Is a directory"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // bash sets up the process substitutions and then execs the plugin. Those pipes appear as
    // /dev/fd/N paths, so their messages are matched only by start and end.
    ProcessResult r =
        sandbox.RunProgram({"/bin/bash", "-c", c.script, Tarnwick::Testing::PluginExecutable()});
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.stdoutText, c.stdoutText);
    // An empty end means the whole of standard error is compared exactly.
    if (c.stderrEnd.empty()) {
      EXPECT_EQ(r.stderrText, c.stderrStart);
    } else {
      EXPECT_TRUE(r.stderrText.starts_with(c.stderrStart)) << r.stderrText;
      EXPECT_TRUE(r.stderrText.ends_with(c.stderrEnd)) << r.stderrText;
    }
  }
}

// A log folder of the user's that others may write to (mode `folderMode`):
// the run is the same as ever, its lines go to the log file or, when
// something was planted at its name, to the file after it, and nothing is
// written to what was planted or to what a planted link points at.
struct SharedLogFolderCase {
  const char* what;
  // Permission bits given to the log folder: 0775 is group-writable, and 01777 is world-writable
  // with the sticky bit.
  mode_t folderMode;
  // Puts something at the log file's name.
  std::function<void(const std::filesystem::path& logFile, const std::filesystem::path& victim)>
      plant;
};

// `expectedOutput` is the output of a run in a sandbox of its own.
void ExpectTheRunLogsToItsOwnFile(const SharedLogFolderCase& c, const std::string& expectedOutput) {
  SCOPED_TRACE(c.what);
  PluginSandbox sandbox;
  ASSERT_EQ(::chmod(sandbox.LogDirectory().c_str(), c.folderMode), 0);
  // A file outside the log folder that a planted link points at; its content must stay "victim\n".
  const std::filesystem::path victim = sandbox.Root() / "victim.txt";
  std::ofstream(victim) << "victim\n";
  std::filesystem::path logFile = sandbox.LogFile();
  std::string plantedText;
  if (c.plant) {
    c.plant(sandbox.LogFile(), victim);
    // Only a planted regular file is read; reading through a planted link would read the victim,
    // which is checked separately.
    if (!std::filesystem::is_symlink(sandbox.LogFile())) {
      plantedText = Tarnwick::Testing::ReadFile(sandbox.LogFile());
    }
    // When something sits at the log file's name, the run's lines are expected in the sequence-one
    // file instead.
    logFile = sandbox.LogDirectory() / "Tarnwick.Korvanes.Notation_001.txt";
  }
  ProcessResult r = sandbox.Run({"get-plugin-metadata"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.stdoutText, expectedOutput);
  EXPECT_EQ(r.stderrText, "");
  ASSERT_TRUE(std::filesystem::exists(logFile));
  std::vector<std::string> lines = SplitLines(Tarnwick::Testing::ReadFile(logFile));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(MessageOf(lines[0]), Banner());
  EXPECT_EQ(MessageOf(lines[1]), "Executing command 'GetPluginMetadataCommand'");
  EXPECT_EQ(Tarnwick::Testing::ReadFile(victim), "victim\n");
  // A planted regular file keeps exactly the text it had before the run.
  if (!plantedText.empty()) {
    EXPECT_EQ(Tarnwick::Testing::ReadFile(sandbox.LogFile()), plantedText);
  }
}

TEST(PluginHostTest, ASharedLogFolderOfTheUsersIsLoggedTo) {
  const SharedLogFolderCase cases[] = {
      {"a group-writable folder", 0775, nullptr},
      {"a world-writable sticky folder", 01777, nullptr},
      {"a symbolic link planted in the sticky folder", 01777,
       [](const std::filesystem::path& logFile, const std::filesystem::path& victim) {
         std::filesystem::create_symlink(victim, logFile);
       }},
  };
  // The output of a run in a sandbox of its own, against which each shared-folder run is compared.
  const std::string expectedOutput = PluginSandbox().Run({"get-plugin-metadata"}).stdoutText;
  ASSERT_FALSE(expectedOutput.empty());
  for (const SharedLogFolderCase& c : cases) ExpectTheRunLogsToItsOwnFile(c, expectedOutput);
}

TEST(PluginHostTest, AnotherUsersFileInASharedLogFolderIsNotWrittenTo) {
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can give a file to another user";
  const std::string expectedOutput = PluginSandbox().Run({"get-plugin-metadata"}).stdoutText;
  ASSERT_FALSE(expectedOutput.empty());
  ExpectTheRunLogsToItsOwnFile(
      {"another user's file planted in the sticky folder", 01777,
       [](const std::filesystem::path& logFile, const std::filesystem::path&) {
         // A regular file at the log file's name, then given to the unprivileged user so it
         // belongs to someone else.
         std::ofstream(logFile) << "theirs\n";
         ASSERT_EQ(::chown(logFile.c_str(), Tarnwick::Testing::kUnprivilegedUid,
                           Tarnwick::Testing::kUnprivilegedGid),
                   0);
       }},
      expectedOutput);
}

// Another user's older-numbered files in a shared log folder, one of them
// locked by a process that never lets go: the run's first line rolls (the
// user's newest file is full), and the roll neither waits for that lock nor
// deletes or counts what is not the user's. The user's five newest files
// remain.
TEST(PluginHostTest, ARollInASharedLogFolderLeavesOtherUsersFilesAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can give a file to another user";
  for (mode_t folderMode : {0777, 01777}) {
    SCOPED_TRACE("a folder of mode " + std::to_string(folderMode));
    PluginSandbox sandbox;
    const std::filesystem::path logs = sandbox.LogDirectory();
    ASSERT_EQ(::chmod(logs.c_str(), folderMode), 0);
    // File names come from the sink's own naming function, so the test follows whatever numbering
    // format the sink uses.
    auto fileOf = [&](int sequence) {
      return logs / BaseLibrary::Logging::SharedRollingFileSink::SequenceFileName(
                        "Tarnwick.Korvanes.Notation", ".txt", static_cast<uint64_t>(sequence));
    };
    // Files 0 and 2 belong to the other user; file 0 is also locked below.
    for (int sequence : {0, 2}) {
      std::ofstream(fileOf(sequence)) << "theirs\n";
      ASSERT_EQ(::chown(fileOf(sequence).c_str(), Tarnwick::Testing::kUnprivilegedUid,
                        Tarnwick::Testing::kUnprivilegedGid),
                0);
    }
    // The user's own files are 1, 3, 4, 5 and 6, with 6 the newest.
    for (int sequence : {1, 3, 4, 5, 6}) std::ofstream(fileOf(sequence)) << "ours\n";
    // Full, without taking the space.
    std::filesystem::resize_file(fileOf(6), 10 * 1024 * 1024);
    Tarnwick::Testing::FileLockHolder holder(fileOf(0));
    ASSERT_TRUE(holder.Holding());

    // `timeout` ends a run that waits for the lock (exit code 124).
    ProcessResult r = sandbox.RunProgram(
        {"/usr/bin/timeout", "60", Tarnwick::Testing::PluginExecutable(), "get-plugin-metadata"});
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(logs)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected;
    // The roll adds 7 and deletes only the user's oldest file, 1, leaving the user's five newest
    // (3 to 7). Files 0 and 2 stay, neither deleted nor counted.
    for (int sequence : {0, 2, 3, 4, 5, 6, 7}) {
      expected.push_back(fileOf(sequence).filename().string());
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    // The other user's files keep both their owner and their content.
    for (int sequence : {0, 2}) {
      struct stat st {};
      ASSERT_EQ(::lstat(fileOf(sequence).c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, Tarnwick::Testing::kUnprivilegedUid);
      EXPECT_EQ(Tarnwick::Testing::ReadFile(fileOf(sequence)), "theirs\n");
    }
    // The new file holds only this run's two lines.
    std::vector<std::string> lines = SplitLines(Tarnwick::Testing::ReadFile(fileOf(7)));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(MessageOf(lines[0]), Banner());
  }
}

// The user's log file, made readable to others, locked for good by another
// user: the run waits a bounded time for the lock, drops its lines and ends
// as a run without logging would.
TEST(PluginHostTest, ALogFileThatAnotherUserKeepsLockedDoesNotHoldUpTheRun) {
  const std::string expectedOutput = PluginSandbox().Run({"get-plugin-metadata"}).stdoutText;
  ASSERT_FALSE(expectedOutput.empty());
  using Tarnwick::Testing::FileLockHolder;
  for (const auto& c : Tarnwick::Testing::kBothLockModes) {
    SCOPED_TRACE(c.what);
    PluginSandbox sandbox;
    // A first run creates the log file, so the lock below is taken on an existing file with
    // earlier lines.
    ASSERT_EQ(sandbox.Run({"get-plugin-metadata"}).exitCode, 0);
    const std::string earlier = sandbox.LogText();
    ASSERT_FALSE(earlier.empty());
    // Search permission for others on the folders, and read permission on the file, let the
    // unprivileged holder open and lock it.
    for (const std::filesystem::path& folder : {sandbox.Root(), sandbox.LogDirectory()}) {
      std::filesystem::permissions(folder, std::filesystem::perms::others_exec,
                                   std::filesystem::perm_options::add);
    }
    std::filesystem::permissions(sandbox.LogFile(), std::filesystem::perms(0644));
    FileLockHolder holder(sandbox.LogFile(), c.mode, FileLockHolder::Owner::kUnprivilegedUser);
    ASSERT_TRUE(holder.Holding());

    // `timeout` ends a run that waits for the lock (exit code 124).
    ProcessResult r = sandbox.RunProgram(
        {"/usr/bin/timeout", "60", Tarnwick::Testing::PluginExecutable(), "get-plugin-metadata"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.stdoutText, expectedOutput);
    EXPECT_EQ(r.stderrText, "");
    // The log file is unchanged: the run's lines were dropped rather than written once the lock
    // was released.
    EXPECT_EQ(sandbox.LogText(), earlier);
  }
}

TEST(PluginHostTest, NothingButTheLogFileIsLeftBehind) {
  PluginSandbox sandbox;
  // With the file sink off, any file left under tmp or config would be a leftover of the run
  // itself, not a log.
  sandbox.environment["TARNWICK_LOG_FILE_LEVEL"] = "none";
  ProcessResult r = sandbox.Run({"get-plugin-metadata"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_FALSE(sandbox.AnythingLogged());
  EXPECT_TRUE(std::filesystem::is_empty(sandbox.Root() / "tmp"));
  EXPECT_TRUE(std::filesystem::is_empty(sandbox.Root() / "config"));
}

}  // namespace
}  // namespace Tarnwick::Korvanes::Notation
