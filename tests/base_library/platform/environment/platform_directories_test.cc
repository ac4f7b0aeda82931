/*
 * Tests how the user and system config folders are chosen. The user folder is an absolute,
 * non-empty XDG_CONFIG_HOME plus tarnwick. Failing that, it is HOME/.config/tarnwick, and with
 * HOME empty or unset it is the passwd home directory. The system folder is /etc/tarnwick unless
 * TARNWICK_SYSTEM_CONFIG_DIR is set and non-empty.
 */
#include "base_library/platform/environment/platform_directories.h"

#include <gtest/gtest.h>

#include "base_library/platform/environment/user_account.h"

namespace Tarnwick::Platform {
namespace {

TEST(PlatformDirectories, UserConfigDirectoryFollowsXdgConfigHomeThenHome) {
  std::optional<UserAccount> account = EffectiveUserAccount();
  ASSERT_TRUE(account.has_value());
  // The expected last fallback comes from the effective user's account, because no variable
  // supplies it.
  const std::string fromPasswd = account->HomeDirectory + "/.config/tarnwick";
  struct Case {
    std::map<std::string, std::string> variables;
    std::string expected;
  } cases[] = {
      {{{"XDG_CONFIG_HOME", "/x/config"}, {"HOME", "/home/u"}}, "/x/config/tarnwick"},
      {{{"HOME", "/home/u"}}, "/home/u/.config/tarnwick"},
      {{{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.config/tarnwick"},
      {{{"XDG_CONFIG_HOME", "relative"}, {"HOME", "/home/u"}}, "/home/u/.config/tarnwick"},
      {{{"HOME", ""}}, fromPasswd},
      {{}, fromPasswd},
  };
  for (const Case& c : cases) {
    std::optional<std::filesystem::path> dir =
        UserConfigDirectory(MapEnvironmentReader(c.variables));
    ASSERT_TRUE(dir.has_value());
    EXPECT_EQ(dir->string(), c.expected);
  }
}

TEST(PlatformDirectories, SystemConfigDirectoryCanBeMoved) {
  struct Case {
    std::map<std::string, std::string> variables;
    std::string expected;
  } cases[] = {
      {{}, "/etc/tarnwick"},
      {{{"TARNWICK_SYSTEM_CONFIG_DIR", ""}}, "/etc/tarnwick"},
      {{{"TARNWICK_SYSTEM_CONFIG_DIR", "/srv/tarnwick"}}, "/srv/tarnwick"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SystemConfigDirectory(MapEnvironmentReader(c.variables)).string(), c.expected);
  }
}

}  // namespace
}  // namespace Tarnwick::Platform
