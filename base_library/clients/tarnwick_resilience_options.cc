/*
 * Keeps HTTP method names unique without regard to letter case in a vector searched linearly, so
 * iteration follows first-added order.
 */
#include "base_library/clients/tarnwick_resilience_options.h"

#include "base_library/core/text.h"

namespace Tarnwick::Commons::Http::Resilience {

HttpMethodNameSet::HttpMethodNameSet(std::initializer_list<std::string> names) {
  for (const auto& name : names) Add(name);
}

bool HttpMethodNameSet::Add(std::string name) {
  // A name already present in another case is dropped and the first spelling is kept:
  // {"GET","get"} stores only "GET".
  if (Contains(name)) return false;
  names_.push_back(std::move(name));
  return true;
}

bool HttpMethodNameSet::Contains(std::string_view name) const {
  for (const auto& present : names_) {
    if (Core::EqualsOrdinalIgnoreCase(present, name)) return true;
  }
  return false;
}

}  // namespace Tarnwick::Commons::Http::Resilience
