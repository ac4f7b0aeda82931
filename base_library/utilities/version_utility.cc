/*
 * Formats the program's version constants as dotted strings of three or four numbers.
 */
#include "base_library/utilities/version_utility.h"

#include "tarnwick/version.h"

namespace Tarnwick::Korvanes::BaseLibrary::Utilities {

std::string VersionUtility::GetThreePartVersionString() {
  return std::to_string(Version::kMajor) + "." + std::to_string(Version::kMinor) + "." +
         std::to_string(Version::kBuild);
}

std::string VersionUtility::GetFourPartVersionString() {
  return GetThreePartVersionString() + "." + std::to_string(Version::kRevision);
}

}  // namespace Tarnwick::Korvanes::BaseLibrary::Utilities
