/*
 * Builds the channel's input record once every required member is present, and renders a text form
 * that passes the URL through user-information redaction and shows only a fixed placeholder for
 * the password.
 */
#include "base_library/communication_channels/communication_channel_input.h"

#include <utility>

#include "base_library/core/null_guard.h"
#include "base_library/core/uri.h"

namespace Tarnwick::Korvanes::BaseLibrary::CommunicationChannels {

CommunicationChannelInput::CommunicationChannelInput(
    Core::Guid SignServiceCertificateId, std::optional<std::string> TraceparentId,
    std::optional<std::string> ApiUrl, std::optional<std::string> BasicAuthenticationUsername,
    std::optional<std::string> BasicAuthenticationPassword,
    std::optional<Models::Certificate> Certificate)
    : sign_service_certificate_id_(SignServiceCertificateId) {
  // All checks run before any move, in member order, so the first absent member is the one
  // reported and no argument has been emptied when a check throws.
  Core::NullGuard(TraceparentId, "TraceparentId");
  Core::NullGuard(ApiUrl, "ApiUrl");
  Core::NullGuard(BasicAuthenticationUsername, "BasicAuthenticationUsername");
  Core::NullGuard(BasicAuthenticationPassword, "BasicAuthenticationPassword");
  Core::NullGuard(Certificate, "Certificate");
  traceparent_id_ = std::move(*TraceparentId);
  api_url_ = std::move(*ApiUrl);
  username_ = std::move(*BasicAuthenticationUsername);
  password_ = std::move(*BasicAuthenticationPassword);
  // Moved as a whole optional; the check above makes sure it is engaged.
  certificate_ = std::move(Certificate);
}

std::string CommunicationChannelInput::ToString() const {
  std::string text = "CommunicationChannelInput { SignServiceCertificateId = " +
                     sign_service_certificate_id_.ToString();
  text += ", TraceparentId = " + traceparent_id_;
  text += ", ApiUrl = " + Core::RedactUserInformation(api_url_);
  text += ", BasicAuthenticationUsername = " + username_;
  text += ", BasicAuthenticationPassword = ";
  text += kRedactedPassword;
  // The dereference needs no check, since the constructor rejects a missing certificate.
  text += ", Certificate = " + certificate_->ToString();
  text += " }";
  return text;
}

}  // namespace Tarnwick::Korvanes::BaseLibrary::CommunicationChannels
