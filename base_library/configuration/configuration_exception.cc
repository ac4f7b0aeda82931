/*
 * Prefixes each configuration error message with "Configuration exception: " before passing it to
 * the base exception.
 */
#include "base_library/configuration/configuration_exception.h"

namespace Tarnwick::Korvanes::BaseLibrary::Configuration {

ConfigurationException::ConfigurationException(const std::string& message)
    : Core::Exception("Configuration exception: " + message) {}

}  // namespace Tarnwick::Korvanes::BaseLibrary::Configuration
