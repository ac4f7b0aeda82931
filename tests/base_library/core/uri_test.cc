#include "base_library/core/uri.h"

#include <gtest/gtest.h>

namespace Tarnwick::Core {
namespace {

TEST(UriTest, RedactUserInformationHidesCredentialsOnly) {
  struct Case {
    const char* url;
    const char* expected;
  } cases[] = {
      {"http://user:secret@host/api/", "http://***@host/api/"},
      {"https://user@host:8443", "https://***@host:8443"},
      {"http://:secret@host/", "http://***@host/"},
      {"http://us%40er:p%40ss@host/a?b=c", "http://***@host/a?b=c"},
      // A password with an unencoded "@" ends at the last one.
      {"http://user:p@ss@host/", "http://***@host/"},
      {"http://user:secret@[::1]:8080/x", "http://***@[::1]:8080/x"},
      // "@" outside the authority is no user information.
      {"http://host/path@x", "http://host/path@x"},
      {"http://host?mail=a@b", "http://host?mail=a@b"},
      {"http://host#a@b", "http://host#a@b"},
      {"http://host:8080/", "http://host:8080/"},
      {"mailto:user@host", "mailto:user@host"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RedactUserInformation(c.url), c.expected) << c.url;
  }
}

}  // namespace
}  // namespace Tarnwick::Core
