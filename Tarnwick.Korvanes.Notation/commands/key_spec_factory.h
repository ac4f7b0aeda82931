#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "Tarnwick.Korvanes.Notation/commands/key_spec.h"
#include "base_library/models/key_algorithm_group.h"

namespace Tarnwick::Korvanes::Notation::Commands {

struct KeySpecFactory {
  // The Notation key specification of a key: RSA 2048, 3072 and 4096 bits;
  // EC 256, 384 and 521 bits on the curve of that size (OIDs compared
  // exactly). Everything else fails with a `NotationException`
  // (ValidationError) naming what is not supported.
  static KeySpec Create(Application::Clients::ApiClient::KeyAlgorithmGroup keyAlgorithmGroup,
                        int32_t keySizeInBits, const std::optional<std::string>& curveOid);
};

}  // namespace Tarnwick::Korvanes::Notation::Commands
