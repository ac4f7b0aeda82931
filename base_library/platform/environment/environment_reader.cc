/*
 * Implements the two environment readers: the process reader returns a copy of the text getenv
 * finds, and the map reader looks the name up in its own map.
 */
#include "base_library/platform/environment/environment_reader.h"

#include <cstdlib>

namespace Tarnwick::Platform {

std::optional<std::string> ProcessEnvironmentReader::Get(const std::string& name) const {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> MapEnvironmentReader::Get(const std::string& name) const {
  auto it = variables_.find(name);
  if (it == variables_.end()) return std::nullopt;
  return it->second;
}

const IEnvironmentReader& ProcessEnvironment() {
  // Built once, on the first call, and every caller gets a reference to that same reader.
  static const ProcessEnvironmentReader reader;
  return reader;
}

}  // namespace Tarnwick::Platform
