/*
 * Keeps headers in insertion order in a vector, with an ordered map from name to vector position
 * for lookups. Both structures must change together, and no removal is offered, so stored
 * positions stay valid.
 */
#include "base_library/core/header_map.h"

namespace Tarnwick::Core {

void HeaderMap::Set(const std::string& name, std::vector<std::string> values) {
  // try_emplace reserves the index slot with the position the new entry will take. If emplace_back
  // throws, that slot is erased so the index never points past the vector.
  auto [position, inserted] = index_.try_emplace(name, entries_.size());
  if (!inserted) {
    entries_[position->second].second = std::move(values);
    return;
  }
  try {
    entries_.emplace_back(name, std::move(values));
  } catch (...) {
    index_.erase(position);
    throw;
  }
}

void HeaderMap::Append(const std::string& name, const std::string& value) {
  auto [position, inserted] = index_.try_emplace(name, entries_.size());
  if (!inserted) {
    entries_[position->second].second.push_back(value);
    return;
  }
  try {
    // Same rollback as Set: a failed append removes the index slot it reserved.
    entries_.push_back({name, {value}});
  } catch (...) {
    index_.erase(position);
    throw;
  }
}

const std::vector<std::string>* HeaderMap::Find(const std::string& name) const {
  auto position = index_.find(name);
  return position == index_.end() ? nullptr : &entries_[position->second].second;
}

std::vector<std::string>* HeaderMap::Find(const std::string& name) {
  auto position = index_.find(name);
  return position == index_.end() ? nullptr : &entries_[position->second].second;
}

}  // namespace Tarnwick::Core
