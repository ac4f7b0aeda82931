#pragma once
// The outcome recorded in one line of a channel's output file.
#include <optional>
#include <string>
#include <string_view>

namespace Tarnwick::Korvanes::BaseLibrary::CommunicationChannels {

enum class CommunicationChannelOutputEntryResultType : int { Ok = 0, Error = 1 };

// Member name ("Ok", "Error"), or the number for a value that names no member.
std::string ToString(CommunicationChannelOutputEntryResultType value);
// The JSON text ("OK", "ERROR"), or nothing for a value that names no member
// (the JSON form then writes the number).
std::optional<std::string_view> JsonText(CommunicationChannelOutputEntryResultType value);

}  // namespace Tarnwick::Korvanes::BaseLibrary::CommunicationChannels
