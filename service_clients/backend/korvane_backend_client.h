#pragma once
// The client of the sign service that backend mode uses: one multipart
// "sign/hash" POST with Basic authentication per call. It holds nothing but
// its HTTP client; where the sign service is and how to authenticate come
// with each call. It writes no log lines of its own.
#include <memory>
#include <optional>
#include <string>

#include "base_library/core/header_map.h"
#include "service_clients/backend/korvane_backend_client_interface.h"
#include "service_clients/http/http_client.h"
#include "service_clients/http/http_message.h"

namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend {

class KorvaneBackendClient final : public IKorvaneBackendClient {
 public:
  static constexpr const char* kTypeName =
      "Tarnwick.Korvanes.BaseLibrary.Clients.Backend.KorvaneBackendClient";
  // The two all-zero IDs sent as "UserId" and "AccountId".
  static constexpr const char* kZeroId = "00000000-0000-0000-0000-000000000000";

  // The client is shared with the factory that made it and never disposed
  // here. Required: "[NullGuard] httpClient is null.".
  explicit KorvaneBackendClient(std::shared_ptr<Commons::Http::HttpClient> httpClient);

  using IKorvaneBackendClient::SignHashAsync;

  // POSTs to `Url` + "/" (unless present) + "sign/hash" with "Accept:
  // application/json", Basic credentials and a multipart body of the parts
  // "UserId", "AccountId" (both all-zero), "CertificateId", "Payload" (the
  // hash in Base64), "SignatureAlgorithm" (the member name) and, when a hash
  // algorithm is given, "MldsaHashAlgorithm" (for `HashMldsa`) or
  // "RsaHashAlgorithm" (otherwise) with its OID. Status 200 is the only
  // success.
  //
  // Failures:
  // - `Url` that gives no absolute URI: `Core::UriFormatException`, unchanged;
  // - an undefined hash algorithm: `ToOidString`'s argument-out-of-range
  //   error, before anything is sent;
  // - a transport failure (`Core::HttpRequestException`): a
  //   `KorvaneClientException` with its message, wrapping it (and so its
  //   data entries); the resilience pipeline's time limits and cancellation
  //   pass unchanged;
  // - another status than 200: see `ParseProblemDetailsResponseAndThrowAsync`;
  // - 200 with the body null: `KorvaneClientResponseException` "Response was
  //   null which was not expected."; with a body that is no reply object:
  //   `KorvaneClientResponseException` "Response could not be parsed: " and
  //   the JSON error's message, wrapping that error; without "Signature":
  //   the reply record's null-argument guard; a "Signature" that is no
  //   Base64: `Core::FormatException`.
  // Every response failure carries the status and the header map.
  BackendSignature SignHashAsync(const SignServiceConnectionInfo* signServiceConnectionInfo,
                                 Core::Guid certificateId, const Core::Bytes* hash,
                                 SignServiceSignatureAlgorithm signatureAlgorithm,
                                 std::optional<SignServiceHashAlgorithm> hashAlgorithm,
                                 Core::CancellationToken cancellationToken = {}) override;

  // The request without body: method, "Accept", "Authorization" and the URL
  // as described for `SignHashAsync` (leading "/" of `path` dropped).
  static Commons::Http::HttpRequestMessage CreateRequestMessage(
      const SignServiceConnectionInfo& signServiceConnectionInfo, const std::string& method,
      const std::string& path);

  // Reads an error reply and fails, always. Required, in this order:
  // "[NullGuard] response is null.", "[NullGuard] headers is null.".
  // - the body null: `KorvaneClientResponseException` "Response was null
  //   which was not expected.";
  // - a body that is no problem-details object (empty, HTML, a "status" given
  //   as a string, ...): `KorvaneClientResponseException` "Response was not a
  //   'problem details'-object represented with JSON.", wrapping the JSON
  //   error;
  // - otherwise `KorvaneClientProblemDetailsException` with the status's
  //   name ("BadRequest") as its message, or with the status number in
  //   decimal ("418") for a status the name table does not list: such a
  //   reply is a reply like any other and is reported with its status, its
  //   headers and its problem details.
  // The content type of the reply is not checked.
  [[noreturn]] static void ParseProblemDetailsResponseAndThrowAsync(
      Core::CancellationToken cancellationToken, const Commons::Http::HttpResponseMessage* response,
      int statusCode, const Core::HeaderMap* headers);

 private:
  std::shared_ptr<Commons::Http::HttpClient> http_client_;
};

}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend
