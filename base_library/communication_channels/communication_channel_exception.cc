/*
 * Defines the out-of-line constructor of the channel's failure type, handing the message and any
 * wrapped cause straight to the core exception base.
 */
#include "base_library/communication_channels/communication_channel_exception.h"

#include <utility>

namespace Tarnwick::Korvanes::BaseLibrary::CommunicationChannels {

CommunicationChannelException::CommunicationChannelException(std::string message,
                                                             std::exception_ptr inner)
    : Core::Exception(std::move(message), std::move(inner)) {}

}  // namespace Tarnwick::Korvanes::BaseLibrary::CommunicationChannels
