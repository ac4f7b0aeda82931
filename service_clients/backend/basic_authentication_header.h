#pragma once
// The "Authorization" header value of HTTP Basic authentication (RFC 7617).
#include <string>

namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend {

struct BasicAuthenticationHeader {
  static constexpr const char* kScheme = "Basic";

  // The scheme, a blank and the standard Base64 of the UTF-8 bytes of
  // `username`, ":" and `password`; an empty password still gives the user
  // name and the colon. The result holds the password in reversible form:
  // it goes into the request header and nowhere else.
  static std::string CreateValue(const std::string& username, const std::string& password);
};

}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend
