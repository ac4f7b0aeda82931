#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Tarnwick::Core {

using Bytes = std::vector<uint8_t>;

// Standard alphabet with "=" padding, no line breaks.
std::string EncodeBase64(const uint8_t* data, size_t size);
inline std::string EncodeBase64(const Bytes& bytes) {
  return EncodeBase64(bytes.data(), bytes.size());
}
inline std::string EncodeBase64(std::string_view bytes) {
  return EncodeBase64(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Strict standard Base64: the length (without white space) must be a
// multiple of four and at most two "=" may end it. With `allowWhiteSpace`,
// blanks, tabs and line breaks anywhere are skipped (the general text
// decoder); without it, any of them is an error (the JSON byte readers).
// Failures are `FormatException`s.
Bytes DecodeBase64(std::string_view text, bool allowWhiteSpace = true);

}  // namespace Tarnwick::Core
