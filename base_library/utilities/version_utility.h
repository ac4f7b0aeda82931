#pragma once
#include <string>

namespace Tarnwick::Korvanes::BaseLibrary::Utilities {

struct VersionUtility {
  // major.minor.build of the program's version, for example "6.2.0".
  static std::string GetThreePartVersionString();
  // major.minor.build.revision, for example "6.2.0.0".
  static std::string GetFourPartVersionString();
};

}  // namespace Tarnwick::Korvanes::BaseLibrary::Utilities
