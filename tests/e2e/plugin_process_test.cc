// The built plugin executable run as a child process, the way Notation runs
// it: one argument, the request on standard input, the answer on standard
// output or standard error, and the exit code.
#include <gtest/gtest.h>

#include <filesystem>

#include "base_library/utilities/version_utility.h"
#include "tests/support/child_process.h"
#include "tests/support/plugin_sandbox.h"
#include "tests/support/scratch_dir.h"

namespace Tarnwick::Korvanes::Notation {
namespace {

using Tarnwick::Testing::ProcessResult;

// Runs the built plugin executable as a child process and checks its exit code, standard output
// and standard error against exact or partial expected text. Each RunPlugin call builds a new
// PluginSandbox, so separate runs share no state. ErrorDocument builds the two-space-indented
// error document the plugin writes to standard error. Nested builds deep JSON arrays for the
// nesting-limit cases. The tests run from metadata and argument checks through JSON parsing rules
// to missing members and routing by keyId.
ProcessResult RunPlugin(std::vector<std::string> args, std::string stdinText = {}) {
  Tarnwick::Testing::PluginSandbox sandbox;
  return sandbox.Run(std::move(args), std::move(stdinText));
}

std::string ErrorDocument(const std::string& code, const std::string& escapedMessage) {
  return "{\n  \"errorCode\": \"" + code + "\",\n  \"errorMessage\": \"" + escapedMessage + "\"\n}";
}

// Nested(3) gives "[[[]]]". Placed as a member value inside the outer object, Nested(64) makes a
// total depth of 65 and Nested(63) a depth of 64.
std::string Nested(int depth) {
  return std::string(static_cast<size_t>(depth), '[') +
         std::string(static_cast<size_t>(depth), ']');
}

TEST(PluginProcessTest, GetPluginMetadataPrintsTheMetadataDocument) {
  ProcessResult r = RunPlugin({"get-plugin-metadata"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.stderrText, "");
  EXPECT_EQ(r.stdoutText,
            "{\n"
            "  \"name\": \"tarnwick\",\n"
            "  \"description\": \"Tarnwick.Korvanes.Notation - the Tarnwick notation plugin\",\n"
            "  \"version\": \"6.2.0\",\n"
            "  \"url\": \"https://about.tarnwick.example/redirects/notation-plugin\",\n"
            "  \"supportedContractVersions\": [\n"
            "    \"1.0\"\n"
            "  ],\n"
            "  \"capabilities\": [\n"
            "    \"SIGNATURE_GENERATOR.RAW\"\n"
            "  ]\n"
            "}");
  // Ties the "6.2.0" printed in the document to the version utility's three-part string, so both
  // expectations must change together.
  EXPECT_EQ(BaseLibrary::Utilities::VersionUtility::GetThreePartVersionString(), "6.2.0");
}

TEST(PluginProcessTest, CommandNameInAnyLetterCase) {
  ProcessResult r = RunPlugin({"GET-Plugin-Metadata"});
  EXPECT_EQ(r.exitCode, 0);
  // rfind(prefix, 0) only looks at position 0, so comparing its result with 0 is a starts-with
  // test.
  EXPECT_EQ(r.stdoutText.rfind("{\n  \"name\": \"tarnwick\",", 0), 0u);
}

// Two command words count as no command, the same as zero arguments. The unknown-command message
// shows the name lowercased: "Sign" is reported as 'sign'.
TEST(PluginProcessTest, RejectsBadArguments) {
  struct Case {
    std::vector<std::string> args;
    std::string escapedMessage;
  } cases[] = {
      {{}, "No command specified."},
      {{"describe-key", "generate-signature"}, "No command specified."},
      {{"Sign"}, "Unknown command \\u0027sign\\u0027."},
  };
  for (const auto& c : cases) {
    ProcessResult r = RunPlugin(c.args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.stdoutText, "");
    EXPECT_EQ(r.stderrText, ErrorDocument("VALIDATION_ERROR", c.escapedMessage));
  }
}

TEST(PluginProcessTest, MalformedRequestsAreValidationErrors) {
  struct Case {
    const char* name;
    std::string request;
  } cases[] = {
      {"not JSON", "contractVersion: 1.0"},
      {"empty", ""},
      {"comment", "{\"contractVersion\":\"1.0\", /* note */ \"keyId\":\"p/s\"}"},
      {"trailing comma", "{\"contractVersion\":\"1.0\",\"keyId\":\"p/s\",}"},
      {"depth 65", "{\"contractVersion\":\"1.0\",\"keyId\":\"p/s\",\"x\":" + Nested(64) + "}"},
      {"top level array", "[\"1.0\"]"},
      {"contract version not a string", "{\"contractVersion\":1.0,\"keyId\":\"p/s\"}"},
  };
  // Each malformed request is sent to both request-reading commands, since both must reject it the
  // same way.
  for (const char* command : {"describe-key", "generate-signature"}) {
    for (const auto& c : cases) {
      ProcessResult r = RunPlugin({command}, c.request);
      EXPECT_EQ(r.exitCode, 1) << command << " " << c.name;
      EXPECT_EQ(r.stdoutText, "") << command << " " << c.name;
      // Only the opening of the document is fixed here, because the parser's wording differs from
      // case to case.
      EXPECT_EQ(r.stderrText.rfind(
                    "{\n  \"errorCode\": \"VALIDATION_ERROR\",\n  \"errorMessage\": \"", 0),
                0u)
          << command << " " << c.name << ": " << r.stderrText;
      // The last three characters must be the closing quote, newline and brace, which shows the
      // document was written whole.
      EXPECT_EQ(r.stderrText.substr(r.stderrText.size() - 3), "\"\n}") << command << " " << c.name;
    }
  }
}

TEST(PluginProcessTest, ErrorColumnsCountTheRequestsByteOrderMark) {
  // The column counts bytes, including the three-byte mark. The offending '}' is character 40 of
  // the JSON text, and 3 + 40 gives column 43.
  const std::string request = "\xEF\xBB\xBF{\"contractVersion\":\"1.0\",\"keyId\":\"p/s\",}";
  for (const char* command : {"describe-key", "generate-signature"}) {
    ProcessResult r = RunPlugin({command}, request);
    EXPECT_EQ(r.exitCode, 1) << command;
    EXPECT_EQ(r.stderrText,
              ErrorDocument("VALIDATION_ERROR",
                            "parse error at line 1, column 43: syntax error while parsing object "
                            "key - unexpected \\u0027}\\u0027; expected string literal"))
        << command;
  }
}

TEST(PluginProcessTest, DepthSixtyFourIsStillRead) {
  // The depth-64 document parses, so the run gets as far as the contract version check. The reply
  // is therefore UNSUPPORTED_CONTRACT_VERSION, not a validation error.
  ProcessResult r =
      RunPlugin({"describe-key"}, "{\"contractVersion\":\"2.0\",\"x\":" + Nested(63) + "}");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.stderrText, ErrorDocument("UNSUPPORTED_CONTRACT_VERSION",
                                        "Contract version \\u00272.0\\u0027 not supported."));
}

TEST(PluginProcessTest, JsonLiteralNullIsAnEmptyInput) {
  for (const char* command : {"describe-key", "generate-signature"}) {
    // "null" is valid JSON, but it is reported as empty input rather than as a parse failure.
    ProcessResult r = RunPlugin({command}, "null");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.stdoutText, "");
    EXPECT_EQ(r.stderrText, ErrorDocument("VALIDATION_ERROR", "Input JSON empty."));
  }
}

TEST(PluginProcessTest, UnsupportedContractVersionInFourLines) {
  for (const char* command : {"describe-key", "generate-signature"}) {
    ProcessResult r = RunPlugin({command}, R"({"contractVersion":"2.0"})");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.stdoutText, "");
    // The whole document is spelled out here to pin down its exact four-line layout.
    EXPECT_EQ(r.stderrText,
              "{\n"
              "  \"errorCode\": \"UNSUPPORTED_CONTRACT_VERSION\",\n"
              "  \"errorMessage\": \"Contract version \\u00272.0\\u0027 not supported.\"\n"
              "}");
  }
}

