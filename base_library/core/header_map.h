#pragma once
#include <string>
#include <utility>
#include <vector>

namespace Tarnwick::Core {

// An ordered map from header name to the header's values. Names compare
// exactly (letter case counts). Setting a name that is present replaces its
// values in place, so the first occurrence keeps its position.
class HeaderMap {
 public:
  using Entry = std::pair<std::string, std::vector<std::string>>;

  void Set(const std::string& name, std::vector<std::string> values);
  // Appends one value to the header, creating it when missing.
  void Append(const std::string& name, const std::string& value);
  const std::vector<std::string>* Find(const std::string& name) const;
  bool empty() const { return entries_.empty(); }
  size_t size() const { return entries_.size(); }
  std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Entry>::const_iterator end() const { return entries_.end(); }
  bool operator==(const HeaderMap&) const = default;

 private:
  std::vector<Entry> entries_;
};

}  // namespace Tarnwick::Core
