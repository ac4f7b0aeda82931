#pragma once
#include <string>
#include <string_view>

namespace Tarnwick::Korvanes::BaseLibrary::Utilities {

struct StringExtensions {
  // The text itself when it ends with "/", else the text followed by "/".
  static std::string EnsureTrailingSlash(std::string_view str) {
    std::string out(str);
    if (out.empty() || out.back() != '/') out.push_back('/');
    return out;
  }
};

}  // namespace Tarnwick::Korvanes::BaseLibrary::Utilities
