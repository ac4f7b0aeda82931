#include "base_library/core/header_map.h"

namespace Tarnwick::Core {

void HeaderMap::Set(const std::string& name, std::vector<std::string> values) {
  for (auto& entry : entries_) {
    if (entry.first == name) {
      entry.second = std::move(values);
      return;
    }
  }
  entries_.emplace_back(name, std::move(values));
}

void HeaderMap::Append(const std::string& name, const std::string& value) {
  for (auto& entry : entries_) {
    if (entry.first == name) {
      entry.second.push_back(value);
      return;
    }
  }
  entries_.push_back({name, {value}});
}

const std::vector<std::string>* HeaderMap::Find(const std::string& name) const {
  for (const auto& entry : entries_) {
    if (entry.first == name) return &entry.second;
  }
  return nullptr;
}

}  // namespace Tarnwick::Core
