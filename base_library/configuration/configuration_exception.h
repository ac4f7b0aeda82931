#pragma once
#include <string>

#include "base_library/core/exception.h"

namespace Tarnwick::Korvanes::BaseLibrary::Configuration {

// A configuration error: a setting that cannot be used as given. The message
// is "Configuration exception: " followed by the text given; it carries no
// inner exception and no data entries.
class ConfigurationException : public Core::Exception {
 public:
  explicit ConfigurationException(const std::string& message)
      : Core::Exception("Configuration exception: " + message) {}
  const char* TypeName() const override {
    return "Tarnwick.Korvanes.BaseLibrary.Configuration.ConfigurationException";
  }
};

}  // namespace Tarnwick::Korvanes::BaseLibrary::Configuration
