/*
 * Holds a download's status, headers and unread body. It releases the stream, the response and the
 * client in that order, whether from Dispose, the destructor or a move assignment.
 */
#include "service_clients/api_client/file_response.h"

namespace Tarnwick::Application::Clients::ApiClient {

FileResponse::FileResponse(int32_t statusCode, Core::HeaderMap headers,
                           std::unique_ptr<std::istream> stream,
                           std::shared_ptr<Commons::Http::HttpClient> client,
                           std::unique_ptr<Commons::Http::HttpResponseMessage> response)
    : status_code_(statusCode),
      headers_(std::move(headers)),
      client_(std::move(client)),
      response_(std::move(response)),
      stream_(std::move(stream)) {}

FileResponse::~FileResponse() { Dispose(); }

FileResponse& FileResponse::operator=(FileResponse&& other) noexcept {
  if (this != &other) {
    // The current holdings are released first, in the same order, before the other object's are
    // taken over.
    Dispose();
    status_code_ = other.status_code_;
    headers_ = std::move(other.headers_);
    client_ = std::move(other.client_);
    response_ = std::move(other.response_);
    stream_ = std::move(other.stream_);
  }
  return *this;
}

void FileResponse::Dispose() {
  // Reset on an empty pointer does nothing, so a second Dispose, or the destructor after one,
  // releases nothing twice.
  stream_.reset();
  response_.reset();
  client_.reset();
}

}  // namespace Tarnwick::Application::Clients::ApiClient
