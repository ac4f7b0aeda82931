#pragma once
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Tarnwick::Core {

// An ordered map from header name to the header's values. Names compare
// exactly (letter case counts). Setting a name that is present replaces its
// values in place, so the first occurrence keeps its position. Lookups go
// through an ordered index, so filling a map with n names costs O(n log n)
// whatever the names are (a reply may carry tens of thousands of them).
class HeaderMap {
 public:
  using Entry = std::pair<std::string, std::vector<std::string>>;

  void Set(const std::string& name, std::vector<std::string> values);
  // Appends one value to the header, creating it when missing.
  void Append(const std::string& name, const std::string& value);
  const std::vector<std::string>* Find(const std::string& name) const;
  // The values of a present header, for changing them in place; null when
  // the header is missing.
  std::vector<std::string>* Find(const std::string& name);
  bool empty() const { return entries_.empty(); }
  size_t size() const { return entries_.size(); }
  std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Entry>::const_iterator end() const { return entries_.end(); }
  bool operator==(const HeaderMap& other) const { return entries_ == other.entries_; }

 private:
  std::vector<Entry> entries_;
  // Name -> position in `entries_`.
  std::map<std::string, size_t, std::less<>> index_;
};

}  // namespace Tarnwick::Core
