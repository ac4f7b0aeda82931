/*
 * Checks that EnsureTrailingSlash adds a forward slash only when the text does not already end in
 * one.
 */
#include "base_library/utilities/string_extensions.h"

#include <gtest/gtest.h>

namespace Tarnwick::Korvanes::BaseLibrary::Utilities {
namespace {

// Only a final '/' counts: 'a\\' gains one, 'a//' keeps both slashes, and empty text becomes '/'.
TEST(StringExtensions, EnsureTrailingSlash) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"https://host/api", "https://host/api/"},
      {"https://host/api/", "https://host/api/"},
      {"", "/"},
      {"/", "/"},
      {"a//", "a//"},
      {"a\\", "a\\/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StringExtensions::EnsureTrailingSlash(c.text), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace Tarnwick::Korvanes::BaseLibrary::Utilities
