/*
 * Sends hash-signing requests to the sign service and turns each reply into a signature or a typed
 * failure. SignHashAsync builds the request with CreateRequestMessage and posts a multipart form.
 * On any status other than 200 it hands the response to ParseProblemDetailsResponseAndThrowAsync,
 * which throws on every path. On 200 it parses the JSON reply and decodes its Base64 signature. A
 * thrown HttpRequestException is rewrapped as KorvaneClientException with the original as its
 * inner exception.
 */
#include "service_clients/backend/korvane_backend_client.h"

#include <exception>
#include <string_view>
#include <utility>

#include "base_library/clients/korvane_client_exception.h"
#include "base_library/core/exception.h"
#include "base_library/core/null_guard.h"
#include "base_library/core/uri.h"
#include "base_library/utilities/string_extensions.h"
#include "service_clients/backend/basic_authentication_header.h"
#include "service_clients/backend/http_status_code_names.h"
#include "service_clients/backend/korvane_backend_client_json_serializer_context.h"
#include "service_clients/backend/multipart_form_data_content.h"
#include "service_clients/backend/sign_service_response_json_serializer_context.h"

namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend {

namespace {

using Commons::Http::HttpRequestMessage;
using Commons::Http::HttpResponseMessage;

// Both parse paths use this message when a body parses to no object.
constexpr const char* kNullResponseMessage = "Response was null which was not expected.";

// Views the body bytes as text without copying them. The view is valid only while the response
// lives, and a response with no content gives an empty view.
std::string_view BodyOf(const HttpResponseMessage& response) {
  if (!response.Content) return {};
  const Core::Bytes& body = response.Content->Body;
  return std::string_view(reinterpret_cast<const char*>(body.data()), body.size());
}

}  // namespace

KorvaneBackendClient::KorvaneBackendClient(std::shared_ptr<Commons::Http::HttpClient> httpClient)
    : http_client_(std::move(httpClient)) {
  Core::NullGuard(http_client_, "httpClient");
}

HttpRequestMessage KorvaneBackendClient::CreateRequestMessage(
    const SignServiceConnectionInfo& signServiceConnectionInfo, const std::string& method,
    const std::string& path) {
  HttpRequestMessage request;
  request.Method = method;
  // Every request carries Basic authentication built fresh from the connection info's user name
  // and password.
  request.Headers.Set("Accept", {"application/json"});
  request.Headers.Set("Authorization",
                      {BasicAuthenticationHeader::CreateValue(
                          signServiceConnectionInfo.BasicAuthenticationUsername(),
                          signServiceConnectionInfo.BasicAuthenticationPassword())});
  // Leading slashes are stripped so the path is appended to the base. For a base ending in /svc,
  // both "/sign/hash" and "sign/hash" become /svc/sign/hash instead of replacing svc.
  std::string_view relative = path;
  while (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
  const Core::Uri uri(
      Utilities::StringExtensions::EnsureTrailingSlash(signServiceConnectionInfo.Url()) +
      std::string(relative));
  // The request keeps the parsed URI's absolute form, not the joined text.
  request.RequestUri = uri.AbsoluteUri();
  return request;
}

BackendSignature KorvaneBackendClient::SignHashAsync(
    const SignServiceConnectionInfo* signServiceConnectionInfo, Core::Guid certificateId,
    const Core::Bytes* hash, SignServiceSignatureAlgorithm signatureAlgorithm,
    std::optional<SignServiceHashAlgorithm> hashAlgorithm,
    Core::CancellationToken cancellationToken) {
  // Both pointers are checked before the try block, so their null failures are never rewrapped as
  // KorvaneClientException.
  Core::NullGuard(signServiceConnectionInfo, "signServiceConnectionInfo");
  Core::NullGuard(hash, "hash");
  try {
    HttpRequestMessage request =
        CreateRequestMessage(*signServiceConnectionInfo, "POST", "sign/hash");

    MultipartFormDataContent content;
    content.AddText("UserId", kZeroId);
    content.AddText("AccountId", kZeroId);
    content.AddText("CertificateId", certificateId.ToString());
    // The hash bytes travel as standard Base64 text in the Payload field.
    content.AddText("Payload", Core::EncodeBase64(*hash));
    content.AddText("SignatureAlgorithm", ToString(signatureAlgorithm));
    // The hash algorithm field is sent only when one is given. Its name depends on the signature
    // algorithm: HashMldsa uses MldsaHashAlgorithm and every other algorithm uses
    // RsaHashAlgorithm. Its value is the algorithm's OID text.
    if (hashAlgorithm) {
      content.AddText(signatureAlgorithm == SignServiceSignatureAlgorithm::HashMldsa
                          ? "MldsaHashAlgorithm"
                          : "RsaHashAlgorithm",
                      SignServiceHashAlgorithmExtensions::ToOidString(*hashAlgorithm));
    }
    request.Content = content.ToHttpContent();

    const HttpResponseMessage response = http_client_->Send(request, cancellationToken);
    // Headers are captured before the status check so that every failure below can carry them.
    Core::HeaderMap headers = Commons::Http::BuildResponseHeaderMap(response);
    const int statusCode = response.StatusCode;
    // Only 200 counts as success; a 201 or 204, for example, takes the problem-details path, which
    // always throws. The code below therefore runs only for a 200.
    if (statusCode != 200) {
      ParseProblemDetailsResponseAndThrowAsync(cancellationToken, &response, statusCode, &headers);
    }

    std::optional<HashSignResponse> reply;
    try {
      reply =
          SignServiceResponseJsonSerializerContext::DeserializeHashSignResponse(BodyOf(response));
    } catch (const Core::JsonException& e) {
      // On a 200 with malformed JSON, the parse error's message is appended to this message and
      // the error itself becomes the inner exception.
      throw KorvaneClientResponseException("Response could not be parsed: " + e.Message(),
                                           statusCode, std::move(headers), std::nullopt,
                                           std::current_exception());
    }
    // A parse that yields no reply object is reported with the status and headers, but with no
    // inner exception.
    if (!reply) {
      throw KorvaneClientResponseException(kNullResponseMessage, statusCode, std::move(headers));
    }
    // The Base64 text is decoded here, and the record holds the decoded bytes through a shared
    // pointer.
    return BackendSignature(
        std::make_shared<const Core::Bytes>(Core::DecodeBase64(reply->Signature())));
  } catch (const Core::HttpRequestException& e) {
    // Only HttpRequestException is rewrapped: its message is kept and the original becomes the
    // inner exception.
    throw KorvaneClientException(e.Message(), std::current_exception());
  }
}

void KorvaneBackendClient::ParseProblemDetailsResponseAndThrowAsync(
    Core::CancellationToken cancellationToken, const HttpResponseMessage* response, int statusCode,
    const Core::HeaderMap* headers) {
  (void)cancellationToken;  // the body has been read with the response
  Core::NullGuard(response, "response");
  Core::NullGuard(headers, "headers");

  // The error body is parsed into the REST client's ProblemDetails model.
  std::optional<Application::Clients::ApiClient::ProblemDetails> problemDetails;
  try {
    problemDetails =
        KorvaneBackendClientJsonSerializerContext::DeserializeProblemDetails(BodyOf(*response));
  } catch (const Core::JsonException&) {
    // A non-JSON error body, such as an HTML error page with status 502, ends here with the parse
    // error as the inner exception.
    throw KorvaneClientResponseException(
        "Response was not a 'problem details'-object represented with JSON.", statusCode, *headers,
        std::nullopt, std::current_exception());
  }
  if (!problemDetails) {
    throw KorvaneClientResponseException(kNullResponseMessage, statusCode, *headers);
  }
  // For example, status 400 gives the message "BadRequest", while a status with no name, such as
  // 599, gives "599".
  const char* name = HttpStatusCodeNames::Find(statusCode);
  // Every path that reaches this line throws here, so this method never returns normally.
  throw KorvaneClientProblemDetailsException(name != nullptr ? name : std::to_string(statusCode),
                                             statusCode, *headers, std::move(*problemDetails));
}

}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend
