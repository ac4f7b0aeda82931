#pragma once
// How backend mode reads a channel's input file, identically for
// describe-key and generate-signature.
#include "base_library/communication_channels/communication_channel.h"
#include "base_library/communication_channels/communication_channel_input.h"

namespace Tarnwick::Korvanes::Notation::Commands {

struct CommunicationChannelInputReader {
  static constexpr const char* kCouldNotBeParsedMessage =
      "CommunicationChannel input could not be parsed";

  // The channel's input. Any failure of the read, whatever its kind, becomes
  // a `NotationException` (ValidationError) with `kCouldNotBeParsedMessage`
  // wrapping it; nothing is written to the channel.
  static BaseLibrary::CommunicationChannels::CommunicationChannelInput Read(
      const BaseLibrary::CommunicationChannels::CommunicationChannel& communicationChannel);
};

}  // namespace Tarnwick::Korvanes::Notation::Commands
