#pragma once
// The result of a download: status, header map and the unread body stream.
// It owns the stream and, when given, the HTTP response it came from (the
// connection's resources) and the HTTP client that produced it.
// `Dispose` (also run by the destructor, at most once) releases the stream,
// then the response, then the client. Move-only.
#include <cstdint>
#include <istream>
#include <memory>

#include "base_library/core/header_map.h"
#include "base_library/core/service_collection.h"
#include "service_clients/http/http_client.h"
#include "service_clients/http/http_message.h"

namespace Tarnwick::Application::Clients::ApiClient {

class FileResponse final : public Core::IDisposable {
 public:
  FileResponse(int32_t statusCode, Core::HeaderMap headers, std::unique_ptr<std::istream> stream,
               std::shared_ptr<Commons::Http::HttpClient> client,
               std::unique_ptr<Commons::Http::HttpResponseMessage> response);
  ~FileResponse() override;
  FileResponse(FileResponse&& other) noexcept = default;
  // Releases what this object holds, then takes over the other's.
  FileResponse& operator=(FileResponse&& other) noexcept;

  int32_t StatusCode() const { return status_code_; }
  const Core::HeaderMap& Headers() const { return headers_; }
  // The body, unread; null once disposed.
  std::istream* Stream() const { return stream_.get(); }
  // True exactly when the status is 206.
  bool IsPartial() const { return status_code_ == 206; }

  void Dispose() override;

 private:
  int32_t status_code_;
  Core::HeaderMap headers_;
  // Declared in reverse release order; Dispose releases them explicitly.
  std::shared_ptr<Commons::Http::HttpClient> client_;
  std::unique_ptr<Commons::Http::HttpResponseMessage> response_;
  std::unique_ptr<std::istream> stream_;
};

}  // namespace Tarnwick::Application::Clients::ApiClient
