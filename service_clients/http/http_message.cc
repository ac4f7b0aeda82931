/*
 * Builds message contents from bytes or text and answers header questions over header maps.
 * FromString copies the text into bytes and goes through FromBytes, so both set Content-Type the
 * same way.
 */
#include "service_clients/http/http_message.h"

#include <sstream>

#include "base_library/core/text.h"

namespace Tarnwick::Commons::Http {

HttpContent HttpContent::FromBytes(Core::Bytes body, const std::string& contentType) {
  HttpContent content;
  content.Body = std::move(body);
  // An empty content type adds no header at all rather than an empty Content-Type.
  if (!contentType.empty()) content.Headers.Set("Content-Type", {contentType});
  return content;
}

HttpContent HttpContent::FromString(const std::string& text, const std::string& contentType) {
  return FromBytes(Core::Bytes(text.begin(), text.end()), contentType);
}

std::unique_ptr<std::istream> HttpContent::ReadAsStream() const {
  // Binary mode passes every body byte through unchanged, and the stream holds its own copy of the
  // body.
  return std::make_unique<std::istringstream>(ReadAsString(), std::ios::in | std::ios::binary);
}

bool HasHeaderIgnoringCase(const Core::HeaderMap& headers, std::string_view name) {
  for (const auto& [present, values] : headers) {
    // The scan stops at the first match in any letter case; an empty map gives false.
    if (Core::EqualsIgnoreCaseAscii(present, name)) return true;
  }
  return false;
}

Core::HeaderMap BuildResponseHeaderMap(const HttpResponseMessage& response) {
  Core::HeaderMap headers;
  for (const auto& [name, values] : response.Headers) headers.Set(name, values);
  // Without Content, the map holds only the message headers.
  if (response.Content) {
    for (const auto& [name, values] : response.Content->Headers) headers.Set(name, values);
  }
  return headers;
}

bool IsContentHeader(const std::string& name) {
  static const char* const kNames[] = {"Allow",
                                       "Content-Disposition",
                                       "Content-Encoding",
                                       "Content-Language",
                                       "Content-Length",
                                       "Content-Location",
                                       "Content-MD5",
                                       "Content-Range",
                                       "Content-Type",
                                       "Expires",
                                       "Last-Modified"};
  // For example, "content-type" matches "Content-Type", while a name not listed, such as "Date",
  // gives false.
  for (const char* n : kNames) {
    if (Core::EqualsIgnoreCaseAscii(name, n)) return true;
  }
  return false;
}

}  // namespace Tarnwick::Commons::Http
