#include <gtest/gtest.h>

#include "base_library/core/base64.h"
#include "base_library/core/exception.h"
#include "base_library/platform/data_protection/protected_data.h"
#include "tests/base_library/configuration/configuration_test_fixture.h"
#include "tests/support/scoped_environment.h"

namespace Tarnwick::Korvanes::BaseLibrary::Configuration {
namespace {

constexpr const char* kProtectedDataError =
    "Configuration exception: API token in registry must be Base64-encoded DPAPI-protected data.";

class ParseApiTokenTest : public ConfigurationTest {
 protected:
  std::string Parse(const std::string& apiToken) {
    return KorvaneConfigurationBuilder::ParseApiToken(apiToken, env_);
  }
  std::string ParseFailure(const std::string& apiToken) {
    return ConfigurationFailure([&] { Parse(apiToken); });
  }
  void WriteUserHive(const std::string& json) {
    dir_.Write("user-config/tarnwick/registry/HKEY_CURRENT_USER.json", json);
  }
};

TEST_F(ParseApiTokenTest, PlainTokensStayAsTheyAre) {
  for (const char* token : {"plain-token", "", "ENCRYPTED:AAAA", "Registry:HKEY_CURRENT_USER\\X",
                            "encrypted", "registry", " encrypted:AAAA", "thumbprint:ABC"}) {
    EXPECT_EQ(Parse(token), token);
  }
}

TEST_F(ParseApiTokenTest, AProtectedTokenResolves) {
  std::string protectedForm = ProtectWithTool("s3cret-token");
  ASSERT_TRUE(protectedForm.starts_with("encrypted:"));
  EXPECT_EQ(Parse(protectedForm), "s3cret-token");
}

TEST_F(ParseApiTokenTest, ARegistryPersistedTokenResolves) {
  std::string base64 = ProtectWithTool("registry-token").substr(10);
  env_.Set("TOKEN_B64", base64);
  WriteUserHive(R"({
    "Software\\Tarnwick": {
      "Token": {"type": "REG_SZ", "data": ")" +
                base64 + R"("},
      "": {"type": "REG_SZ", "data": ")" +
                base64 + R"("},
      "Expanded": {"type": "REG_EXPAND_SZ", "data": "%TOKEN_B64%"}
    }
  })");
  dir_.Write(
      "system-config/registry/HKEY_LOCAL_MACHINE.json",
      R"({"SOFTWARE\\Tarnwick": {"Token": {"type": "REG_SZ", "data": ")" + base64 + R"("}}})");
  for (const char* reference : {"registry:HKEY_CURRENT_USER\\Software\\Tarnwick\\Token",
                                "registry:hkey_current_user\\software\\tarnwick\\TOKEN",
                                "registry:HKEY_CURRENT_USER\\Software\\Tarnwick\\",
                                "registry:HKEY_CURRENT_USER\\Software\\Tarnwick\\Expanded",
                                "registry:HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarnwick\\Token"}) {
    EXPECT_EQ(Parse(reference), "registry-token") << reference;
  }
}

TEST_F(ParseApiTokenTest, DataThatIsNotProtectedForThisUserFails) {
  std::string good = ProtectWithTool("the-token").substr(10);
  Core::Bytes damaged = Core::DecodeBase64(good);
  damaged[damaged.size() / 2] ^= 0x40;

  Platform::MapEnvironmentReader otherUser({{"XDG_CONFIG_HOME", (dir_.path() / "other").string()}});
  Core::Bytes foreign =
      Platform::DataProtection::ProtectedData(otherUser).Protect(Core::Bytes{'t', 'o', 'k'});

  WriteUserHive(R"({"K": {
    "Empty": {"type": "REG_SZ", "data": ""},
    "NotBase64": {"type": "REG_SZ", "data": "!!not base64!!"},
    "Damaged": {"type": "REG_SZ", "data": ")" +
                Core::EncodeBase64(damaged) + R"("}
  }})");
  const std::string cases[] = {
      "encrypted:",
      "encrypted:!!!",
      "encrypted:AAA",
      "encrypted:" + Core::EncodeBase64(damaged),
      "encrypted:" + Core::EncodeBase64(foreign),
      "encrypted:" + Core::EncodeBase64(Core::Bytes(29, 0)),
      "registry:HKEY_CURRENT_USER\\K\\Empty",
      "registry:HKEY_CURRENT_USER\\K\\NotBase64",
      "registry:HKEY_CURRENT_USER\\K\\Damaged",
  };
  for (const std::string& token : cases) {
    EXPECT_EQ(ParseFailure(token), kProtectedDataError) << token;
  }
}

TEST_F(ParseApiTokenTest, RegistryReferencesThatFindNoStringFail) {
  WriteUserHive(R"({"Software\\Tarnwick": {
    "Number": {"type": "REG_DWORD", "data": 7},
    "Big": {"type": "REG_QWORD", "data": 7},
    "Multi": {"type": "REG_MULTI_SZ", "data": ["a"]},
    "Bytes": {"type": "REG_BINARY", "data": "AQID"}
  }})");
  for (const char* reference :
       {"HKEY_CURRENT_USER\\Software\\Tarnwick\\Number",
        "HKEY_CURRENT_USER\\Software\\Tarnwick\\Big",
        "HKEY_CURRENT_USER\\Software\\Tarnwick\\Multi",
        "HKEY_CURRENT_USER\\Software\\Tarnwick\\Bytes",
        "HKEY_CURRENT_USER\\Software\\Tarnwick\\Missing",
        "HKEY_CURRENT_USER\\Software\\Other\\Token", "HKEY_CURRENT_USER\\Software\\Tarnwick\\",
        "HKEY_USERS\\S-1\\Token"}) {
    EXPECT_EQ(ParseFailure(std::string("registry:") + reference),
              std::string("Configuration exception: could not find registry entry '") + reference +
                  "' or it isn't a string (REG_SZ).");
  }
}

TEST_F(ParseApiTokenTest, ARegistryReferenceNeedsABackslashAndAKnownHive) {
  for (const char* token : {"registry:", "registry:HKEY_CURRENT_USER", "registry:no-backslash"}) {
    EXPECT_EQ(
        ParseFailure(token),
        "Configuration exception: registry-persisted API token must contain at least one '\\' "
        "to separate registry key from registry value name.");
  }
  for (const char* token : {"registry:HKCU\\Software\\Token", "registry:\\Token",
                            "registry:HKEY_NOWHERE\\Software\\Token"}) {
    EXPECT_THROW(Parse(token), Core::ArgumentException) << token;
    try {
      Parse(token);
    } catch (const ConfigurationException&) {
      ADD_FAILURE() << "wrapped: " << token;
    } catch (const Core::ArgumentException&) {
    }
  }
}

TEST_F(ParseApiTokenTest, TheProcessEnvironmentLocatesTheKeyByDefault) {
  std::string protectedForm = ProtectWithTool("from-process-env");
  Testing::ScopedEnvironmentVariable xdg("XDG_CONFIG_HOME", UserConfigHome().string());
  EXPECT_EQ(KorvaneConfigurationBuilder::ParseApiToken(protectedForm), "from-process-env");
}

TEST_F(ParseApiTokenTest, InvalidUtf8InTheTokenBecomesReplacementCharacters) {
  Core::Bytes blob =
      Platform::DataProtection::ProtectedData(env_).Protect(Core::Bytes{'a', 0xff, 'b'});
  EXPECT_EQ(Parse("encrypted:" + Core::EncodeBase64(blob)),
            "a\xEF\xBF\xBD"
            "b");
}

}  // namespace
}  // namespace Tarnwick::Korvanes::BaseLibrary::Configuration
