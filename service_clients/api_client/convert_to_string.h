#pragma once
// The text form of a path or query value, in the invariant culture (the only
// culture of this program):
//   no value -> ""; an API enumeration -> its member name (the value of its
//   enum-member attribute), a value naming no member or an enumeration
//   without names -> its number; a yes/no value -> "true"/"false"; bytes ->
//   Base64; a sequence -> its elements converted by these rules, joined with
//   ","; a GUID -> 36 lower-case characters with hyphens; a number -> its
//   invariant text; a text -> itself.
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base_library/core/base64.h"
#include "base_library/core/guid.h"
#include "base_library/core/json_writer.h"
#include "service_clients/api_client/api_model_json.h"

namespace Tarnwick::Application::Clients::ApiClient {

template <class V>
std::string ConvertValueToString(const V& value);

template <class V>
std::string ConvertValueToString(const std::optional<V>& value) {
  return value ? ConvertValueToString(*value) : std::string();
}

template <class V>
std::string ConvertValueToString(const V& value) {
  if constexpr (std::is_enum_v<V>) {
    if constexpr (ApiEnum<V>) {
      if (auto name = EnumMemberName(value)) return std::string(*name);
    }
    return std::to_string(static_cast<std::underlying_type_t<V>>(value));
  } else if constexpr (std::is_same_v<V, bool>) {
    return value ? "true" : "false";
  } else if constexpr (std::is_same_v<V, Core::Bytes>) {
    return Core::EncodeBase64(value);
  } else if constexpr (requires { typename V::value_type; } &&
                       !std::is_convertible_v<V, std::string_view>) {
    std::string joined;
    bool first = true;
    for (const auto& item : value) {
      if (!first) joined += ',';
      first = false;
      joined += ConvertValueToString(item);
    }
    return joined;
  } else if constexpr (std::is_same_v<V, Core::Guid>) {
    return value.ToString();
  } else if constexpr (std::is_integral_v<V>) {
    return std::to_string(value);
  } else if constexpr (std::is_floating_point_v<V>) {
    return Core::FormatDouble(static_cast<double>(value));
  } else {
    return std::string(std::string_view(value));
  }
}

}  // namespace Tarnwick::Application::Clients::ApiClient
