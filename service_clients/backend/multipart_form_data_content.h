#pragma once
// A multipart/form-data body (RFC 7578) made of UTF-8 text parts, as the sign
// service expects its hash-signing requests.
#include <string>
#include <utility>
#include <vector>

#include "base_library/core/base64.h"
#include "service_clients/http/http_message.h"

namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend {

class MultipartFormDataContent {
 public:
  // Content-Type of every part.
  static constexpr const char* kPartContentType = "text/plain; charset=utf-8";

  // With a fresh random boundary (`CreateBoundary`).
  MultipartFormDataContent();
  // With the given boundary: 1 to 70 characters of RFC 2046's boundary set,
  // not ending in a blank; anything else fails with `ArgumentException`
  // ("boundary").
  explicit MultipartFormDataContent(std::string boundary);

  // 32 lower-case hexadecimal digits of 16 bytes from the OpenSSL random
  // generator; a failing generator is a `CryptographicException`. Values of
  // the parts never hold a line break, so the delimiter cannot occur in them.
  static std::string CreateBoundary();

  const std::string& Boundary() const { return boundary_; }

  // Appends a text part with the Content-Disposition
  // `form-data; name="<name>"` (a quote or backslash in the name is escaped)
  // and the Content-Type `kPartContentType`. Parts keep the order in which
  // they were added.
  void AddText(std::string name, std::string value);

  // `multipart/form-data; boundary="<boundary>"`.
  std::string ContentType() const;

  // The body: per part "--<boundary>", the two header lines, an empty line
  // and the value, each line ended by CR LF; then "--<boundary>--" and CR LF.
  Core::Bytes ToBytes() const;

  // The body with its Content-Type header, ready to be sent.
  Commons::Http::HttpContent ToHttpContent() const;

 private:
  std::string boundary_;
  std::vector<std::pair<std::string, std::string>> parts_;
};

}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend
