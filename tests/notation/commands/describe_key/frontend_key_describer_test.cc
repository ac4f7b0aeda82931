/*
 * Tests FrontendKeyDescriber, which checks a "<ProjectSlug>/<SigningPolicySlug>" key ID and then
 * the plugin config, in that order. It then builds a frontend client from options updated by that
 * config, asks MySigningPolicies for the two slugs, and derives a KeySpec from the single policy
 * returned. The fixture hands the describer a FakeFrontendClientFactory, whose client returns the
 * prepared policies and records calls, slugs and requested options, and a recording logger
 * factory. The tests cover the key mapping, zero or several matches, unsupported keys, option
 * overrides, disposal of the request's container, log content and constructor guards.
 */
#include "Tarnwick.Korvanes.Notation/commands/describe_key/frontend_key_describer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Tarnwick.Korvanes.Notation/error_handling/notation_exception.h"
#include "base_library/clients/korvane_client_exception.h"
#include "tests/notation/commands/fake_frontend_client.h"
#include "tests/notation/test_doubles.h"
#include "tests/support/capturing_logger.h"

namespace Tarnwick::Korvanes::Notation::Commands::DescribeKey {
namespace {

namespace Api = Application::Clients::ApiClient;
using BaseLibrary::Clients::Frontend::FrontendCertificate;
using BaseLibrary::Configuration::KorvaneOptions;
using ErrorHandling::ErrorCodes;
using ErrorHandling::NotationException;

// Builds a signing policy with a fixed GUID and project slug "project". ECDSA key info is attached
// only when a curve OID is given. The slug lets a test return two distinguishable policies.
FrontendCertificate Policy(Api::KeyAlgorithmGroup group, int32_t size,
                           std::optional<std::string> curveOid = std::nullopt,
                           const std::string& slug = "policy") {
  std::optional<BaseLibrary::Models::EcdsaKeyInfo> ecdsa;
  if (curveOid) ecdsa.emplace(curveOid);
  BaseLibrary::Models::Certificate certificate(
      Api::CertificateType::X509, BaseLibrary::Models::MakeSharedBytes({0x30}), group, size,
      BaseLibrary::Models::MakeSharedBytes({4, 5}), std::nullopt, ecdsa);
  return FrontendCertificate(*Core::Guid::TryParse("11111111-2222-3333-4444-555555555555"),
                             "project", slug, certificate);
}

class FrontendKeyDescriberTest : public ::testing::Test {
 protected:
  // The startup options are shared as const, so a test can confirm that per-request overrides
  // never change them.
  FrontendKeyDescriberTest() {
    KorvaneOptions options;
    options.ApiUrl = Core::Uri("https://startup.example/api/");
    options.ApiToken = "startup-token";
    options_ = std::make_shared<const KorvaneOptions>(options);
  }

  // Makes a new describer per call, but factory_ and logs_ live as long as the test. Calls,
  // options and log entries therefore add up across calls.
  DescribeKeyCommandOutputDto Describe(const std::string& keyId,
                                       std::optional<Utilities::TextMap> pluginConfig = {}) {
    FrontendKeyDescriber describer(options_, factory_.Factory(),
                                   logs_.CreateLogger(FrontendKeyDescriber::kLoggerCategory));
    return describer.ExecuteAsync(DescribeKeyCommandInputDto("1.0", keyId, pluginConfig));
  }

  // Returns the caught exception. If nothing is thrown, it records a test failure and returns a
  // dummy exception so the caller's checks can still run.
  NotationException DescribeFailure(const std::string& keyId,
                                    std::optional<Utilities::TextMap> pluginConfig = {}) {
    try {
      Describe(keyId, pluginConfig);
    } catch (const NotationException& e) {
      return e;
    }
    ADD_FAILURE() << "no NotationException";
    return NotationException("none");
  }

  // Keeps only entries at the given level, in the order they were logged.
  std::vector<std::string> Messages(Core::LogLevel level) const {
    std::vector<std::string> out;
    for (const auto& entry : logs_.entries) {
      if (entry.level == level) out.push_back(entry.message);
    }
    return out;
  }

