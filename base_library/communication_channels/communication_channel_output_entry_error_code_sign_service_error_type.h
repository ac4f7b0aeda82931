#pragma once
// Which kind of sign-service failure an output line's error code describes.
#include <optional>
#include <string>
#include <string_view>

namespace Tarnwick::Korvanes::BaseLibrary::CommunicationChannels {

enum class CommunicationChannelOutputEntryErrorCodeSignServiceErrorType : int {
  NonSuccessStatusCode = 0,
  GeneralCommunicationError = 1,
};

// Member name, or the number for a value that names no member.
std::string ToString(CommunicationChannelOutputEntryErrorCodeSignServiceErrorType value);
// The JSON text (the member name), or nothing for a value that names no
// member (the JSON form then writes the number).
std::optional<std::string_view> JsonText(
    CommunicationChannelOutputEntryErrorCodeSignServiceErrorType value);

}  // namespace Tarnwick::Korvanes::BaseLibrary::CommunicationChannels
