/*
 * Tests RegistryStore, which answers registry-style reads from JSON hive files. HKEY_CURRENT_USER
 * lives under the user config folder at tarnwick/registry, and every other hive lives under the
 * system config folder at registry. GetValue splits a key path into a base key name and subkey,
 * and looks the value name up in that hive's file. It returns nothing when the file, key or value
 * is missing. Otherwise it returns a typed value whose AsString is set only for string kinds.
 * REG_EXPAND_SZ data has %NAME% references expanded through the environment reader. An unknown
 * base key is an ArgumentException, a malformed file an IOException, and an unreadable file or one
 * that is not a regular file a SecurityException.
 */
#include "base_library/platform/registry/registry_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base_library/core/exception.h"
#include "tests/support/fifo.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/unprivileged.h"

namespace Tarnwick::Platform::Registry {
namespace {

class RegistryStoreTest : public ::testing::Test {
 protected:
  // Both config folders and the expansion variable come from env_, which is declared before store_
  // so it exists when store_ is built.
  RegistryStoreTest()
      : env_({{"XDG_CONFIG_HOME", (dir_.path() / "user").string()},
              {"TARNWICK_SYSTEM_CONFIG_DIR", (dir_.path() / "system").string()},
              {"TOKEN_DIR", "/var/tokens"}}),
        store_(env_) {}

  std::filesystem::path WriteUserHive(const std::string& json) {
    return dir_.Write("user/tarnwick/registry/HKEY_CURRENT_USER.json", json);
  }

  Testing::ScratchDir dir_;
  MapEnvironmentReader env_;
  RegistryStore store_;
};

// Top-level members are key paths, each mapping value names to type and data; the name "" holds a
// key's default value, and the key "" is the hive root. Binary data is base64, so "AQID" is the
// bytes 1, 2, 3.
constexpr const char* kHive = R"({
  // Comments are allowed.
  "Software\\Example": {
    "Token": {"type": "REG_SZ", "data": "plain"},
    "": {"type": "REG_SZ", "data": "default"},
    "Expand": {"type": "REG_EXPAND_SZ", "data": "%TOKEN_DIR%\\t %UNSET% 100%"},
    "Dword": {"type": "REG_DWORD", "data": 4294967295},
    "Qword": {"type": "REG_QWORD", "data": 18446744073709551615},
    "Multi": {"type": "REG_MULTI_SZ", "data": ["a", "b"]},
    "Binary": {"type": "REG_BINARY", "data": "AQID"}
  },
  "": {"AtRoot": {"type": "REG_SZ", "data": "root value"}}
})";

