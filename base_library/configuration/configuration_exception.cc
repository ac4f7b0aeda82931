#include "base_library/configuration/configuration_exception.h"

namespace Tarnwick::Korvanes::BaseLibrary::Configuration {

ConfigurationException::ConfigurationException(const std::string& message, std::exception_ptr inner)
    : Core::Exception("Configuration exception: " + message, std::move(inner)) {}

}  // namespace Tarnwick::Korvanes::BaseLibrary::Configuration
