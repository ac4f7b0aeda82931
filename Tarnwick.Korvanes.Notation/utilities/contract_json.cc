/*
 * Provides the JSON plumbing shared by contract documents. It parses a request with fixed reader
 * options, builds member paths for error messages, reads string and string-map members with null
 * meaning absent, and makes the indented writer. Every reading helper takes a path, so each
 * ThrowNotConvertible failure names the member and the JSON kind actually found.
 */
#include "Tarnwick.Korvanes.Notation/utilities/contract_json.h"

#include "base_library/core/exception.h"
#include "base_library/core/json_reader.h"

namespace Tarnwick::Korvanes::Notation::Utilities {
namespace {

[[noreturn]] void ThrowNotConvertible(const Core::JsonValue& value, std::string_view typeName,
                                      std::string_view path) {
  throw Core::JsonException("The JSON value could not be converted to " + std::string(typeName) +
                            " (found " + Core::JsonKindName(value.kind()) +
                            "). Path: " + std::string(path) + ".");
}

// Only ASCII letters, digits and underscore count; this decides between dot and bracket notation
// in paths.
bool IsPlainIdentifier(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!plain) return false;
  }
  return true;
}

}  // namespace

std::optional<Core::JsonValue> ParseContractDocument(std::string_view json,
                                                     std::string_view typeName) {
  // These options apply to the whole text, including members that callers later skip.
  Core::JsonReadOptions options;
  options.allowComments = false;
  options.maxDepth = 64;
  Core::JsonValue document = Core::ParseJson(json, options);
  // A document that is only the literal null yields no value rather than an error; any other
  // non-object top level fails at path "$".
  if (document.IsNull()) return std::nullopt;
  if (!document.IsObject()) ThrowNotConvertible(document, typeName, "$");
  return document;
}

std::string ContractMemberPath(std::string_view parent, std::string_view name) {
  // ("$", "keyId") gives "$.keyId", while ("$", "plugin-config") gives "$['plugin-config']".
  if (IsPlainIdentifier(name)) return std::string(parent) + "." + std::string(name);
  return std::string(parent) + "['" + std::string(name) + "']";
}

std::optional<std::string> ReadContractText(const Core::JsonValue& value, std::string_view path) {
  if (value.IsNull()) return std::nullopt;
  if (!value.IsString()) ThrowNotConvertible(value, "string", path);
  return value.Text();
}

std::optional<std::string> ReadContractText(Core::JsonValue&& value, std::string_view path) {
  if (value.IsNull()) return std::nullopt;
  if (!value.IsString()) ThrowNotConvertible(value, "string", path);
  return value.TakeText();
}

std::optional<TextMap> ReadContractTextMap(const Core::JsonValue& value, std::string_view path) {
  if (value.IsNull()) return std::nullopt;
  if (!value.IsObject()) ThrowNotConvertible(value, "Dictionary<string, string>", path);
  TextMap map;
  map.reserve(value.Members().size());
  // The parser already keeps the later value of a repeated key.
  for (const auto& [key, item] : value.Members()) {
    // Each item is read under its own key's path, so a number value fails naming that key; a null
    // item stays as a key without a value.
    map.emplace_back(key, ReadContractText(item, ContractMemberPath(path, key)));
  }
  return map;
}

Core::JsonWriter NewContractDocumentWriter() {
  // Indented layout, with kDocumentLineBreak as the separator between lines.
  return Core::JsonWriter(Core::JsonWriter::Layout::kIndented, std::string(kDocumentLineBreak));
}

void WriteContractTextList(Core::JsonWriter& writer, const std::vector<std::string>& items) {
  writer.StartArray();
  for (const auto& item : items) writer.String(item);
  writer.EndArray();
}

}  // namespace Tarnwick::Korvanes::Notation::Utilities