TEST_F(RegistryStoreTest, ReadsTypedValues) {
  WriteUserHive(kHive);
  auto token = store_.GetValue("HKEY_CURRENT_USER\\Software\\Example", "Token");
  ASSERT_TRUE(token.has_value());
  EXPECT_EQ(token->Kind, RegistryValueKind::kString);
  ASSERT_NE(token->AsString(), nullptr);
  EXPECT_EQ(*token->AsString(), "plain");

  auto expand = store_.GetValue("HKEY_CURRENT_USER\\Software\\Example", "Expand");
  ASSERT_TRUE(expand.has_value());
  EXPECT_EQ(expand->Kind, RegistryValueKind::kExpandString);
  ASSERT_NE(expand->AsString(), nullptr);
  // %TOKEN_DIR% is replaced, while the unset %UNSET% and the lone % stay; \t in the JSON is a
  // backslash and t, not a tab.
  EXPECT_EQ(*expand->AsString(), "/var/tokens\\t %UNSET% 100%");

  auto dword = store_.GetValue("HKEY_CURRENT_USER\\Software\\Example", "Dword");
  ASSERT_TRUE(dword.has_value());
  EXPECT_EQ(dword->Kind, RegistryValueKind::kDWord);
  // The largest 32-bit value is accepted, as the largest 64-bit value is for REG_QWORD below.
  EXPECT_EQ(std::get<uint32_t>(dword->Data), 4294967295u);
  // Non-string kinds give a null AsString.
  EXPECT_EQ(dword->AsString(), nullptr);

  auto qword = store_.GetValue("HKEY_CURRENT_USER\\Software\\Example", "Qword");
  ASSERT_TRUE(qword.has_value());
  EXPECT_EQ(std::get<uint64_t>(qword->Data), 18446744073709551615ull);

  auto multi = store_.GetValue("HKEY_CURRENT_USER\\Software\\Example", "Multi");
  ASSERT_TRUE(multi.has_value());
  EXPECT_EQ(multi->Kind, RegistryValueKind::kMultiString);
  EXPECT_EQ(std::get<std::vector<std::string>>(multi->Data), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(multi->AsString(), nullptr);

  auto binary = store_.GetValue("HKEY_CURRENT_USER\\Software\\Example", "Binary");
  ASSERT_TRUE(binary.has_value());
  EXPECT_EQ(std::get<Core::Bytes>(binary->Data), (Core::Bytes{1, 2, 3}));
}

TEST_F(RegistryStoreTest, NamesCompareWithoutLetterCaseAndEmptyNameIsTheDefaultValue) {
  WriteUserHive(kHive);
  struct Case {
    const char* key;
    const char* value;
    std::optional<std::string> expected;
  } cases[] = {
      {"hkey_current_user\\SOFTWARE\\example", "TOKEN", "plain"},
      {"HKEY_CURRENT_USER\\Software\\Example\\", "Token", "plain"},
      {"HKEY_CURRENT_USER\\\\Software\\Example", "Token", "plain"},
      {"HKEY_CURRENT_USER\\Software\\Example", "", "default"},
      {"HKEY_CURRENT_USER", "AtRoot", "root value"},
      {"HKEY_CURRENT_USER\\", "atroot", "root value"},
      {"HKEY_CURRENT_USER\\Software\\Example", "Missing", std::nullopt},
      {"HKEY_CURRENT_USER\\Software\\Missing", "Token", std::nullopt},
      {"HKEY_CURRENT_USER\\Software", "Token", std::nullopt},
  };
  for (const Case& c : cases) {
    auto value = store_.GetValue(c.key, c.value);
    std::optional<std::string> text;
    if (value && value->AsString()) text = *value->AsString();
    EXPECT_EQ(text, c.expected) << c.key << " / " << c.value;
  }
}

TEST_F(RegistryStoreTest, OtherHivesLiveInTheSystemFolder) {
  dir_.Write("system/registry/HKEY_LOCAL_MACHINE.json",
             R"({"SOFTWARE\\Tarnwick": {"Token": {"type": "REG_SZ", "data": "machine"}}})");
  auto value = store_.GetValue("HKEY_LOCAL_MACHINE\\Software\\Tarnwick", "Token");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(*value->AsString(), "machine");
  // HiveFile gives the path without reading it; HKEY_USERS sits in the system folder like every
  // hive but the current user's.
  EXPECT_EQ(store_.HiveFile(RegistryHive::kUsers), dir_.path() / "system/registry/HKEY_USERS.json");
  EXPECT_EQ(store_.HiveFile(RegistryHive::kCurrentUser),
            dir_.path() / "user/tarnwick/registry/HKEY_CURRENT_USER.json");
  // The machine hive does not leak into the user's.
  EXPECT_FALSE(store_.GetValue("HKEY_CURRENT_USER\\Software\\Tarnwick", "Token").has_value());
}

TEST_F(RegistryStoreTest, AMissingHiveFileReadsAsNothing) {
  // None of these hive files exist in the scratch folders, and that is an empty answer, not an
  // error.
  for (const char* hive : {"HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_CLASSES_ROOT",
                           "HKEY_USERS", "HKEY_PERFORMANCE_DATA", "HKEY_CURRENT_CONFIG"}) {
    EXPECT_FALSE(store_.GetValue(std::string(hive) + "\\Software", "Token").has_value()) << hive;
  }
}

TEST_F(RegistryStoreTest, AnUnknownHiveIsAnArgumentError) {
  // Only full base key names at the start are accepted: a short alias, a longer name, an empty
  // string or a leading separator are all rejected.
  for (const char* key : {"HKCU\\Software", "HKEY_CURRENT_USERS\\Software", "", "\\Software",
                          "Software\\HKEY_CURRENT_USER"}) {
    try {
      store_.GetValue(key, "Token");
      FAIL() << key;
    } catch (const Core::ArgumentException& e) {
      EXPECT_EQ(e.ParamName(), "keyName");
      EXPECT_EQ(e.Message(),
                "Registry key name must start with a valid base key name. (Parameter 'keyName')");
    }
  }
}

TEST_F(RegistryStoreTest, AMalformedHiveFileIsAnIoError) {
  const char* cases[] = {
      "not json",
      "[]",
      R"({"K": []})",
      R"({"K": {"V": "text"}})",
      R"({"K": {"V": {"type": "REG_NONE", "data": 1}}})",
      R"({"K": {"V": {"type": "REG_SZ"}}})",
      R"({"K": {"V": {"type": "REG_SZ", "data": 5}}})",
      R"({"K": {"V": {"type": "REG_DWORD", "data": 4294967296}}})",
      R"({"K": {"V": {"type": "REG_DWORD", "data": -1}}})",
      R"({"K": {"V": {"type": "REG_QWORD", "data": 1.5}}})",
      R"({"K": {"V": {"type": "REG_MULTI_SZ", "data": [1]}}})",
      R"({"K": {"V": {"type": "REG_BINARY", "data": "***"}}})",
  };
  for (const char* json : cases) {
    // Each case overwrites the same hive file.
    WriteUserHive(json);
    EXPECT_THROW(store_.GetValue("HKEY_CURRENT_USER\\K", "V"), Core::IOException) << json;
  }
}

TEST_F(RegistryStoreTest, AnUnreadableHiveFileIsASecurityError) {
  auto file = WriteUserHive(kHive);
  // Only the hive file itself is closed to the user.
  for (auto p = file.parent_path(); p != dir_.path().parent_path(); p = p.parent_path()) {
    ASSERT_EQ(::chmod(p.c_str(), 0755), 0);
  }
  ASSERT_EQ(::chmod(file.c_str(), 0), 0);
  // The child returns 0 only for a SecurityException with the expected message, 2 for another
  // message, and 1 when the read succeeds.
  int status = Testing::RunUnprivileged([&] {
    try {
      store_.GetValue("HKEY_CURRENT_USER\\Software\\Example", "Token");
    } catch (const Core::SecurityException& e) {
      return e.Message() == "Requested registry access is not allowed." ? 0 : 2;
    }
    return 1;
  });
  EXPECT_EQ(status, 0);
}

TEST_F(RegistryStoreTest, AHiveFileThatIsNotARegularFileIsRefusedAtOnce) {
  // A FIFO at the hive path must be refused within one second rather than blocking the open.
  const auto fifo = dir_.path() / "user/tarnwick/registry/HKEY_CURRENT_USER.json";
  Testing::MakeFifo(fifo);
  EXPECT_TRUE(Testing::FinishesWithin(
      std::chrono::seconds(1),
      [&] {
        try {
          store_.GetValue("HKEY_CURRENT_USER\\Software\\Example", "Token");
          ADD_FAILURE() << "the read succeeded";
        } catch (const Core::SecurityException& e) {
          EXPECT_EQ(e.Message(), "Requested registry access is not allowed.");
        }
      },
      {fifo}));
}

// A reference is replaced only when the named variable is set, and names are case-sensitive. An
// unresolved reference is kept, and its closing % may open the next one: "%B%A%" keeps "%B" and
// then turns "%A%" into "1". An empty name ("%%") is kept, and an empty value removes the
// reference.
TEST(ExpandEnvironmentReferences, ReplacesOnlySetVariables) {
  MapEnvironmentReader env({{"A", "1"}, {"EMPTY", ""}, {"PATH_PART", "/x"}});
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"%A%", "1"},           {"x%A%y%A%", "x1y1"}, {"%EMPTY%!", "!"}, {"%B%", "%B%"},
      {"%B%A%", "%B1"},       {"%%", "%%"},         {"100%", "100%"},  {"%PATH_PART%/y", "/x/y"},
      {"no refs", "no refs"}, {"%a%", "%a%"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExpandEnvironmentReferences(c.text, env), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace Tarnwick::Platform::Registry
