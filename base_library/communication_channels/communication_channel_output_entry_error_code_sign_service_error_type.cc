/*
 * Turns a sign-service error kind into text. JsonText knows the two members, and ToString falls
 * back to the number for any value JsonText does not know.
 */
#include "base_library/communication_channels/communication_channel_output_entry_error_code_sign_service_error_type.h"

namespace Tarnwick::Korvanes::BaseLibrary::CommunicationChannels {

std::optional<std::string_view> JsonText(
    CommunicationChannelOutputEntryErrorCodeSignServiceErrorType value) {
  switch (value) {
    case CommunicationChannelOutputEntryErrorCodeSignServiceErrorType::NonSuccessStatusCode:
      return "NonSuccessStatusCode";
    case CommunicationChannelOutputEntryErrorCodeSignServiceErrorType::GeneralCommunicationError:
      return "GeneralCommunicationError";
  }
  // Only a value cast from an integer other than 0 or 1 gets here, because the switch returns for
  // both members.
  return std::nullopt;
}

std::string ToString(CommunicationChannelOutputEntryErrorCodeSignServiceErrorType value) {
  if (auto text = JsonText(value)) return std::string(*text);
  // For example, a value cast from 5 prints "5".
  return std::to_string(static_cast<int>(value));
}

}  // namespace Tarnwick::Korvanes::BaseLibrary::CommunicationChannels
