// Installation as Notation expects it, through the build's own install rule
// and package target.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/plugin_sandbox.h"
#include "tests/support/scratch_dir.h"

namespace Tarnwick::Korvanes::Notation {
namespace {

using Tarnwick::Testing::PluginExecutable;
using Tarnwick::Testing::ProcessOptions;
using Tarnwick::Testing::ProcessResult;
using Tarnwick::Testing::ReadFile;
using Tarnwick::Testing::RunProcess;
using Tarnwick::Testing::ScratchDir;

// Prepends the CMake executable to the arguments and runs it with the given environment overrides.
// A nullopt value leaves that variable out of the child's environment; the "HOME" case below
// relies on this to run with XDG_CONFIG_HOME unset.
ProcessResult RunCMake(std::vector<std::string> args,
                       std::map<std::string, std::optional<std::string>> environment = {}) {
  args.insert(args.begin(), TARNWICK_CMAKE_COMMAND);
  ProcessOptions options;
  options.environment = std::move(environment);
  // DESTDIR is always removed, so an inherited value cannot stage the install under another root
  // and put the files somewhere other than the paths these tests check.
  options.environment["DESTDIR"] = std::nullopt;
  return RunProcess(args, options);
}

// A regular file (not a link) with execute bits for everyone who may read
// it, holding exactly the built executable, that answers like it.
void ExpectThePluginAt(const std::filesystem::path& path) {
  // lstat rather than stat, so a symbolic link at the path is seen as a link and fails S_ISREG
  // instead of being followed to its target.
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
  EXPECT_TRUE(S_ISREG(st.st_mode)) << path;
  // Only the permission bits are compared: 0755 is rwx for the owner and r-x for group and others;
  // type bits are masked away.
  EXPECT_EQ(st.st_mode & 0777, 0755u) << path;
  EXPECT_TRUE(ReadFile(path) == ReadFile(PluginExecutable())) << path;
  Tarnwick::Testing::PluginSandbox sandbox;
  // Running the copy, not the build's executable, shows that the file at this path starts and
  // answers the metadata command with the plugin's own document.
  ProcessResult r = sandbox.RunProgram({path.string(), "get-plugin-metadata"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(r.stdoutText.starts_with("{\n  \"name\": \"tarnwick\",")) << r.stdoutText;
}

TEST(InstallTest, InstallsIntoNotationsPluginDirectoryOfTheInstallingEnvironment) {
  // The macro is empty when the build was configured with its own prefix; the per-environment
  // plugin paths below are then not the install destination, so the test cannot apply.
  if (std::string(TARNWICK_DEFAULT_INSTALL_PREFIX).empty()) {
    GTEST_SKIP() << "this build was configured with an explicit install prefix";
  }
  ScratchDir scratch;
  const std::string xdg = (scratch.path() / "xdg").string();
  const std::string home = (scratch.path() / "home").string();
  // An absolute XDG_CONFIG_HOME is used as the configuration root. When it is unset, or relative
  // ("relative/config"), the install falls back to HOME/.config.
  struct Case {
    const char* name;
    std::optional<std::string> xdgConfigHome;
    std::filesystem::path expected;
  } cases[] = {
      {"XDG_CONFIG_HOME", xdg, scratch.path() / "xdg/notation/plugins/tarnwick/notation-tarnwick"},
      {"HOME", std::nullopt,
       scratch.path() / "home/.config/notation/plugins/tarnwick/notation-tarnwick"},
      {"relative XDG_CONFIG_HOME", "relative/config",
       scratch.path() / "home/.config/notation/plugins/tarnwick/notation-tarnwick"},
  };
  for (const auto& c : cases) {
    // Both trees are cleared before each case, so a file left by an earlier case cannot satisfy a
    // later case's expected path.
    std::filesystem::remove_all(scratch.path() / "xdg");
    std::filesystem::remove_all(scratch.path() / "home");
    // HOME always points into the scratch directory, so no case writes into the real user's
    // configuration.
    ProcessResult r = RunCMake({"--install", TARNWICK_BINARY_DIR},
                               {{"XDG_CONFIG_HOME", c.xdgConfigHome}, {"HOME", home}});
    ASSERT_EQ(r.exitCode, 0) << c.name << ": " << r.stdoutText << r.stderrText;
    ExpectThePluginAt(c.expected);
  }
}

TEST(InstallTest, ReplacesALinkWithTheExecutable) {
  ScratchDir scratch;
  // With the prefix set to scratch/plugins, this is where the install rule puts the executable.
  const auto target = scratch.path() / "plugins/tarnwick/notation-tarnwick";
  std::filesystem::create_directories(target.parent_path());
  scratch.Write("elsewhere", "unrelated");
  // The target starts as a link to an unrelated file; the install must replace the link itself
  // rather than write through it.
  std::filesystem::create_symlink(scratch.path() / "elsewhere", target);
  ProcessResult r = RunCMake(
      {"--install", TARNWICK_BINARY_DIR, "--prefix", (scratch.path() / "plugins").string()});
  ASSERT_EQ(r.exitCode, 0) << r.stdoutText << r.stderrText;
  ExpectThePluginAt(target);
  // The link's old target keeps its content, which shows nothing was written through the link.
  EXPECT_EQ(ReadFile(scratch.path() / "elsewhere"), "unrelated");
}

TEST(InstallTest, PackageHoldsExactlyTheExecutable) {
  // Built together with this test binary.
  const std::filesystem::path archive = TARNWICK_PACKAGE_FILE;
  ASSERT_TRUE(std::filesystem::exists(archive)) << archive;
  // A package older than the executable would be checked against stale contents, so the test stops
  // with a message instead of failing on the contents.
  ASSERT_GE(std::filesystem::last_write_time(archive),
            std::filesystem::last_write_time(PluginExecutable()))
      << "the package is older than the executable: build the tests again";
  EXPECT_TRUE(archive.filename().string().starts_with("notation-tarnwick_6.2.0_linux_")) << archive;
  EXPECT_TRUE(archive.filename().string().ends_with(".tar.gz")) << archive;

  // -t lists without extracting, -v adds an ls-style mode column, and -z reads the gzip layer.
  ProcessResult list = RunProcess({"/bin/tar", "-tvzf", archive.string()});
  ASSERT_EQ(list.exitCode, 0) << list.stderrText;
  std::vector<std::string> entries = Tarnwick::Testing::SplitLines(list.stdoutText);
  // A single line means no directory entries and no extra files in the archive.
  ASSERT_EQ(entries.size(), 1u) << list.stdoutText;
  // The mode column must show a regular file with mode 0755, and the last field must be the bare
  // name with no directory part.
  EXPECT_TRUE(entries[0].starts_with("-rwxr-xr-x ")) << entries[0];
  EXPECT_TRUE(entries[0].ends_with(" notation-tarnwick")) << entries[0];

  ScratchDir unpacked;
  // The entry is unpacked into a fresh directory and held to the same checks as an installed copy.
  ProcessResult extract =
      RunProcess({"/bin/tar", "-xzf", archive.string(), "-C", unpacked.path().string()});
  ASSERT_EQ(extract.exitCode, 0) << extract.stderrText;
  ExpectThePluginAt(unpacked.path() / "notation-tarnwick");
}

}  // namespace
}  // namespace Tarnwick::Korvanes::Notation
