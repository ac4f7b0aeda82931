/*
 * Appends a slash to text that lacks one, so "a/b" becomes "a/b/".
 */
#include "base_library/utilities/string_extensions.h"

namespace Tarnwick::Korvanes::BaseLibrary::Utilities {

std::string StringExtensions::EnsureTrailingSlash(std::string_view str) {
  std::string out(str);
  // An empty input also gets the slash, giving "/".
  if (out.empty() || out.back() != '/') out.push_back('/');
  return out;
}

}  // namespace Tarnwick::Korvanes::BaseLibrary::Utilities
