#pragma once
// The JSON form shared by the plugin's documents: how a request text is read
// into members and how a document is laid out when written.
//
// Reading: the text holds exactly one JSON value with only white space
// around it; comments, trailing commas and nesting deeper than 64 levels are
// errors (also inside members that are skipped). Member names match exactly;
// the later of two equal names wins. Every failure is a `Core::JsonException`
// whose message names the member path ("$.keyId").
//
// Writing: two-space indentation, one member or list element per line, the
// platform's line break between lines and none after the closing brace, the
// default conservative escaping.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base_library/core/json_value.h"
#include "base_library/core/json_writer.h"

namespace Tarnwick::Korvanes::Notation::Utilities {

// The line break of the indented documents on this platform.
inline constexpr std::string_view kDocumentLineBreak = "\n";

// A map from text to text as a request carries it (pluginConfig): keys as
// written, in document order, a key written twice holding the later value;
// a JSON null value leaves the key present without a value.
using TextMap = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Parses a request document. Yields no value for the JSON literal null; a
// top-level value other than an object fails, naming `typeName`.
std::optional<Core::JsonValue> ParseContractDocument(std::string_view json,
                                                     std::string_view typeName);

// The path of member `name` below `parent` ("$" for the document).
std::string ContractMemberPath(std::string_view parent, std::string_view name);

// A text member: a JSON string (unescaped) or null (no value); anything else
// fails.
std::optional<std::string> ReadContractText(const Core::JsonValue& value, std::string_view path);
// The same, moving the text out of `value` instead of copying it.
std::optional<std::string> ReadContractText(Core::JsonValue&& value, std::string_view path);

// A map member: a JSON object whose values are strings or null, or null (no
// map); anything else fails.
std::optional<TextMap> ReadContractTextMap(const Core::JsonValue& value, std::string_view path);

// A writer with the documents' indented layout.
Core::JsonWriter NewContractDocumentWriter();

// Writes a list of texts as a JSON array.
void WriteContractTextList(Core::JsonWriter& writer, const std::vector<std::string>& items);

}  // namespace Tarnwick::Korvanes::Notation::Utilities
