#pragma once
// The failures of a REST call. `TarnwickApiClientException<>` is the plain
// failure (message, status, response text, response headers);
// `TarnwickApiClientException<TResult>` derives from it and adds the parsed
// error body (`ProblemDetails` in this system).
//
// Data entries set on construction (replacing entries of the same key):
// "HttpStatusCode" (integer), "HttpResponse" (text or null), "HttpHeaders"
// (the header map) and, in the generic form, "Result" (the parsed body).
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "base_library/core/exception.h"
#include "base_library/core/header_map.h"
#include "service_clients/api_client/api_type_name.h"

namespace Tarnwick::Application::Clients::ApiClient {

template <class TResult = void>
class TarnwickApiClientException;

template <>
class TarnwickApiClientException<void> : public Core::Exception {
 public:
  // The message is kept exactly as given.
  TarnwickApiClientException(std::string message, int32_t statusCode,
                             std::optional<std::string> response, Core::HeaderMap headers,
                             std::exception_ptr inner = nullptr);

  int32_t StatusCode() const { return status_code_; }
  const std::optional<std::string>& Response() const { return response_; }
  const Core::HeaderMap& Headers() const { return headers_; }
  const char* TypeName() const override {
    return "Tarnwick.Application.Clients.ApiClient.TarnwickApiClientException";
  }

 private:
  int32_t status_code_;
  std::optional<std::string> response_;
  Core::HeaderMap headers_;
};

template <class TResult>
class TarnwickApiClientException : public TarnwickApiClientException<void> {
  static_assert(std::is_base_of_v<Core::DataObject, TResult>,
                "the parsed body travels in the data dictionary");

 public:
  TarnwickApiClientException(std::string message, int32_t statusCode,
                             std::optional<std::string> response, Core::HeaderMap headers,
                             TResult result, std::exception_ptr inner = nullptr)
      : TarnwickApiClientException<void>(std::move(message), statusCode, std::move(response),
                                         std::move(headers), std::move(inner)),
        result_(std::make_shared<const TResult>(std::move(result))) {
    Data().Set("Result", std::static_pointer_cast<const Core::DataObject>(result_));
  }

  const TResult& Result() const { return *result_; }
  // "...TarnwickApiClientException`1[<full type name of TResult>]".
  const char* TypeName() const override {
    static const std::string name = std::string(TarnwickApiClientException<void>::TypeName()) +
                                    "`1[" + FullTypeName<TResult>() + "]";
    return name.c_str();
  }

 private:
  // Shared with the data dictionary, which may outlive a copy of this object.
  std::shared_ptr<const TResult> result_;
};

}  // namespace Tarnwick::Application::Clients::ApiClient
