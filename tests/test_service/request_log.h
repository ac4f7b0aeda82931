#pragma once
// What the service received, kept for the tests to inspect.
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace Tarnwick::TestService {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The first value of a header, the name compared without regard to case.
std::optional<std::string> HeaderValue(const HeaderList& headers, std::string_view name);

// The value of parameter `name` (case-insensitive) in a header value such as
// `multipart/form-data; boundary="x"` or `form-data; name=UserId`; quoted
// and unquoted values are both accepted.
std::optional<std::string> HeaderParameter(std::string_view headerValue, std::string_view name);
// The media type of a Content-Type value, lower case, without parameters.
std::string MediaType(std::string_view contentType);

struct MultipartPart {
  HeaderList headers;
  std::string name;  // from the part's Content-Disposition; empty when it has none
  std::string value;
};

// Splits a multipart/form-data body (RFC 7578) into its parts, in order.
// Nothing when `contentType` is not multipart/form-data with a boundary or
// the body is not well formed.
std::optional<std::vector<MultipartPart>> ParseMultipartFormData(std::string_view contentType,
                                                                 std::string_view body);

struct RecordedRequest {
  std::string operation;  // MySigningPolicies, SignHash, Chain, SignServiceSignHash or ""
  std::string method;
  std::string target;  // the request target as sent, percent-escapes included
  std::string path;    // target up to "?"
  std::string query;   // target after "?", as sent
  HeaderList headers;  // as received, in name order
  std::string body;
  std::optional<std::vector<MultipartPart>> parts;  // for multipart/form-data bodies
  double timeMs = 0;  // arrival, in milliseconds since the service started
  // The connection the request came on: 1 for the first connection the
  // service accepted, and so on; requests of one keep-alive connection share
  // it. 0 when unknown.
  long connection = 0;
};

// The number of the connection that the calling thread serves (0 when none);
// set by the task queue that runs each accepted connection.
long CurrentConnectionNumber();
void SetCurrentConnectionNumber(long number);

// Thread-safe list of recorded requests.
class RequestLog {
 public:
  // Records a request; the result identifies it for SetStatus.
  long Add(RecordedRequest request);
  // Notes the status of the reply; 0 when the connection was closed instead.
  void SetStatus(long id, int status);
  // An array of request objects (README.md lists their members).
  nlohmann::ordered_json ToJson() const;
  void Clear();

 private:
  struct Entry {
    long id;
    RecordedRequest request;
    std::optional<int> status;
  };
  mutable std::mutex mutex_;
  long nextId_ = 1;
  std::vector<Entry> entries_;
};

}  // namespace Tarnwick::TestService
