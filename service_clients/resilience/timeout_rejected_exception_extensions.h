#pragma once
#include <optional>

#include "base_library/core/exception.h"

namespace Tarnwick::Commons::Http::Resilience {

struct TimeoutRejectedExceptionExtensions {
  // The integer under the data key "LastHttpStatusCode" (set by the
  // resilience pipeline on every failure it lets out); nothing when the key
  // is absent or holds null (no retried attempt ended with a response).
  static std::optional<int> GetLastHttpStatusCodeIfAny(const Core::Exception& exception);
};

}  // namespace Tarnwick::Commons::Http::Resilience
