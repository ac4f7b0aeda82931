#pragma once
// The fixed JSON mapping of the sign service's error replies: RFC 7807
// problem details.
#include <optional>
#include <string>
#include <string_view>

#include "base_library/clients/problem_details.h"

namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend {

struct KorvaneBackendClientJsonSerializerContext {
  // Reads a problem-details object from its UTF-8 bytes with the reader's
  // default rules: "type", "title", "detail" and "instance" as strings or
  // null, "status" as a 32-bit integer or null, names matched exactly, every
  // other member kept with its JSON value. Nothing for the JSON literal null.
  // Anything else (malformed JSON, an empty text, a value that is not an
  // object, a "status" given as a string) is a `Core::JsonException`.
  static std::optional<Application::Clients::ApiClient::ProblemDetails> DeserializeProblemDetails(
      std::string_view utf8);

  // Compact: "type", "title", "status", "detail", "instance" (absent ones as
  // null), then the further members; default escaping. The same text the
  // problem-details exception carries in its message.
  static std::string SerializeProblemDetails(
      const Application::Clients::ApiClient::ProblemDetails& problemDetails);
};

}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend
