#pragma once
// The content of a channel's input file: where the sign service is, how to
// authenticate there, and the signing certificate.
#include <optional>
#include <string>

#include "base_library/core/guid.h"
#include "base_library/models/certificate.h"

namespace Tarnwick::Korvanes::BaseLibrary::CommunicationChannels {

// Shown in the text form in place of the Basic-authentication password.
inline constexpr const char* kRedactedPassword = "<RedactedPassword>";

// Immutable record with value equality over all members (the password
// included). The constructor rejects the first missing required member, in
// member order, with "[NullGuard] <member> is null.".
class CommunicationChannelInput {
 public:
  CommunicationChannelInput(Core::Guid SignServiceCertificateId,
                            std::optional<std::string> TraceparentId,
                            std::optional<std::string> ApiUrl,
                            std::optional<std::string> BasicAuthenticationUsername,
                            std::optional<std::string> BasicAuthenticationPassword,
                            std::optional<Models::Certificate> Certificate);

  const Core::Guid& SignServiceCertificateId() const { return sign_service_certificate_id_; }
  const std::string& TraceparentId() const { return traceparent_id_; }
  // Base URL of the sign service.
  const std::string& ApiUrl() const { return api_url_; }
  const std::string& BasicAuthenticationUsername() const { return username_; }
  // A secret: never part of a text form or a log line.
  const std::string& BasicAuthenticationPassword() const { return password_; }
  const Models::Certificate& Certificate() const { return *certificate_; }

  // "CommunicationChannelInput { SignServiceCertificateId = <guid>,
  // TraceparentId = ..., ApiUrl = ..., BasicAuthenticationUsername = ...,
  // BasicAuthenticationPassword = <RedactedPassword>, Certificate = <the
  // certificate's text form> }". The placeholder is the same whatever the
  // password is.
  std::string ToString() const;
  bool operator==(const CommunicationChannelInput&) const = default;

 private:
  Core::Guid sign_service_certificate_id_;
  std::string traceparent_id_;
  std::string api_url_;
  std::string username_;
  std::string password_;
  // Always engaged after construction (optional only because `Certificate`
  // has no default constructor to build the member before the checks).
  std::optional<Models::Certificate> certificate_;
};

}  // namespace Tarnwick::Korvanes::BaseLibrary::CommunicationChannels
