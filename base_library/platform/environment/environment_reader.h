#pragma once
// The seam through which the core library reads environment variables, so
// that tests can supply an environment without touching the process's.
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace Tarnwick::Platform {

class IEnvironmentReader {
 public:
  virtual ~IEnvironmentReader() = default;
  // The variable's value, or none when it is not set. A variable that is set
  // to the empty text is set. Names are case-sensitive.
  virtual std::optional<std::string> Get(const std::string& name) const = 0;
};

// The process environment (getenv).
class ProcessEnvironmentReader final : public IEnvironmentReader {
 public:
  std::optional<std::string> Get(const std::string& name) const override;
};

// A fixed set of variables; everything else is unset.
class MapEnvironmentReader final : public IEnvironmentReader {
 public:
  MapEnvironmentReader() = default;
  explicit MapEnvironmentReader(std::map<std::string, std::string> variables)
      : variables_(std::move(variables)) {}
  MapEnvironmentReader(std::initializer_list<std::pair<const std::string, std::string>> variables)
      : variables_(variables) {}
  void Set(const std::string& name, std::string value) { variables_[name] = std::move(value); }
  std::optional<std::string> Get(const std::string& name) const override;

 private:
  std::map<std::string, std::string> variables_;
};

// The shared reader of the process environment; lives for the whole process.
const IEnvironmentReader& ProcessEnvironment();

}  // namespace Tarnwick::Platform
