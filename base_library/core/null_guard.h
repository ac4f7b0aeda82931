#pragma once
// The null-argument guard of every hand-written operation: a missing
// reference argument fails with an argument-null error whose message is
// "[NullGuard] <name> is null." (the error adds " (Parameter '<name>')").
#include <string>

#include "base_library/core/exception.h"

namespace Tarnwick::Core {

[[noreturn]] inline void ThrowNullGuard(const std::string& name) {
  throw ArgumentNullException(name, "[NullGuard] " + name + " is null.");
}

// Works for raw and smart pointers, std::optional and std::function.
template <class P>
inline void NullGuard(const P& value, const char* name) {
  if (!value) ThrowNullGuard(name);
}

}  // namespace Tarnwick::Core
