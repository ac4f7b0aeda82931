#pragma once
// Typed properties of one execution of a resilience pipeline.
#include <any>
#include <map>
#include <string>

namespace Tarnwick::Commons::Http::Resilience {

// The name and value type of one property.
template <class T>
class ResiliencePropertyKey {
 public:
  explicit ResiliencePropertyKey(std::string key) : key_(std::move(key)) {}
  const std::string& Key() const { return key_; }

 private:
  std::string key_;
};

class ResilienceProperties {
 public:
  // Sets or overwrites the value of the key.
  template <class T>
  void Set(const ResiliencePropertyKey<T>& key, T value) {
    values_[key.Key()] = std::any(std::move(value));
  }
  // False when the key was never set or holds a value of another type.
  template <class T>
  bool TryGetValue(const ResiliencePropertyKey<T>& key, T& value) const {
    auto it = values_.find(key.Key());
    if (it == values_.end()) return false;
    const T* stored = std::any_cast<T>(&it->second);
    if (stored == nullptr) return false;
    value = *stored;
    return true;
  }
  template <class T>
  T GetValue(const ResiliencePropertyKey<T>& key, T defaultValue) const {
    T value;
    return TryGetValue(key, value) ? value : defaultValue;
  }

 private:
  std::map<std::string, std::any> values_;
};

}  // namespace Tarnwick::Commons::Http::Resilience
