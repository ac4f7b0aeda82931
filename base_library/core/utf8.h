#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace Tarnwick::Core {

// Decodes one code point at `pos` and advances it. Invalid or truncated
// sequences, overlong forms and surrogates decode as U+FFFD, consuming one byte.
uint32_t DecodeUtf8(std::string_view text, size_t& pos);
void AppendUtf8(std::string& out, uint32_t codePoint);
// The text with every invalid sequence replaced by U+FFFD.
std::string SanitizeUtf8(std::string_view text);

}  // namespace Tarnwick::Core
