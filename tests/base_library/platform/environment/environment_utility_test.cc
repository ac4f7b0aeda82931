/*
 * Tests EnvironmentUtility. GetCommandLine joins argv into one line quoted by the Windows rules
 * and replaces each occurrence of an API token with <RedactedApiToken>. GetOSArchitecture maps
 * uname machine names onto architecture names. GetOSVersion takes PRETTY_NAME from an os-release
 * file, and GetUserName gives the effective user's name. The forms without arguments read the
 * running process and system.
 */
#include "base_library/platform/environment/environment_utility.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base_library/core/exception.h"
#include "tests/support/scratch_dir.h"

namespace Tarnwick::Korvanes::BaseLibrary::Utilities {
namespace {

TEST(EnvironmentUtility, GetCommandLineQuotesByTheWindowsRules) {
  struct Case {
    std::vector<std::string> arguments;
    std::string expected;
  } cases[] = {
      {{"/usr/bin/notation-tarnwick", "describe-key"}, "/usr/bin/notation-tarnwick describe-key"},
      {{"/opt/my tools/prog", "a b"}, R"("/opt/my tools/prog" "a b")"},
      {{"", "x"}, R"("" x)"},
      {{"prog", ""}, R"(prog "")"},
      {{"prog", R"(C:\dir\)"}, R"(prog C:\dir\)"},
      {{"prog", R"(a b\)"}, R"(prog "a b\\")"},
      {{"prog", R"(a b\\)"}, R"(prog "a b\\\\")"},
      {{"prog", R"(say "hi")"}, R"(prog "say \"hi\"")"},
      {{"prog", R"(a\"b)"}, R"(prog "a\\\"b")"},
      {{"prog", R"(a\b c)"}, R"(prog "a\b c")"},
      {{"prog", "tab\there"}, "prog \"tab\there\""},
      {{"prog", "no\u00A0break"}, "prog \"no\u00A0break\""},
      {{"pr\\og", "x\\y"}, R"(pr\og x\y)"},
      {{"prog"}, "prog"},
  };
  for (const Case& c : cases) {
    // The token occurs in none of these arguments, so only quoting changes the text.
    EXPECT_EQ(EnvironmentUtility::GetCommandLine("not-in-there", c.arguments), c.expected)
        << c.expected;
  }
}

TEST(EnvironmentUtility, GetCommandLineRedactsEveryOccurrenceOfTheToken) {
  struct Case {
    std::vector<std::string> arguments;
    std::string token;
    std::string expected;
  } cases[] = {
      {{"prog", "--token", "s3cr3t", "x=s3cr3t"},
       "s3cr3t",
       "prog --token <RedactedApiToken> x=<RedactedApiToken>"},
      {{"prog", "my token"}, "my token", R"(prog "<RedactedApiToken>")"},
      {{"prog", "aaa"}, "aa", "prog <RedactedApiToken>a"},
      {{"prog", "abc"}, "ABC", "prog abc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EnvironmentUtility::GetCommandLine(c.token, c.arguments), c.expected);
  }
}

TEST(EnvironmentUtility, GetCommandLineRejectsAnEmptyTokenAndAQuotedProgramPath) {
  try {
    // An empty token is an ArgumentException that names the parameter apiTokenToRedact.
    EnvironmentUtility::GetCommandLine("", std::vector<std::string>{"prog"});
    FAIL() << "no failure";
  } catch (const Core::ArgumentException& e) {
    EXPECT_EQ(e.ParamName(), "apiTokenToRedact");
    EXPECT_EQ(e.Message(), "String cannot be of zero length. (Parameter 'apiTokenToRedact')");
  }
  try {
    // A double quote in argv[0] is refused rather than escaped.
    EnvironmentUtility::GetCommandLine("t", std::vector<std::string>{"/tmp/a\"b", "x"});
    FAIL() << "no failure";
  } catch (const Core::ArgumentException& e) {
    EXPECT_EQ(e.Message(), "The argv[0] argument cannot include a double quote.");
  }
}

TEST(EnvironmentUtility, GetCommandLineReadsThisProcess) {
  // Only the executable's file name is searched, since the line may show the path differently.
  std::string programPath = std::filesystem::read_symlink("/proc/self/exe").filename().string();
  std::string line = EnvironmentUtility::GetCommandLine("token-that-is-not-there");
  EXPECT_NE(line.find(programPath), std::string::npos) << line;
  // Using the program name as the token shows that redaction is applied to the real command line
  // too.
  std::string redacted = EnvironmentUtility::GetCommandLine(programPath);
  EXPECT_EQ(redacted.find(programPath), std::string::npos) << redacted;
  EXPECT_NE(redacted.find("<RedactedApiToken>"), std::string::npos) << redacted;
}

TEST(EnvironmentUtility, GetOSArchitectureMapsUnameMachineNames) {
  struct Case {
    const char* machine;
    const char* expected;
  } cases[] = {
      {"x86_64", "x64"}, {"amd64", "x64"},     {"X86_64", "x64"},      {"i686", "x86"},
      {"i386", "x86"},   {"aarch64", "arm64"}, {"arm64", "arm64"},     {"armv7l", "arm"},
      {"armv6l", "arm"}, {"s390x", "s390x"},   {"riscv64", "riscv64"}, {"ppc64le", "ppc64le"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EnvironmentUtility::GetOSArchitecture(c.machine), c.expected) << c.machine;
  }
  utsname name{};
  ASSERT_EQ(::uname(&name), 0);
  // The form without arguments uses the machine name that uname reports.
  EXPECT_EQ(EnvironmentUtility::GetOSArchitecture(),
            EnvironmentUtility::GetOSArchitecture(name.machine));
}

TEST(EnvironmentUtility, GetOSTypeIsLinux) { EXPECT_EQ(EnvironmentUtility::GetOSType(), "Linux"); }

TEST(EnvironmentUtility, GetOSVersionTakesPrettyNameFromOsRelease) {
  struct Case {
    std::string content;
    std::string expected;
  } cases[] = {
      {"NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"PRETTY_NAME=Plain Name\n", "Plain Name"},
      {"NAME=Debian\nID=debian\n", "Linux"},
      {"", "Linux"},
      {"pretty_name=\"lower\"\n", "Linux"},
      {" PRETTY_NAME=\"indented\"\n", "Linux"},
      {"PRETTY_NAME=\"a=b\"\n", "a"},
      {"PRETTY_NAME=\"first\"\nPRETTY_NAME=\"second\"\n", "first"},
      {"PRETTY_NAME=\"Windows line\"\r\nID=x\r\n", "Windows line"},
      {"PRETTY_NAME=\"only start\n", "only start"},
      {"PRETTY_NAME=\"\"\"twice\"\"\n", "twice"},
      {"PRETTY_NAME=\n", ""},
      {"PRETTY_NAME=no line break", "no line break"},
  };
  Testing::ScratchDir dir;
  for (const Case& c : cases) {
    // The same file is rewritten for each case.
    auto file = dir.Write("os-release", c.content);
    EXPECT_EQ(EnvironmentUtility::GetOSVersion(file), c.expected) << c.content;
  }
}

TEST(EnvironmentUtility, GetOSVersionOfTheRunningSystemAndAMissingFile) {
  EXPECT_EQ(EnvironmentUtility::GetOSVersion(),
            EnvironmentUtility::GetOSVersion("/etc/os-release"));
  Testing::ScratchDir dir;
  // A missing file is an error, not the "Linux" fallback.
  EXPECT_THROW(EnvironmentUtility::GetOSVersion(dir.path() / "missing"),
               Core::FileNotFoundException);
}

TEST(EnvironmentUtility, GetUserNameIsTheEffectiveUsersName) {
  // The name comes from the passwd entry of the effective user id, not the real one.
  passwd* entry = ::getpwuid(::geteuid());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(EnvironmentUtility::GetUserName(), entry->pw_name);
}

}  // namespace
}  // namespace Tarnwick::Korvanes::BaseLibrary::Utilities
