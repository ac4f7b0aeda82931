/*
 * Stores the failure description of an output line and renders it as a single text line for logs.
 * No argument is checked, so any combination of present and absent members is kept as given.
 */
#include "base_library/communication_channels/communication_channel_output_entry_error_code.h"

#include <utility>

namespace Tarnwick::Korvanes::BaseLibrary::CommunicationChannels {

CommunicationChannelOutputEntryErrorCode::CommunicationChannelOutputEntryErrorCode(
    int32_t Code, std::optional<std::string> Name,
    std::optional<CommunicationChannelOutputEntryErrorCodeSignServiceErrorType>
        SignServiceErrorType,
    std::optional<int32_t> SignServiceStatusCode)
    : code_(Code),
      name_(std::move(Name)),
      sign_service_error_type_(SignServiceErrorType),
      sign_service_status_code_(SignServiceStatusCode) {}

std::string CommunicationChannelOutputEntryErrorCode::ToString() const {
  std::string text = "CommunicationChannelOutputEntryErrorCode { Code = " + std::to_string(code_);
  // An absent name prints as nothing, the same way the two absent optionals below print.
  text += ", Name = " + name_.value_or("");
  // The error type prints through its ToString, so a value cast from an integer outside the
  // enumeration prints as its number. For example, 7 gives "SignServiceErrorType = 7".
  text += ", SignServiceErrorType = " +
          (sign_service_error_type_ ? CommunicationChannels::ToString(*sign_service_error_type_)
                                    : std::string());
  text += ", SignServiceStatusCode = " +
          (sign_service_status_code_ ? std::to_string(*sign_service_status_code_) : std::string());
  text += " }";
  return text;
}

}  // namespace Tarnwick::Korvanes::BaseLibrary::CommunicationChannels
