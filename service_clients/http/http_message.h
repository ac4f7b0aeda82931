#pragma once
// HTTP request and response messages.
#include <chrono>
#include <exception>
#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base_library/core/base64.h"
#include "base_library/core/header_map.h"

namespace Tarnwick::Commons::Http {

// A message body with its content headers (Content-Type, Content-Length,
// Content-Encoding, Content-Disposition, Content-Language, Content-Location,
// Content-MD5, Content-Range, Expires, Last-Modified, Allow).
struct HttpContent {
  Core::HeaderMap Headers;
  Core::Bytes Body;

  std::string ReadAsString() const { return std::string(Body.begin(), Body.end()); }
  // A stream over a copy of the body, for readers that consume streams.
  std::unique_ptr<std::istream> ReadAsStream() const;
  // A byte-array content with the given Content-Type (none when empty).
  static HttpContent FromBytes(Core::Bytes body, const std::string& contentType);
  static HttpContent FromString(const std::string& text, const std::string& contentType);
};

// True for the header names that belong to the content rather than to the
// message (compared without regard to letter case).
bool IsContentHeader(const std::string& name);

// True when `headers` holds `name` in any letter case.
bool HasHeaderIgnoringCase(const Core::HeaderMap& headers, std::string_view name);

struct HttpRequestMessage {
  std::string Method = "GET";
  // Absolute, or relative to the client's base address.
  std::string RequestUri;
  Core::HeaderMap Headers;
  std::optional<HttpContent> Content;
  // Per-request options read by handlers (for example "SwaggerOperationTags").
  std::map<std::string, std::vector<std::string>> Options;
  // When set, the transport abandons the send once the steady clock reaches
  // it and raises `RequestDeadlineExceededException` carrying this value.
  // The resilience handler sets it for each attempt (the earlier of the
  // attempt's and the total time limit) and clears it afterwards; callers
  // leave it empty.
  std::optional<std::chrono::steady_clock::time_point> Deadline;
};

struct HttpResponseMessage {
  int StatusCode = 0;
  std::string ReasonPhrase;
  Core::HeaderMap Headers;  // response headers without the content headers
  // The body and its content headers; absent when the reply had no body and
  // no content headers.
  std::optional<HttpContent> Content;
  // The request that produced this response (as it was finally sent).
  std::shared_ptr<const HttpRequestMessage> RequestMessage;
  // Set when the response headers arrived but reading the body failed
  // afterwards (the connection ended early, a time limit ran out, the body
  // was too large): the `Core::HttpRequestException` that reading the
  // content raises. `Content` then holds what arrived. The response itself
  // travels through the handler chain like any other, so the resilience
  // pipeline decides by its status and never sends the request again because
  // of this failure; `HttpClient::Send` raises it once the chain returns.
  std::exception_ptr ContentReadFailure;
  // Set with `ContentReadFailure` when what stopped the body was the
  // request's `Deadline`: that deadline, so that the time limit which set it
  // can tell that it ran out (the resilience pipeline's total limit then
  // reports its own timeout instead of the body-reading failure).
  std::optional<std::chrono::steady_clock::time_point> ContentReadDeadline;

  bool IsSuccessStatusCode() const { return StatusCode >= 200 && StatusCode <= 299; }
};

// The response header map the service clients hand on with results and
// failures: the response headers, then the content headers, each replacing
// an earlier entry of the same name (names compared exactly).
Core::HeaderMap BuildResponseHeaderMap(const HttpResponseMessage& response);

}  // namespace Tarnwick::Commons::Http
