#pragma once
// The results of the REST client's JSON operations. `SwaggerResponse<>`
// holds the reply's status and its header map (response headers, then
// content headers replacing those of the same name);
// `SwaggerResponse<TResult>` derives from it and adds the parsed body, never
// absent. Constructed once and not changed afterwards; they hold no
// resources.
#include <cstdint>
#include <utility>

#include "base_library/core/header_map.h"

namespace Tarnwick::Application::Clients::ApiClient {

template <class TResult = void>
class SwaggerResponse;

template <>
class SwaggerResponse<void> {
 public:
  SwaggerResponse(int32_t statusCode, Core::HeaderMap headers)
      : status_code_(statusCode), headers_(std::move(headers)) {}

  int32_t StatusCode() const { return status_code_; }
  const Core::HeaderMap& Headers() const { return headers_; }

 private:
  int32_t status_code_;
  Core::HeaderMap headers_;
};

template <class TResult>
class SwaggerResponse : public SwaggerResponse<void> {
 public:
  SwaggerResponse(int32_t statusCode, Core::HeaderMap headers, TResult result)
      : SwaggerResponse<void>(statusCode, std::move(headers)), result_(std::move(result)) {}

  const TResult& Result() const { return result_; }

 private:
  TResult result_;
};

}  // namespace Tarnwick::Application::Clients::ApiClient
