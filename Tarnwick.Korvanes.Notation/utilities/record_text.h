#pragma once
// Pieces of the records' text forms ("TypeName { Member = value, ... }").
// Lists, arrays and maps show a fixed label naming their type, never their
// content: a pluginConfig map may hold an API token.
#include <optional>
#include <string>

namespace Tarnwick::Korvanes::Notation::Utilities {

inline constexpr const char* kTextListLabel = "List<string>";
inline constexpr const char* kTextArrayLabel = "string[]";
inline constexpr const char* kTextMapLabel = "Dictionary<string, string>";

// The label when the member is present, nothing when it is absent.
template <class T>
std::string LabelIfPresent(const std::optional<T>& member, const char* label) {
  return member ? label : "";
}

}  // namespace Tarnwick::Korvanes::Notation::Utilities
