#pragma once
// The UTF-8 byte-order mark that some editors put at the start of a text
// file. The formats that allow it allow exactly one; readers remove it with
// this one routine before parsing, and a second mark is then part of the
// content (and, for JSON, an error).
#include <string_view>

namespace Tarnwick::Core {

inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// `text` without one leading byte-order mark (unchanged when it has none).
inline std::string_view WithoutUtf8ByteOrderMark(std::string_view text) {
  if (text.starts_with(kUtf8ByteOrderMark)) text.remove_prefix(kUtf8ByteOrderMark.size());
  return text;
}

}  // namespace Tarnwick::Core
