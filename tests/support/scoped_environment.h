#pragma once
#include <optional>
#include <string>

namespace Tarnwick::Testing {

// Sets (or, with no value, removes) one environment variable of this process
// and restores its previous state when the object goes out of scope. Tests
// that use it must not run threads that read the environment meanwhile.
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