  std::shared_ptr<const KorvaneOptions> options_;
  Testing::FakeFrontendClientFactory factory_;
  Testing::RecordingLoggerFactory logs_;
};

TEST_F(FrontendKeyDescriberTest, DerivesTheKeySpecificationOfTheOneMatchingPolicy) {
  struct Case {
    FrontendCertificate policy;
    KeySpec expected;
  } cases[] = {
      {Policy(Api::KeyAlgorithmGroup::Rsa, 2048), KeySpec::Rsa2048},
      {Policy(Api::KeyAlgorithmGroup::Rsa, 3072), KeySpec::Rsa3072},
      {Policy(Api::KeyAlgorithmGroup::Rsa, 4096), KeySpec::Rsa4096},
      {Policy(Api::KeyAlgorithmGroup::Ecdsa, 256, "1.2.840.10045.3.1.7"), KeySpec::Ec256},
      {Policy(Api::KeyAlgorithmGroup::Ecdsa, 384, "1.3.132.0.34"), KeySpec::Ec384},
      {Policy(Api::KeyAlgorithmGroup::Ecdsa, 521, "1.3.132.0.35"), KeySpec::Ec521},
  };
  for (const Case& c : cases) {
    factory_.client->policies = {c.policy};
    DescribeKeyCommandOutputDto output = Describe("my-project/my-policy");
    EXPECT_EQ(output.KeyId(), "my-project/my-policy");
    EXPECT_EQ(output.KeySpec(), c.expected);
  }
  // The key ID's slugs, never the options' slugs, address the policy.
  EXPECT_EQ(factory_.client->requestedSlugs.first, "my-project");
  EXPECT_EQ(factory_.client->requestedSlugs.second, "my-policy");
  // Six cases give exactly six MySigningPolicies calls and no other client calls.
  EXPECT_EQ(factory_.client->calls, std::vector<std::string>(6, "MySigningPolicies"));
}

// An empty answer and a two-policy answer both fail, and the message carries the match count, 0 or
// 2.
TEST_F(FrontendKeyDescriberTest, NoOrSeveralMatchesCannotBeResolved) {
  struct Case {
    std::vector<FrontendCertificate> policies;
    const char* expected;
  } cases[] = {
      {{}, "Key with ID 'p/s' cannot be resolved uniquely (matches: 0)."},
      {{Policy(Api::KeyAlgorithmGroup::Rsa, 2048, std::nullopt, "a"),
        Policy(Api::KeyAlgorithmGroup::Rsa, 3072, std::nullopt, "b")},
       "Key with ID 'p/s' cannot be resolved uniquely (matches: 2)."},
  };
  for (const Case& c : cases) {
    factory_.client->policies = c.policies;
    *factory_.containerDisposed = false;
    NotationException e = DescribeFailure("p/s");
    EXPECT_EQ(e.Message(), c.expected);
    EXPECT_EQ(e.ErrorCode(), ErrorCodes::ValidationError);
    // The container is disposed even though resolution failed.
    EXPECT_TRUE(*factory_.containerDisposed);
  }
}

TEST_F(FrontendKeyDescriberTest, AKeyNotationDoesNotSupportFailsWithTheFactorysMessage) {
  // ECDSA 256 paired with the 384-bit case's curve OID. The message quotes both the size and the
  // curve.
  factory_.client->policies = {Policy(Api::KeyAlgorithmGroup::Ecdsa, 256, "1.3.132.0.34")};
  EXPECT_EQ(DescribeFailure("p/s").Message(),
            "Notation doesn't support EC key size '256' with curve '1.3.132.0.34'.");
  factory_.client->policies = {Policy(Api::KeyAlgorithmGroup::Mldsa, 0)};
  EXPECT_EQ(DescribeFailure("p/s").Message(), "Notation doesn't support ML-DSA yet.");
}

TEST_F(FrontendKeyDescriberTest, TheKeyIdIsCheckedFirstThenThePluginConfig) {
  // Both wrong: the key ID is reported, no client is made.
  NotationException e = DescribeFailure("no-slash", Utilities::TextMap{{"Unknown", "x"}});
  EXPECT_EQ(e.Message(),
            "Key ID 'no-slash' is not valid. Expected format: <ProjectSlug>/<SigningPolicySlug>.");
  // With a valid key ID, the unknown config key is reported by its name.
  e = DescribeFailure("p/s", Utilities::TextMap{{"Unknown", "x"}});
  EXPECT_EQ(e.Message(), "Unknown pluginConfig parameter(s): 'Unknown'.");
  // Neither validation failure reached the factory or the client.
  EXPECT_TRUE(factory_.requestedOptions.empty());
  EXPECT_TRUE(factory_.client->calls.empty());
}

TEST_F(FrontendKeyDescriberTest, TheClientIsMadeFromTheUpdatedOptionsAndDisposedAfterwards) {
  factory_.client->policies = {Policy(Api::KeyAlgorithmGroup::Rsa, 2048)};
  // Option names are matched regardless of case, as "apiurl" shows here and "APITOKEN" shows in a
  // later test.
  Describe("p/s", Utilities::TextMap{{"apiurl", "https://other.example/api"},
                                     {"ApiToken", "request-secret-token"}});
  ASSERT_EQ(factory_.requestedOptions.size(), 1u);
  // The URL given without a trailing slash reaches the factory with one.
  EXPECT_EQ(factory_.requestedOptions[0].ApiUrl.OriginalString(), "https://other.example/api/");
  EXPECT_EQ(factory_.requestedOptions[0].ApiToken, "request-secret-token");
  // The startup options keep their URL and token, so the overrides were applied to a separate
  // copy.
  EXPECT_EQ(options_->ApiUrl.OriginalString(), "https://startup.example/api/");
  EXPECT_EQ(options_->ApiToken, "startup-token");
  EXPECT_TRUE(*factory_.containerDisposed);
}

TEST_F(FrontendKeyDescriberTest, ClientFailuresPassUnchangedAfterTheClientIsDisposed) {
  // A client exception is rethrown as its own type, not wrapped in a NotationException.
  factory_.client->failure = std::make_exception_ptr(
      BaseLibrary::Clients::KorvaneClientConfigurationException("organization ID is required"));
  EXPECT_THROW(Describe("p/s"), BaseLibrary::Clients::KorvaneClientConfigurationException);
  EXPECT_TRUE(*factory_.containerDisposed);
}

// The request's container failing its disposal changes neither the result
// nor the failure of the request.
TEST_F(FrontendKeyDescriberTest, AContainerThatFailsItsDisposalLeavesTheOutcomeAsItIs) {
  // With this set, DisposalProbe marks itself disposed and then throws. disposalLog captures the
  // warning the client logs for that failure.
  factory_.disposalFails = true;
  auto disposalLog = std::make_shared<Tarnwick::Testing::CapturingLogger>();
  factory_.disposalLog = disposalLog;
  factory_.client->policies = {Policy(Api::KeyAlgorithmGroup::Rsa, 2048)};
  EXPECT_EQ(Describe("p/s").KeySpec(), KeySpec::Rsa2048);
  EXPECT_TRUE(*factory_.containerDisposed);

  *factory_.containerDisposed = false;
  factory_.client->failure = std::make_exception_ptr(
      BaseLibrary::Clients::KorvaneClientConfigurationException("organization ID is required"));
  EXPECT_THROW(Describe("p/s"), BaseLibrary::Clients::KorvaneClientConfigurationException);
  EXPECT_TRUE(*factory_.containerDisposed);
  // One warning per request, one for the success and one for the failure, while neither outcome
  // changed.
  EXPECT_EQ(
      disposalLog->Messages(Core::LogLevel::kWarning),
      std::vector<std::string>(2, "Disposing the frontend client's service container failed."));
}

TEST_F(FrontendKeyDescriberTest, LogsTheSlugsTheMaskedOptionsAndTheResolvedPolicy) {
  factory_.client->policies = {Policy(Api::KeyAlgorithmGroup::Rsa, 3072)};
  // The key ID has a leading space, and the debug line shows it unchanged. The token comes from
  // the config under an upper-case name.
  Describe(" project/policy", Utilities::TextMap{{"APITOKEN", "request-secret-token"}});

  EXPECT_EQ(Messages(Core::LogLevel::kDebug),
            std::vector<std::string>{"Using ProjectSlug/SigningPolicySlug ' project/policy'."});
  std::vector<std::string> trace = Messages(Core::LogLevel::kTrace);
  ASSERT_EQ(trace.size(), 1u);
  // The trace line's options start with the startup URL, because only the token was overridden.
  EXPECT_EQ(trace[0].rfind("Updated options: {\"ApiUrl\":\"https://startup.example/api/\"", 0), 0u)
      << trace[0];
  EXPECT_NE(trace[0].find("\"ApiToken\":\"\\u003CRedactedApiToken\\u003E\""), std::string::npos)
      << trace[0];
  // No entry contains either the request token or the startup token, and every entry uses the
  // describer's category.
  for (const auto& entry : logs_.entries) {
    EXPECT_EQ(entry.message.find("request-secret-token"), std::string::npos) << entry.message;
    EXPECT_EQ(entry.message.find("startup-token"), std::string::npos) << entry.message;
    EXPECT_EQ(entry.category, FrontendKeyDescriber::kLoggerCategory);
  }
  // The information line names the resolved policy through its ToString.
  EXPECT_EQ(Messages(Core::LogLevel::kInformation),
            std::vector<std::string>{"Resolved certificate from signing policy '" +
                                     factory_.client->policies[0].ToString() + "'."});
}

// The constructor checks options, then apiClientFactory, then log, and reports only the first
// null. A default-constructed FrontendClientFactory counts as a null factory.
TEST_F(FrontendKeyDescriberTest, GuardsItsArgumentsInOrder) {
  auto log = logs_.CreateLogger(FrontendKeyDescriber::kLoggerCategory);
  auto message = [](auto&& construct) -> std::string {
    try {
      construct();
    } catch (const Core::ArgumentNullException& e) {
      return e.Message();
    }
    return "no failure";
  };
  EXPECT_EQ(message([&] { FrontendKeyDescriber(nullptr, nullptr, nullptr); }),
            "[NullGuard] options is null. (Parameter 'options')");
  EXPECT_EQ(message([&] { FrontendKeyDescriber(options_, nullptr, nullptr); }),
            "[NullGuard] apiClientFactory is null. (Parameter 'apiClientFactory')");
  EXPECT_EQ(message([&] { FrontendKeyDescriber(options_, FrontendClientFactory(), log); }),
            "[NullGuard] apiClientFactory is null. (Parameter 'apiClientFactory')");
  EXPECT_EQ(message([&] { FrontendKeyDescriber(options_, factory_.Factory(), nullptr); }),
            "[NullGuard] log is null. (Parameter 'log')");
}

}  // namespace
}  // namespace Tarnwick::Korvanes::Notation::Commands::DescribeKey
