/*
 * Holds the generate-signature response and writes it as contract JSON. The constructor checks its
 * three required members before moving any in. Serialize emits the members in a fixed order, the
 * algorithm through the contract enumeration writer and the chain through the text-list writer.
 * ToString shows the chain only as a label.
 */
#include "Tarnwick.Korvanes.Notation/commands/generate_signature/generate_signature_command_output_dto.h"

#include "Tarnwick.Korvanes.Notation/utilities/contract_json.h"
#include "Tarnwick.Korvanes.Notation/utilities/record_text.h"
#include "base_library/core/null_guard.h"

namespace Tarnwick::Korvanes::Notation::Commands::GenerateSignature {

// The algorithm is stored in the initializer without a check; only the three optional members can
// fail, and they are all guarded before the first move.
GenerateSignatureCommandOutputDto::GenerateSignatureCommandOutputDto(
    std::optional<std::string> KeyId, std::optional<std::string> Signature,
    Commands::SigningAlgorithm SigningAlgorithm,
    std::optional<std::vector<std::string>> CertificateChain)
    : signing_algorithm_(SigningAlgorithm) {
  Core::NullGuard(KeyId, "KeyId");
  Core::NullGuard(Signature, "Signature");
  Core::NullGuard(CertificateChain, "CertificateChain");
  key_id_ = std::move(*KeyId);
  signature_ = std::move(*Signature);
  certificate_chain_ = std::move(*CertificateChain);
}

std::string GenerateSignatureCommandOutputDto::ToString() const {
  return "GenerateSignatureCommandOutputDto { KeyId = " + key_id_ + ", Signature = " + signature_ +
         ", SigningAlgorithm = " + Commands::ToString(signing_algorithm_) +
         ", CertificateChain = " + Utilities::kTextListLabel + " }";
}

std::string GenerateSignatureCommandOutputSourceGenerationContext::Serialize(
    const GenerateSignatureCommandOutputDto& document) {
  Core::JsonWriter writer = Utilities::NewContractDocumentWriter();
  writer.StartObject();
  writer.Key("keyId").String(document.KeyId());
  writer.Key("signature").String(document.Signature());
  writer.Key("signingAlgorithm");
  Utilities::WriteContractEnum(writer, document.SigningAlgorithm());
  writer.Key("certificateChain");
  Utilities::WriteContractTextList(writer, document.CertificateChain());
  writer.EndObject();
  // Take returns the finished text; the writer is not used after this.
  return writer.Take();
}

}  // namespace Tarnwick::Korvanes::Notation::Commands::GenerateSignature
