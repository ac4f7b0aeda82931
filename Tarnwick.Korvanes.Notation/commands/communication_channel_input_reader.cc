/*
 * Reads a communication channel's input file so that every failure, whatever its type, surfaces as
 * one validation error.
 */
#include "Tarnwick.Korvanes.Notation/commands/communication_channel_input_reader.h"

#include <exception>

#include "Tarnwick.Korvanes.Notation/error_handling/notation_exception.h"

namespace Tarnwick::Korvanes::Notation::Commands {

BaseLibrary::CommunicationChannels::CommunicationChannelInput CommunicationChannelInputReader::Read(
    const BaseLibrary::CommunicationChannels::CommunicationChannel& communicationChannel) {
  try {
    return communicationChannel.ReadInputFileAsync();
  } catch (...) {
    throw ErrorHandling::NotationException(kCouldNotBeParsedMessage,
                                           ErrorHandling::ErrorCodes::ValidationError,
                                           std::current_exception());
  }
}

}  // namespace Tarnwick::Korvanes::Notation::Commands
