/*
 * Holds the describe-key response and writes it as the contract JSON object, with "keyId" followed
 * by "keySpec".
 */
#include "Tarnwick.Korvanes.Notation/commands/describe_key/describe_key_command_output_dto.h"

#include "Tarnwick.Korvanes.Notation/utilities/contract_json.h"
#include "base_library/core/null_guard.h"

namespace Tarnwick::Korvanes::Notation::Commands::DescribeKey {

DescribeKeyCommandOutputDto::DescribeKeyCommandOutputDto(std::optional<std::string> KeyId,
                                                         Commands::KeySpec KeySpec)
    : key_spec_(KeySpec) {
  // KeySpec is already set in the initializer list; only the key ID can be missing.
  Core::NullGuard(KeyId, "KeyId");
  key_id_ = std::move(*KeyId);
}

std::string DescribeKeyCommandOutputDto::ToString() const {
  return "DescribeKeyCommandOutputDto { KeyId = " + key_id_ +
         ", KeySpec = " + Commands::ToString(key_spec_) + " }";
}

std::string DescribeKeyCommandOutputSourceGenerationContext::Serialize(
    const DescribeKeyCommandOutputDto& document) {
  Core::JsonWriter writer = Utilities::NewContractDocumentWriter();
  writer.StartObject();
  writer.Key("keyId").String(document.KeyId());
  // Only the key is written here. WriteContractEnum then writes the value into the same writer as
  // the enum's contract string.
  writer.Key("keySpec");
  Utilities::WriteContractEnum(writer, document.KeySpec());
  writer.EndObject();
  // Take returns the finished document text.
  return writer.Take();
}

}  // namespace Tarnwick::Korvanes::Notation::Commands::DescribeKey
