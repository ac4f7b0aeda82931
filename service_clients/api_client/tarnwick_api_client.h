#pragma once
// The members every REST client class shares, per class (`Self` is the
// client class, which declares `kTypeName`): its base URL, the HTTP client
// it sends with, the read-body-as-text flag, the class-wide JSON settings,
// the text form of path and query values and the typed response reader.
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "base_library/core/cancellation_token.h"
#include "base_library/core/exception.h"
#include "base_library/core/header_map.h"
#include "base_library/core/json_reader.h"
#include "base_library/core/uri.h"
#include "service_clients/api_client/api_model_json.h"
#include "service_clients/api_client/api_type_name.h"
#include "service_clients/api_client/convert_to_string.h"
#include "service_clients/api_client/object_response_result.h"
#include "service_clients/api_client/swagger_response.h"
#include "service_clients/api_client/tarnwick_api_client_base.h"
#include "service_clients/api_client/tarnwick_api_client_exception.h"
#include "service_clients/api_client/tarnwick_api_client_resilience_http_request_categorizer.h"
#include "service_clients/http/http_client.h"
#include "service_clients/http/http_message.h"

namespace Tarnwick::Application::Clients::ApiClient {

inline constexpr const char* kResponseWasNull = "Response was null which was not expected.";

using Commons::Http::BuildResponseHeaderMap;

// "Bad Request", "Unauthorized", "Forbidden" or "Not Found" for the statuses
// whose body is problem details; null for every other status.
const char* ProblemDetailsReason(int32_t statusCode);

template <class Self>
class TarnwickApiClient : public TarnwickApiClientBase {
 public:
  // `httpClient` is shared, not owned: the client object never disposes it.
  TarnwickApiClient(std::string baseUrl, std::shared_ptr<Commons::Http::HttpClient> httpClient,
                    std::shared_ptr<const TarnwickApiClientOptions> options)
      : TarnwickApiClientBase(std::move(options)), http_client_(std::move(httpClient)) {
    SetBaseUrl(std::move(baseUrl));
  }

  const std::string& BaseUrl() const { return base_url_; }
  // Stores the value, with "/" appended when it is not empty and lacks one.
  void SetBaseUrl(std::string value) {
    if (!value.empty() && value.back() != '/') value.push_back('/');
    base_url_ = std::move(value);
  }

  // The JSON settings of the class, created once on first use (safely under
  // concurrent first use). They govern how answers are read: the program's
  // strict reader without comments and with the depth limit of 64. The wire
  // form written is fixed by the models' member tables.
  const Core::JsonReadOptions& JsonSerializerSettings() const {
    static const Core::JsonReadOptions settings = CreateSerializerSettings();
    return settings;
  }
  static Core::JsonReadOptions CreateSerializerSettings() { return {}; }

  template <class V>
  static std::string ConvertToString(const V& value) {
    return ConvertValueToString(value);
  }

  // Reads the body of `response` as a `T`. A missing response or one
  // without content gives no object and the empty text; the JSON literal
  // null gives no object and the text read. A body that is not valid JSON
  // for `T` (an empty one included) fails with `TarnwickApiClientException<>`
  // "Could not deserialize the response body string as <full type name>."
  // carrying the status, the text, `headers` and the JSON failure inside.
  template <class T>
  ObjectResponseResult<T> ReadObjectResponseAsync(
      const Commons::Http::HttpResponseMessage* response, const Core::HeaderMap& headers,
      Core::CancellationToken cancellationToken) const {
    static_cast<void>(cancellationToken);  // the transport has already read the body
    if (response == nullptr || !response->Content) return {};
    const Core::Bytes& body = response->Content->Body;
    std::string_view bodyText(reinterpret_cast<const char*>(body.data()), body.size());
    std::string text(bodyText);
    try {
      Core::JsonValue value = Core::ParseJson(bodyText, JsonSerializerSettings());
      if (value.IsNull()) return {std::nullopt, std::move(text)};
      return {ReadObject<T>(value), std::move(text)};
    } catch (const Core::JsonException&) {
      std::string message =
          "Could not deserialize the response body string as " + FullTypeName<T>() + ".";
      throw TarnwickApiClientException<>(std::move(message), response->StatusCode, std::move(text),
                                         headers, std::current_exception());
    }
  }

 protected:
  // The start of every operation's URL: the base URL (when not empty), "v1/"
  // and the escaped organization ID.
  std::string OrganizationUrl(const Core::Guid& organizationId) const {
    std::string url = base_url_;
    url += "v1/";
    url += Core::EscapeDataString(ConvertToString(organizationId));
    return url;
  }

  // Sets the finished URL, applies the ambient sections, tags the request
  // with its operation tag (replacing any earlier value) and sends it.
  // Whatever sending raises passes unchanged.
  Commons::Http::HttpResponseMessage Send(Commons::Http::HttpRequestMessage& request,
                                          std::string url, const char* operationTag,
                                          Core::CancellationToken cancellationToken) const {
    request.RequestUri = std::move(url);
    AdjustRequest(request);
    request.Options[TarnwickApiClientResilienceHttpRequestCategorizer::kSwaggerOperationTagsKey] = {
        operationTag};
    return http_client_->Send(request, cancellationToken);
  }

  // The dispatch of every status that is not the operation's success: 400,
  // 401, 403 and 404 carry problem details, anything else is unexpected.
  [[noreturn]] void ThrowForStatus(const Commons::Http::HttpResponseMessage& response,
                                   const Core::HeaderMap& headers,
                                   Core::CancellationToken cancellationToken) const {
    const int32_t status = response.StatusCode;
    if (const char* reason = ProblemDetailsReason(status)) {
      auto problem = ReadObjectResponseAsync<ProblemDetails>(&response, headers, cancellationToken);
      if (!problem.Object) {
        throw TarnwickApiClientException<>(kResponseWasNull, status, std::move(problem.Text),
                                           headers);
      }
      throw TarnwickApiClientException<ProblemDetails>(reason, status, std::move(problem.Text),
                                                       headers, std::move(*problem.Object));
    }
    std::optional<std::string> text;
    if (response.Content) text = response.Content->ReadAsString();
    throw TarnwickApiClientException<>(
        "The HTTP status code of the response was not expected (" + std::to_string(status) + ").",
        status, std::move(text), headers);
  }

  // The success path of a JSON operation: the body parsed as `TResult`.
  template <class TResult>
  SwaggerResponse<TResult> ReadResult(const Commons::Http::HttpResponseMessage& response,
                                      Core::HeaderMap headers,
                                      Core::CancellationToken cancellationToken) const {
    auto result = ReadObjectResponseAsync<TResult>(&response, headers, cancellationToken);
    if (!result.Object) {
      throw TarnwickApiClientException<>(kResponseWasNull, response.StatusCode,
                                         std::move(result.Text), std::move(headers));
    }
    return SwaggerResponse<TResult>(response.StatusCode, std::move(headers),
                                    std::move(*result.Object));
  }

 private:
  template <class T>
  static T ReadObject(const Core::JsonValue& value) {
    if constexpr (ApiModel<T>) {
      return FromJson<T>(value);
    } else {
      return T::FromJson(value);
    }
  }

  std::string base_url_;
  std::shared_ptr<Commons::Http::HttpClient> http_client_;
};

}  // namespace Tarnwick::Application::Clients::ApiClient
