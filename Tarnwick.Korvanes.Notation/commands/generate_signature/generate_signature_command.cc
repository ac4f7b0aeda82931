#include "Tarnwick.Korvanes.Notation/commands/generate_signature/generate_signature_command.h"

#include "Tarnwick.Korvanes.Notation/commands/command_streams.h"
#include "Tarnwick.Korvanes.Notation/commands/generate_signature/generate_signature_command_output_dto.h"
#include "Tarnwick.Korvanes.Notation/error_handling/notation_exception.h"
#include "Tarnwick.Korvanes.Notation/utilities/mode_utility.h"
#include "base_library/core/activity.h"
#include "base_library/core/null_guard.h"
#include "base_library/utilities/object_extensions.h"

namespace Tarnwick::Korvanes::Notation::Commands::GenerateSignature {
namespace {

using ErrorHandling::NotationException;

SigningAlgorithm RsaSsaPss(HashAlgorithm hashAlgorithm) {
  return SelectForHashAlgorithm(hashAlgorithm, SigningAlgorithm::RsaSsaPssSha256,
                                SigningAlgorithm::RsaSsaPssSha384,
                                SigningAlgorithm::RsaSsaPssSha512);
}

SigningAlgorithm Ecdsa(HashAlgorithm hashAlgorithm) {
  return SelectForHashAlgorithm(hashAlgorithm, SigningAlgorithm::EcdsaSha256,
                                SigningAlgorithm::EcdsaSha384, SigningAlgorithm::EcdsaSha512);
}

}  // namespace

GenerateSignatureCommand::GenerateSignatureCommand(
    std::unique_ptr<ISignatureGenerator> frontendSignatureGenerator,
    std::unique_ptr<ISignatureGenerator> backendSignatureGenerator,
    std::shared_ptr<Core::ILogger> log, std::shared_ptr<IConsole> console)
    : frontend_signature_generator_(std::move(frontendSignatureGenerator)),
      backend_signature_generator_(std::move(backendSignatureGenerator)),
      log_(std::move(log)),
      console_(std::move(console)) {
  Core::NullGuard(frontend_signature_generator_, "frontendSignatureGenerator");
  Core::NullGuard(backend_signature_generator_, "backendSignatureGenerator");
  Core::NullGuard(log_, "log");
  Core::NullGuard(console_, "console");
}

SigningAlgorithm GenerateSignatureCommand::GetSigningAlgorithm(KeySpec keySpec,
                                                               HashAlgorithm hashAlgorithm) {
  switch (keySpec) {
    case KeySpec::Rsa2048:
    case KeySpec::Rsa3072:
    case KeySpec::Rsa4096:
      return RsaSsaPss(hashAlgorithm);
    case KeySpec::Ec256:
    case KeySpec::Ec384:
    case KeySpec::Ec521:
      return Ecdsa(hashAlgorithm);
  }
  throw NotationException("Notation doesn't support key spec '" +
                          std::to_string(static_cast<int32_t>(keySpec)) + "'.");
}

void GenerateSignatureCommand::ExecuteAsync() {
  Core::Activity activity("Notation.GenerateSignatureCommand");
  std::string inputJson = ReadCheckedRequest(*console_, *log_);

  // The literal null has been rejected by the contract-version check.
  auto input = TARNWICK_ASSERT_NOT_NULL(
      GenerateSignatureCommandInputSourceGenerationContext::Deserialize(inputJson));
  // The request can be large (the payload); its text is not needed again.
  // (Assigning an empty string would keep the text's buffer.)
  std::string().swap(inputJson);

  const auto& generator = Utilities::ModeUtility::ChooseImplementationForCurrentMode(
      input->KeyId(), frontend_signature_generator_, backend_signature_generator_);
  SigningResult result = generator->ExecuteAsync(*input);

  // The algorithm follows the request's key specification, not the key the
  // service used, so an unknown key specification fails here, after the
  // signature was made (backend mode has already failed on it before its
  // success line).
  GenerateSignatureCommandOutputDto output(
      input->KeyId(), Core::EncodeBase64(*result.SignatureBytes()),
      GetSigningAlgorithm(input->KeySpec(), input->HashAlgorithm()), *result.CertificateChain());

  std::string outputJson = GenerateSignatureCommandOutputSourceGenerationContext::Serialize(output);
  WriteResponse(*console_, *log_, outputJson);
}

}  // namespace Tarnwick::Korvanes::Notation::Commands::GenerateSignature
