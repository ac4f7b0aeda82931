#pragma once
// The service's RFC 7807 error body: a plain mutable data object.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base_library/core/exception.h"
#include "base_library/core/json_value.h"

namespace Tarnwick::Application::Clients::ApiClient {

class ProblemDetails : public Core::DataObject {
 public:
  using ExtensionData = std::vector<std::pair<std::string, Core::JsonValue>>;

  std::optional<std::string> Type;
  std::optional<std::string> Title;
  std::optional<int32_t> Status;
  std::optional<std::string> Detail;
  std::optional<std::string> Instance;
  // Every other member of the object, in reading order, with its JSON value.
  ExtensionData AdditionalProperties;

  // Reads a problem-details object: "type", "title", "detail", "instance"
  // must be strings or null, "status" a 32-bit integer or null; member names
  // match exactly; every other member lands in AdditionalProperties. Fails
  // with `Core::JsonException` for anything else (a value that is not an
  // object included).
  static ProblemDetails FromJson(const Core::JsonValue& value);

  // Compact JSON: "type", "title", "status", "detail", "instance" (absent ones
  // as null), then the extension members; default escaping.
  std::string ToJson() const;
  std::string ToLogJson() const override { return ToJson(); }
};

}  // namespace Tarnwick::Application::Clients::ApiClient
