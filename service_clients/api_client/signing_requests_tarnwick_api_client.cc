/*
 * Implements both SigningRequests operations on the shared client base. Each one builds a request,
 * appends its path to OrganizationUrl and sends the request through Send with the tag
 * "SigningRequests". It builds the header map once and passes that same map to either the success
 * reader or ThrowForStatus.
 */
#include "service_clients/api_client/signing_requests_tarnwick_api_client.h"

#include <memory>
#include <sstream>

#include "base_library/core/exception.h"
#include "base_library/core/uri.h"

namespace Tarnwick::Application::Clients::ApiClient {

SwaggerResponse<SigningRequestsSignHashResultApiModel>
SigningRequestsTarnwickApiClient::SignHashAsync(const Core::Guid& organizationId,
                                                const SigningRequestsSignHashApiModel* body,
                                                Core::CancellationToken cancellationToken) {
  if (body == nullptr) throw Core::ArgumentNullException("body");

  Commons::Http::HttpRequestMessage request;
  std::string json = ToJson(*body);
  request.Content = Commons::Http::HttpContent::FromBytes(Core::Bytes(json.begin(), json.end()),
                                                          "application/json");
  request.Method = "POST";
  request.Headers.Append("Accept", "application/json");

  std::string url = OrganizationUrl(organizationId);
  // With base URL "api/" this gives "api/v1/<escaped id>/SigningRequests/SignHash";
  // OrganizationUrl ends at the ID, which is why the path starts with a slash.
  url += "/SigningRequests/SignHash";

  Commons::Http::HttpResponseMessage response =
      Send(request, std::move(url), "SigningRequests", cancellationToken);
  Core::HeaderMap headers = BuildResponseHeaderMap(response);
  if (response.StatusCode == 201) {
    return ReadResult<SigningRequestsSignHashResultApiModel>(response, std::move(headers),
                                                             cancellationToken);
  }
  // ThrowForStatus is [[noreturn]], so no return follows it; every status other than 201, other
  // 2xx codes included, ends here.
  ThrowForStatus(response, headers, cancellationToken);
}

FileResponse SigningRequestsTarnwickApiClient::GetX509CertificateChainAsync(
    const Core::Guid& organizationId, const Core::Guid& signingRequestId,
    Core::CancellationToken cancellationToken) {
  Commons::Http::HttpRequestMessage request;
  request.Method = "GET";
  request.Headers.Append("Accept", "application/x-pkcs7-certificates");

  std::string url = OrganizationUrl(organizationId);
  url += "/SigningRequests/";
  url += Core::EscapeDataString(ConvertToString(signingRequestId));
  url += "/X509Certificate/Chain";

  // The response is held by pointer so the returned FileResponse can take ownership of it and keep
  // it alive while the caller reads the stream.
  auto response = std::make_unique<Commons::Http::HttpResponseMessage>(
      Send(request, std::move(url), "SigningRequests", cancellationToken));
  Core::HeaderMap headers = BuildResponseHeaderMap(*response);
  if (response->StatusCode == 200 || response->StatusCode == 206) {
    // The transport has read the whole body; the stream is the unread view
    // of it that the caller consumes.
    std::unique_ptr<std::istream> stream =
        response->Content ? response->Content->ReadAsStream()
                          : std::make_unique<std::istringstream>(std::string(), std::ios::binary);
    // The status is read here because the same argument list moves response, and C++ leaves the
    // order of argument evaluation unspecified.
    const int32_t status = response->StatusCode;
    return FileResponse(status, std::move(headers), std::move(stream), nullptr,
                        std::move(response));
  }
  // On this path the unique_ptr still owns the response and frees it as the exception leaves.
  ThrowForStatus(*response, headers, cancellationToken);
}

}  // namespace Tarnwick::Application::Clients::ApiClient
