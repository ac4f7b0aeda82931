/*
 * Gives two text forms of an outcome. ToString gives the mixed-case member name used in logs, and
 * JsonText gives the upper-case word written to the output file.
 */
#include "base_library/communication_channels/communication_channel_output_entry_result_type.h"

namespace Tarnwick::Korvanes::BaseLibrary::CommunicationChannels {

std::string ToString(CommunicationChannelOutputEntryResultType value) {
  switch (value) {
    case CommunicationChannelOutputEntryResultType::Ok:
      return "Ok";
    case CommunicationChannelOutputEntryResultType::Error:
      return "Error";
  }
  // Only a value cast from an integer other than 0 or 1 reaches this line, and it prints as its
  // number, for example "2".
  return std::to_string(static_cast<int>(value));
}

std::optional<std::string_view> JsonText(CommunicationChannelOutputEntryResultType value) {
  switch (value) {
    case CommunicationChannelOutputEntryResultType::Ok:
      // The JSON word differs from the member name: Ok is written "OK", not "Ok", and Error is
      // written "ERROR".
      return "OK";
    case CommunicationChannelOutputEntryResultType::Error:
      return "ERROR";
  }
  return std::nullopt;
}

}  // namespace Tarnwick::Korvanes::BaseLibrary::CommunicationChannels
