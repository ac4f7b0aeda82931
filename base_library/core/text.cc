/*
 * Culture-invariant text helpers over UTF-8 string views. White-space tests and lower-casing
 * decode whole code points with DecodeUtf8 and re-encode them with AppendUtf8. Splitting,
 * replacing and prefix or suffix tests work on raw bytes.
 */
#include "base_library/core/text.h"

#include "base_library/core/utf8.h"

namespace Tarnwick::Core {
namespace {

bool IsUnicodeWhiteSpace(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// Lower-cases one code point. ASCII and Latin-1 capitals add 32, except U+00D7. In Latin
// Extended-A, the capital of each pair adds 1 (U+0100 to U+0101, U+0139 to U+013A), and U+0178
// goes to U+00FF. Greek and U+0410..U+042F add 32, U+0400..U+040F add 80, and everything else,
// U+0130 included, is returned unchanged.
uint32_t ToLowerCodePoint(uint32_t cp) {
  if (cp >= 'A' && cp <= 'Z') return cp + 32;
  if (cp < 0x80) return cp;
  if ((cp >= 0xC0 && cp <= 0xDE) && cp != 0xD7) return cp + 32;
  if (cp >= 0x100 && cp <= 0x137 && cp != 0x130) return (cp % 2 == 0) ? cp + 1 : cp;
  if (cp >= 0x139 && cp <= 0x148) return (cp % 2 == 1) ? cp + 1 : cp;
  if (cp >= 0x14A && cp <= 0x177) return (cp % 2 == 0) ? cp + 1 : cp;
  if (cp == 0x178) return 0xFF;
  if (cp >= 0x179 && cp <= 0x17E) return (cp % 2 == 1) ? cp + 1 : cp;
  if (cp >= 0x391 && cp <= 0x3AB && cp != 0x3A2) return cp + 32;
  if (cp >= 0x410 && cp <= 0x42F) return cp + 32;
  if (cp >= 0x400 && cp <= 0x40F) return cp + 80;
  return cp;
}

}  // namespace

bool IsWhiteSpace(uint32_t codePoint) { return IsUnicodeWhiteSpace(codePoint); }

std::string_view TrimWhiteSpace(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t p = begin;
    // Ill-formed bytes decode as U+FFFD, which is not white space, so trimming stops at them.
    if (!IsUnicodeWhiteSpace(DecodeUtf8(text, p))) break;
    begin = p;
  }
  size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last code point.
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    // Decoding from the lead byte must end exactly at end. For example, U+3000 stored as E3 80 80
    // steps back over two continuation bytes to E3, decodes to 0x3000 with p == end, and is
    // trimmed.
    size_t p = start;
    if (!IsUnicodeWhiteSpace(DecodeUtf8(text, p)) || p != end) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

bool IsNullOrWhiteSpace(std::string_view text) { return TrimWhiteSpace(text).empty(); }

std::string ToLowerInvariant(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    size_t before = pos;
    uint32_t cp = DecodeUtf8(text, pos);
    // DecodeUtf8 returns 0xFFFD both for a real U+FFFD (EF BF BD) and for ill-formed bytes. Only
    // ill-formed bytes are copied through raw, so the output is not sanitised.
    if (cp == 0xFFFD && text.substr(before, pos - before) != "\xEF\xBF\xBD") {
      out.append(text, before, pos - before);  // keep undecodable bytes as they are
      continue;
    }
    AppendUtf8(out, ToLowerCodePoint(cp));
  }
  return out;
}

bool EqualsIgnoreCaseAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

bool EqualsOrdinalIgnoreCase(std::string_view a, std::string_view b) {
  // Each call lower-cases both sides into new strings before comparing them.
  return ToLowerInvariant(a) == ToLowerInvariant(b);
}

// Empty text gives one empty part, and adjacent or trailing separators give empty parts: "a,,b,"
// yields "a", "", "b", "".
std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      parts.emplace_back(text.substr(start));
      return parts;
    }
    parts.emplace_back(text.substr(start, at - start));
    start = at + 1;
  }
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  // An empty pattern would match at the same position forever, so the text is returned as it is.
  if (from.empty()) return std::string(text);
  size_t start = 0;
  while (true) {
    size_t at = text.find(from, start);
    if (at == std::string_view::npos) break;
    out.append(text.substr(start, at - start));
    out.append(to);
    // The search resumes after the match, so matches never overlap: "aaa" with "aa" replaced by
    // "b" gives "ba".
    start = at + from.size();
  }
  out.append(text.substr(start));
  return out;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  // substr clamps to the text, so a prefix longer than the text compares unequal.
  return text.substr(0, prefix.size()) == prefix;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  // The size check keeps text.size() - suffix.size() from wrapping around.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace Tarnwick::Core