// These requests parse, so the failures come from later null checks and use the general "ERROR"
// code. Member names are case-sensitive: "KeyId" does not supply keyId.
TEST(PluginProcessTest, MissingRequiredMembersAreGeneralErrors) {
  struct Case {
    const char* command;
    const char* request;
    const char* escapedMessage;
  } cases[] = {
      {"describe-key", R"({"contractVersion":"1.0"})",
       "[NullGuard] KeyId is null. (Parameter \\u0027KeyId\\u0027)"},
      {"describe-key", R"({"contractVersion":"1.0","KeyId":"p/s"})",
       "[NullGuard] KeyId is null. (Parameter \\u0027KeyId\\u0027)"},
      {"generate-signature", R"({"contractVersion":"1.0","payload":""})",
       "[NullGuard] KeyId is null. (Parameter \\u0027KeyId\\u0027)"},
      {"generate-signature", R"({"contractVersion":"1.0","keyId":"p/s"})",
       "[NullGuard] Payload is null. (Parameter \\u0027Payload\\u0027)"},
      {"describe-key", R"({"keyId":"p/s"})",
       "[NullGuard] ContractVersion is null. (Parameter \\u0027ContractVersion\\u0027)"},
  };
  for (const auto& c : cases) {
    ProcessResult r = RunPlugin({c.command}, c.request);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.stdoutText, "");
    EXPECT_EQ(r.stderrText, ErrorDocument("ERROR", c.escapedMessage)) << c.request;
  }
}

TEST(PluginProcessTest, RequestsReachTheModeOfTheirKeyId) {
  // An empty channel directory: backend mode answers that its input is
  // missing, frontend mode that it is not there yet.
  Tarnwick::Testing::ScratchDir channel;
  // The expected message text matches what the plugin reports when it cannot find an organization
  // ID.
  const std::string organizationIdMissing =
      "Configuration exception: organization ID is required but neither provided by the "
      "signing tool nor the environment variable \\u0027TARNWICK_ORGANIZATION_ID\\u0027 nor "
      "the configuration file property \\u0027OrganizationId\\u0027.";
  struct Case {
    const char* command;
    std::string request;
    std::string errorCode;
    std::string escapedMessage;
  } cases[] = {
      {"describe-key", R"({"contractVersion":"1.0","keyId":"project/policy"})", "VALIDATION_ERROR",
       organizationIdMissing},
      {"describe-key", R"({"contractVersion":"1.0","keyId":")" + channel.path().string() + R"("})",
       "VALIDATION_ERROR", "CommunicationChannel input could not be parsed"},
      {"generate-signature",
       R"({"contractVersion":"1.0","keyId":"project/policy","keySpec":"EC-256","payload":"YWJj"})",
       "VALIDATION_ERROR", organizationIdMissing},
      {"generate-signature",
       R"({"contractVersion":"1.0","keyId":")" + channel.path().string() + R"(","payload":""})",
       "VALIDATION_ERROR", "CommunicationChannel input could not be parsed"},
  };
  for (const auto& c : cases) {
    ProcessResult r = RunPlugin({c.command}, c.request);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.stdoutText, "");
    EXPECT_EQ(r.stderrText, ErrorDocument(c.errorCode, c.escapedMessage)) << c.request;
  }
}

}  // namespace
}  // namespace Tarnwick::Korvanes::Notation
