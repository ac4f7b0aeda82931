/*
 * Defines how the service clients' failures are built. The base kind copies a wrapped failure's
 * data entries into its own data. The configuration kind prefixes its message. The response kind
 * folds the status code, headers and any extra pairs into its message, then keeps the status code
 * and headers. The problem-details kind passes its body's JSON as the single extra pair.
 */
#include "base_library/clients/korvane_client_exception.h"

namespace Tarnwick::Korvanes::BaseLibrary::Clients {

KorvaneClientException::KorvaneClientException(std::string message, std::exception_ptr inner)
    : Core::Exception(std::move(message), std::move(inner)) {
  // Only an inner failure derived from Core::Exception has data to copy; an inner failure of any
  // other kind, or none, copies nothing.
  if (const auto* wrapped = dynamic_cast<const Core::Exception*>(InnerException())) {
    for (const auto& [key, value] : wrapped->Data()) Data().Set(key, value);
  }
}

KorvaneClientConfigurationException::KorvaneClientConfigurationException(const std::string& message,
                                                                         std::exception_ptr inner)
    : KorvaneClientException("Configuration exception: " + message, std::move(inner)) {}

std::string KorvaneClientResponseException::BuildMessage(
    const std::string& message, int statusCode, const Core::HeaderMap& headers,
    const std::optional<AdditionalData>& additionalData) {
  std::string headerText;
  for (const auto& [name, values] : headers) {
    // Headers are joined with ';' and a header's values with ','. For Accept with a and b, then
    // Host with h, in that iteration order, the text is "Accept=a,b;Host=h".
    if (!headerText.empty()) headerText += ";";
    headerText += name + "=";
    for (size_t i = 0; i < values.size(); ++i) {
      if (i > 0) headerText += ",";
      headerText += values[i];
    }
  }
  std::string additional;
  // A present list adds ", " even when it is empty. Pairs appear as "k=v" joined by ", ", so the
  // pair ProblemDetails and {...} ends the message with ", ProblemDetails={...})".
  if (additionalData) {
    additional = ", ";
    for (size_t i = 0; i < additionalData->size(); ++i) {
      if (i > 0) additional += ", ";
      additional += (*additionalData)[i].first + "=" + (*additionalData)[i].second;
    }
  }
  // Example: "Not found" with 404 and no headers or extra data gives "Not found (StatusCode=404,
  // Headers=[])".
  return message + " (StatusCode=" + std::to_string(statusCode) + ", Headers=[" + headerText + "]" +
         additional + ")";
}

KorvaneClientResponseException::KorvaneClientResponseException(
    const std::string& message, int statusCode, Core::HeaderMap headers,
    const std::optional<AdditionalData>& additionalData, std::exception_ptr inner)
    : KorvaneClientException(BuildMessage(message, statusCode, headers, additionalData),
                             std::move(inner)),
      status_code_(statusCode),
      headers_(std::move(headers)) {}

std::string KorvaneClientProblemDetailsException::ConvertToString(
    const Application::Clients::ApiClient::ProblemDetails& problemDetails) {
  return problemDetails.ToJson();
}

// The body is serialized for the message before it is moved into the member, because the base
// class is initialized first.
KorvaneClientProblemDetailsException::KorvaneClientProblemDetailsException(
    const std::string& message, int statusCode, Core::HeaderMap headers,
    Application::Clients::ApiClient::ProblemDetails problemDetails, std::exception_ptr inner)
    : KorvaneClientResponseException(message, statusCode, std::move(headers),
                                     AdditionalData{{"ProblemDetails", problemDetails.ToJson()}},
                                     std::move(inner)),
      problem_details_(std::move(problemDetails)) {}

}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients
