#pragma once
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>

#include "Tarnwick.Korvanes.Notation/commands/generate_signature/signature_generator.h"
#include "Tarnwick.Korvanes.Notation/error_handling/error_codes.h"
#include "base_library/communication_channels/communication_channel.h"
#include "base_library/communication_channels/communication_channel_input.h"
#include "base_library/communication_channels/communication_channel_output_entry_error_code_sign_service_error_type.h"
#include "base_library/core/logging.h"
#include "base_library/models/key_algorithm_group.h"
#include "service_clients/backend/korvane_backend_client_interface.h"
#include "service_clients/backend/sign_service_hash_algorithm.h"
#include "service_clients/backend/sign_service_signature_algorithm.h"

namespace Tarnwick::Korvanes::Notation::Commands::GenerateSignature {

// generate-signature in backend mode: the key ID names a communication
// channel. The payload is hashed here and signed by the sign service named in
// the channel's input; the chain is the input's, in stored order. Every
// attempt that got past reading the input leaves one line in the channel's
// output file: "OK" after success, an error line after a failure (none for
// validation failures), appended before the failure leaves this class.
class BackendSignatureGenerator final : public ISignatureGenerator {
 public:
  static constexpr const char* kLoggerCategory =
      "Tarnwick.Korvanes.Notation.Commands.GenerateSignature.BackendSignatureGenerator";
  // The function name of every output line.
  static constexpr const char* kFunctionName = "notation-plugin-signing";

  // Both required, guarded in this order: "[NullGuard] backendClient is
  // null.", "[NullGuard] log is null.". The client is shared with the
  // container that owns it.
  BackendSignatureGenerator(
      std::shared_ptr<BaseLibrary::Clients::Backend::IKorvaneBackendClient> backendClient,
      std::shared_ptr<Core::ILogger> log);

  // Reads the channel (failures: "CommunicationChannel input could not be
  // parsed", ValidationError, no line), then, as one guarded block: checks
  // that the certificate has its chain, hashes the payload, picks the
  // signature algorithm from the channel's key and the hash algorithm from
  // the request, has the sign service sign the hash, logs the submission,
  // converts the chain, checks that the request's key specification and hash
  // give a Notation signing algorithm and appends the success line. A
  // failure inside the block is handed to `HandleException` and then
  // rethrown unchanged; should the error line itself fail, that failure
  // leaves instead. A chain entry that is not a certificate, a key
  // specification that names no member (error line 0), or a success line
  // that cannot be appended therefore fails the run after the sign service
  // has signed: the signature is discarded.
  SigningResult ExecuteAsync(const GenerateSignatureCommandInputDto& input) override;

  // Rsa gives RsaPss, Ecdsa gives Ecdsa; Mldsa fails with a
  // `NotationException` "Notation doesn't support ML-DSA yet.", any other
  // value with "Notation doesn't support algorithm '<number>'." (both
  // ValidationError).
  static BaseLibrary::Clients::Backend::SignServiceSignatureAlgorithm
  GetSignServiceSignatureAlgorithm(
      Application::Clients::ApiClient::KeyAlgorithmGroup keyAlgorithmGroup);

  // For the three RSA key specifications of the request, its hash algorithm
  // (Sha256, Sha384, Sha512); for every other key specification, and for a
  // hash algorithm that names no member, none.
  static std::optional<BaseLibrary::Clients::Backend::SignServiceHashAlgorithm>
  GetSignServiceHashAlgorithm(const GenerateSignatureCommandInputDto& input);

  // Append a line with the function name, the current time in whole Unix
  // seconds (UTC) and the input's certificate ID: the success line (result
  // "OK"), or an error line with the error code's number and member name and
  // the optional sign-service error type and status. Failures of the append
  // leave unchanged. Required: "[NullGuard] communicationChannel is null.",
  // "[NullGuard] communicationChannelInput is null.".
  static void CreateKorvaneOutputSuccess(
      const BaseLibrary::CommunicationChannels::CommunicationChannel* communicationChannel,
      const BaseLibrary::CommunicationChannels::CommunicationChannelInput*
          communicationChannelInput);
  static void CreateKorvaneOutputError(
      const BaseLibrary::CommunicationChannels::CommunicationChannel* communicationChannel,
      const BaseLibrary::CommunicationChannels::CommunicationChannelInput*
          communicationChannelInput,
      ErrorHandling::ErrorCodes errorCode,
      std::optional<BaseLibrary::CommunicationChannels::
                        CommunicationChannelOutputEntryErrorCodeSignServiceErrorType>
          signServiceErrorType,
      std::optional<int32_t> signServiceStatusCode);

  // Sorts `ex` with `ExceptionHandler::Handle` and appends its error line:
  // - validation failures (configuration, text format incl. URI format,
  //   JSON): none;
  // - `NotationException`: its code, no sign-service details;
  // - `KorvaneClientConfigurationException`: 0 "ValidationError";
  // - a client response failure: 2 "AccessDenied" for 401 and 403, else
  //   5 "Error", with NonSuccessStatusCode and the status;
  // - any other client failure and the pipeline's total timeout: 5 "Error"
  //   with GeneralCommunicationError and no status;
  // - anything else: 5 "Error" without sign-service details.
  // Required: "[NullGuard] ex is null." and the two above.
  static void HandleException(
      const std::exception* ex,
      const BaseLibrary::CommunicationChannels::CommunicationChannel* communicationChannel,
      const BaseLibrary::CommunicationChannels::CommunicationChannelInput*
          communicationChannelInput);

 private:
  std::shared_ptr<BaseLibrary::Clients::Backend::IKorvaneBackendClient> backend_client_;
  std::shared_ptr<Core::ILogger> log_;
};

}  // namespace Tarnwick::Korvanes::Notation::Commands::GenerateSignature
