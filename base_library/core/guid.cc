/*
 * Parses, formats and generates 16-byte GUIDs whose bytes follow the digit order of the text, so
 * FromBytes, bytes() and ToString agree with no byte swapping. TryParse trims white space and
 * dispatches on length: 32 characters are plain hex, 36 the hyphenated form, and 38 the hyphenated
 * form inside matching braces or parentheses. Any other text goes to the hexadecimal-groups
 * parser. NewGuid fills the bytes from OpenSSL's random generator and then sets the version and
 * variant bits.
 */
#include "base_library/core/guid.h"

#include <openssl/rand.h>

#include "base_library/core/text.h"

namespace Tarnwick::Core {
namespace {

// Returning -1 for a non-hex character lets callers reject input with a single sign check.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads exactly 2*n hex digits into bytes starting at `out`.
bool ReadHex(std::string_view s, uint8_t* out, size_t nBytes) {
  // Checking the length first keeps every index in the loop inside the view.
  if (s.size() != nBytes * 2) return false;
  for (size_t i = 0; i < nBytes; ++i) {
    int hi = HexValue(s[2 * i]), lo = HexValue(s[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return true;
}

std::optional<Guid> ParseD(std::string_view s) {
  // Hyphens at 8, 13, 18 and 23 split the text into groups of 8, 4, 4, 4 and 12 digits, starting
  // at 0, 9, 14, 19 and 24.
  if (s.size() != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') {
    return std::nullopt;
  }
  std::array<uint8_t, 16> b{};
  if (!ReadHex(s.substr(0, 8), b.data(), 4) || !ReadHex(s.substr(9, 4), &b[4], 2) ||
      !ReadHex(s.substr(14, 4), &b[6], 2) || !ReadHex(s.substr(19, 4), &b[8], 2) ||
      !ReadHex(s.substr(24, 12), &b[10], 6)) {
    return std::nullopt;
  }
  return Guid::FromBytes(b);
}

// {0xdddddddd,0xdddd,0xdddd,{0xdd,0xdd,0xdd,0xdd,0xdd,0xdd,0xdd,0xdd}}; each
// group may have fewer digits than its width; white space is not allowed
// inside.
std::optional<Guid> ParseX(std::string_view s) {
  if (s.size() < 2 || s.front() != '{' || s.back() != '}') return std::nullopt;
  std::string_view body = s.substr(1, s.size() - 2);
  std::array<uint8_t, 16> b{};
  size_t pos = 0;
  // Requires a "0x" or "0X" prefix, then takes every hex digit that follows. The group fails with
  // no digits or with more than maxDigits, so "0x00ff" fits a 4-digit group as 0xff while
  // "0x12345" does not.
  auto readGroup = [&](size_t maxDigits, uint64_t& value) {
    if (body.substr(pos, 2) != "0x" && body.substr(pos, 2) != "0X") return false;
    pos += 2;
    size_t start = pos;
    value = 0;
    while (pos < body.size() && HexValue(body[pos]) >= 0) {
      value = value * 16 + static_cast<uint64_t>(HexValue(body[pos]));
      ++pos;
    }
    return pos > start && pos - start <= maxDigits;
  };
  auto expect = [&](char c) {
    if (pos < body.size() && body[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  };
  uint64_t v;
  if (!readGroup(8, v) || !expect(',')) return std::nullopt;
  // The first group is stored big-endian, so 0x12345678 becomes bytes 12 34 56 78, the same order
  // as in the hyphenated text.
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  if (!readGroup(4, v) || !expect(',')) return std::nullopt;
  b[4] = static_cast<uint8_t>(v >> 8), b[5] = static_cast<uint8_t>(v);
  if (!readGroup(4, v) || !expect(',') || !expect('{')) return std::nullopt;
  b[6] = static_cast<uint8_t>(v >> 8), b[7] = static_cast<uint8_t>(v);
  for (int i = 0; i < 8; ++i) {
    if (!readGroup(2, v)) return std::nullopt;
    b[8 + i] = static_cast<uint8_t>(v);
    if (i < 7 && !expect(',')) return std::nullopt;
  }
  // The outer brace was stripped into body, so only the inner closing brace may remain after the
  // eighth byte.
  if (!expect('}') || pos != body.size()) return std::nullopt;
  return Guid::FromBytes(b);
}

}  // namespace

Guid Guid::FromBytes(const std::array<uint8_t, 16>& bytes) {
  Guid g;
  g.bytes_ = bytes;
  return g;
}

Guid Guid::NewGuid() {
  std::array<uint8_t, 16> b{};
  RAND_bytes(b.data(), static_cast<int>(b.size()));
  // Puts version 4 into the high nibble of byte 6 and the bits 10 into the top of byte 8; all
  // other bits stay random.
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  return FromBytes(b);
}

// Unlike TryParse, this neither trims white space nor accepts braces.
std::optional<Guid> Guid::TryParseExactD(std::string_view text) { return ParseD(text); }

std::optional<Guid> Guid::TryParse(std::string_view text) {
  std::string_view s = TrimWhiteSpace(text);
  // 32 characters means hex digits with no separators.
  if (s.size() == 32) {
    std::array<uint8_t, 16> b{};
    if (ReadHex(s, b.data(), 16)) return FromBytes(b);
    return std::nullopt;
  }
  if (s.size() == 36) return ParseD(s);
  // Only matching pairs are accepted here. A mismatched pair such as "{...)" falls through to
  // ParseX, which rejects it because it needs a closing brace.
  if (s.size() == 38 &&
      ((s.front() == '{' && s.back() == '}') || (s.front() == '(' && s.back() == ')'))) {
    return ParseD(s.substr(1, 36));
  }
  return ParseX(s);
}

std::string Guid::ToString() const {
  static const char* kHex = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < 16; ++i) {
    // Hyphens go before bytes 4, 6, 8 and 10, which is after hex digits 8, 12, 16 and 20.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[bytes_[i] >> 4]);
    out.push_back(kHex[bytes_[i] & 15]);
  }
  return out;
}

bool Guid::IsEmpty() const {
  for (auto b : bytes_) {
    if (b != 0) return false;
  }
  return true;
}

}  // namespace Tarnwick::Core
