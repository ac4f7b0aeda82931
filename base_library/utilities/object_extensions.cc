/*
 * Builds the text of the invalid-operation error that AssertNotNull raises when a checked value is
 * empty.
 */
#include "base_library/utilities/object_extensions.h"

namespace Tarnwick::Korvanes::BaseLibrary::Utilities {

std::string ObjectExtensions::BuildMessage(const std::optional<std::string>& message,
                                           const std::string& paramName) {
  std::string text = "AssertNotNull for parameter '" + paramName + "' failed";
  // With message "x" and paramName "ptr" this gives "AssertNotNull for parameter 'ptr' failed: x".
  if (message) text += ": " + *message;
  return text;
}

}  // namespace Tarnwick::Korvanes::BaseLibrary::Utilities
