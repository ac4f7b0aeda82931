#pragma once
#include <string>
#include <string_view>

namespace Tarnwick::Korvanes::Notation::Commands {

// The request text as the Trace log line shows it: compact JSON in which the
// value of every "pluginConfig" entry whose key is "ApiToken" in any letter
// case reads "<RedactedApiToken>". A text that is not well-formed JSON shows
// as "<RedactedApiToken>" alone, since nothing of it can be known to be safe.
// Never fails.
std::string MaskInputJson(std::string_view inputJson);

}  // namespace Tarnwick::Korvanes::Notation::Commands
