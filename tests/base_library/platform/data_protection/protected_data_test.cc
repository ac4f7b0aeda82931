/*
 * Tests ProtectedData, which encrypts bytes under a 32-byte per-user key kept in
 * XDG_CONFIG_HOME/tarnwick/data-protection.key. The blob it returns is a version byte 0x01, a
 * 12-byte nonce, the ciphertext, and a 16-byte tag. Protect creates the folder (0700) and key
 * (0600) on first use, and later calls reuse that key. Unprotect only reads an existing key. Both
 * refuse a key file of the wrong size, one that is not a regular file, one that others may use, or
 * one another user owns. Ownership is decided by an optional predicate on the file's stat.
 */
#include "base_library/platform/data_protection/protected_data.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "base_library/core/exception.h"
#include "tests/support/child_process.h"
#include "tests/support/fifo.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/unprivileged.h"

namespace Tarnwick::Platform::DataProtection {
namespace {

using Testing::ProcessResult;
using Testing::RunProcess;

// Copies each character into a byte, so embedded NUL and high bytes survive.
Core::Bytes ToBytes(const std::string& text) { return Core::Bytes(text.begin(), text.end()); }

// The message of the `KeyFileRefusedException` that `use` raises.
std::string Refusal(const std::function<void()>& use) {
  try {
    use();
  } catch (const KeyFileRefusedException& e) {
    return e.Message();
  }
  // Only the refusal type is caught; any other exception escapes, and no exception at all gives
  // this text, which fails the comparison.
  return "no refusal";
}

class ProtectedDataTest : public ::testing::Test {
 protected:
  // dir_ and env_ are declared before data_, so data_ is built from a reader that already holds
  // the scratch config path.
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
  // The length-3 constructor keeps the NUL byte; the empty and 1000-byte texts check both size
  // extremes.
  for (const std::string& text : {std::string("api-token"), std::string(), std::string(1000, 'x'),
                                  std::string("\0\xff\xfe", 3)}) {
    Core::Bytes blob = data_.Protect(ToBytes(text));
    // Version, nonce, ciphertext of the same length as the text, and tag: "api-token" gives 1 + 12
    // + 9 + 16 = 38 bytes.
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
  // The key is read between the two calls to show that the second Protect reuses it rather than
  // replacing it.
  std::string key = Testing::ReadFile(KeyFile());
  Core::Bytes second = data_.Protect(ToBytes("same"));
  // Equal input under the same key still gives different blobs, because each blob carries its own
  // nonce.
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
  // Creating the other key first means the failure below comes from decrypting with the wrong key,
  // not from a missing one.
  other.Protect(ToBytes("creates the other key"));
  EXPECT_THROW(other.Unprotect(blob), Core::CryptographicException);
}

TEST_F(ProtectedDataTest, UnprotectWithoutAKeyFailsAndCreatesNone) {
  // A zero blob of the minimum size with a valid version byte, so the only thing that can fail is
  // the absent key.
  Core::Bytes blob(1 + 12 + 16, 0);
  blob[0] = 0x01;
  try {
    data_.Unprotect(blob);
    FAIL() << "no failure";
  } catch (const Core::CryptographicException& e) {
    EXPECT_EQ(e.Message(),
              "The data could not be decrypted: the current user has no data-protection key.");
  }
  // Unprotect must not create a key as a side effect.
  EXPECT_FALSE(std::filesystem::exists(KeyFile()));
}

TEST_F(ProtectedDataTest, AKeyFileOfTheWrongSizeIsNotUsed) {
  // 31 bytes is one short of the 32-byte key size; both calls refuse it rather than replacing it.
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
  // A FIFO as key file must make both calls throw within one second instead of waiting on the
  // open.
  EXPECT_TRUE(Testing::FinishesWithin(
      std::chrono::seconds(1),
      [&] {
        EXPECT_THROW(data_.Protect(ToBytes("x")), Core::CryptographicException);
        EXPECT_THROW(data_.Unprotect(blob), Core::CryptographicException);
      },
      {KeyFile()}));
}

// As ssh treats private keys: a key that another user owns, or that others
// may read or write, could have been put there to learn what is protected
// next, or lets them decrypt what was. The refusal says so, and how to fix
// the mode.
TEST_F(ProtectedDataTest, AKeyFileThatOthersMayUseIsRefused) {
  Core::Bytes blob = data_.Protect(ToBytes("api-token"));
  const std::string key = Testing::ReadFile(KeyFile());
  struct Case {
    mode_t mode;
    const char* modeText;  // empty when the key is used
  } cases[] = {
      {0600, ""},     {0400, ""},     {0700, ""},     {04600, ""},    {0640, "0640"},
      {0604, "0604"}, {0620, "0620"}, {0602, "0602"}, {0660, "0660"}, {0644, "0644"},
      {0610, "0610"}, {0601, "0601"}, {0666, "0666"}, {0777, "0777"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(::chmod(KeyFile().c_str(), c.mode), 0);
    // An empty modeText marks a mode under which the key must keep working for old and new blobs.
    if (*c.modeText == '\0') {
      EXPECT_EQ(data_.Unprotect(blob), ToBytes("api-token"));
      EXPECT_EQ(data_.Unprotect(data_.Protect(ToBytes("x"))), ToBytes("x"));
      continue;
    }
    const std::string message = "the data-protection key file '" + KeyFile().string() +
                                "' is accessible by others (mode " + c.modeText +
                                "); run chmod 600 '" + KeyFile().string() + "'.";
    EXPECT_EQ(Refusal([&] { data_.Protect(ToBytes("x")); }), message);
    EXPECT_EQ(Refusal([&] { data_.Unprotect(blob); }), message);
  }
  EXPECT_EQ(Testing::ReadFile(KeyFile()), key) << "a refused key must never be replaced";

  ASSERT_EQ(::chmod(KeyFile().c_str(), 0600), 0);
  // The second constructor argument judges ownership from the file's stat; returning false makes
  // even the test's own key count as another user's.
  ProtectedData seenAsAnotherUsers(env_, [](const struct stat&) { return false; });
  const std::string theirs = "the data-protection key file '" + KeyFile().string() +
                             "' belongs to another user, so it is not used.";
  EXPECT_EQ(Refusal([&] { seenAsAnotherUsers.Protect(ToBytes("x")); }), theirs);
  EXPECT_EQ(Refusal([&] { seenAsAnotherUsers.Unprotect(blob); }), theirs);
  EXPECT_EQ(Testing::ReadFile(KeyFile()), key) << "a refused key must never be replaced";
  // The same file is still used by a ProtectedData with the default ownership check.
  EXPECT_EQ(data_.Unprotect(blob), ToBytes("api-token"));
}

// The fix the message names is a command for the shell, quoted as one word.
TEST(ProtectedDataKeyFileTest, TheFixQuotesThePathForTheShell) {
  Testing::ScratchDir dir;
  // An apostrophe in the path forces the shell quoting to escape it.
  const std::filesystem::path config = dir.path() / "it's mine";
  MapEnvironmentReader env({{"XDG_CONFIG_HOME", config.string()}});
  ProtectedData data(env);
  data.Protect(ToBytes("x"));
  const std::filesystem::path keyFile = config / "tarnwick" / "data-protection.key";
  ASSERT_EQ(::chmod(keyFile.c_str(), 0640), 0);
  const std::string message = Refusal([&] { data.Protect(ToBytes("x")); });
  const std::string quoted =
      "'" + (dir.path() / "it'\\''s mine").string() + "/tarnwick/data-protection.key'";
  EXPECT_TRUE(message.ends_with("); run chmod 600 " + quoted + ".")) << message;
  // Running the named command through sh proves it parses and fixes the mode, after which the key
  // works again.
  const ProcessResult chmod = RunProcess({"/bin/sh", "-c", "chmod 600 " + quoted});
  EXPECT_EQ(chmod.exitCode, 0) << chmod.stderrText;
  EXPECT_EQ(data.Unprotect(data.Protect(ToBytes("y"))), ToBytes("y"));
}

TEST_F(ProtectedDataTest, AnUnreadableKeyFileIsACryptographicError) {
  Core::Bytes blob = data_.Protect(ToBytes("api-token"));
  // Every folder from the key's up to the scratch folder is opened to others, so the only barrier
  // left is the key file's own mode 0.
  for (auto p = KeyFile().parent_path(); p != dir_.path().parent_path(); p = p.parent_path()) {
    ASSERT_EQ(::chmod(p.c_str(), 0755), 0);
  }
  ASSERT_EQ(::chmod(KeyFile().c_str(), 0), 0);
  // The check runs through RunUnprivileged, because a privileged process can read the key file
  // despite mode 0; the child returns 0 only when Unprotect throws CryptographicException.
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
  // A file where a folder belongs makes creating the key folder fail, and that surfaces as a
  // CryptographicException.
  dir_.Write("blocker", "a file where a folder should be");
  MapEnvironmentReader env({{"XDG_CONFIG_HOME", (dir_.path() / "blocker" / "config").string()}});
  ProtectedData data(env);
  EXPECT_THROW(data.Protect(ToBytes("x")), Core::CryptographicException);
}

}  // namespace
}  // namespace Tarnwick::Platform::DataProtection
