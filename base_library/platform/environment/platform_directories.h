#pragma once
// Where the file-backed registry, the data-protection key and the
// certificate stores keep their files.
#include <filesystem>
#include <optional>

#include "base_library/platform/environment/environment_reader.h"

namespace Tarnwick::Platform {

// The current user's folder: "$XDG_CONFIG_HOME/tarnwick" when that variable
// holds an absolute path, else "$HOME/.config/tarnwick" (the home folder from
// the password database when HOME is unset or empty). None when no home
// folder can be determined.
std::optional<std::filesystem::path> UserConfigDirectory(const IEnvironmentReader& environment);

// The machine-wide folder: "$TARNWICK_SYSTEM_CONFIG_DIR" when that variable
// is set and not empty, else "/etc/tarnwick".
std::filesystem::path SystemConfigDirectory(const IEnvironmentReader& environment);

}  // namespace Tarnwick::Platform
