/*
 * Produces the loggable form of a request by parsing it again and rebuilding only its
 * "pluginConfig" object. Secrets in that object are masked, while the rest of the document is kept
 * and written back as compact JSON.
 */
#include "Tarnwick.Korvanes.Notation/commands/input_json_mask.h"

#include "base_library/configuration/korvane_options.h"
#include "base_library/core/exception.h"
#include "base_library/core/json_reader.h"
#include "base_library/core/text.h"
#include "base_library/core/uri.h"

namespace Tarnwick::Korvanes::Notation::Commands {

using BaseLibrary::Configuration::kRedactedApiToken;

std::string MaskInputJson(std::string_view inputJson) {
  Core::JsonValue document;
  try {
    document = Core::ParseJson(inputJson);
  } catch (const Core::JsonException&) {
    return kRedactedApiToken;
  }
  const Core::JsonValue* pluginConfig =
      document.IsObject() ? document.Find("pluginConfig") : nullptr;
  if (pluginConfig != nullptr && pluginConfig->IsObject()) {
    Core::JsonValue masked = Core::JsonValue::MakeObject();
    for (const auto& [key, value] : pluginConfig->Members()) {
      // The parsed object holds each name once.
      if (Core::EqualsOrdinalIgnoreCase(key, "ApiToken")) {
        // The key is matched in any letter case, so "apitoken" is masked too, and the original
        // spelling of the key is kept.
        masked.AppendMember(key, Core::JsonValue::MakeString(kRedactedApiToken));
      } else if ((Core::EqualsOrdinalIgnoreCase(key, "ApiUrl") ||
                  Core::EqualsOrdinalIgnoreCase(key, "HttpProxy")) &&
                 value.IsString()) {
        // A URL may carry a password in its user information.
        masked.AppendMember(key,
                            Core::JsonValue::MakeString(Core::RedactUserInformation(value.Text())));
      } else {
        // ApiUrl or HttpProxy values that are not strings also land here and are copied unchanged.
        masked.AppendMember(key, value);
      }
    }
    // The rebuilt object takes the old one's place. A "pluginConfig" that is not an object is
    // never rewritten.
    document.SetMember("pluginConfig", std::move(masked));
  }
  return document.ToCompactJson();
}

}  // namespace Tarnwick::Korvanes::Notation::Commands
