#pragma once
#include <memory>

#include "Tarnwick.Korvanes.Notation/commands/command.h"
#include "Tarnwick.Korvanes.Notation/commands/generate_signature/signature_generator.h"
#include "Tarnwick.Korvanes.Notation/commands/hash_algorithm.h"
#include "Tarnwick.Korvanes.Notation/commands/key_spec.h"
#include "Tarnwick.Korvanes.Notation/commands/signing_algorithm.h"
#include "Tarnwick.Korvanes.Notation/console.h"
#include "base_library/core/logging.h"

namespace Tarnwick::Korvanes::Notation::Commands::GenerateSignature {

// generate-signature: reads the request from standard input, checks its
// contract version, has the generator of the key ID's mode sign the payload
// and writes the response.
class GenerateSignatureCommand final : public ICommand {
 public:
  static constexpr const char* kLoggerCategory =
      "Tarnwick.Korvanes.Notation.Commands.GenerateSignature.GenerateSignatureCommand";

  // All required, guarded in this order.
  GenerateSignatureCommand(std::unique_ptr<ISignatureGenerator> frontendSignatureGenerator,
                           std::unique_ptr<ISignatureGenerator> backendSignatureGenerator,
                           std::shared_ptr<Core::ILogger> log, std::shared_ptr<IConsole> console);

  void ExecuteAsync() override;

  // RSA key specifications sign with RSASSA-PSS, EC ones with ECDSA, each
  // with the request's hash; key size and hash are not paired. A value that
  // names no member fails with a `NotationException` (ValidationError): the
  // key specification is examined first.
  static SigningAlgorithm GetSigningAlgorithm(KeySpec keySpec, HashAlgorithm hashAlgorithm);

 private:
  std::unique_ptr<ISignatureGenerator> frontend_signature_generator_;
  std::unique_ptr<ISignatureGenerator> backend_signature_generator_;
  std::shared_ptr<Core::ILogger> log_;
  std::shared_ptr<IConsole> console_;
};

}  // namespace Tarnwick::Korvanes::Notation::Commands::GenerateSignature
