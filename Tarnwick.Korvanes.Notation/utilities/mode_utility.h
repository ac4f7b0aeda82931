#pragma once
// The choice between the two modes of the key commands: a key ID that is a
// rooted path of an existing directory names a communication channel
// (backend mode); any other key ID is for the service's REST API (frontend
// mode).
#include <string>

namespace Tarnwick::Korvanes::Notation::Utilities {

struct ModeUtility {
  // True when `path` begins with "/" and names a directory (or a link to
  // one) that exists now. Never fails.
  static bool IsValidAndExistingPath(const std::string& path);

  // The backend implementation when the key ID is a valid and existing path,
  // otherwise the frontend implementation.
  template <class T>
  static const T& ChooseImplementationForCurrentMode(const std::string& keyId, const T& frontend,
                                                     const T& backend) {
    return IsValidAndExistingPath(keyId) ? backend : frontend;
  }
};

}  // namespace Tarnwick::Korvanes::Notation::Utilities
