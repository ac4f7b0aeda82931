/*
 * Drives Program end to end on in-memory collaborators: a FakeConsole for the standard streams, a
 * RecordingLoggerFactory that keeps every log entry, and a FakeBackendClient, all wired through a
 * real CommandProvider. RunAsync takes the argument list, picks the command by name in any letter
 * case, and returns 0 on success or 1 after reporting a rejected call. ReportFailure turns an
 * exception into one JSON error document on standard error plus critical log lines. The tests pin
 * exact output text, write counts, log order and categories, and the null guards of Program and
 * CommandProvider.
 */
#include "Tarnwick.Korvanes.Notation/program.h"

#include <gtest/gtest.h>

#include <functional>

#include "Tarnwick.Korvanes.Notation/commands/get_plugin_metadata/get_plugin_metadata_command.h"
#include "Tarnwick.Korvanes.Notation/error_handling/notation_exception.h"
#include "base_library/clients/korvane_client_exception.h"
#include "base_library/configuration/configuration_exception.h"
#include "base_library/utilities/version_utility.h"
#include "tests/notation/test_doubles.h"

namespace Tarnwick::Korvanes::Notation {
namespace {

using Application::Clients::ApiClient::ProblemDetails;
using BaseLibrary::Clients::KorvaneClientConfigurationException;
using BaseLibrary::Clients::KorvaneClientException;
using BaseLibrary::Clients::KorvaneClientProblemDetailsException;
using BaseLibrary::Clients::KorvaneClientResponseException;
using ErrorHandling::ErrorCodes;
using ErrorHandling::NotationException;
using Testing::FakeConsole;
using Testing::RecordingLoggerFactory;

std::string ErrorDocument(const std::string& code, const std::string& escapedMessage) {
  return "{\n  \"errorCode\": \"" + code + "\",\n  \"errorMessage\": \"" + escapedMessage + "\"\n}";
}

std::shared_ptr<const BaseLibrary::Configuration::KorvaneOptions> Options() {
  return std::make_shared<const BaseLibrary::Configuration::KorvaneOptions>();
}

Commands::FrontendClientFactory Factory() {
  return Commands::CreateFrontendClientFactory(Options());
}

std::shared_ptr<BaseLibrary::Clients::Backend::IKorvaneBackendClient> Backend() {
  return std::make_shared<Testing::FakeBackendClient>();
}

// Builds one Program on a fresh console and log recorder, so each case starts with empty output
// and an empty log list. Members initialize in declaration order, so console and logs are set
// before program's initializer reads them; moving program above them would use empty pointers.
struct Fixture {
  explicit Fixture(std::string stdinText = {})
      : console(std::make_shared<FakeConsole>(std::move(stdinText))),
        logs(std::make_shared<RecordingLoggerFactory>()),
        program(std::make_shared<Commands::CommandProvider>(Options(), Factory(), Backend(), logs,
                                                            console),
                logs->CreateLogger(Program::kLoggerCategory), console) {}

  // Keeps only critical-level messages, in logging order; the failure tests compare these lines.
  std::vector<std::string> CriticalMessages() const {
    std::vector<std::string> messages;
    for (const auto& e : logs->entries) {
      if (e.level == Core::LogLevel::kCritical) messages.push_back(e.message);
    }
    return messages;
  }

