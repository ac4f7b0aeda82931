#pragma once
// The fixed JSON mapping of the sign service's success reply: one object
// with the member "Signature".
#include <optional>
#include <string>
#include <string_view>

#include "service_clients/backend/hash_sign_response.h"

namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend {

struct SignServiceResponseJsonSerializerContext {
  // Reads the reply from its UTF-8 bytes with the reader's default rules (no
  // comments, no trailing commas, at most 64 levels). The member "Signature"
  // is matched exactly and every other member is ignored. Nothing for a
  // document that is the JSON literal null.
  //
  // Failures: malformed JSON (an empty text included), a value that is not
  // an object and a "Signature" that is neither a string nor null are
  // `Core::JsonException`s; a missing or null "Signature" reaches the
  // record's constructor as absent and fails with its null-argument guard.
  static std::optional<HashSignResponse> DeserializeHashSignResponse(std::string_view utf8);

  // {"Signature":"..."}, compact, with the default escaping.
  static std::string SerializeHashSignResponse(const HashSignResponse& response);
};

}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend
