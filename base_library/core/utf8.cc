#include "base_library/core/utf8.h"

namespace Tarnwick::Core {

uint32_t DecodeUtf8(std::string_view text, size_t& pos) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  // The well-formed sequences: the lead byte fixes the length and the range
  // of the second byte (which rules out overlong forms, surrogates and code
  // points past U+10FFFF); every later byte is 80..BF.
  int len;
  uint32_t cp;
  unsigned char secondLow = 0x80;
  unsigned char secondHigh = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F;
    if (b0 == 0xE0) secondLow = 0xA0;
    if (b0 == 0xED) secondHigh = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07;
    if (b0 == 0xF0) secondLow = 0x90;
    if (b0 == 0xF4) secondHigh = 0x8F;
  } else {
    ++pos;
    return 0xFFFD;
  }
  // An ill-formed sequence is replaced as a whole up to the first byte that
  // cannot continue it (its maximal subpart), so one U+FFFD stands for the
  // lead byte and every valid continuation byte that follows it.
  size_t i = pos + 1;
  for (int n = 1; n < len; ++n, ++i) {
    if (i >= text.size()) break;
    unsigned char b = byte(i);
    unsigned char low = n == 1 ? secondLow : 0x80;
    unsigned char high = n == 1 ? secondHigh : 0xBF;
    if (b < low || b > high) break;
    cp = (cp << 6) | (b & 0x3F);
  }
  bool complete = i == pos + static_cast<size_t>(len);
  pos = i;
  return complete ? cp : 0xFFFD;
}

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string SanitizeUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) AppendUtf8(out, DecodeUtf8(text, pos));
  return out;
}

}  // namespace Tarnwick::Core