  std::shared_ptr<FakeConsole> console;
  std::shared_ptr<RecordingLoggerFactory> logs;
  Program program;
};

TEST(ProgramTest, RunsTheNamedCommand) {
  Fixture f;
  // Any read of standard input throws, so this run also shows the command completes without
  // reading a request.
  f.console->fail_reads = true;  // get-plugin-metadata reads no request
  EXPECT_EQ(f.program.RunAsync({"get-plugin-metadata"}), 0);
  // The expected metadata embeds the three-part version at run time, so this test does not depend
  // on a fixed version number.
  const std::string version = BaseLibrary::Utilities::VersionUtility::GetThreePartVersionString();
  EXPECT_EQ(f.console->stdout_text,
            "{\n"
            "  \"name\": \"tarnwick\",\n"
            "  \"description\": \"Tarnwick.Korvanes.Notation - the Tarnwick notation plugin\",\n"
            "  \"version\": \"" +
                version +
                "\",\n"
                "  \"url\": \"https://about.tarnwick.example/redirects/notation-plugin\",\n"
                "  \"supportedContractVersions\": [\n"
                "    \"1.0\"\n"
                "  ],\n"
                "  \"capabilities\": [\n"
                "    \"SIGNATURE_GENERATOR.RAW\"\n"
                "  ]\n"
                "}");
  // A single write means the whole document reaches standard output in one call.
  EXPECT_EQ(f.console->stdout_writes, 1);
  EXPECT_EQ(f.console->stderr_text, "");
  // Exactly three entries: the startup line with the version, the line naming the command, and the
  // command's own debug line, logged under the command's category.
  ASSERT_EQ(f.logs->entries.size(), 3u);
  EXPECT_EQ(f.logs->entries[0].category, "Tarnwick.Korvanes.Notation.Program");
  EXPECT_EQ(f.logs->entries[0].level, Core::LogLevel::kInformation);
  EXPECT_EQ(f.logs->entries[0].message, "Tarnwick.Korvanes.Notation " + version);
  EXPECT_EQ(f.logs->entries[1].message, "Executing command 'GetPluginMetadataCommand'");
  EXPECT_EQ(f.logs->entries[2].category,
            "Tarnwick.Korvanes.Notation.Commands.GetPluginMetadata.GetPluginMetadataCommand");
  EXPECT_EQ(f.logs->entries[2].level, Core::LogLevel::kDebug);
  // The debug line carries the same text that went to standard output.
  EXPECT_EQ(f.logs->entries[2].message, "Output JSON: " + f.console->stdout_text);
}

TEST(ProgramTest, CommandNamesMatchInAnyLetterCase) {
  struct Case {
    const char* name;
    const char* commandType;
  } cases[] = {
      {"GET-PLUGIN-METADATA", "GetPluginMetadataCommand"},
      {"Describe-Key", "DescribeKeyCommand"},
      {"generate-SIGNATURE", "GenerateSignatureCommand"},
  };
  for (const auto& c : cases) {
    // Standard input 'null' gives each command something to read. The test ignores the return
    // value and checks only the second log line, which names the chosen command type.
    Fixture f("null");
    f.program.RunAsync({c.name});
    ASSERT_GE(f.logs->entries.size(), 2u);
    EXPECT_EQ(f.logs->entries[1].message, std::string("Executing command '") + c.commandType + "'");
  }
}

// Each case expects exit code 1, empty standard output, one error document and one critical line.
// Two arguments are treated like none, and an unknown name is echoed in lower case, e.g. 'Sign' is
// reported as 'sign', with its apostrophes escaped in the JSON.
TEST(ProgramTest, RejectsMissingExtraAndUnknownArguments) {
  struct Case {
    std::vector<std::string> args;
    std::string escapedMessage;
    std::string message;
  } cases[] = {
      {{}, "No command specified.", "No command specified."},
      {{"get-plugin-metadata", "describe-key"}, "No command specified.", "No command specified."},
      {{"Sign"}, "Unknown command \\u0027sign\\u0027.", "Unknown command 'sign'."},
      {{"FOO"}, "Unknown command \\u0027foo\\u0027.", "Unknown command 'foo'."},
      {{""}, "Unknown command \\u0027\\u0027.", "Unknown command ''."},
  };
  for (const auto& c : cases) {
    Fixture f;
    EXPECT_EQ(f.program.RunAsync(c.args), 1);
    EXPECT_EQ(f.console->stdout_text, "");
    EXPECT_EQ(f.console->stderr_text, ErrorDocument("VALIDATION_ERROR", c.escapedMessage));
    EXPECT_EQ(f.console->stderr_writes, 1);
    EXPECT_EQ(f.CriticalMessages(), std::vector<std::string>{c.message});
    // The version line is still logged first when the arguments are rejected.
    EXPECT_EQ(f.logs->entries.front().message.rfind("Tarnwick.Korvanes.Notation ", 0), 0u);
  }
}

// Configuration failures get a 'Configuration exception: ' prefix. Client failures with a status
// report a message naming the status instead of their own text. A client failure without a status
// keeps its own text but logs two critical lines. Generic failures show their own text on standard
// error while the log says only that an unexpected error occurred.
TEST(ProgramTest, ReportsEachKindOfFailureWithItsCodeMessageAndLogLines) {
  ProblemDetails forbidden;
  forbidden.Title = "Forbidden";
  forbidden.Status = 403;
  const std::string forbiddenJson = forbidden.ToJson();
  // Records the last status in the Data dictionary only when one is given, so the nullopt case
  // leaves the key absent.
  auto timeoutAfter = [](std::optional<int64_t> status) {
    auto e = std::make_shared<Core::TimeoutRejectedException>("The timeout elapsed.");
    if (status) e->Data().Set("LastHttpStatusCode", *status);
    return e;
  };
  struct Case {
    const char* name;
    std::shared_ptr<std::exception> failure;
    std::string document;
    std::vector<std::string> criticalLines;
  } cases[] = {
      {"JSON",
       std::make_shared<Core::JsonException>("bad {Path} 'x'"),
       ErrorDocument("VALIDATION_ERROR", "bad {Path} \\u0027x\\u0027"),
       {"bad {Path} 'x'"}},
      {"format",
       std::make_shared<Core::FormatException>("not Base64"),
       ErrorDocument("VALIDATION_ERROR", "not Base64"),
       {"not Base64"}},
      {"configuration",
       std::make_shared<BaseLibrary::Configuration::ConfigurationException>("x"),
       ErrorDocument("VALIDATION_ERROR", "Configuration exception: x"),
       {"Configuration exception: x"}},
      {"notation",
       std::make_shared<NotationException>("Contract version '2.0' not supported.",
                                           ErrorCodes::UnsupportedContractVersion),
       ErrorDocument("UNSUPPORTED_CONTRACT_VERSION",
                     "Contract version \\u00272.0\\u0027 not supported."),
       {"Contract version '2.0' not supported."}},
      {"client configuration",
       std::make_shared<KorvaneClientConfigurationException>("OrganizationId is missing."),
       ErrorDocument("VALIDATION_ERROR", "Configuration exception: OrganizationId is missing."),
       {"Configuration exception: OrganizationId is missing."}},
      {"problem details 403",
       std::make_shared<KorvaneClientProblemDetailsException>("Forbidden", 403, Core::HeaderMap{},
                                                              forbidden),
       ErrorDocument("ACCESS_DENIED", "Tarnwick API call failed with status code 403."),
       {"Tarnwick API call failed (status code: 403), ProblemDetails: " + forbiddenJson + ")."}},
      {"response 401",
       std::make_shared<KorvaneClientResponseException>("Unauthorized", 401, Core::HeaderMap{}),
       ErrorDocument("ACCESS_DENIED", "Tarnwick API call failed with status code 401."),
       {"Tarnwick API call failed (status code: 401)."}},
      {"response 500",
       std::make_shared<KorvaneClientResponseException>("Server Error", 500, Core::HeaderMap{}),
       ErrorDocument("ERROR", "Tarnwick API call failed with status code 500."),
       {"Tarnwick API call failed (status code: 500)."}},
      {"client without status",
       std::make_shared<KorvaneClientException>("The reply could not be mapped."),
       ErrorDocument("ERROR", "The reply could not be mapped."),
       {"Tarnwick API call failed (status code: null).", "Tarnwick API call failed."}},
      {"timeout after 429",
       timeoutAfter(429),
       ErrorDocument("THROTTLED", "Tarnwick API call has been throttled with status code 429."),
       {"Tarnwick API call failed because the total timeout has been reached (last HTTP status "
        "code: 429)."}},
      {"timeout after 503",
       timeoutAfter(503),
       ErrorDocument("TIMEOUT",
                     "Tarnwick API call failed because the total timeout has been reached (last "
                     "HTTP status code: 503)."),
       {"Tarnwick API call failed because the total timeout has been reached (last HTTP status "
        "code: 503)."}},
      {"timeout without answer",
       timeoutAfter(std::nullopt),
       ErrorDocument("TIMEOUT",
                     "Tarnwick API call failed because the total timeout has been reached (last "
                     "HTTP status code: \\u003Cnone yet\\u003E)."),
       {"Tarnwick API call failed because the total timeout has been reached (last HTTP status "
        "code: <none yet>)."}},
      {"argument null",
       std::make_shared<Core::ArgumentNullException>("KeyId", "[NullGuard] KeyId is null."),
       ErrorDocument("ERROR", "[NullGuard] KeyId is null. (Parameter \\u0027KeyId\\u0027)"),
       {"An unexpected error occurred."}},
      {"standard library",
       std::make_shared<std::runtime_error>("boom"),
       ErrorDocument("ERROR", "boom"),
       {"An unexpected error occurred."}},
  };
  for (const auto& c : cases) {
    Fixture f;
    // Called without RunAsync, so no startup or command line is logged and every entry comes from
    // the report itself.
    f.program.ReportFailure(*c.failure);
    EXPECT_EQ(f.console->stderr_text, c.document) << c.name;
    EXPECT_EQ(f.console->stderr_writes, 1) << c.name;
    EXPECT_EQ(f.console->stdout_text, "") << c.name;
    EXPECT_EQ(f.CriticalMessages(), c.criticalLines) << c.name;
    // Every entry, not only the critical ones, must carry the original exception's text and the
    // Program category.
    for (const auto& entry : f.logs->entries) {
      EXPECT_EQ(entry.category, "Tarnwick.Korvanes.Notation.Program") << c.name;
      EXPECT_TRUE(entry.hasException) << c.name;
      EXPECT_EQ(entry.exceptionMessage, c.failure->what()) << c.name;
    }
  }
}

// Every write fails, so reporting the missing-command error throws. The IOException must leave
// RunAsync instead of turning into an exit code.
TEST(ProgramTest, FailureWhileReportingLeavesRunAsync) {
  Fixture f;
  f.console->fail_writes = true;
  EXPECT_THROW(f.program.RunAsync({}), Core::IOException);
}

// Calls the static writer directly; the document goes out in a single write with no line break
// after it.
TEST(ProgramTest, WriteErrorWritesOneDocumentWithoutLineBreakAfterIt) {
  FakeConsole console;
  Program::WriteError(console, ErrorCodes::Timeout, "t");
  EXPECT_EQ(console.stderr_text, ErrorDocument("TIMEOUT", "t"));
  EXPECT_EQ(console.stderr_writes, 1);
}

TEST(ProgramTest, ConstructorGuardsItsCollaborators) {
  auto console = std::make_shared<FakeConsole>();
  auto logs = std::make_shared<RecordingLoggerFactory>();
  auto provider =
      std::make_shared<Commands::CommandProvider>(Options(), Factory(), Backend(), logs, console);
  auto log = logs->CreateLogger(Program::kLoggerCategory);
  EXPECT_THROW(Program(nullptr, log, console), Core::ArgumentNullException);
  EXPECT_THROW(Program(provider, nullptr, console), Core::ArgumentNullException);
  EXPECT_THROW(Program(provider, log, nullptr), Core::ArgumentNullException);
  // Each CommandProvider parameter is named in the same NullGuard message format.
  struct Case {
    std::function<void()> construct;
    const char* message;
  } cases[] = {
      {[&] { Commands::CommandProvider(nullptr, Factory(), Backend(), logs, console); },
       "[NullGuard] options is null. (Parameter 'options')"},
      {[&] { Commands::CommandProvider(Options(), nullptr, Backend(), logs, console); },
       "[NullGuard] frontendApiClientFactory is null. (Parameter 'frontendApiClientFactory')"},
      {[&] { Commands::CommandProvider(Options(), Factory(), nullptr, logs, console); },
       "[NullGuard] backendClient is null. (Parameter 'backendClient')"},
      {[&] { Commands::CommandProvider(Options(), Factory(), Backend(), nullptr, console); },
       "[NullGuard] loggerFactory is null. (Parameter 'loggerFactory')"},
      {[&] { Commands::CommandProvider(Options(), Factory(), Backend(), logs, nullptr); },
       "[NullGuard] console is null. (Parameter 'console')"},
  };
  for (const auto& c : cases) {
    try {
      c.construct();
      ADD_FAILURE() << "no failure: " << c.message;
    } catch (const Core::ArgumentNullException& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  // Checks Program's own message for its first parameter; there is no ADD_FAILURE here because the
  // EXPECT_THROW above already requires the throw.
  try {
    Program(nullptr, log, console);
  } catch (const Core::ArgumentNullException& e) {
    EXPECT_EQ(e.Message(), "[NullGuard] commandProvider is null. (Parameter 'commandProvider')");
  }
}

}  // namespace
}  // namespace Tarnwick::Korvanes::Notation
