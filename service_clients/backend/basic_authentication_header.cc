/*
 * Builds a Basic authentication header value and wipes the clear-text credential buffer before
 * returning.
 */
#include "service_clients/backend/basic_authentication_header.h"

#include <openssl/crypto.h>

#include "base_library/core/base64.h"

namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend {

std::string BasicAuthenticationHeader::CreateValue(const std::string& username,
                                                   const std::string& password) {
  // For example, user "user" with password "pw" gives "user:pw", which becomes "Basic
  // dXNlcjpwdw==".
  std::string credentials = username + ":" + password;
  std::string value = std::string(kScheme) + " " + Core::EncodeBase64(credentials);
  // The clear-text copy is not needed any longer.
  OPENSSL_cleanse(credentials.data(), credentials.size());
  return value;
}

}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend
