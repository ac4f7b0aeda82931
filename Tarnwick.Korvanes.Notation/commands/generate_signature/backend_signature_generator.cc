/*
 * Signs in backend mode through a communication channel. `ExecuteAsync` reads the channel's input,
 * hashes the payload locally and has the backend client sign that digest. The signature algorithm
 * comes from the channel certificate's key group and the hash algorithm from the request. The
 * outcome is recorded as a line appended to the channel's output file. The static helpers map
 * algorithms, build output entries and sort exceptions into error lines. The channel and its
 * parsed input are built fresh on each call and passed by pointer to those helpers, so calls share
 * only the injected client and logger.
 */
#include "Tarnwick.Korvanes.Notation/commands/generate_signature/backend_signature_generator.h"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "Tarnwick.Korvanes.Notation/commands/communication_channel_input_reader.h"
#include "Tarnwick.Korvanes.Notation/commands/generate_signature/generate_signature_command.h"
#include "Tarnwick.Korvanes.Notation/error_handling/exception_handler.h"
#include "Tarnwick.Korvanes.Notation/error_handling/notation_exception.h"
#include "Tarnwick.Korvanes.Notation/utilities/hash_utility.h"
#include "base_library/communication_channels/communication_channel_output_entry.h"
#include "base_library/core/base64.h"
#include "base_library/core/exception.h"
#include "base_library/core/null_guard.h"
#include "base_library/core/x509_certificate.h"
#include "service_clients/backend/sign_service_connection_info.h"

namespace Tarnwick::Korvanes::Notation::Commands::GenerateSignature {

namespace {

using Application::Clients::ApiClient::KeyAlgorithmGroup;
using BaseLibrary::Clients::Backend::SignServiceConnectionInfo;
using BaseLibrary::Clients::Backend::SignServiceHashAlgorithm;
using BaseLibrary::Clients::Backend::SignServiceSignatureAlgorithm;
using BaseLibrary::CommunicationChannels::CommunicationChannel;
using BaseLibrary::CommunicationChannels::CommunicationChannelInput;
using BaseLibrary::CommunicationChannels::CommunicationChannelOutputEntry;
using BaseLibrary::CommunicationChannels::CommunicationChannelOutputEntryErrorCode;
using BaseLibrary::CommunicationChannels::CommunicationChannelOutputEntryResultType;
using SignServiceErrorType = BaseLibrary::CommunicationChannels::
    CommunicationChannelOutputEntryErrorCodeSignServiceErrorType;
using ErrorHandling::ErrorCodes;
using ErrorHandling::NotationException;

// Whole seconds since 1970-01-01 00:00:00 UTC, fractions cut off.
uint64_t UnixSecondsNow() {
  // `system_clock` counts from the Unix epoch, and `duration_cast` truncates toward zero, so 12.9
  // seconds into a second count becomes 12.
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch).count());
}

// Each stored entry parsed as one certificate and exported again as DER, in
// stored order.
std::shared_ptr<const std::vector<std::string>> ConvertChain(
    const BaseLibrary::Models::SharedBytesList& chain) {
  auto converted = std::make_shared<std::vector<std::string>>();
  // Reserving the input's count means the output always holds exactly one converted entry per
  // stored entry, without reallocations.
  converted->reserve(chain->size());
  for (const auto& entry : *chain) {
    // A null entry fails before any parsing; entries converted before it are discarded along with
    // the vector.
    if (!entry) throw Core::ArgumentNullException("rawData");
    // The round trip through `FromDer` makes any entry that is not a parsable DER certificate
    // throw here; the bytes encoded are the ones the parsed certificate exports.
    converted->push_back(Core::EncodeBase64(Core::X509Certificate::FromDer(*entry)->GetDer()));
  }
  return converted;
}

}  // namespace

BackendSignatureGenerator::BackendSignatureGenerator(
    std::shared_ptr<BaseLibrary::Clients::Backend::IKorvaneBackendClient> backendClient,
    std::shared_ptr<Core::ILogger> log)
    : backend_client_(std::move(backendClient)), log_(std::move(log)) {
  // Checked after the move, so the guards test the stored members themselves.
  Core::NullGuard(backend_client_, "backendClient");
  Core::NullGuard(log_, "log");
}

SigningResult BackendSignatureGenerator::ExecuteAsync(
    const GenerateSignatureCommandInputDto& input) {
  // In backend mode the key ID is what identifies the channel.
  const CommunicationChannel channel(input.KeyId());
  // Reading happens outside the try because `HandleException` needs a parsed input to write a
  // line; without one, read failures propagate with no line.
  const CommunicationChannelInput channelInput = CommunicationChannelInputReader::Read(channel);

  try {
    const BaseLibrary::Models::Certificate& certificate = channelInput.Certificate();
    // The chain is checked before hashing or signing, so a missing chain costs no sign-service
    // request.
    if (!certificate.X509CertificateChainLeafToRootBytes()) {
      throw NotationException(
          "CommunicationChannel input does not contain required CertificateChainBytes");
    }
    // The endpoint and credentials come from the channel input, not from the options.
    const SignServiceConnectionInfo connectionInfo(channelInput.ApiUrl(),
                                                   channelInput.BasicAuthenticationUsername(),
                                                   channelInput.BasicAuthenticationPassword());
    const Core::Bytes hash =
        Utilities::HashUtility::ComputeHash(input.Payload(), input.HashAlgorithm());
    // Example: a channel key in the Ecdsa group gives Ecdsa, and a request key spec of Rsa3072
    // with Sha384 gives Sha384; with an EC key spec the hash algorithm is left empty.
    const SignServiceSignatureAlgorithm signatureAlgorithm =
        GetSignServiceSignatureAlgorithm(certificate.KeyAlgorithmGroup());
    const std::optional<SignServiceHashAlgorithm> hashAlgorithm =
        GetSignServiceHashAlgorithm(input);
    // Everything after this call runs after the service has already signed.
    const auto signature =
        backend_client_->SignHashAsync(connectionInfo, channelInput.SignServiceCertificateId(),
                                       hash, signatureAlgorithm, hashAlgorithm);
    log_->LogInformation(
        "Submitted backend signing request with certificate id '{SignServiceCertificateId}'.",
        channelInput.SignServiceCertificateId().ToString());

    // `chain` is held as a shared pointer, so moving it into the result below copies no strings.
    auto chain = ConvertChain(certificate.X509CertificateChainLeafToRootBytes());
    // A success line must never stand for a run whose response cannot be
    // built. The response names the signing algorithm of the request's key
    // specification and hash, so it is derived here, right before the line:
    // a request without one fails like any other step, with its error line.
    GenerateSignatureCommand::GetSigningAlgorithm(input.KeySpec(), input.HashAlgorithm());
    // A throw from this append lands in the catch below, which then tries to append an error line
    // instead.
    CreateKorvaneOutputSuccess(&channel, &channelInput);
    return SigningResult(signature.Signature(), std::move(chain));
  } catch (const std::exception& e) {
    // The bare `throw;` rethrows the original exception object with its own type, not a copy.
    HandleException(&e, &channel, &channelInput);
    throw;
  } catch (...) {
    // Non-standard exceptions are wrapped only so they can be classified; the rethrow still
    // propagates the original unknown object.
    const Core::Exception unknown("A failure of an unknown type occurred.");
    HandleException(&unknown, &channel, &channelInput);
    throw;
  }
}

SignServiceSignatureAlgorithm BackendSignatureGenerator::GetSignServiceSignatureAlgorithm(
    KeyAlgorithmGroup keyAlgorithmGroup) {
  switch (keyAlgorithmGroup) {
    case KeyAlgorithmGroup::Rsa:
      // RSA keys are always sent with PSS; no other RSA padding is ever requested here.
      return SignServiceSignatureAlgorithm::RsaPss;
    case KeyAlgorithmGroup::Ecdsa:
      return SignServiceSignatureAlgorithm::Ecdsa;
    case KeyAlgorithmGroup::Mldsa:
      throw NotationException("Notation doesn't support ML-DSA yet.");
  }
  // Reached only for values outside the enum's members, for example a cast value of 7 gives
  // "Notation doesn't support algorithm '7'.".
  throw NotationException("Notation doesn't support algorithm '" +
                          std::to_string(static_cast<int>(keyAlgorithmGroup)) + "'.");
}

