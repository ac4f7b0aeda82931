/*
 * Runs the built tarnwick-protect-token program as a child process with a token on standard input
 * and checks that it prints "encrypted:", the base64 of the protected bytes and a newline. Run and
 * Decrypt both point XDG_CONFIG_HOME at the same scratch config folder. Because of that, Decrypt's
 * ProtectedData reads the very key file the tool created. The cases cover which trailing line
 * breaks are dropped, empty input, command-line arguments, a key folder that cannot be made, and
 * the mode the key file gets or is refused with.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "base_library/core/base64.h"
#include "base_library/platform/data_protection/protected_data.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace Tarnwick::Platform::DataProtection {
namespace {

class ProtectTokenToolTest : public ::testing::Test {
 protected:
  // Each run gets the scratch config folder as XDG_CONFIG_HOME, so the tool never reads or creates
  // a key for the real user; extraArgs follow the program path in argv.
  Testing::ProcessResult Run(const std::string& input, std::vector<std::string> extraArgs = {}) {
    std::vector<std::string> argv{Testing::BuiltProgram("tarnwick-protect-token")};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    Testing::ProcessOptions options;
    options.environment["XDG_CONFIG_HOME"] = config_.string();
    options.stdinText = input;
    return Testing::RunProcess(argv, options);
  }

  std::string Decrypt(const std::string& line) {
    EXPECT_TRUE(line.starts_with("encrypted:")) << line;
    EXPECT_TRUE(line.ends_with("\n")) << line;
    // 10 is the length of "encrypted:" and 11 adds the final newline; for "encrypted:QUJD\n" (15
    // characters) substr(10, 4) yields "QUJD".
    std::string base64 = line.substr(10, line.size() - 11);
    MapEnvironmentReader env({{"XDG_CONFIG_HOME", config_.string()}});
    Core::Bytes plain = ProtectedData(env).Unprotect(Core::DecodeBase64(base64));
    return std::string(plain.begin(), plain.end());
  }

  Testing::ScratchDir dir_;
  // Declared after dir_, so it is initialised from the scratch folder that already exists; the
  // folder itself is only made by the tool.
  std::filesystem::path config_ = dir_.path() / "config";
};

TEST_F(ProtectTokenToolTest, PrintsTheProtectedFormOfTheTokenOnStandardInput) {
  struct Case {
    std::string input;
    std::string token;
  } cases[] = {
      {"tok-123\n", "tok-123"},
      {"tok-123", "tok-123"},
      {"tok-123\r\n", "tok-123"},
      {"two\n\n", "two\n"},
      {" spaced token \n", " spaced token "},
  };
  for (const Case& c : cases) {
    Testing::ProcessResult result = Run(c.input);
    ASSERT_EQ(result.exitCode, 0) << result.stderrText;
    EXPECT_EQ(result.stderrText, "");
    // The token in the clear must not show up anywhere in the output.
    EXPECT_EQ(result.stdoutText.find(c.token), std::string::npos);
    EXPECT_EQ(Decrypt(result.stdoutText), c.token);
  }
}

TEST_F(ProtectTokenToolTest, RejectsEmptyInputAndArguments) {
  // A lone newline leaves an empty token, which fails with exit code 1.
  Testing::ProcessResult empty = Run("\n");
  EXPECT_EQ(empty.exitCode, 1);
  EXPECT_EQ(empty.stdoutText, "");
  EXPECT_EQ(empty.stderrText, "tarnwick-protect-token: standard input holds no token.\n");

  // Any argument is refused with exit code 2 before a key is made, so the config folder is never
  // created.
  Testing::ProcessResult withArgument = Run("tok\n", {"tok"});
  EXPECT_EQ(withArgument.exitCode, 2);
  EXPECT_EQ(withArgument.stdoutText, "");
  EXPECT_FALSE(std::filesystem::exists(config_));
}

TEST_F(ProtectTokenToolTest, ReportsAKeyThatCannotBeCreated) {
  // A plain file at the config path keeps the key folder from being created, and the error text
  // must not echo the token.
  dir_.Write("config", "a file where the folder should be");
  Testing::ProcessResult result = Run("secret-value\n");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.stdoutText, "");
  EXPECT_TRUE(result.stderrText.starts_with("tarnwick-protect-token: ")) << result.stderrText;
  EXPECT_EQ(result.stderrText.find("secret-value"), std::string::npos);
}

// The key the tool creates is the user's alone whatever the umask allows;
// one that others may read is refused with the fix, and left as it is.
TEST_F(ProtectTokenToolTest, CreatesAPrivateKeyAndRefusesOneThatOthersMayRead) {
  Testing::ProcessOptions options;
  options.environment["XDG_CONFIG_HOME"] = config_.string();
  options.stdinText = "tok-123\n";
  // The shell clears the umask and then execs the tool, which sh receives as $0; a 0600 mode
  // therefore cannot come from the umask.
  Testing::ProcessResult created = Testing::RunProcess(
      {"/bin/sh", "-c", "umask 000; exec \"$0\"", Testing::BuiltProgram("tarnwick-protect-token")},
      options);
  ASSERT_EQ(created.exitCode, 0) << created.stderrText;
  const std::filesystem::path keyFile = config_ / "tarnwick" / "data-protection.key";
  struct stat st {};
  ASSERT_EQ(::stat(keyFile.c_str(), &st), 0);
  // Masking with 07777 also catches setuid, setgid and sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(Decrypt(created.stdoutText), "tok-123");

  const std::string key = Testing::ReadFile(keyFile);
  // Opening the key to others makes the next run fail; the message names the mode and the chmod
  // command, and the key bytes stay untouched.
  ASSERT_EQ(::chmod(keyFile.c_str(), 0644), 0);
  Testing::ProcessResult refused = Run("secret-value\n");
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.stdoutText, "");
  EXPECT_EQ(refused.stderrText, "tarnwick-protect-token: the data-protection key file '" +
                                    keyFile.string() +
                                    "' is accessible by others (mode 0644); run chmod 600 '" +
                                    keyFile.string() + "'.\n");
  EXPECT_EQ(Testing::ReadFile(keyFile), key);
}

}  // namespace
}  // namespace Tarnwick::Platform::DataProtection
