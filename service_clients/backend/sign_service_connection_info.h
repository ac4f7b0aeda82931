#pragma once
// Where the sign service is and how to authenticate there, for one call of
// the sign-service client. Built by the plugin from a channel's input file.
#include <optional>
#include <string>

namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend {

// Shown in the text form in place of the Basic-authentication password.
inline constexpr const char* kRedactedBasicAuthenticationPassword = "<RedactedPassword>";

// Immutable record with value equality (texts compared by content). All
// three members are required and rejected in member order with
// "[NullGuard] <member> is null."; empty texts are accepted.
class SignServiceConnectionInfo {
 public:
  SignServiceConnectionInfo(std::optional<std::string> Url,
                            std::optional<std::string> BasicAuthenticationUsername,
                            std::optional<std::string> BasicAuthenticationPassword);

  // Base URL of the sign service; "sign/hash" is appended to it.
  const std::string& Url() const { return url_; }
  const std::string& BasicAuthenticationUsername() const { return username_; }
  // A secret: never part of the text form.
  const std::string& BasicAuthenticationPassword() const { return password_; }

  // "SignServiceConnectionInfo { Url = ..., BasicAuthenticationUsername = ...,
  // BasicAuthenticationPassword = <RedactedPassword> }"; the placeholder is
  // the same whatever the password is.
  std::string ToString() const;
  bool operator==(const SignServiceConnectionInfo&) const = default;

 private:
  std::string url_;
  std::string username_;
  std::string password_;
};

}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend
