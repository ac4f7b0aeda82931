/*
 * Resolves the user and machine configuration folders from the environment, using the password
 * database for the home folder when HOME gives none.
 */
#include "base_library/platform/environment/platform_directories.h"

#include "base_library/platform/environment/user_account.h"

namespace Tarnwick::Platform {

std::optional<std::filesystem::path> UserConfigDirectory(const IEnvironmentReader& environment) {
  // A relative XDG_CONFIG_HOME is ignored. With XDG_CONFIG_HOME=/c the result is /c/tarnwick; with
  // no usable value and HOME=/h it is /h/.config/tarnwick.
  if (auto xdg = environment.Get("XDG_CONFIG_HOME"); xdg && !xdg->empty() && (*xdg)[0] == '/') {
    return std::filesystem::path(*xdg) / "tarnwick";
  }
  std::optional<std::string> home = environment.Get("HOME");
  if (!home || home->empty()) {
    std::optional<UserAccount> account = EffectiveUserAccount();
    if (!account || account->HomeDirectory.empty()) return std::nullopt;
    home = account->HomeDirectory;
  }
  return std::filesystem::path(*home) / ".config" / "tarnwick";
}

std::filesystem::path SystemConfigDirectory(const IEnvironmentReader& environment) {
  if (auto dir = environment.Get("TARNWICK_SYSTEM_CONFIG_DIR"); dir && !dir->empty()) {
    // The value is used exactly as given, relative or not, and "tarnwick" is not appended.
    return std::filesystem::path(*dir);
  }
  return "/etc/tarnwick";
}

}  // namespace Tarnwick::Platform
