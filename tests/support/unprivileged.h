#pragma once
#include <sys/types.h>

#include <functional>

namespace Tarnwick::Testing {

// The unprivileged user "nobody", who owns no file of the tests: the owner
// to give a file (as the superuser) that must belong to another user.
inline constexpr uid_t kUnprivilegedUid = 65534;
inline constexpr gid_t kUnprivilegedGid = 65534;

// Runs `body` in a forked child and returns its exit status (128 + signal
// when it was killed). When the tests run as the superuser, the child first
// becomes the unprivileged user "nobody" (65534:65534), so that file
// permissions bind it as they bind an ordinary user. Exceptions escaping
// `body` give 125.
int RunUnprivileged(const std::function<int()>& body);

}  // namespace Tarnwick::Testing
