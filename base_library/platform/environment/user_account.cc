/*
 * Looks up the effective user's password entry with the reentrant getpwuid_r, sizing the buffer
 * from sysconf or 4096.
 */
#include "base_library/platform/environment/user_account.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace Tarnwick::Platform {

std::optional<UserAccount> EffectiveUserAccount() {
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 4096);
  while (true) {
    passwd entry{};
    passwd* found = nullptr;
    int rc = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
    // On ERANGE the buffer doubles (4096, 8192 and so on) until it reaches 1 MiB. An ERANGE at
    // that size, any other error or a missing entry gives none.
    if (rc == ERANGE && buffer.size() < (1U << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr) return std::nullopt;
    return UserAccount{found->pw_name != nullptr ? found->pw_name : "",
                       found->pw_dir != nullptr ? found->pw_dir : ""};
  }
}

}  // namespace Tarnwick::Platform
