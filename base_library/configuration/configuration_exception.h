#pragma once
#include <exception>
#include <string>

#include "base_library/core/exception.h"

namespace Tarnwick::Korvanes::BaseLibrary::Configuration {

// A configuration error; the message is "Configuration exception: " + text.
class ConfigurationException : public Core::Exception {
 public:
  explicit ConfigurationException(const std::string& message, std::exception_ptr inner = nullptr);
  const char* TypeName() const override {
    return "Tarnwick.Korvanes.BaseLibrary.Configuration.ConfigurationException";
  }
};

}  // namespace Tarnwick::Korvanes::BaseLibrary::Configuration
