#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace Tarnwick::Core {

// Decodes one code point at `pos` and advances it. An ill-formed sequence
// (invalid, truncated, overlong, a surrogate, past U+10FFFF) decodes as one
// U+FFFD for its maximal subpart: the lead byte with the continuation bytes
// that could still have completed it, at least one byte. `E2 82 62` is
// U+FFFD then 'b'; `C0 AF` is two U+FFFD.
uint32_t DecodeUtf8(std::string_view text, size_t& pos);
void AppendUtf8(std::string& out, uint32_t codePoint);
// The text with every maximal ill-formed subpart replaced by one U+FFFD.
std::string SanitizeUtf8(std::string_view text);

}  // namespace Tarnwick::Core
