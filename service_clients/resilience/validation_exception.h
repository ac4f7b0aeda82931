#pragma once
#include "base_library/core/exception.h"

namespace Tarnwick::Commons::Http::Resilience {

// Settings of a resilience strategy are out of their allowed range; raised
// when the pipeline is built.
class ValidationException : public Core::Exception {
 public:
  using Exception::Exception;
  const char* TypeName() const override {
    return "Tarnwick.Commons.Http.Resilience.ValidationException";
  }
};

}  // namespace Tarnwick::Commons::Http::Resilience
