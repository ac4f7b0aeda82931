/*
 * Tests PluginConfigUtility::ParsePluginConfig, which overlays an optional pluginConfig text map
 * onto a shared, read-only KorvaneOptions record and returns either that record or an updated
 * copy. The fixture points both configuration directories into a scratch tree through a
 * MapEnvironmentReader, and TearDown checks that the loaded record is never changed. Keys are
 * matched without regard to letter case through CaseInsensitiveTextMap. Unknown keys are all
 * reported before anything is applied, and known keys are applied in a fixed table order by
 * UpdateIfPresent, which wraps only listed exception types in a NotationException that names the
 * parameter.
 */
#include "Tarnwick.Korvanes.Notation/utilities/plugin_config_utility.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "Tarnwick.Korvanes.Notation/error_handling/notation_exception.h"
#include "base_library/configuration/configuration_exception.h"
#include "base_library/core/exception.h"
#include "base_library/core/guid.h"
#include "base_library/platform/environment/environment_reader.h"
#include "tests/support/colliding_names.h"
#include "tests/support/growth.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_certificates.h"

namespace Tarnwick::Korvanes::Notation::Utilities {
namespace {

using BaseLibrary::Configuration::ConfigurationException;
using BaseLibrary::Configuration::KorvaneOptions;
using ErrorHandling::NotationException;

// Each test gets a fresh scratch directory, environment map and loaded record, so no state carries
// over between tests.
class PluginConfigUtilityTest : public ::testing::Test {
 protected:
  // Redirecting both configuration directories into the scratch tree means certificate lookup
  // finds only files a test writes there, such as the PEM file in
  // EveryAcceptedKeyReplacesItsMember.
  PluginConfigUtilityTest() {
    env_.Set("XDG_CONFIG_HOME", (dir_.path() / "user-config").string());
    env_.Set("TARNWICK_SYSTEM_CONFIG_DIR", (dir_.path() / "system-config").string());
    KorvaneOptions loaded;
    loaded.ApiUrl = Core::Uri("https://loaded.example/api/");
    loaded.ApiToken = "loaded-token";
    loaded.ServiceUnavailableTimeoutInSeconds = 600;
    loaded.HttpRequestTimeoutInSeconds = 30;
    // loaded_ is the shared, const input, and copy_of_loaded_ is an independent value that
    // TearDown and several tests compare against.
    loaded_ = std::make_shared<const KorvaneOptions>(loaded);
    copy_of_loaded_ = loaded;
  }

  // Every call passes the fixture's environment map, so no test reads the process environment.
  std::shared_ptr<const KorvaneOptions> Parse(const std::optional<TextMap>& pluginConfig) {
    return PluginConfigUtility::ParsePluginConfig(loaded_, pluginConfig, env_);
  }

  // The NotationException that parsing `pluginConfig` raises.
  NotationException ParseFailure(const TextMap& pluginConfig) {
    try {
      Parse(pluginConfig);
    } catch (const NotationException& e) {
      return e;
    }
    // Reached only when parsing returned normally; any other exception type propagates out of this
    // helper. The returned placeholder only satisfies the return type.
    ADD_FAILURE() << "no NotationException";
    return NotationException("none");
  }

  void TearDown() override {
    // Whatever a request asked for, the loaded record stays as it was.
    EXPECT_EQ(*loaded_, copy_of_loaded_);
  }

