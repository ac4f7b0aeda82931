#pragma once
#include "Tarnwick.Korvanes.Notation/commands/generate_signature/generate_signature_command_input_dto.h"
#include "Tarnwick.Korvanes.Notation/commands/generate_signature/signing_result.h"

namespace Tarnwick::Korvanes::Notation::Commands::GenerateSignature {

// Has the payload of a request signed in one of the two modes.
class ISignatureGenerator {
 public:
  virtual ~ISignatureGenerator() = default;
  virtual SigningResult ExecuteAsync(const GenerateSignatureCommandInputDto& input) = 0;
};

}  // namespace Tarnwick::Korvanes::Notation::Commands::GenerateSignature
