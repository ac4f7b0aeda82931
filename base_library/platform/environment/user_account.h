#pragma once
// Facts about the effective user from the password database.
#include <optional>
#include <string>

namespace Tarnwick::Platform {

struct UserAccount {
  std::string Name;
  std::string HomeDirectory;
};

// The password-database entry of the effective user ID, or none when the
// user has no entry (for example a container running under an arbitrary ID).
std::optional<UserAccount> EffectiveUserAccount();

}  // namespace Tarnwick::Platform
