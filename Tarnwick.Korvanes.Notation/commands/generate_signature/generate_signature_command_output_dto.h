#pragma once
// The generate-signature response.
#include <optional>
#include <string>
#include <vector>

#include "Tarnwick.Korvanes.Notation/commands/signing_algorithm.h"

namespace Tarnwick::Korvanes::Notation::Commands::GenerateSignature {

class GenerateSignatureCommandOutputDto {
 public:
  // `KeyId`, `Signature` and `CertificateChain` are required, guarded in
  // this order.
  GenerateSignatureCommandOutputDto(std::optional<std::string> KeyId,
                                    std::optional<std::string> Signature,
                                    Commands::SigningAlgorithm SigningAlgorithm,
                                    std::optional<std::vector<std::string>> CertificateChain);

  const std::string& KeyId() const { return key_id_; }
  // Base64 of the signature bytes.
  const std::string& Signature() const { return signature_; }
  Commands::SigningAlgorithm SigningAlgorithm() const { return signing_algorithm_; }
  // Base64 of each certificate's DER encoding, leaf first.
  const std::vector<std::string>& CertificateChain() const { return certificate_chain_; }

  std::string ToString() const;
  bool operator==(const GenerateSignatureCommandOutputDto&) const = default;

 private:
  std::string key_id_;
  std::string signature_;
  Commands::SigningAlgorithm signing_algorithm_;
  std::vector<std::string> certificate_chain_;
};

// Writes "keyId", "signature", "signingAlgorithm" (contract string) and
// "certificateChain" (array) in the indented layout.
struct GenerateSignatureCommandOutputSourceGenerationContext {
  static std::string Serialize(const GenerateSignatureCommandOutputDto& document);
};

}  // namespace Tarnwick::Korvanes::Notation::Commands::GenerateSignature
