/*
 * Finishes a request before it goes down the handler chain. A relative URI is resolved against
 * `BaseAddress` with libcurl's URL parser, and default headers fill in any name the request lacks.
 * The request is changed in place, so the caller sees the final URI and headers afterwards.
 */
#include "service_clients/http/http_client.h"

#include "base_library/core/exception.h"
#include "service_clients/http/curl_handles.h"

namespace Tarnwick::Commons::Http {
namespace {

// RFC 3986 reference resolution, done by libcurl's URL parser.
std::string ResolveAgainst(const Core::Uri& base, const std::string& relative) {
  CurlUrlPtr url(curl_url());
  if (!url) throw std::bad_alloc();
  CURLUcode rc =
      curl_url_set(url.get(), CURLUPART_URL, base.AbsoluteUri().c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc == CURLUE_OK) {
    rc = curl_url_set(url.get(), CURLUPART_URL, relative.c_str(), CURLU_NON_SUPPORT_SCHEME);
  }
  char* raw = nullptr;
  if (rc == CURLUE_OK) rc = curl_url_get(url.get(), CURLUPART_URL, &raw, 0);
  if (rc != CURLUE_OK || raw == nullptr) {
    throw Core::UriFormatException(std::string("Invalid URI: ") + curl_url_strerror(rc));
  }
  // The holder frees curl's buffer after the returned `std::string` has been built from it.
  CurlTextPtr holder(raw);
  return raw;
}

}  // namespace

HttpClient::HttpClient(std::shared_ptr<HttpMessageHandler> handler)
    : handler_(std::move(handler)) {}

HttpResponseMessage HttpClient::Send(HttpRequestMessage& request, Core::CancellationToken ct) {
  Core::Uri absolute("http://placeholder/");
  if (!Core::Uri::TryCreate(request.RequestUri, absolute)) {
    if (!BaseAddress) {
      throw Core::InvalidOperationException(
          "An invalid request URI was provided. Either the request URI must be an absolute URI "
          "or BaseAddress must be set.");
    }
    request.RequestUri = request.RequestUri.empty()
                             ? BaseAddress->AbsoluteUri()
                             : ResolveAgainst(*BaseAddress, request.RequestUri);
  }
  for (const auto& [name, values] : DefaultRequestHeaders) {
    if (!HasHeaderIgnoringCase(request.Headers, name)) request.Headers.Set(name, values);
  }
  HttpResponseMessage response = handler_->Send(request, ct);
  if (response.ContentReadFailure) std::rethrow_exception(response.ContentReadFailure);
  return response;
}

}  // namespace Tarnwick::Commons::Http