std::optional<SignServiceHashAlgorithm> BackendSignatureGenerator::GetSignServiceHashAlgorithm(
    const GenerateSignatureCommandInputDto& input) {
  switch (input.KeySpec()) {
    case KeySpec::Rsa2048:
    case KeySpec::Rsa3072:
    case KeySpec::Rsa4096:
      switch (input.HashAlgorithm()) {
        case HashAlgorithm::Sha256:
          return SignServiceHashAlgorithm::Sha256;
        case HashAlgorithm::Sha384:
          return SignServiceHashAlgorithm::Sha384;
        case HashAlgorithm::Sha512:
          return SignServiceHashAlgorithm::Sha512;
      }
      // Hash values outside the three members fall through the inner switch and give no hash
      // algorithm.
      return std::nullopt;
    default:
      // Non-RSA key specifications send no hash algorithm to the service.
      return std::nullopt;
  }
}

void BackendSignatureGenerator::CreateKorvaneOutputSuccess(
    const CommunicationChannel* communicationChannel,
    const CommunicationChannelInput* communicationChannelInput) {
  Core::NullGuard(communicationChannel, "communicationChannel");
  Core::NullGuard(communicationChannelInput, "communicationChannelInput");
  // A success entry carries no error code; the certificate ID is taken from the channel input.
  const CommunicationChannelOutputEntry entry(
      CommunicationChannelOutputEntryResultType::Ok, std::string(kFunctionName), UnixSecondsNow(),
      std::nullopt, communicationChannelInput->SignServiceCertificateId());
  communicationChannel->AppendToOutputFile(entry);
}

void BackendSignatureGenerator::CreateKorvaneOutputError(
    const CommunicationChannel* communicationChannel,
    const CommunicationChannelInput* communicationChannelInput, ErrorCodes errorCode,
    std::optional<SignServiceErrorType> signServiceErrorType,
    std::optional<int32_t> signServiceStatusCode) {
  Core::NullGuard(communicationChannel, "communicationChannel");
  Core::NullGuard(communicationChannelInput, "communicationChannelInput");
  const CommunicationChannelOutputEntry entry(
      CommunicationChannelOutputEntryResultType::Error, std::string(kFunctionName),
      UnixSecondsNow(),
      CommunicationChannelOutputEntryErrorCode(static_cast<int32_t>(errorCode),
                                               ErrorHandling::ToString(errorCode),
                                               signServiceErrorType, signServiceStatusCode),
      communicationChannelInput->SignServiceCertificateId());
  communicationChannel->AppendToOutputFile(entry);
}

void BackendSignatureGenerator::HandleException(
    const std::exception* ex, const CommunicationChannel* communicationChannel,
    const CommunicationChannelInput* communicationChannelInput) {
  Core::NullGuard(ex, "ex");
  Core::NullGuard(communicationChannel, "communicationChannel");
  Core::NullGuard(communicationChannelInput, "communicationChannelInput");
  // The lambda binds the channel and input once, so every handler callback below writes to the
  // same channel with the same certificate ID.
  auto appendError = [&](ErrorCodes errorCode, std::optional<SignServiceErrorType> errorType,
                         std::optional<int32_t> statusCode) {
    CreateKorvaneOutputError(communicationChannel, communicationChannelInput, errorCode, errorType,
                             statusCode);
  };
  // Exactly one callback runs, chosen by the exception's category in the order the header lists
  // them.
  ErrorHandling::ExceptionHandler::Handle(
      *ex,
      // Validation failures of the request or the input leave no line.
      [] {}, [&](ErrorCodes errorCode) { appendError(errorCode, std::nullopt, std::nullopt); },
      [&] { appendError(ErrorCodes::ValidationError, std::nullopt, std::nullopt); },
      [&](const Application::Clients::ApiClient::ProblemDetails*, std::optional<int32_t> statusCode,
          ErrorCodes errorCode) {
        if (statusCode) {
          // The error code passed through comes from the handler, so a 401 or 403 records
          // AccessDenied while other statuses record Error.
          appendError(errorCode, SignServiceErrorType::NonSuccessStatusCode, statusCode);
        } else {
          // Without a status the handler's error code is ignored and the line always records Error
          // with a general communication error.
          appendError(ErrorCodes::Error, SignServiceErrorType::GeneralCommunicationError,
                      std::nullopt);
        }
      },
      // Whatever the last status was: the error document tells TIMEOUT from
      // THROTTLED, the line does not.
      [&](std::optional<int32_t>) {
        // The last status is ignored; a timeout line never carries a status code.
        appendError(ErrorCodes::Error, SignServiceErrorType::GeneralCommunicationError,
                    std::nullopt);
      },
      [&] { appendError(ErrorCodes::Error, std::nullopt, std::nullopt); });
}

}  // namespace Tarnwick::Korvanes::Notation::Commands::GenerateSignature
