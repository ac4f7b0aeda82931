/*
 * Sets or removes one environment variable for the holder's scope and restores the earlier value,
 * or its absence, when the holder is destroyed.
 */
#include "tests/support/scoped_environment.h"

#include <cstdlib>

namespace Tarnwick::Testing {
namespace {
void Apply(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}
}  // namespace

ScopedEnvironmentVariable::ScopedEnvironmentVariable(std::string name,
                                                     const std::optional<std::string>& value)
    : name_(std::move(name)) {
  // The old value is copied before Apply changes the variable, because setenv may replace the text
  // that pointer refers to.
  if (const char* old = std::getenv(name_.c_str())) previous_ = old;
  Apply(name_, value);
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable() { Apply(name_, previous_); }

}  // namespace Tarnwick::Testing
