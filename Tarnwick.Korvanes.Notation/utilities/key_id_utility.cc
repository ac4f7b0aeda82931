#include "Tarnwick.Korvanes.Notation/utilities/key_id_utility.h"

#include <vector>

#include "Tarnwick.Korvanes.Notation/error_handling/notation_exception.h"
#include "base_library/core/text.h"

namespace Tarnwick::Korvanes::Notation::Utilities {

ProjectAndSigningPolicySlug KeyIdUtility::SplitIntoProjectAndSigningPolicySlug(
    const std::string& keyId) {
  std::vector<std::string> parts = Core::Split(keyId, '/');
  if (parts.size() == 2 && !Core::IsNullOrWhiteSpace(parts[0]) &&
      !Core::IsNullOrWhiteSpace(parts[1])) {
    return {std::move(parts[0]), std::move(parts[1])};
  }
  throw ErrorHandling::NotationException(
      "Key ID '" + keyId + "' is not valid. Expected format: <ProjectSlug>/<SigningPolicySlug>.");
}

}  // namespace Tarnwick::Korvanes::Notation::Utilities
