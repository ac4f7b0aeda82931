/*
 * Encodes and strictly decodes standard Base64. The encoder packs three bytes into 24 bits and
 * emits four 6-bit alphabet indices, padding the last one or two bytes with "=". The decoder first
 * checks the character count and the trailing padding, then adds 6 bits per character to an
 * accumulator and emits a byte each time it holds at least 8 bits.
 */
#include "base_library/core/base64.h"

#include "base_library/core/exception.h"

namespace Tarnwick::Core {
namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kInvalid[] =
    "The input is not a valid Base-64 string as it contains a non-base 64 character, more than "
    "two padding characters, or an illegal character among the padding characters.";

// Returns -1 for "=" too, so an "=" anywhere other than the trailing padding run is rejected by
// the decode loop.
int Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool IsWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
}  // namespace

std::string EncodeBase64(const uint8_t* data, size_t size) {
  std::string out;
  // Reserves the exact output size; for example 5 bytes gives (5+2)/3*4 = 8 characters.
  out.reserve((size + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < size; i += 3) {
    uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  // One byte left: for example 0x4D becomes bits 0x4D0000, which gives indices 19 and 16, "TQ",
  // then "==".
  if (i + 1 == size) {
    uint32_t v = uint32_t{data[i]} << 16;
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out += "==";
  } else if (i + 2 == size) {
    uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8);
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back('=');
  }
  return out;
}

// Decodes in place of a copy without the white space: a payload can be
// large, and the decoded bytes are all the memory this needs.
Bytes DecodeBase64(std::string_view text, bool allowWhiteSpace) {
  size_t characters = 0;
  for (char c : text) {
    if (!IsWhiteSpace(c)) {
      ++characters;
    } else if (!allowWhiteSpace) {
      throw FormatException(kInvalid);
    }
  }
  if (characters % 4 != 0) throw FormatException(kInvalid);
  size_t padding = 0;
  // Counts only the trailing run of "=" and skips white space inside it; an earlier "=" is not
  // counted and fails later in Value.
  for (auto it = text.rbegin(); it != text.rend(); ++it) {
    if (IsWhiteSpace(*it)) continue;
    if (*it != '=') break;
    ++padding;
  }
  if (padding > 2) throw FormatException(kInvalid);
  Bytes out;
  out.reserve(characters / 4 * 3);
  uint32_t acc = 0;
  int bits = 0;
  // The loop stops after the non-padding characters, so "=" never reaches Value. With "TQ==", 12
  // bits are read, one byte 0x4D is emitted and the last 4 bits are dropped.
  size_t remaining = characters - padding;
  for (const auto* it = text.begin(); remaining > 0; ++it) {
    if (IsWhiteSpace(*it)) continue;
    int v = Value(*it);
    if (v < 0) throw FormatException(kInvalid);
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    // Bits held is below 8 before each character adds 6, so each character yields at most one
    // byte. High bits shifted out of acc don't matter because of the mask.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>((acc >> bits) & 0xFF));
    }
    --remaining;
  }
  return out;
}

}  // namespace Tarnwick::Core
