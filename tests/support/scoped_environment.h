#pragma once
#include <optional>
#include <string>

namespace Tarnwick::Testing {

// Sets (or, with none, removes) one variable of the test process's
// environment and restores the previous state when it goes out of scope.
class ScopedEnvironmentVariable {
 public:
  ScopedEnvironmentVariable(std::string name, const std::optional<std::string>& value);
  ~ScopedEnvironmentVariable();
  ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
  ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace Tarnwick::Testing
