#pragma once
// The failures of both service clients, as the plugin tells them apart.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base_library/clients/problem_details.h"
#include "base_library/core/exception.h"
#include "base_library/core/header_map.h"

namespace Tarnwick::Korvanes::BaseLibrary::Clients {

// Any failure of a service client. When it wraps a failure, that failure's
// data entries are copied into this one's data dictionary.
class KorvaneClientException : public Core::Exception {
 public:
  explicit KorvaneClientException(std::string message, std::exception_ptr inner = nullptr);
  const char* TypeName() const override {
    return "Tarnwick.Korvanes.BaseLibrary.Clients.KorvaneClientException";
  }
};

// A client cannot run because a setting is missing; the message is
// "Configuration exception: " + message.
class KorvaneClientConfigurationException : public KorvaneClientException {
 public:
  explicit KorvaneClientConfigurationException(const std::string& message,
                                               std::exception_ptr inner = nullptr);
  const char* TypeName() const override {
    return "Tarnwick.Korvanes.BaseLibrary.Clients.KorvaneClientConfigurationException";
  }
};

using AdditionalData = std::vector<std::pair<std::string, std::string>>;

// The service answered with an HTTP error (or an unusable reply).
class KorvaneClientResponseException : public KorvaneClientException {
 public:
  KorvaneClientResponseException(const std::string& message, int statusCode,
                                 Core::HeaderMap headers,
                                 const std::optional<AdditionalData>& additionalData = std::nullopt,
                                 std::exception_ptr inner = nullptr);
  int StatusCode() const { return status_code_; }
  const Core::HeaderMap& Headers() const { return headers_; }
  const char* TypeName() const override {
    return "Tarnwick.Korvanes.BaseLibrary.Clients.KorvaneClientResponseException";
  }

  // message + " (StatusCode=<n>, Headers=[<name>=<v1>,<v2>;...]" + additional + ")".
  static std::string BuildMessage(const std::string& message, int statusCode,
                                  const Core::HeaderMap& headers,
                                  const std::optional<AdditionalData>& additionalData);

 private:
  int status_code_;
  Core::HeaderMap headers_;
};

// Such an answer carried an RFC 7807 problem-details body.
class KorvaneClientProblemDetailsException : public KorvaneClientResponseException {
 public:
  KorvaneClientProblemDetailsException(
      const std::string& message, int statusCode, Core::HeaderMap headers,
      Application::Clients::ApiClient::ProblemDetails problemDetails,
      std::exception_ptr inner = nullptr);
  const Application::Clients::ApiClient::ProblemDetails& ProblemDetails() const {
    return problem_details_;
  }
  const char* TypeName() const override {
    return "Tarnwick.Korvanes.BaseLibrary.Clients.KorvaneClientProblemDetailsException";
  }

  static std::string ConvertToString(
      const Application::Clients::ApiClient::ProblemDetails& problemDetails);

 private:
  Application::Clients::ApiClient::ProblemDetails problem_details_;
};

}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients
