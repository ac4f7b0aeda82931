/*
 * Builds the connection record, rejecting each absent text in member order before any field is
 * set. Renders a text form that hides user information in the URL and always puts a fixed
 * placeholder in place of the password.
 */
#include "service_clients/backend/sign_service_connection_info.h"

#include <utility>

#include "base_library/core/null_guard.h"
#include "base_library/core/uri.h"

namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend {

SignServiceConnectionInfo::SignServiceConnectionInfo(
    std::optional<std::string> Url, std::optional<std::string> BasicAuthenticationUsername,
    std::optional<std::string> BasicAuthenticationPassword) {
  Core::NullGuard(Url, "Url");
  Core::NullGuard(BasicAuthenticationUsername, "BasicAuthenticationUsername");
  Core::NullGuard(BasicAuthenticationPassword, "BasicAuthenticationPassword");
  url_ = std::move(*Url);
  username_ = std::move(*BasicAuthenticationUsername);
  password_ = std::move(*BasicAuthenticationPassword);
}

std::string SignServiceConnectionInfo::ToString() const {
  // RedactUserInformation keeps any user information embedded in the URL out of the text form.
  std::string text = "SignServiceConnectionInfo { Url = " + Core::RedactUserInformation(url_);
  text += ", BasicAuthenticationUsername = " + username_;
  text += ", BasicAuthenticationPassword = ";
  text += kRedactedBasicAuthenticationPassword;
  text += " }";
  return text;
}

}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend
