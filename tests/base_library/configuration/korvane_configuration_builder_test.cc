/*
 * Checks how the configuration loader builds a KorvaneOptions record from environment variables,
 * an optional JSON file and built-in defaults, using the ConfigurationTest fixture's Load and
 * LoadFailure helpers. Most tests are tables: each case sets up the fixture's map-backed
 * environment reader env_, writes a file, loads, and compares either one member rendered as text
 * through a Member getter or the exact failure message. The tests pin which source wins and how
 * numbers, booleans, level words and GUIDs are parsed. They also pin the order in which failures
 * are raised, how the JSON reader treats comments, byte-order marks, duplicates, depth and size,
 * which errors come from opening the file, and the deprecation warnings collected in warnings_.
 * Two helper classes feed a pipe as the file and capture descriptor 2 for the one test that loads
 * from the real process environment.
 */
#include "base_library/configuration/korvane_configuration_builder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "base_library/core/file_descriptor.h"
#include "base_library/core/json_writer.h"
#include "tests/base_library/configuration/configuration_test_fixture.h"
#include "tests/support/fifo.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/unprivileged.h"

namespace Tarnwick::Korvanes::BaseLibrary::Configuration {
namespace {

// Shared tail of every level error message; it is appended right after the quoted source name,
// which is why it starts with a space.
constexpr const char* kLevelChoices =
    " must be one of 'none', 'fatal', 'error', 'warning', 'info', 'debug' or 'verbose'.";

// Renders an optional text setting with "<absent>" for no value, so an empty string and a missing
// one compare differently: "" stays "" while nullopt becomes "<absent>".
std::string Text(const std::optional<std::string>& s) { return s.value_or("<absent>"); }

// Each member of the record as one text, for table-driven comparisons.
struct Member {
  // Printed only when an expectation fails, to say which member was being compared.
  const char* name;
  // Reads one member of a loaded record and renders it as a string, so cases for members of
  // different types share one expected-text column.
  std::function<std::string(const KorvaneOptions&)> get;
};
// OriginalString is compared, and the cases show it already carries the trailing slash the loader
// adds.
const Member kApiUrl{"ApiUrl", [](const KorvaneOptions& o) { return o.ApiUrl.OriginalString(); }};
const Member kOrganizationId{"OrganizationId", [](const KorvaneOptions& o) {
                               // The cases show the parsed GUID rendered without braces, with
                               // dashes and in lower case, whatever form the source used.
                               return o.OrganizationId ? o.OrganizationId->ToString() : "<absent>";
                             }};
const Member kApiToken{"ApiToken", [](const KorvaneOptions& o) { return Text(o.ApiToken); }};
const Member kProjectSlug{"ProjectSlug",
                          [](const KorvaneOptions& o) { return Text(o.ProjectSlug); }};
const Member kSigningPolicySlug{"SigningPolicySlug",
                                [](const KorvaneOptions& o) { return Text(o.SigningPolicySlug); }};
// An absent proxy renders as "<absent>" rather than an empty URI.
const Member kHttpProxy{"HttpProxy", [](const KorvaneOptions& o) {
                          return o.HttpProxy ? o.HttpProxy->OriginalString() : "<absent>";
                        }};
// Doubles are rendered with Core::FormatDouble, so the expected texts read "45", "2.5" or "600".
const Member kServiceTimeout{"ServiceUnavailableTimeoutInSeconds", [](const KorvaneOptions& o) {
                               return Core::FormatDouble(o.ServiceUnavailableTimeoutInSeconds);
                             }};
const Member kRequestTimeout{"HttpRequestTimeoutInSeconds", [](const KorvaneOptions& o) {
                               return Core::FormatDouble(o.HttpRequestTimeoutInSeconds);
                             }};
// LogLevelName yields the capitalized level word, such as "Debug" or "None", whatever letter case
// the source used.
const Member kConsoleLevel{"LogConsoleLevel", [](const KorvaneOptions& o) {
                             return std::string(Core::LogLevelName(o.LogConsoleLevel));
                           }};
const Member kConsoleStream{
    "LogConsoleOutputStream", [](const KorvaneOptions& o) {
      return std::string(LogConsoleOutputStreamName(o.LogConsoleOutputStreamValue));
    }};
const Member kFileLevel{"LogFileLevel", [](const KorvaneOptions& o) {
                          return std::string(Core::LogLevelName(o.LogFileLevel));
                        }};
const Member kFileDirectory{"LogFileDirectory",
                            [](const KorvaneOptions& o) { return o.LogFileDirectory; }};
// Booleans render as "True" or "False", the spelling the expected columns use.
const Member kIncludeDummy{
    "IncludeDummyX509CertificateForGpgKeys", [](const KorvaneOptions& o) {
      return std::string(o.IncludeDummyX509CertificateForGpgKeys ? "True" : "False");
    }};
const Member kUseLegacy{"UseLegacyCryptokiCertificateType", [](const KorvaneOptions& o) {
                          return std::string(o.UseLegacyCryptokiCertificateType ? "True" : "False");
                        }};

// Compares against a default-constructed record first, then member by member so that a failure
// names the member; an empty warnings_ shows that no deprecation warning was written.
TEST_F(ConfigurationTest, WithoutVariablesAndFileEverySettingHasItsDefault) {
  KorvaneOptions options = Load();
  EXPECT_EQ(options, KorvaneOptions());
  EXPECT_EQ(options.ApiUrl.OriginalString(), kDefaultApiUrl);
  EXPECT_FALSE(options.OrganizationId.has_value());
  EXPECT_FALSE(options.ApiToken.has_value());
  EXPECT_FALSE(options.HttpProxy.has_value());
  EXPECT_EQ(options.TlsClientCertificate, nullptr);
  EXPECT_EQ(options.ServiceUnavailableTimeoutInSeconds, 600);
  EXPECT_EQ(options.HttpRequestTimeoutInSeconds, 30);
  EXPECT_EQ(options.LogConsoleLevel, Core::LogLevel::kNone);
  EXPECT_EQ(options.LogConsoleOutputStreamValue, LogConsoleOutputStream::kStdErr);
  EXPECT_EQ(options.LogFileLevel, Core::LogLevel::kInformation);
  EXPECT_EQ(options.LogFileDirectory, DefaultLogFileDirectory());
  EXPECT_EQ(warnings_.str(), "");
}

// Whitespace-only values count as unset: "", spaces, and tab plus newline all give the defaults
// rather than an attempt to open a file.
TEST_F(ConfigurationTest, AnEmptyOrBlankConfigFileVariableReadsNoFile) {
  for (const char* value : {"", "   ", "\t\n"}) {
    env_.Set("TARNWICK_CONFIG_FILE", value);
    EXPECT_EQ(Load(), KorvaneOptions()) << "'" << value << "'";
  }
}

// Each case sets one member through a variable, the file, both or neither. An empty variable still
// beats the file (ApiToken, ProjectSlug and LogFileDirectory give ""), and a JSON null falls back
// to the default. Only lowercase http_proxy is read, and file keys match only in exact case. Level
// and stream words count only under the nested Log.Console and Log.File objects, so a top-level
// "Level" or "Console" is ignored.
TEST_F(ConfigurationTest, EnvironmentWinsOverFileWhichWinsOverDefault) {
  struct Case {
    const Member& member;
    // The whole environment for the case; nothing from earlier cases survives.
    std::map<std::string, std::string> variables;
    std::string file;  // JSON object text, or empty for no file
    std::string expected;
  } cases[] = {
      {kApiUrl,
       {{"TARNWICK_API_URL", "https://env.example/api"}},
       R"({"ApiUrl": "https://file.example/api/"})",
       "https://env.example/api/"},
      {kApiUrl, {}, R"({"ApiUrl": "https://file.example/v2"})", "https://file.example/v2/"},
      {kApiUrl, {}, R"({"ApiUrl": null})", kDefaultApiUrl},
      {kOrganizationId,
       {{"TARNWICK_ORGANIZATION_ID", "{11111111-2222-3333-4444-555555555555}"}},
       R"({"OrganizationId": "66666666-7777-8888-9999-000000000000"})",
       "11111111-2222-3333-4444-555555555555"},
      {kOrganizationId,
       {},
       R"({"OrganizationId": "66666666777788889999AAAAAAAAAAAA"})",
       "66666666-7777-8888-9999-aaaaaaaaaaaa"},
      {kOrganizationId, {}, R"({"OrganizationId": null})", "<absent>"},
      {kApiToken,
       {{"TARNWICK_API_TOKEN", "env-token"}},
       R"({"ApiToken": "file-token"})",
       "env-token"},
      {kApiToken, {{"TARNWICK_API_TOKEN", ""}}, R"({"ApiToken": "file-token"})", ""},
      {kApiToken, {}, R"({"ApiToken": "file-token"})", "file-token"},
      {kProjectSlug, {{"TARNWICK_PROJECT_SLUG", ""}}, R"({"ProjectSlug": "file"})", ""},
      {kProjectSlug, {}, R"({"ProjectSlug": " any text, unchecked "})", " any text, unchecked "},
      {kProjectSlug, {}, R"({"ProjectSlug": {"a": [1, 2]}})", R"({"a": [1, 2]})"},
      {kProjectSlug, {}, R"({"projectslug": "wrong case"})", "<absent>"},
      {kSigningPolicySlug,
       {{"TARNWICK_SIGNING_POLICY_SLUG", "env"}},
       R"({"SigningPolicySlug": "file"})",
       "env"},
      {kSigningPolicySlug, {}, R"({"SigningPolicySlug": 12})", "12"},
      {kHttpProxy,
       {{"http_proxy", "http://env-proxy:3128"}},
       R"({"HttpProxy": "http://file-proxy:8080"})",
       "http://env-proxy:3128"},
      {kHttpProxy,
       {{"HTTP_PROXY", "http://upper:1"}},
       R"({"HttpProxy": "http://file-proxy:8080"})",
       "http://file-proxy:8080"},
      {kHttpProxy, {}, R"({"HttpProxy": null})", "<absent>"},
      {kServiceTimeout,
       {{"TARNWICK_SERVICE_UNAVAILABLE_TIMEOUT_IN_SECONDS", "45"}},
       R"({"ServiceUnavailableTimeoutInSeconds": 120})",
       "45"},
      {kServiceTimeout, {}, R"({"ServiceUnavailableTimeoutInSeconds": null})", "600"},
      {kRequestTimeout, {{"TARNWICK_HTTP_REQUEST_TIMEOUT_IN_SECONDS", " 2.5 "}}, "", "2.5"},
      {kRequestTimeout, {}, R"({"HttpRequestTimeoutInSeconds": "10"})", "10"},
      {kConsoleLevel,
       {{"TARNWICK_LOG_CONSOLE_LEVEL", "debug"}},
       R"({"Log": {"Console": {"Level": "error"}}})",
       "Debug"},
      {kConsoleLevel, {}, R"({"Log": {"Console": {"Level": "error"}}})", "Error"},
      {kConsoleLevel, {}, R"({"Log": {"Console": {"Level": null}}})", "None"},
      {kConsoleLevel, {}, R"({"Level": "error", "Console": {"Level": "error"}})", "None"},
      {kConsoleStream, {}, R"({"Log": {"Console": {"OutputStream": "stdout"}}})", "StdOut"},
      {kConsoleStream,
       {{"TARNWICK_LOG_CONSOLE_OUTPUT_STREAM", "STDERR"}},
       R"({"Log": {"Console": {"OutputStream": "StdOut"}}})",
       "StdErr"},
      {kFileLevel, {}, R"({"Log": {"File": {"Level": "Warning"}}})", "Warning"},
      {kFileLevel, {}, R"({"Log": {}})", "Information"},
      {kFileDirectory,
       {{"TARNWICK_LOG_FILE_DIRECTORY", ""}},
       R"({"Log": {"File": {"Directory": "/file/logs"}}})",
       ""},
      {kFileDirectory, {}, R"({"Log": {"File": {"Directory": "/file/logs"}}})", "/file/logs"},
      {kIncludeDummy,
       {{"TARNWICK_INCLUDE_DUMMY_X509CERTIFICATE_FOR_GPG_KEYS", "true"}},
       R"({"IncludeDummyX509CertificateForGpgKeys": false})",
       "True"},
      {kIncludeDummy, {}, R"({"IncludeDummyX509CertificateForGpgKeys": true})", "True"},
      {kIncludeDummy, {}, R"({"IncludeDummyX509CertificateForGpgKeys": " TRUE "})", "True"},
      {kIncludeDummy, {}, R"({"IncludeDummyX509CertificateForGpgKeys": null})", "False"},
      {kUseLegacy,
       {{"TARNWICK_USE_LEGACY_CRYPTOKI_CERTIFICATE_TYPE", "False"}},
       R"({"UseLegacyCryptokiCertificateType": true})",
       "False"},
      {kUseLegacy, {}, R"({"UseLegacyCryptokiCertificateType": "true"})", "True"},
  };
  // A mismatch prints the member name and the file text, since many cases share a member.
  for (const Case& c : cases) {
    // Replacing env_ with a fresh reader drops every variable set by the previous case.
    env_ = Platform::MapEnvironmentReader(c.variables);
    // The fresh map lacks XDG_CONFIG_HOME, so it is pointed again at the fixture's user config
    // directory.
    env_.Set("XDG_CONFIG_HOME", UserConfigHome().string());
    if (!c.file.empty()) WriteConfigFile(c.file);
    EXPECT_EQ(c.member.get(Load()), c.expected) << c.member.name << " with " << c.file;
  }
}

// File values may be JSON numbers or strings, and strings accept exponents, surrounding spaces and
// infinity words in any case. A comma groups thousands rather than marking decimals: "1,234.5"
// gives 1234.5.
TEST_F(ConfigurationTest, NumbersAreReadAsWrittenWithTheInvariantCulture) {
  struct Case {
    std::string json;  // value of ServiceUnavailableTimeoutInSeconds in the file
    double expected;
  } cases[] = {
      {"120", 120},
      {"\"120\"", 120},
      {"\"1,000\"", 1000},
      {"\"1e3\"", 1000},
      {"1e3", 1000},
      {"600.0", 600},
      {"1.5E1", 15},
      {"-0.25", -0.25},
      {"\" 7 \"", 7},
      {"\"1,234.5\"", 1234.5},
      {"\"Infinity\"", INFINITY},
      {"\"-infinity\"", -INFINITY},
  };
  for (const Case& c : cases) {
    // Only the file changes between cases; the environment is left as the fixture set it.
    WriteConfigFile(R"({"ServiceUnavailableTimeoutInSeconds": )" + c.json + "}");
    EXPECT_EQ(Load().ServiceUnavailableTimeoutInSeconds, c.expected) << c.json;
  }
  WriteConfigFile(R"({"HttpRequestTimeoutInSeconds": "NaN"})");
  // NaN never equals itself, so the "NaN" case is checked with isnan instead of through the table.
  EXPECT_TRUE(std::isnan(Load().HttpRequestTimeoutInSeconds));
}

// Both the console and the file level accept the same words and synonyms: trace and verbose give
// kTrace, fatal and critical give kCritical, info and information give kInformation, warn and
// warning give kWarning.
TEST_F(ConfigurationTest, LevelWordsAreMatchedInAnyLetterCase) {
  struct Case {
    const char* word;
    Core::LogLevel level;
  } cases[] = {
      {"trace", Core::LogLevel::kTrace},
      {"Verbose", Core::LogLevel::kTrace},
      {"DEBUG", Core::LogLevel::kDebug},
      {"info", Core::LogLevel::kInformation},
      {"Information", Core::LogLevel::kInformation},
      {"WARN", Core::LogLevel::kWarning},
      {"warning", Core::LogLevel::kWarning},
      {"Error", Core::LogLevel::kError},
      {"fatal", Core::LogLevel::kCritical},
      {"CRITICAL", Core::LogLevel::kCritical},
      {"None", Core::LogLevel::kNone},
  };
  for (const Case& c : cases) {
    env_.Set("TARNWICK_LOG_CONSOLE_LEVEL", c.word);
    // Both variables get the same word so that one load checks both parsers.
    env_.Set("TARNWICK_LOG_FILE_LEVEL", c.word);
    KorvaneOptions options = Load();
    EXPECT_EQ(options.LogConsoleLevel, c.level) << c.word;
    EXPECT_EQ(options.LogFileLevel, c.level) << c.word;
  }
}

// The message names the variable for environment faults and the dotted JSON path for file faults.
// Unlike text settings, typed settings treat an empty variable as an error, not as a fallback. 1
// is not a boolean and "1 000" is not a number, and a level word with a leading space is refused
// even though number strings tolerate spaces.
TEST_F(ConfigurationTest, TypedValueErrorsNameTheirSource) {
  struct Case {
    std::map<std::string, std::string> variables;
    std::string file;  // empty for no file
    std::string expected;
  } cases[] = {
      {{{"TARNWICK_ORGANIZATION_ID", ""}},
       R"({"OrganizationId": "11111111-2222-3333-4444-555555555555"})",
       "environment variable 'TARNWICK_ORGANIZATION_ID' is not a GUID."},
      {{},
       R"({"OrganizationId": "not-a-guid"})",
       "configuration file 'OrganizationId' is not a GUID."},
      {{}, R"({"OrganizationId": 5})", "configuration file 'OrganizationId' is not a GUID."},
      {{{"TARNWICK_SERVICE_UNAVAILABLE_TIMEOUT_IN_SECONDS", "ten"}},
       "",
       "environment variable 'TARNWICK_SERVICE_UNAVAILABLE_TIMEOUT_IN_SECONDS' is not a number."},
      {{{"TARNWICK_HTTP_REQUEST_TIMEOUT_IN_SECONDS", ""}},
       "",
       "environment variable 'TARNWICK_HTTP_REQUEST_TIMEOUT_IN_SECONDS' is not a number."},
      {{},
       R"({"HttpRequestTimeoutInSeconds": true})",
       "configuration file 'HttpRequestTimeoutInSeconds' is not a number."},
      {{},
       R"({"ServiceUnavailableTimeoutInSeconds": "1 000"})",
       "configuration file 'ServiceUnavailableTimeoutInSeconds' is not a number."},
      {{},
       R"({"IncludeDummyX509CertificateForGpgKeys": "yes"})",
       "configuration file 'IncludeDummyX509CertificateForGpgKeys' is not a boolean."},
      {{},
       R"({"IncludeDummyX509CertificateForGpgKeys": 1})",
       "configuration file 'IncludeDummyX509CertificateForGpgKeys' is not a boolean."},
      {{{"TARNWICK_USE_LEGACY_CRYPTOKI_CERTIFICATE_TYPE", "0"}},
       "",
       "environment variable 'TARNWICK_USE_LEGACY_CRYPTOKI_CERTIFICATE_TYPE' is not a boolean."},
      {{{"TARNWICK_LOG_CONSOLE_LEVEL", " warn"}},
       "",
       std::string("environment variable 'TARNWICK_LOG_CONSOLE_LEVEL'") + kLevelChoices},
      {{},
       R"({"Log": {"Console": {"Level": "loud"}}})",
       std::string("configuration file 'Log.Console.Level'") + kLevelChoices},
      {{},
       R"({"Log": {"Console": {"OutputStream": "console"}}})",
       "configuration file 'Log.Console.OutputStream' must be either 'StdOut' or 'StdErr'."},
      {{{"TARNWICK_LOG_CONSOLE_OUTPUT_STREAM", "1"}},
       "",
       "environment variable 'TARNWICK_LOG_CONSOLE_OUTPUT_STREAM' must be either 'StdOut' or "
       "'StdErr'."},
      {{},
       R"({"Log": {"File": {"Level": 2}}})",
       std::string("configuration file 'Log.File.Level'") + kLevelChoices},
      {{{"TARNWICK_LOG_FILE_LEVEL", ""}},
       "",
       std::string("environment variable 'TARNWICK_LOG_FILE_LEVEL'") + kLevelChoices},
  };
  for (const Case& c : cases) {
    // Each case starts from only its own variables, so a file written by an earlier case is no
    // longer reached unless this case writes one.
    env_ = Platform::MapEnvironmentReader(c.variables);
    if (!c.file.empty()) WriteConfigFile(c.file);
    // LoadFailure gives the failure message, which always starts with the "Configuration
    // exception: " prefix.
    EXPECT_EQ(LoadFailure(), "Configuration exception: " + c.expected) << c.file;
  }
}

// The winners trace a fixed order: OrganizationId, the API token form,
// ServiceUnavailableTimeoutInSeconds before HttpRequestTimeoutInSeconds, both the request timeout
// and IncludeDummyX509CertificateForGpgKeys before UseLegacyCryptokiCertificateType, then ApiUrl,
// TlsClientCertificate, Log.Console.Level, Log.Console.OutputStream and Log.File.Level. The order
// of the keys in the JSON text does not matter, as the last case shows with OutputStream written
// first.
TEST_F(ConfigurationTest, FailuresArriveInTheirFixedOrder) {
  // Each file holds two faults; the first of them in the fixed order wins.
  struct Case {
    const char* file;
    std::string expected;
  } cases[] = {
      {R"({"OrganizationId": "bad", "Log": {"Console": {"Level": "bad"}}})",
       "configuration file 'OrganizationId' is not a GUID."},
      {R"({"OrganizationId": "bad", "ApiToken": "registry:no-backslash"})",
       "configuration file 'OrganizationId' is not a GUID."},
      {R"({"ApiToken": "registry:no-backslash", "HttpRequestTimeoutInSeconds": "x"})",
       "registry-persisted API token must contain at least one '\\' to separate registry key from "
       "registry value name."},
      {R"({"HttpRequestTimeoutInSeconds": "x", "ServiceUnavailableTimeoutInSeconds": "y"})",
       "configuration file 'ServiceUnavailableTimeoutInSeconds' is not a number."},
      {R"({"UseLegacyCryptokiCertificateType": "x", "HttpRequestTimeoutInSeconds": "y"})",
       "configuration file 'HttpRequestTimeoutInSeconds' is not a number."},
      {R"({"UseLegacyCryptokiCertificateType": "x", "IncludeDummyX509CertificateForGpgKeys": "y"})",
       "configuration file 'IncludeDummyX509CertificateForGpgKeys' is not a boolean."},
      {R"({"ApiUrl": "not a uri", "UseLegacyCryptokiCertificateType": "x"})",
       "configuration file 'UseLegacyCryptokiCertificateType' is not a boolean."},
      {R"({"TlsClientCertificate": "bad", "ApiUrl": ""})", "API URL is not a valid URI: "},
      {R"({"Log": {"Console": {"Level": "bad"}}, "TlsClientCertificate": "bad"})",
       "only supported format of specifying the TLS client certificate is "
       "'thumbprint:<thumbprint>'."},
      {R"({"Log": {"File": {"Level": "bad"}, "Console": {"OutputStream": "bad"}}})",
       "configuration file 'Log.Console.OutputStream' must be either 'StdOut' or 'StdErr'."},
      {R"({"Log": {"Console": {"OutputStream": "bad", "Level": "bad"}}})",
       std::string("configuration file 'Log.Console.Level'") + kLevelChoices},
  };
  for (const Case& c : cases) {
    WriteConfigFile(c.file);
    std::string message = LoadFailure();
    // The ApiUrl message ends with the URI parser's own detail, which is not fixed here, so only
    // the prefix and that something follows it are checked.
    if (c.expected.ends_with(": ")) {
      EXPECT_TRUE(message.starts_with("Configuration exception: " + c.expected)) << message;
      EXPECT_GT(message.size(), ("Configuration exception: " + c.expected).size()) << message;
    } else {
      EXPECT_EQ(message, "Configuration exception: " + c.expected) << c.file;
    }
  }
}

// A malformed proxy URI surfaces as Core::UriFormatException, not wrapped in
// ConfigurationException, and it is raised before the bad TlsClientCertificate is reached.
TEST_F(ConfigurationTest, TheHttpProxyUriErrorPassesThroughUnwrapped) {
  WriteConfigFile(R"({"HttpProxy": "no scheme here", "TlsClientCertificate": "bad"})");
  try {
    Load();
    FAIL() << "no failure";
  } catch (const ConfigurationException& e) {
    // A wrapped exception would land here and fail the test with its message.
    FAIL() << e.Message();
  } catch (const Core::UriFormatException& e) {
    EXPECT_TRUE(e.Message().starts_with("Invalid URI: ")) << e.Message();
  }
  // With http_proxy set to an empty string the load still ends in the same unwrapped exception
  // type.
  env_.Set("http_proxy", "");
  EXPECT_THROW(Load(), Core::UriFormatException);
}

// A slash is appended only when the URL lacks one, so "…/api" and "…/api/" both end as "…/api/",
// and a bare host and port gains "/".
TEST_F(ConfigurationTest, TheApiUrlGetsATrailingSlash) {
  struct Case {
    const char* url;
    const char* expected;
  } cases[] = {
      {"https://example.test/api", "https://example.test/api/"},
      {"https://example.test/api/", "https://example.test/api/"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/"},
  };
  for (const Case& c : cases) {
    env_.Set("TARNWICK_API_URL", c.url);
    EXPECT_EQ(Load().ApiUrl.OriginalString(), c.expected);
  }
  // An empty API URL variable is parsed and refused rather than falling back to the default.
  env_.Set("TARNWICK_API_URL", "");
  // Only the prefix is checked, since the parser's detail follows it.
  EXPECT_TRUE(LoadFailure().starts_with("Configuration exception: API URL is not a valid URI: "));
}

// When the root or an intermediate value such as Log or Log.Console is not an object, the first
// lookup in it throws Core::InvalidOperationException naming the actual kind ("Array", "Null", …),
// and this exception is not wrapped as a configuration error.
TEST_F(ConfigurationTest, StructuralFileErrorsSurfaceAtTheFirstLookupInTheFile) {
  const std::string notObject =
      "The requested operation requires an element of type 'Object', but the target element has "
      "type '";
  struct Case {
    const char* file;
    const char* kind;
  } cases[] = {
      {"[]", "Array"},
      {"\"text\"", "String"},
      {"42", "Number"},
      {R"({"Log": null})", "Null"},
      {R"({"Log": {"Console": 5}})", "Number"},
      {R"({"Log": {"Console": {}, "File": []}})", "Array"},
  };
  for (const Case& c : cases) {
    WriteConfigFile(c.file);
    try {
      Load();
      // ADD_FAILURE rather than FAIL, so the loop goes on to the remaining cases.
      ADD_FAILURE() << "no failure for " << c.file;
    } catch (const ConfigurationException& e) {
      ADD_FAILURE() << e.Message();
    } catch (const Core::InvalidOperationException& e) {
      EXPECT_EQ(e.Message(), notObject + c.kind + "'.") << c.file;
    }
  }
}

// The file is consulted only for settings the environment does not supply. With ApiUrl and
// OrganizationId both set as variables, a "[]" file is never touched before the bad GUID variable
// fails.
TEST_F(ConfigurationTest, AStructuralErrorWaitsForTheFirstSettingNotInTheEnvironment) {
  WriteConfigFile("[]");
  env_.Set("TARNWICK_API_URL", "https://example.test/api/");
  env_.Set("TARNWICK_ORGANIZATION_ID", "bad");
  EXPECT_EQ(LoadFailure(),
            "Configuration exception: environment variable 'TARNWICK_ORGANIZATION_ID' is not a "
            "GUID.");

  // With every log variable set, a "Log": null is never looked at.
  WriteConfigFile(R"({"Log": null})");
  // The new map replaces the whole environment, so it names the config file again alongside the
  // four log variables.
  env_ = Platform::MapEnvironmentReader(
      {{"TARNWICK_CONFIG_FILE", (dir_.path() / "tarnwick.json").string()},
       {"TARNWICK_LOG_CONSOLE_LEVEL", "info"},
       {"TARNWICK_LOG_CONSOLE_OUTPUT_STREAM", "StdOut"},
       {"TARNWICK_LOG_FILE_LEVEL", "none"},
       {"TARNWICK_LOG_FILE_DIRECTORY", "/logs"}});
  KorvaneOptions options = Load();
  // "info" maps to kInformation; "Log": null caused no error because no log lookup reached the
  // file.
  EXPECT_EQ(options.LogConsoleLevel, Core::LogLevel::kInformation);
  EXPECT_EQ(options.LogFileDirectory, "/logs");
}

// A leading byte-order mark is skipped and comments are allowed. For a duplicate key the last one
// wins with its whole value, so objects are not merged.
TEST_F(ConfigurationTest, TheFileIsReadWithCommentsBomAndLastDuplicate) {
  WriteConfigFile(
      "\xEF\xBB\xBF"
      "{\n"
      "  // line comment\n"
      "  \"ProjectSlug\": \"first\", /* block comment */\n"
      "  \"ProjectSlug\": \"last\",\n"
      "  \"Log\": {\"Console\": {\"Level\": \"debug\"}},\n"
      "  \"Log\": {\"File\": {\"Level\": \"error\"}}\n"
      "}\n");
  KorvaneOptions options = Load();
  EXPECT_EQ(options.ProjectSlug, "last");
  // The second "Log" has no Console, so the console level keeps its default.
  EXPECT_EQ(options.LogConsoleLevel, Core::LogLevel::kNone);  // the whole first "Log" is replaced
  EXPECT_EQ(options.LogFileLevel, Core::LogLevel::kError);
}

TEST_F(ConfigurationTest, TextSettingsKeepTheValueAsWrittenInTheFile) {
  struct Case {
    std::string json;  // value of ProjectSlug in the file
    std::string expected;
  } cases[] = {
      {"-0", "-0"},
      {"-0.0", "-0.0"},
      {"1e3", "1e3"},
      {"600.0", "600.0"},
      {"12345678901234567890", "12345678901234567890"},
      {"true", "True"},
      {R"("a\u002Bb")", "a+b"},
      {R"({ "b" : "\u002B<x>", "n": -0 })", R"({ "b" : "\u002B<x>", "n": -0 })"},
      {"[ 1,\n  2 /* two */ ]", "[ 1,\n  2 /* two */ ]"},
      {"[]", "[]"},
      {"[[ [\"s\"] ], {\"a\": [{}]}]", "[[ [\"s\"] ], {\"a\": [{}]}]"},
      {R"({"ProjectSlug": 1})", R"({"ProjectSlug": 1})"},
  };
  for (const Case& c : cases) {
    WriteConfigFile("{\"ProjectSlug\": " + c.json + "}");
    EXPECT_EQ(Text(Load().ProjectSlug), c.expected) << c.json;
  }
  // LogFileDirectory follows the same rule and keeps the raw object text.
  WriteConfigFile(R"({"Log": {"File": {"Directory": {"d": "/x"} }}})");
  EXPECT_EQ(Load().LogFileDirectory, R"({"d": "/x"})");
}

// Only one leading mark is skipped; a second one is read as a value start and reported as the byte
// 0xEF.
TEST_F(ConfigurationTest, OneByteOrderMarkIsSkippedAndASecondIsAJsonError) {
  const std::string bom = "\xEF\xBB\xBF";
  WriteConfigFile(bom + R"({"ProjectSlug": "p"})");
  EXPECT_EQ(Text(Load().ProjectSlug), "p");
  // One content has a document after the two marks and one has nothing; both fail at the second
  // mark.
  for (const std::string& content : {bom + bom + R"({"ProjectSlug": "p"})", bom + bom}) {
    auto file = WriteConfigFile(content);
    EXPECT_EQ(LoadFailure(), "Configuration exception: config file '" + file.string() +
                                 "' is not a valid JSON document: '0xEF' is an invalid start of "
                                 "a value.")
        << content;
  }
}

// The file's byte-order mark only names its encoding: error positions count
// from after it, and a broken second mark is an invalid one (request
// documents count the mark in their columns).
TEST_F(ConfigurationTest, ErrorPositionsInTheFileCountFromAfterItsByteOrderMark) {
  const std::string bom = "\xEF\xBB\xBF";
  // Worked example for the first case: after the mark, '{' is column 1, the closing quote of the
  // URL is column 34, the comma 35 and the stray '}' 36. In the broken-mark cases the two mark
  // bytes take columns 1 and 2, and the error is reported at column 3.
  struct Case {
    std::string content;
    std::string message;
  } cases[] = {
      {bom + R"({"ApiUrl": "https://example.test/",})",
       "parse error at line 1, column 36: syntax error while parsing object key - unexpected "
       "'}'; expected string literal"},
      {bom + "{\n  \"ApiUrl\": \"https://example.test/\"\n  \"Log\": {}\n}",
       "parse error at line 3, column 7: syntax error while parsing object - unexpected string "
       "literal; expected '}'"},
      {bom + "\xEF\xBB{}",
       "parse error at line 1, column 3: syntax error while parsing value - invalid BOM; must be "
       "0xEF 0xBB 0xBF if given"},
      {bom + "\xEF\xBB",
       "parse error at line 1, column 3: syntax error while parsing value - invalid BOM; must be "
       "0xEF 0xBB 0xBF if given"},
  };
  for (const Case& c : cases) {
    // The trace names the expected detail, because all four messages share the same path prefix.
    SCOPED_TRACE(c.message);
    auto file = WriteConfigFile(c.content);
    EXPECT_EQ(LoadFailure(), "Configuration exception: config file '" + file.string() +
                                 "' is not a valid JSON document: " + c.message);
  }
}

// The root object counts as level 1, so nested(64) is the root plus 63 nested arrays and loads.
// Its unknown "Deep" key is ignored, leaving the defaults, while nested(65) exceeds the depth of
// 64.
TEST_F(ConfigurationTest, NestingUpTo64LevelsIsAccepted) {
  auto nested = [](int depth) {
    // The root object is the first level.
    return std::string("{\"Deep\":") + std::string(depth - 1, '[') + std::string(depth - 1, ']') +
           "}";
  };
  WriteConfigFile(nested(64));
  EXPECT_EQ(Load(), KorvaneOptions());
  auto file = WriteConfigFile(nested(65));
  EXPECT_EQ(LoadFailure(), "Configuration exception: config file '" + file.string() +
                               "' is not a valid JSON document: The maximum configured depth of "
                               "64 has been exceeded.");
}

// Empty or blank text, a trailing comma, trailing text, a missing colon, an invalid UTF-8 byte and
// a lone mark all fail with the full path. The parser detail differs per case, so only the prefix
// and that a detail follows are checked.
TEST_F(ConfigurationTest, AFileThatIsNotJsonNamesItsFullPath) {
  const char* cases[] = {
      "",
      "   ",
      R"({"ApiUrl": "https://example.test/",})",
      R"({"ApiUrl": "https://example.test/"} trailing)",
      R"({"ApiUrl" "https://example.test/"})",
      "{\"ApiUrl\": \"\xff\"}",
      "\xEF\xBB\xBF",
  };
  for (const char* content : cases) {
    auto file = WriteConfigFile(content);
    std::string message = LoadFailure();
    std::string prefix = "Configuration exception: config file '" + file.string() +
                         "' is not a valid JSON document: ";
    EXPECT_TRUE(message.starts_with(prefix)) << message;
    EXPECT_GT(message.size(), prefix.size()) << message;
  }
}

// Each case breaks the document inside the token, in a key right after it, or with an unquoted
// token. The message must still say the document is invalid while quoting none of the token and
// none of the reader's "last read" echo of the content.
TEST_F(ConfigurationTest, AJsonErrorNeverQuotesTheFileContent) {
  // Faults inside the token's string make the reader stop in the middle of it.
  const std::string cases[] = {
      "{\"ApiToken\": \"Sup3rSecretT0ken\x01\"}",
      "{\"ApiToken\": \"Sup3rSecretT0ken\\q\"}",
      "{\"ApiToken\": \"Sup3rSecretT0ken\\u12G4\"}",
      "{\"ApiToken\": \"Sup3rSecretT0ken\xff\"}",
      "{\"ApiToken\": \"Sup3rSecretT0ken",
      "{\"ApiToken\": 1, \"Sup3rSecretT0ken\x01\": 2}",
      "{\"ApiToken\": 1, \"Sup3rSecretT0ken'; expected x\x01\": 2}",
      "{\"ApiToken\": Sup3rSecretT0ken}",
  };
  for (const std::string& content : cases) {
    WriteConfigFile(content);
    std::string message = LoadFailure();
    EXPECT_NE(message.find("is not a valid JSON document: "), std::string::npos) << message;
    EXPECT_EQ(message.find("Sup3rSecret"), std::string::npos) << message;
    EXPECT_EQ(message.find("last read"), std::string::npos) << message;
  }
}

TEST_F(ConfigurationTest, TheFullPathOfARelativeFileIsShown) {
  dir_.Write("relative/tarnwick.json", "{");
  std::filesystem::path previous = std::filesystem::current_path();
  // The working directory is process-wide, so it is switched only around the load and restored at
  // once, before the checks, so that later tests run from the original directory.
  std::filesystem::current_path(dir_.path());
  // The relative path takes a ".." detour, and the message must show it resolved against the
  // working directory and normalized.
  env_.Set("TARNWICK_CONFIG_FILE", "relative/../relative/tarnwick.json");
  std::string message = LoadFailure();
  std::filesystem::current_path(previous);
  EXPECT_TRUE(message.starts_with("Configuration exception: config file '" +
                                  (dir_.path() / "relative/tarnwick.json").string() +
                                  "' is not a valid JSON document: "))
      << message;
}

TEST_F(ConfigurationTest, AFileThatCannotBeOpenedIsAConfigurationError) {
  // Open failures share this prefix, followed by the path as given and the system error text.
  const std::string prefix =
      "Configuration exception: config file set via 'TARNWICK_CONFIG_FILE' environment variable "
      "cannot be read: ";
  auto missing = dir_.path() / "missing.json";
  env_.Set("TARNWICK_CONFIG_FILE", missing.string());
  // A missing file gives the system's "No such file or directory" text after the path.
  EXPECT_EQ(LoadFailure(), prefix + missing.string() + ": No such file or directory");

  env_.Set("TARNWICK_CONFIG_FILE", (dir_.path() / "no-folder" / "x.json").string());
  // A missing parent folder is checked only by prefix.
  EXPECT_TRUE(LoadFailure().starts_with(prefix));

  env_.Set("TARNWICK_CONFIG_FILE", dir_.path().string());
  // A directory passes opening but fails with "Is a directory".
  EXPECT_EQ(LoadFailure(), prefix + dir_.path().string() + ": Is a directory");

  // Devices are refused at once: a /dev/zero would never end.
  for (const char* device : {"/dev/zero", "/dev/null"}) {
    env_.Set("TARNWICK_CONFIG_FILE", device);
    EXPECT_EQ(LoadFailure(), prefix + device + ": Operation not permitted");
  }
}

// A FIFO without a writer reads as empty at once: not a document, no wait.
TEST_F(ConfigurationTest, AFifoWithoutWriterIsAnEmptyDocument) {
  const auto fifo = dir_.path() / "config.json";
  Testing::MakeFifo(fifo);
  env_.Set("TARNWICK_CONFIG_FILE", fifo.string());
  std::string message;
  // The load must finish within 5 seconds; the message is captured for the prefix check below.
  EXPECT_TRUE(
      Testing::FinishesWithin(std::chrono::seconds(5), [&] { message = LoadFailure(); }, {fifo}));
  const std::string prefix =
      "Configuration exception: config file '" + fifo.string() + "' is not a valid JSON document: ";
  // Only the prefix is checked, since the parse detail for empty input is the reader's own.
  EXPECT_TRUE(message.starts_with(prefix)) << message;
}

// The read end of a pipe, named by a path as the shell's process
// substitution names one (/dev/fd/N), and a thread that writes `parts` to
// it, pausing before each, and then closes it. The texts that `parts` view
// must outlive the object.
class PipeWriter {
 public:
  // Builds the pipe with O_CLOEXEC. The read end is kept for Path and the destructor, while the
  // write end belongs to the writer thread alone.
  PipeWriter(std::vector<std::string_view> parts, std::chrono::milliseconds pause) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    // Kept so the destructor can close it; the writer thread never touches it.
    read_end_ = fds[0];
    // The writer stops with EPIPE, not a signal, when the reader gives up.
    ::signal(SIGPIPE, SIG_IGN);
    // The thread sleeps before every part, stops at the first failed write, and always closes the
    // write end, which the reader sees as end of file.
    writer_ = std::thread([w = fds[1], parts = std::move(parts), pause] {
      for (std::string_view part : parts) {
        std::this_thread::sleep_for(pause);
        if (Core::TryWriteAll(w, part) != 0) break;
      }
      ::close(w);
    });
  }
  // Closing the read end first makes a writer blocked on a full pipe fail instead of waiting
  // forever, so the join that follows returns even when the loader stopped reading early.
  ~PipeWriter() {
    ::close(read_end_);
    writer_.join();
  }
  PipeWriter(const PipeWriter&) = delete;
  PipeWriter& operator=(const PipeWriter&) = delete;
  // Opening /dev/fd/N on Linux yields a new descriptor on the same pipe, so the loader reads what
  // the thread writes.
  std::string Path() const { return "/dev/fd/" + std::to_string(read_end_); }

 private:
  // Stays -1 only if pipe2 failed, in which case the constructor has thrown and no destructor
  // runs.
  int read_end_ = -1;
  std::thread writer_;
};

// A pipe named as the file is read to its end however slowly it is
// written, up to 16 MiB; more is refused as unreadable.
TEST_F(ConfigurationTest, APipeAsTheFileIsReadToItsEndUpTo16MiB) {
  // 16 MiB, the size the loader still accepts.
  constexpr size_t kLimit = 16 * 1024 * 1024;
  const std::string document = R"({"ProjectSlug": "piped"})";
  // Sized so that document plus padding is exactly kLimit bytes; spaces are JSON whitespace, so
  // that case still parses. One more " " puts the next case one byte over the limit.
  const std::string padding(kLimit - document.size(), ' ');
  struct Case {
    const char* what;
    std::vector<std::string_view> parts;
    std::chrono::milliseconds pause;
    bool loads;
  } cases[] = {
      {"a slow writer",
       {R"({"ProjectSlug": )", R"("piped"})"},
       std::chrono::milliseconds(300),
       true},
      {"exactly the limit", {document, padding}, std::chrono::milliseconds(0), true},
      {"one byte past the limit", {document, padding, " "}, std::chrono::milliseconds(0), false},
      {"far past the limit", {document, padding, padding}, std::chrono::milliseconds(0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new pipe and thread per case; the object is destroyed at the end of each iteration, which
    // joins the writer.
    PipeWriter pipe(c.parts, c.pause);
    env_.Set("TARNWICK_CONFIG_FILE", pipe.Path());
    if (c.loads) {
      // The slow case spreads the document over two writes 300 ms apart and must still load whole.
      EXPECT_EQ(Load().ProjectSlug, "piped");
    } else {
      // Past the limit the loader stops reading and reports the size, not a JSON error.
      EXPECT_EQ(LoadFailure(),
                "Configuration exception: config file set via 'TARNWICK_CONFIG_FILE' environment "
                "variable cannot be read: " +
                    pipe.Path() + ": File too large (more than 16 MiB)");
    }
  }
}

TEST_F(ConfigurationTest, AnUnreadableFileIsAConfigurationError) {
  // A root process ignores mode bits, so the check runs in an unprivileged child and reports back
  // through its exit status.
  auto file = WriteConfigFile("{}");
  // The directory is opened to others so the unprivileged child can reach the file; only the
  // file's own mode 0 is meant to block it.
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0), 0);
  // The lambda returns 0 only when the message matches exactly.
  int status = Testing::RunUnprivileged([&] {
    std::string message = LoadFailure();
    return message ==
                   "Configuration exception: config file set via 'TARNWICK_CONFIG_FILE' "
                   "environment variable cannot be read: " +
                       file.string() + ": Permission denied"
               ? 0
               : 1;
  });
  EXPECT_EQ(status, 0);
}

// The deprecated CIUserToken is used only when ApiToken comes from neither source; a file ApiToken
// of null counts as absent. Its variable beats its file key, and an empty variable is still used.
// The warning names whichever source supplied the value, and nothing is written when ApiToken
// wins.
TEST_F(ConfigurationTest, TheDeprecatedTokenSettingWarnsAndIsUsedOnlyWithoutApiToken) {
  const std::string tail =
      " is deprecated. Use environment variable 'TARNWICK_API_TOKEN' or JSON property 'ApiToken' "
      "instead.\n";
  struct Case {
    std::map<std::string, std::string> variables;
    std::string file;
    std::string token;
    std::string warning;
  } cases[] = {
      {{},
       R"({"CIUserToken": "old-file"})",
       "old-file",
       "Configuration warning: configuration file 'CIUserToken'" + tail},
      {{{"TARNWICK_CI_USER_TOKEN", "old-env"}},
       R"({"CIUserToken": "old-file"})",
       "old-env",
       "Configuration warning: environment variable 'TARNWICK_CI_USER_TOKEN'" + tail},
      {{{"TARNWICK_CI_USER_TOKEN", ""}},
       "{}",
       "",
       "Configuration warning: environment variable 'TARNWICK_CI_USER_TOKEN'" + tail},
      {{{"TARNWICK_CI_USER_TOKEN", "old-env"}}, R"({"ApiToken": "new-file"})", "new-file", ""},
      {{{"TARNWICK_API_TOKEN", "new-env"}}, R"({"CIUserToken": "old-file"})", "new-env", ""},
      {{},
       R"({"ApiToken": null, "CIUserToken": "old-file"})",
       "old-file",
       "Configuration warning: configuration file 'CIUserToken'" + tail},
  };
  for (const Case& c : cases) {
    env_ = Platform::MapEnvironmentReader(c.variables);
    WriteConfigFile(c.file);
    KorvaneOptions options = Load();
    EXPECT_EQ(options.ApiToken, c.token) << c.file;
    // Compared whole, so each case must produce exactly its one warning, or none.
    EXPECT_EQ(warnings_.str(), c.warning) << c.file;
  }
}

// The deprecated value goes through the same token-form check as ApiToken, and its warning is
// already written when that check fails.
TEST_F(ConfigurationTest, TheWarningIsWrittenBeforeATokenFormError) {
  WriteConfigFile(R"({"CIUserToken": "registry:nothing"})");
  EXPECT_EQ(LoadFailure(),
            "Configuration exception: registry-persisted API token must contain at least one '\\' "
            "to separate registry key from registry value name.");
  EXPECT_TRUE(
      warnings_.str().starts_with("Configuration warning: configuration file 'CIUserToken'"));
}

// A token protected by the tool is turned back into plain text during Load. Neither ToString nor
// ToJson may show that plain text, while a badly formed "encrypted:" value fails with the message
// below.
TEST_F(ConfigurationTest, ProtectedTokensAndCertificatesResolveWhileLoading) {
  std::string protectedToken = ProtectWithTool("loaded-token");
  env_.Set("TARNWICK_API_TOKEN", protectedToken);
  KorvaneOptions options = Load();
  EXPECT_EQ(options.ApiToken, "loaded-token");
  EXPECT_EQ(options.ToString().find("loaded-token"), std::string::npos);
  EXPECT_EQ(options.ToJson().find("loaded-token"), std::string::npos);

  env_.Set("TARNWICK_API_TOKEN", "encrypted:AAAA");
  EXPECT_EQ(LoadFailure(),
            "Configuration exception: API token in registry must be Base64-encoded DPAPI-protected "
            "data.");
}

// A key that others may read is refused, and the failure says what to do
// about it rather than blaming the token.
TEST_F(ConfigurationTest, AProtectedTokenUnderAKeyOthersMayReadNamesTheFix) {
  // The key file is made readable by its group (0640); the check must then refuse both the
  // protected token from the variable and the same data stored in the emulated registry file.
  std::string protectedToken = ProtectWithTool("loaded-token");
  const auto keyFile = UserConfigHome() / "tarnwick" / "data-protection.key";
  ASSERT_EQ(::chmod(keyFile.c_str(), 0640), 0);
  const std::string expected =
      "Configuration exception: the data-protection key file '" + keyFile.string() +
      "' is accessible by others (mode 0640); run chmod 600 '" + keyFile.string() + "'.";
  env_.Set("TARNWICK_API_TOKEN", protectedToken);
  EXPECT_EQ(LoadFailure(), expected);
  env_.Set("TARNWICK_API_TOKEN", "registry:HKEY_CURRENT_USER\\Software\\Tarnwick\\Token");
  // The registry value holds the protected token minus its first ten characters.
  dir_.Write("user-config/tarnwick/registry/HKEY_CURRENT_USER.json",
             R"({"Software\\Tarnwick": {"Token": {"type": "REG_SZ", "data": ")" +
                 protectedToken.substr(10) + R"("}}})");
  EXPECT_EQ(LoadFailure(), expected);
  // Once the mode is 0600 again the same token loads.
  ASSERT_EQ(::chmod(keyFile.c_str(), 0600), 0);
  EXPECT_EQ(Load().ApiToken, "loaded-token");
}

// Redirects file descriptor 2 into a file while it lives.
class StandardErrorCapture {
 public:
  // Pending output on std::cerr is flushed first so that it reaches the old stderr rather than the
  // file; the original descriptor 2 is saved with dup before being replaced.
  explicit StandardErrorCapture(const std::filesystem::path& file) : file_(file) {
    std::cerr.flush();
    saved_ = ::dup(2);
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
  }
  // Restores the original stderr on scope exit if Take was not called.
  ~StandardErrorCapture() { Restore(); }
  // Restores before reading so that everything written to descriptor 2 is flushed and the file is
  // complete.
  std::string Take() {
    Restore();
    return Testing::ReadFile(file_);
  }

 private:
  // Safe to call twice: saved_ is set to -1 after the first restore, and later calls return at
  // once.
  void Restore() {
    if (saved_ < 0) return;
    std::cerr.flush();
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }
  std::filesystem::path file_;
  // -1 once the original stderr has been restored.
  int saved_ = -1;
};

// Loads through the static KorvaneConfigurationBuilder::Load with the real process environment and
// real stderr, not the fixture's reader. An empty TARNWICK_PROJECT_SLUG still beats the file's
// "file-slug", "1,5" reads as 15 because the comma groups digits, and the deprecation warning for
// the file's CIUserToken goes to stderr.
TEST_F(ConfigurationTest, TheProcessEnvironmentAndStandardErrorServeTheRealLoad) {
  auto file = WriteConfigFile(R"({"CIUserToken": "from-file", "ProjectSlug": "file-slug"})");
  std::vector<std::unique_ptr<Testing::ScopedEnvironmentVariable>> scoped;
  for (const char* name :
       {"TARNWICK_API_URL", "TARNWICK_ORGANIZATION_ID", "TARNWICK_API_TOKEN",
        "TARNWICK_CI_USER_TOKEN", "TARNWICK_SIGNING_POLICY_SLUG", "http_proxy",
        "TARNWICK_TLS_CLIENT_CERTIFICATE", "TARNWICK_SERVICE_UNAVAILABLE_TIMEOUT_IN_SECONDS",
        "TARNWICK_HTTP_REQUEST_TIMEOUT_IN_SECONDS", "TARNWICK_LOG_CONSOLE_LEVEL",
        "TARNWICK_LOG_CONSOLE_OUTPUT_STREAM", "TARNWICK_LOG_FILE_LEVEL",
        "TARNWICK_LOG_FILE_DIRECTORY", "TARNWICK_INCLUDE_DUMMY_X509CERTIFICATE_FOR_GPG_KEYS",
        "TARNWICK_USE_LEGACY_CRYPTOKI_CERTIFICATE_TYPE"}) {
    // nullopt unsets each variable so that the host environment cannot leak into the load; the
    // objects restore the previous values when the vector is destroyed at the end of the test.
    scoped.push_back(std::make_unique<Testing::ScopedEnvironmentVariable>(name, std::nullopt));
  }
  scoped.push_back(
      std::make_unique<Testing::ScopedEnvironmentVariable>("TARNWICK_CONFIG_FILE", file.string()));
  scoped.push_back(
      std::make_unique<Testing::ScopedEnvironmentVariable>("TARNWICK_PROJECT_SLUG", ""));
  scoped.push_back(std::make_unique<Testing::ScopedEnvironmentVariable>(
      "TARNWICK_HTTP_REQUEST_TIMEOUT_IN_SECONDS", "1,5"));

  // Declared after the scoped variables, so it is destroyed first.
  StandardErrorCapture capture(dir_.path() / "stderr.txt");
  KorvaneOptions options = KorvaneConfigurationBuilder::Load();
  // Taken right after the load, so only the loader's output is compared.
  std::string stderrText = capture.Take();
  EXPECT_EQ(options.ApiToken, "from-file");
  EXPECT_EQ(options.ProjectSlug, "");
  EXPECT_EQ(options.HttpRequestTimeoutInSeconds, 15);
  EXPECT_EQ(
      stderrText,
      "Configuration warning: configuration file 'CIUserToken' is deprecated. Use environment "
      "variable 'TARNWICK_API_TOKEN' or JSON property 'ApiToken' instead.\n");
}

// The message is prefixed once, and what() returns the same text. The type name is the dotted full
// name, and the exception carries no inner exception and no data. It is reachable as a
// Core::Exception, which the dynamic_cast confirms.
TEST(ConfigurationException, PrefixesItsMessageAndCarriesNothingElse) {
  ConfigurationException e("something is wrong.");
  EXPECT_EQ(e.Message(), "Configuration exception: something is wrong.");
  EXPECT_STREQ(e.what(), "Configuration exception: something is wrong.");
  EXPECT_STREQ(e.TypeName(), "Tarnwick.Korvanes.BaseLibrary.Configuration.ConfigurationException");
  EXPECT_EQ(e.InnerException(), nullptr);
  EXPECT_TRUE(e.Data().empty());
  const Core::Exception& base = e;
  EXPECT_NE(dynamic_cast<const ConfigurationException*>(&base), nullptr);
}

}  // namespace
}  // namespace Tarnwick::Korvanes::BaseLibrary::Configuration
