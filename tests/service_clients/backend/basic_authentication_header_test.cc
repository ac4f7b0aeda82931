/*
 * Checks that BasicAuthenticationHeader::CreateValue joins user name and password with a colon,
 * encodes the bytes in standard Base64 with padding, and prefixes "Basic ".
 */
#include <gtest/gtest.h>

#include <string>

#include "service_clients/backend/basic_authentication_header.h"

namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend {
namespace {

TEST(BasicAuthenticationHeaderTest, EncodesUserNameColonAndPasswordInStandardBase64) {
  struct Case {
    const char* username;
    const char* password;
    const char* value;
  } cases[] = {
      {"user", "pass", "Basic dXNlcjpwYXNz"},
      {"sign-user", "sign-password", "Basic c2lnbi11c2VyOnNpZ24tcGFzc3dvcmQ="},
      {"user", "", "Basic dXNlcjo="},
      {"", "", "Basic Og=="},
      {"u", "a:b", "Basic dTphOmI="},
      // UTF-8 bytes of "\u00FC" and "\u20AC".
      {"\xC3\xBC", "\xE2\x82\xAC", "Basic w7w64oKs"},
      // Base64 output with "+" and "/": bytes FB FF BF.
      {"\xFB\xFF", "\xBF", "Basic +/86vw=="},
  };
  // The streamed user name and password label a failing case.
  for (const auto& c : cases) {
    EXPECT_EQ(c.value, BasicAuthenticationHeader::CreateValue(c.username, c.password))
        << c.username << ":" << c.password;
  }
}

}  // namespace
}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend
