// Feeds arbitrary bytes to the reader of the communication channel's input
// file ("KorvaneInputParameters.json"). Orderly failures are the reader's
// JSON failures and the records' argument-null failures; anything else that
// escapes (another exception, a crash, a leak, undefined behaviour) is a
// finding. A document that reads is also shown in its text form, which walks
// every member that was read.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base_library/communication_channels/communication_channel_json_serializer_context.h"
#include "base_library/core/exception.h"

using Tarnwick::Korvanes::BaseLibrary::CommunicationChannels::
    CommunicationChannelJsonSerializerContext;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  try {
    auto channelInput = CommunicationChannelJsonSerializerContext::DeserializeInput(input);
    if (channelInput) (void)channelInput->ToString();
  } catch (const Tarnwick::Core::Exception&) {
  }
  return 0;
}