  Testing::ScratchDir dir_;
  Platform::MapEnvironmentReader env_;
  std::shared_ptr<const KorvaneOptions> loaded_;
  KorvaneOptions copy_of_loaded_;
};

TEST_F(PluginConfigUtilityTest, WithoutAMapTheLoadedOptionsThemselvesAreUsed) {
  // Without a map the result is the very pointer passed in. With an empty map it only has to be
  // equal in value.
  EXPECT_EQ(Parse(std::nullopt), loaded_);
  EXPECT_EQ(*Parse(TextMap{}), *loaded_);
}

TEST_F(PluginConfigUtilityTest, ApiUrlInAnyLetterCaseReplacesTheUrlWithATrailingSlash) {
  struct Case {
    const char* key;
    const char* value;
    const char* expected;
  } cases[] = {
      {"ApiUrl", "https://other.example/api", "https://other.example/api/"},
      {"apiurl", "https://other.example/api/", "https://other.example/api/"},
      {"APIURL", "http://127.0.0.1:8443", "http://127.0.0.1:8443/"},
      {"aPiUrL", "https://other.example/v2/tarnwick", "https://other.example/v2/tarnwick/"},
  };
  for (const Case& c : cases) {
    // Any letter case of the key is accepted, and a slash is appended to the URL only when it
    // lacks one, so a value already ending in a slash is stored unchanged.
    auto updated = Parse(TextMap{{c.key, c.value}});
    EXPECT_EQ(updated->ApiUrl.OriginalString(), c.expected) << c.key;
    // Exactly one member differs.
    KorvaneOptions expected = copy_of_loaded_;
    expected.ApiUrl = Core::Uri(c.expected);
    EXPECT_EQ(*updated, expected) << c.key;
  }
}

TEST_F(PluginConfigUtilityTest, EveryAcceptedKeyReplacesItsMember) {
  // The certificate and its private key go into one PEM file under the user configuration
  // directory set in the constructor, where lookup by thumbprint can find it.
  auto certificate = Testing::MakeSelfSignedCertificate("pluginconfig-client", 3);
  dir_.Write("user-config/tarnwick/certificates/My/client.pem",
             certificate.certificatePem + certificate.privateKeyPem);
  // The braced, upper-case GUID is accepted and reads back in lower-case hyphenated form.
  const std::string organizationId = "{6F0C2E7A-3B1D-4C55-9A8E-2D4B7C1E9F30}";

  // The request mixes spellings, a padded "+45" that reads as 45, and a negative -3 that is stored
  // as given. The order of keys here does not affect the result.
  auto updated = Parse(TextMap{
      {"httprequesttimeoutinseconds", " +45 "},
      {"ApiToken", "request-token"},
      {"OrganizationId", organizationId},
      {"HttpProxy", "http://proxy.example:3128"},
      {"TlsClientCertificate", "thumbprint:" + certificate.thumbprint},
      {"ServiceUnavailableTimeoutInSeconds", "-3"},
      {"ApiUrl", "https://other.example/api"},
  });
  EXPECT_EQ(updated->ApiUrl.OriginalString(), "https://other.example/api/");
  ASSERT_TRUE(updated->OrganizationId.has_value());
  EXPECT_EQ(updated->OrganizationId->ToString(), "6f0c2e7a-3b1d-4c55-9a8e-2d4b7c1e9f30");
  EXPECT_EQ(updated->ApiToken, "request-token");
  ASSERT_TRUE(updated->HttpProxy.has_value());
  EXPECT_EQ(updated->HttpProxy->OriginalString(), "http://proxy.example:3128");
  ASSERT_NE(updated->TlsClientCertificate, nullptr);
  EXPECT_EQ(updated->TlsClientCertificateThumbprint(), certificate.thumbprint);
  EXPECT_EQ(updated->ServiceUnavailableTimeoutInSeconds, -3);
  EXPECT_EQ(updated->HttpRequestTimeoutInSeconds, 45);
  // Logging and the slugs are not among the keys.
  EXPECT_EQ(updated->LogFileLevel, copy_of_loaded_.LogFileLevel);
  EXPECT_EQ(updated->LogFileDirectory, copy_of_loaded_.LogFileDirectory);
  EXPECT_EQ(updated->ProjectSlug, copy_of_loaded_.ProjectSlug);
}

TEST_F(PluginConfigUtilityTest, AKeyWithoutAValueChangesNothing) {
  TextMap pluginConfig;
  // Each known name is given a null value. Such entries are neither reported as unknown nor
  // applied, so the result equals the loaded record.
  for (const std::string& name : PluginConfigUtility::KnownParameterNames()) {
    pluginConfig.emplace_back(name, std::nullopt);
  }
  EXPECT_EQ(*Parse(pluginConfig), copy_of_loaded_);
}

// Keys that match without regard to case are refused while the map is built, with a plain
// Core::ArgumentException naming the later key as spelt in the request. This happens before
// unknown keys are checked, as the "Unknown" entry in the second case shows, and a null value
// still counts as a key.
TEST_F(PluginConfigUtilityTest, KeysThatDifferOnlyInLetterCaseFailWithTheMapsDuplicateKeyError) {
  struct Case {
    TextMap pluginConfig;
    const char* expected;
  } cases[] = {
      {{{"ApiUrl", "https://a.example/"}, {"apiurl", "https://b.example/"}},
       "An item with the same key has already been added. Key: apiurl"},
      {{{"APIURL", "x"}, {"ApiUrl", "y"}, {"Unknown", "z"}},
       "An item with the same key has already been added. Key: ApiUrl"},
      {{{"Foo", "1"}, {"FOO", std::nullopt}},
       "An item with the same key has already been added. Key: FOO"},
  };
  for (const Case& c : cases) {
    try {
      Parse(c.pluginConfig);
      ADD_FAILURE() << c.expected;
    } catch (const Core::ArgumentException& e) {
      // Comparing typeid rules out a derived exception, such as ArgumentNullException, being
      // raised here instead.
      EXPECT_EQ(typeid(e), typeid(Core::ArgumentException));
      EXPECT_EQ(e.Message(), c.expected);
    }
  }
}

// Keys chosen to share one string hash: a map keyed through a hash table
// with the standard library's string hash (whose seed is fixed) takes about
// 256 times the work for 16 times such keys; an ordered one about 20.
TEST(CaseInsensitiveTextMapTest, KeysThatShareOneHashAreAddedInLinearithmicTime) {
  constexpr size_t kKeys = 1000;
  // With kSizeFactor times as many keys, a quadratic insert makes the cost ratio approach the
  // square of that factor. kLinearithmicVersusQuadraticLimit separates that growth from
  // near-linearithmic growth.
  constexpr size_t kLargeKeys = Testing::kSizeFactor * kKeys;
  const std::vector<std::string> keys = Testing::NamesOfOneStringHash(kLargeKeys);
  Testing::KeepFreedMemory();
  auto cost = [&](size_t count) {
    // CPU time of this thread is measured rather than wall time, so work on other threads does not
    // change either run.
    const auto started = Testing::ThreadCpuTime();
    PluginConfigUtility::CaseInsensitiveTextMap map;
    for (size_t i = 0; i < count; ++i) map.Add(keys[i], "v");
    const auto spent = Testing::ThreadCpuTime() - started;
    // Confirms that no key sharing the hash was dropped as a duplicate, so the timing covers count
    // real insertions.
    EXPECT_EQ(map.Entries().size(), count);
    return spent;
  };
  const Testing::Growth growth = Testing::CompareCosts(
      11, [&] { return cost(kKeys); }, [&] { return cost(kLargeKeys); });
  // Only the ratio of the two costs is checked; the Growth value is printed on failure.
  EXPECT_LT(growth.ratio, Testing::kLinearithmicVersusQuadraticLimit) << growth;

  PluginConfigUtility::CaseInsensitiveTextMap map;
  for (size_t i = 0; i < 100; ++i) map.Add(keys[i], std::to_string(i));
  // An all-upper-case copy of an existing key must be seen as the same key.
  std::string upper = keys[42];
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The refused Add leaves the first value "42" in place. Find matches regardless of case and
  // returns the key as it was first stored.
  EXPECT_THROW(map.Add(upper, "again"), Core::ArgumentException);
  ASSERT_NE(map.Find(upper), nullptr);
  EXPECT_EQ(map.Find(upper)->second, "42");
  EXPECT_EQ(map.Find(keys[99])->first, keys[99]);
}

// All unknown keys are gathered and reported together in request order before any value is
// converted: "not a uri" for ApiUrl is never parsed. Logging and slug settings are not accepted
// keys, and empty or space-prefixed names match nothing. No inner exception is attached.
TEST_F(PluginConfigUtilityTest, UnknownKeysAreListedInRequestOrderAndNothingIsApplied) {
  struct Case {
    TextMap pluginConfig;
    const char* expected;
  } cases[] = {
      {{{"Foo", "1"}}, "Unknown pluginConfig parameter(s): 'Foo'."},
      {{{"Foo", "1"}, {"ApiUrl", "https://other.example/"}, {"bar", std::nullopt}},
       "Unknown pluginConfig parameter(s): 'Foo', 'bar'."},
      {{{"ApiUrl", "not a uri"}, {"LogFileLevel", "trace"}},
       "Unknown pluginConfig parameter(s): 'LogFileLevel'."},
      {{{"ProjectSlug", "p"}, {"SigningPolicySlug", "s"}},
       "Unknown pluginConfig parameter(s): 'ProjectSlug', 'SigningPolicySlug'."},
      {{{"", "x"}}, "Unknown pluginConfig parameter(s): ''."},
      {{{" ApiUrl", "https://other.example/"}}, "Unknown pluginConfig parameter(s): ' ApiUrl'."},
  };
  for (const Case& c : cases) {
    NotationException e = ParseFailure(c.pluginConfig);
    EXPECT_EQ(e.Message(), c.expected);
    EXPECT_EQ(e.ErrorCode(), ErrorHandling::ErrorCodes::ValidationError);
    EXPECT_EQ(e.InnerException(), nullptr);
  }
}

// Each failed conversion is wrapped in a ValidationError whose message uses the canonical spelling
// of the key, not the request's. The converter's exception is kept as InnerException. A proxy
// without a scheme fails as a URI, and timeouts outside the 32-bit signed range, such as
// 12345678901 or -2147483649, raise OverflowException.
TEST_F(PluginConfigUtilityTest, ValuesThatCannotBeConvertedNameTheCanonicalKey) {
  struct Case {
    const char* key;
    std::string value;
    const char* canonical;
    const std::type_info& innerType;
  } cases[] = {
      {"ApiUrl", "not a uri", "ApiUrl", typeid(Core::UriFormatException)},
      {"apiUrl", "", "ApiUrl", typeid(Core::UriFormatException)},
      {"OrganizationId", "not-a-guid", "OrganizationId", typeid(Core::FormatException)},
      {"organizationid", "", "OrganizationId", typeid(Core::FormatException)},
      {"ApiToken", "encrypted:!!!", "ApiToken", typeid(ConfigurationException)},
      {"HttpProxy", "", "HttpProxy", typeid(Core::UriFormatException)},
      {"HTTPPROXY", "proxy.example", "HttpProxy", typeid(Core::UriFormatException)},
      {"TlsClientCertificate", "", "TlsClientCertificate", typeid(ConfigurationException)},
      {"TlsClientCertificate", "ABCDEF", "TlsClientCertificate", typeid(ConfigurationException)},
      {"tlsclientcertificate", "thumbprint:0000000000000000000000000000000000000000",
       "TlsClientCertificate", typeid(ConfigurationException)},
      {"HttpRequestTimeoutInSeconds", "12345678901", "HttpRequestTimeoutInSeconds",
       typeid(Core::OverflowException)},
      {"serviceUnavailableTimeoutInSeconds", "-2147483649", "ServiceUnavailableTimeoutInSeconds",
       typeid(Core::OverflowException)},
  };
  for (const Case& c : cases) {
    NotationException e = ParseFailure({{c.key, c.value}});
    EXPECT_EQ(e.Message(),
              std::string("Cannot parse pluginConfig parameter '") + c.canonical + "'.")
        << c.key << "=" << c.value;
    EXPECT_EQ(e.ErrorCode(), ErrorHandling::ErrorCodes::ValidationError);
    ASSERT_NE(e.InnerException(), nullptr) << c.key;
    const std::exception& inner = *e.InnerException();
    // typeid compares the exact inner type, so a UriFormatException would not pass where
    // FormatException is expected.
    EXPECT_EQ(typeid(inner), c.innerType) << c.key << "=" << c.value;
  }
}

// Unlike overflow, a timeout that is not a whole decimal number is not wrapped. The
// Core::FormatException escapes with the number parser's own message for fractions, unit suffixes,
// exponents, hex prefixes and the empty string.
TEST_F(PluginConfigUtilityTest, ATimeoutThatIsNoIntegerFailsWithTheNumberParsersMessage) {
  struct Case {
    const char* key;
    const char* value;
  } cases[] = {
      {"HttpRequestTimeoutInSeconds", "45.5"},
      {"HttpRequestTimeoutInSeconds", "45s"},
      {"HttpRequestTimeoutInSeconds", ""},
      {"ServiceUnavailableTimeoutInSeconds", "1e3"},
      {"ServiceUnavailableTimeoutInSeconds", "0x10"},
  };
  for (const Case& c : cases) {
    try {
      Parse(TextMap{{c.key, c.value}});
      ADD_FAILURE() << c.value;
    } catch (const Core::FormatException& e) {
      EXPECT_EQ(typeid(e), typeid(Core::FormatException));
      EXPECT_EQ(e.Message(),
                std::string("The input string '") + c.value + "' was not in a correct format.");
    }
  }
}

TEST_F(PluginConfigUtilityTest, OverridesAreCheckedInTableOrder) {
  // Request order does not matter: "ApiUrl" is applied (and fails) first.
  NotationException e = ParseFailure({{"OrganizationId", "not-a-guid"}, {"ApiUrl", "not a uri"}});
  EXPECT_EQ(e.Message(), "Cannot parse pluginConfig parameter 'ApiUrl'.");

  // Both values are bad, but HttpProxy comes earlier in the table than the timeout, so its failure
  // is the one raised.
  e = ParseFailure({{"HttpRequestTimeoutInSeconds", "99999999999"}, {"HttpProxy", "nope"}});
  EXPECT_EQ(e.Message(), "Cannot parse pluginConfig parameter 'HttpProxy'.");
}

TEST_F(PluginConfigUtilityTest, OtherFailuresOfAConversionPassUnchanged) {
  // An unknown hive is the registry's argument error, not a configuration
  // error: it is not reported as a pluginConfig failure.
  try {
    // The ApiToken conversion wraps only its listed exception types, so the ArgumentException from
    // the registry lookup propagates as it is.
    Parse(TextMap{{"ApiToken", "registry:HKEY_NOWHERE\\Software\\Tarnwick\\Token"}});
    ADD_FAILURE();
  } catch (const NotationException&) {
    ADD_FAILURE() << "wrapped";
  } catch (const Core::ArgumentException&) {
  }
}

TEST_F(PluginConfigUtilityTest, UpdateIfPresentReportsOnlyTheExactKinds) {
  PluginConfigUtility::CaseInsensitiveTextMap map;
  map.Add("Key", "value");
  // Membership in the set is by exact type, so the UriFormatException thrown below is not wrapped
  // even though FormatException is listed.
  const PluginConfigUtility::ExceptionTypeSet formatOnly = {typeid(Core::FormatException)};

  auto throwsUriFormat = [](const KorvaneOptions&, const std::string&) -> KorvaneOptions {
    throw Core::UriFormatException("derived kind");
  };
  EXPECT_THROW(
      PluginConfigUtility::UpdateIfPresent(loaded_, &map, "Key", throwsUriFormat, &formatOnly),
      Core::UriFormatException);

  auto throwsFormat = [](const KorvaneOptions&, const std::string&) -> KorvaneOptions {
    throw Core::FormatException("exact kind");
  };
  try {
    // The key is found without regard to case, but the message uses parameterName as passed,
    // "KEY", and the inner exception keeps the updater's own message.
    PluginConfigUtility::UpdateIfPresent(loaded_, &map, "KEY", throwsFormat, &formatOnly);
    ADD_FAILURE();
  } catch (const NotationException& e) {
    EXPECT_EQ(e.Message(), "Cannot parse pluginConfig parameter 'KEY'.");
    ASSERT_NE(e.InnerException(), nullptr);
    EXPECT_STREQ(e.InnerException()->what(), "exact kind");
  }

  // A missing key leaves the options themselves.
  auto unused = [](const KorvaneOptions& o, const std::string&) { return o; };
  EXPECT_EQ(PluginConfigUtility::UpdateIfPresent(loaded_, &map, "Other", unused, &formatOnly),
            loaded_);
}

// Arguments are checked left to right, so each call fills in one more argument and expects the
// guard for the first one still null. ParsePluginConfig guards its options the same way.
TEST_F(PluginConfigUtilityTest, UpdateIfPresentGuardsItsArgumentsInOrder) {
  PluginConfigUtility::CaseInsensitiveTextMap map;
  PluginConfigUtility::Updater updater = [](const KorvaneOptions& o, const std::string&) {
    return o;
  };
  const PluginConfigUtility::ExceptionTypeSet kinds;
  auto guardMessage = [](auto&& call) -> std::string {
    try {
      call();
    } catch (const Core::ArgumentNullException& e) {
      return e.Message();
    }
    // A missing guard shows up as this readable mismatch instead of an uncaught exception.
    return "no failure";
  };
  EXPECT_EQ(guardMessage([&] {
              PluginConfigUtility::UpdateIfPresent(nullptr, nullptr, nullptr, nullptr, nullptr);
            }),
            "[NullGuard] options is null. (Parameter 'options')");
  EXPECT_EQ(guardMessage([&] {
              PluginConfigUtility::UpdateIfPresent(loaded_, nullptr, nullptr, nullptr, nullptr);
            }),
            "[NullGuard] pluginConfig is null. (Parameter 'pluginConfig')");
  EXPECT_EQ(guardMessage([&] {
              PluginConfigUtility::UpdateIfPresent(loaded_, &map, nullptr, nullptr, nullptr);
            }),
            "[NullGuard] parameterName is null. (Parameter 'parameterName')");
  EXPECT_EQ(guardMessage([&] {
              PluginConfigUtility::UpdateIfPresent(loaded_, &map, "ApiUrl", nullptr, nullptr);
            }),
            "[NullGuard] updater is null. (Parameter 'updater')");
  EXPECT_EQ(guardMessage([&] {
              PluginConfigUtility::UpdateIfPresent(loaded_, &map, "ApiUrl", updater, nullptr);
            }),
            "[NullGuard] expectedExceptionTypes is null. (Parameter 'expectedExceptionTypes')");
  EXPECT_EQ(guardMessage([&] { PluginConfigUtility::ParsePluginConfig(nullptr, std::nullopt); }),
            "[NullGuard] options is null. (Parameter 'options')");
}

}  // namespace
}  // namespace Tarnwick::Korvanes::Notation::Utilities
