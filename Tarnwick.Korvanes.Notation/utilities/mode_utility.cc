/*
 * Decides the mode of the key commands by testing whether a key ID is an absolute path to an
 * existing directory.
 */
#include "Tarnwick.Korvanes.Notation/utilities/mode_utility.h"

#include <filesystem>
#include <system_error>

namespace Tarnwick::Korvanes::Notation::Utilities {

bool ModeUtility::IsValidAndExistingPath(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  std::error_code error;
  // The error_code overload turns filesystem errors into false instead of throwing.
  return std::filesystem::is_directory(path, error);
}

}  // namespace Tarnwick::Korvanes::Notation::Utilities
