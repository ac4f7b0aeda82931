#pragma once
// Culture-invariant text helpers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Tarnwick::Core {

// True for the code points that count as Unicode white space.
bool IsWhiteSpace(uint32_t codePoint);
// Unicode white space (as a UTF-8 text) trimmed from both ends.
std::string_view TrimWhiteSpace(std::string_view text);
// True when the text is empty or made only of Unicode white space.
bool IsNullOrWhiteSpace(std::string_view text);
// Invariant-culture lower/upper casing; letters outside ASCII are mapped for
// the Latin-1, Latin Extended-A, Greek and Cyrillic blocks.
std::string ToLowerInvariant(std::string_view text);
bool EqualsIgnoreCaseAscii(std::string_view a, std::string_view b);
bool EqualsOrdinalIgnoreCase(std::string_view a, std::string_view b);
std::vector<std::string> Split(std::string_view text, char separator);
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);
bool StartsWith(std::string_view text, std::string_view prefix);
bool EndsWith(std::string_view text, std::string_view suffix);

}  // namespace Tarnwick::Core
