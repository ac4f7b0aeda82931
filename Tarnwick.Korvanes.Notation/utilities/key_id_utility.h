#pragma once
// The key ID of frontend mode: "<ProjectSlug>/<SigningPolicySlug>", the two
// slugs that address a signing policy of the signing service.
#include <string>

namespace Tarnwick::Korvanes::Notation::Utilities {

struct ProjectAndSigningPolicySlug {
  std::string ProjectSlug;
  std::string SigningPolicySlug;

  bool operator==(const ProjectAndSigningPolicySlug&) const = default;
};

struct KeyIdUtility {
  // Splits the key ID at every "/". Exactly two parts, neither empty nor
  // made only of Unicode white space, are returned as they stand (nothing
  // trimmed, nothing case-folded). Anything else fails with a
  // `NotationException` (ValidationError) "Key ID '<keyId>' is not valid.
  // Expected format: <ProjectSlug>/<SigningPolicySlug>.", repeating the key
  // ID as received.
  static ProjectAndSigningPolicySlug SplitIntoProjectAndSigningPolicySlug(const std::string& keyId);
};

}  // namespace Tarnwick::Korvanes::Notation::Utilities
