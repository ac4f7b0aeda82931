#include "base_library/platform/data_protection/protected_data.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "base_library/core/exception.h"
#include "tests/support/fifo.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/unprivileged.h"

namespace Tarnwick::Platform::DataProtection {
namespace {

Core::Bytes ToBytes(const std::string& text) { return Core::Bytes(text.begin(), text.end()); }

class ProtectedDataTest : public ::testing::Test {
 protected:
  ProtectedDataTest()
      : env_({{"XDG_CONFIG_HOME", (dir_.path() / "config").string()}}), data_(env_) {}

  std::filesystem::path KeyFile() const {
    return dir_.path() / "config/tarnwick/data-protection.key";
  }

  Testing::ScratchDir dir_;
  MapEnvironmentReader env_;
  ProtectedData data_;
};

TEST_F(ProtectedDataTest, ProtectCreatesAPrivateKeyAndRoundTrips) {
  EXPECT_EQ(data_.KeyFilePath(), KeyFile());
  ASSERT_FALSE(std::filesystem::exists(KeyFile()));
  for (const std::string& text : {std::string("api-token"), std::string(), std::string(1000, 'x'),
                                  std::string("\0\xff\xfe", 3)}) {
    Core::Bytes blob = data_.Protect(ToBytes(text));
    ASSERT_EQ(blob.size(), 1 + 12 + text.size() + 16);
    EXPECT_EQ(blob[0], 0x01);
    EXPECT_EQ(data_.Unprotect(blob), ToBytes(text));
  }
  struct stat st {};
  ASSERT_EQ(::stat(KeyFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  ASSERT_EQ(::stat(KeyFile().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Only the key is left in the folder: no temporary files.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(KeyFile().parent_path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(ProtectedDataTest, EachProtectUsesAFreshNonceUnderTheSameKey) {
  Core::Bytes first = data_.Protect(ToBytes("same"));
  std::string key = Testing::ReadFile(KeyFile());
  Core::Bytes second = data_.Protect(ToBytes("same"));
  EXPECT_NE(first, second);
  EXPECT_EQ(Testing::ReadFile(KeyFile()), key);
  EXPECT_EQ(data_.Unprotect(first), data_.Unprotect(second));
}

TEST_F(ProtectedDataTest, UnprotectRejectsDamagedShortEmptyAndForeignData) {
  Core::Bytes blob = data_.Protect(ToBytes("api-token"));
  auto flip = [&](size_t index) {
    Core::Bytes copy = blob;
    copy[index] ^= 0x01;
    return copy;
  };
  struct Case {
    const char* name;
    Core::Bytes data;
  } cases[] = {
      {"empty", {}},
      {"version byte only", {0x01}},
      {"one byte short of the minimum", Core::Bytes(blob.begin(), blob.begin() + 28)},
      {"truncated", Core::Bytes(blob.begin(), blob.end() - 1)},
      {"other version", flip(0)},
      {"nonce changed", flip(5)},
      {"ciphertext changed", flip(13)},
      {"tag changed", flip(blob.size() - 1)},
      {"extra byte",
       [&] {
         Core::Bytes copy = blob;
         copy.push_back(0);
         return copy;
       }()},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(data_.Unprotect(c.data), Core::CryptographicException) << c.name;
  }

  // Another user has another key.
  MapEnvironmentReader otherEnv({{"XDG_CONFIG_HOME", (dir_.path() / "other").string()}});
  ProtectedData other(otherEnv);
  other.Protect(ToBytes("creates the other key"));
  EXPECT_THROW(other.Unprotect(blob), Core::CryptographicException);
}

TEST_F(ProtectedDataTest, UnprotectWithoutAKeyFailsAndCreatesNone) {
  Core::Bytes blob(1 + 12 + 16, 0);
  blob[0] = 0x01;
  try {
    data_.Unprotect(blob);
    FAIL() << "no failure";
  } catch (const Core::CryptographicException& e) {
    EXPECT_EQ(e.Message(),
              "The data could not be decrypted: the current user has no data-protection key.");
  }
  EXPECT_FALSE(std::filesystem::exists(KeyFile()));
}

TEST_F(ProtectedDataTest, AKeyFileOfTheWrongSizeIsNotUsed) {
  dir_.Write("config/tarnwick/data-protection.key", std::string(31, 'k'));
  EXPECT_THROW(data_.Protect(ToBytes("x")), Core::CryptographicException);
  Core::Bytes blob(1 + 12 + 16, 0);
  blob[0] = 0x01;
  EXPECT_THROW(data_.Unprotect(blob), Core::CryptographicException);
}

TEST_F(ProtectedDataTest, AKeyFileThatIsNotARegularFileIsRefusedAtOnce) {
  Testing::MakeFifo(KeyFile());
  Core::Bytes blob(1 + 12 + 16, 0);
  blob[0] = 0x01;
  EXPECT_TRUE(Testing::FinishesWithin(
      std::chrono::seconds(1),
      [&] {
        EXPECT_THROW(data_.Protect(ToBytes("x")), Core::CryptographicException);
        EXPECT_THROW(data_.Unprotect(blob), Core::CryptographicException);
      },
      {KeyFile()}));
}

TEST_F(ProtectedDataTest, AnUnreadableKeyFileIsACryptographicError) {
  Core::Bytes blob = data_.Protect(ToBytes("api-token"));
  for (auto p = KeyFile().parent_path(); p != dir_.path().parent_path(); p = p.parent_path()) {
    ASSERT_EQ(::chmod(p.c_str(), 0755), 0);
  }
  ASSERT_EQ(::chmod(KeyFile().c_str(), 0), 0);
  int status = Testing::RunUnprivileged([&] {
    try {
      data_.Unprotect(blob);
    } catch (const Core::CryptographicException&) {
      return 0;
    }
    return 1;
  });
  EXPECT_EQ(status, 0);
}

TEST_F(ProtectedDataTest, AKeyFolderThatCannotBeCreatedIsACryptographicError) {
  dir_.Write("blocker", "a file where a folder should be");
  MapEnvironmentReader env({{"XDG_CONFIG_HOME", (dir_.path() / "blocker" / "config").string()}});
  ProtectedData data(env);
  EXPECT_THROW(data.Protect(ToBytes("x")), Core::CryptographicException);
}

}  // namespace
}  // namespace Tarnwick::Platform::DataProtection
