/*
 * Reads and writes the sign service's success reply by hand: the parsed root must be an object and
 * only "Signature" is looked at. Errors are JsonExceptions that name the target type and the JSON
 * path.
 */
#include "service_clients/backend/sign_service_response_json_serializer_context.h"

#include "base_library/core/exception.h"
#include "base_library/core/json_reader.h"
#include "base_library/core/json_writer.h"

namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend {

namespace {

constexpr const char* kHashSignResponseTypeName =
    "Tarnwick.Korvanes.BaseLibrary.Clients.Backend.HashSignResponse";

[[noreturn]] void ThrowNotConvertible(const char* typeName, const char* path) {
  throw Core::JsonException(std::string("The JSON value could not be converted to ") + typeName +
                            ". Path: " + path + ".");
}

}  // namespace

std::optional<HashSignResponse>
SignServiceResponseJsonSerializerContext::DeserializeHashSignResponse(std::string_view utf8) {
  Core::JsonValue root = Core::ParseJson(utf8);
  if (root.IsNull()) return std::nullopt;
  // A root such as [1] or 5 fails with the path "$"; a null root has already returned nothing.
  if (!root.IsObject()) ThrowNotConvertible(kHashSignResponseTypeName, "$");
  std::optional<std::string> signature;
  if (const Core::JsonValue* member = root.Find("Signature")) {
    if (member->IsString()) {
      signature = member->Text();
    } else if (!member->IsNull()) {
      ThrowNotConvertible("String", "$.Signature");
    }
  }
  return HashSignResponse(std::move(signature));
}

std::string SignServiceResponseJsonSerializerContext::SerializeHashSignResponse(
    const HashSignResponse& response) {
  Core::JsonWriter writer;
  writer.StartObject();
  writer.Key("Signature");
  writer.String(response.Signature());
  writer.EndObject();
  return writer.Take();
}

}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend
