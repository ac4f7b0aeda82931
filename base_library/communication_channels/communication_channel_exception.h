#pragma once
#include <exception>
#include <string>
#include <utility>

#include "base_library/core/exception.h"

namespace Tarnwick::Korvanes::BaseLibrary::CommunicationChannels {

// The failure of a channel operation: a message and, when it wraps the
// failure that caused it, that failure as the inner exception.
class CommunicationChannelException : public Core::Exception {
 public:
  explicit CommunicationChannelException(std::string message, std::exception_ptr inner = nullptr)
      : Core::Exception(std::move(message), std::move(inner)) {}
  const char* TypeName() const override {
    return "Tarnwick.Korvanes.BaseLibrary.CommunicationChannels.CommunicationChannelException";
  }
};

}  // namespace Tarnwick::Korvanes::BaseLibrary::CommunicationChannels
