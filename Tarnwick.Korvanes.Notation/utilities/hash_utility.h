#pragma once
#include <string_view>

#include "Tarnwick.Korvanes.Notation/commands/hash_algorithm.h"
#include "base_library/core/base64.h"

namespace Tarnwick::Korvanes::Notation::Utilities {

struct HashUtility {
  // The digest of the Base64-decoded payload (32, 48 or 64 bytes). A
  // malformed payload fails with `Core::FormatException` before the
  // algorithm is looked at; a value that names no algorithm fails with a
  // `NotationException` "Notation doesn't support hash algorithm '<number>'.".
  static Core::Bytes ComputeHash(std::string_view payload, Commands::HashAlgorithm hashAlgorithm);
};

}  // namespace Tarnwick::Korvanes::Notation::Utilities
