/*
 * Splits a frontend key ID into its project and signing-policy slugs, throwing a validation error
 * that repeats the whole key ID when it is not two non-blank parts.
 */
#include "Tarnwick.Korvanes.Notation/utilities/key_id_utility.h"

#include <string_view>
#include <utility>
#include <vector>

#include "Tarnwick.Korvanes.Notation/error_handling/notation_exception.h"
#include "base_library/core/text.h"

namespace Tarnwick::Korvanes::Notation::Utilities {

ProjectAndSigningPolicySlug KeyIdUtility::SplitIntoProjectAndSigningPolicySlug(
    const std::string& keyId) {
  std::vector<std::string> parts = Core::Split(keyId, '/');
  // "proj/policy" is accepted; "a/b/c" (three parts) and "proj/ " (blank second part) fail.
  if (parts.size() == 2 && !Core::IsNullOrWhiteSpace(parts[0]) &&
      !Core::IsNullOrWhiteSpace(parts[1])) {
    return {std::move(parts[0]), std::move(parts[1])};
  }
  // Built at its final size: the key ID comes from the request and may be
  // large.
  constexpr std::string_view kBefore = "Key ID '";
  constexpr std::string_view kAfter =
      "' is not valid. Expected format: <ProjectSlug>/<SigningPolicySlug>.";
  std::string message;
  message.reserve(kBefore.size() + keyId.size() + kAfter.size());
  message.append(kBefore).append(keyId).append(kAfter);
  throw ErrorHandling::NotationException(std::move(message));
}

}  // namespace Tarnwick::Korvanes::Notation::Utilities
