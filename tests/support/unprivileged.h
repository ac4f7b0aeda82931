#pragma once
#include <functional>

namespace Tarnwick::Testing {

// Runs `body` in a forked child and returns its exit status (128 + signal
// when it was killed). When the tests run as the superuser, the child first
// becomes the unprivileged user "nobody" (65534:65534), so that file
// permissions bind it as they bind an ordinary user. Exceptions escaping
// `body` give 125.
int RunUnprivileged(const std::function<int()>& body);

}  // namespace Tarnwick::Testing
