/*
 * Serves an HTTP test double of a signing service on cpp-httplib: bearer-token REST operations
 * under "/api/v1/", a Basic-authenticated "sign/hash" endpoint, and admin endpoints for the
 * request log and faults. Each operation route goes through Serve. Serve logs the request via
 * Record, takes the next fault step for that operation, may delay or drop the connection, then
 * runs the handler or FaultReply and writes the result through Send. SignHash maps each new
 * signing-request ID to a policy index under mutex_, and Chain reads that map to return the
 * policy's bag. Delay waits on stopped_, so Stop() releases every request that is waiting out a
 * fault delay.
 */
#include "tests/test_service/signing_service.h"

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "tests/test_service/encoding.h"

namespace Tarnwick::TestService {
namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// cpp-httplib parses multipart/form-data bodies itself and then drops the
// raw bytes, which the request log must keep. The pre-routing handler hides
// such a Content-Type under this name, so that the body is read as it is,
// and Record() puts it back.
constexpr const char* kStashedContentType = "X-Tarnwick-Test-Service-Multipart-Content-Type";
// Headers that cpp-httplib adds to every request; no client sent them.
constexpr const char* kServerAddedHeaders[] = {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR",
                                               "LOCAL_PORT"};

// JSON replies and the JSON fault bodies use kJsonType, ProblemReply uses kProblemType, and Chain
// and the malformed chain fault use kPkcs7Type.
constexpr const char* kJsonType = "application/json; charset=utf-8";
constexpr const char* kProblemType = "application/problem+json; charset=utf-8";
constexpr const char* kPkcs7Type = "application/x-pkcs7-certificates";

// A refused request, answered with problem details.
class ProblemError : public std::runtime_error {
 public:
  // what() carries the detail. ProblemReply merges `extensions` into the problem body, and Serve's
  // catch appends `headers` to the reply, for example a WWW-Authenticate challenge on 401.
  ProblemError(int status, const std::string& detail,
               OrderedJson extensions = OrderedJson::object(), HeaderList headers = {})
      : std::runtime_error(detail),
        status_(status),
        extensions_(std::move(extensions)),
        headers_(std::move(headers)) {}
  int status() const { return status_; }
  const OrderedJson& extensions() const { return extensions_; }
  const HeaderList& headers() const { return headers_; }

 private:
  int status_;
  OrderedJson extensions_;
  HeaderList headers_;
};

// 400 with the "errors" member of validation problems: member name to messages.
ProblemError ValidationError(const std::string& member, const std::string& message) {
  // Carries exactly one member with one message. For example, ("hashSigningData.hash", "m") yields
  // a body member errors: {"hashSigningData.hash": ["m"]}.
  OrderedJson errors;
  errors[member] = OrderedJson::array({message});
  return ProblemError(400, "One or more validation errors occurred.",
                      OrderedJson{{"errors", std::move(errors)}});
}

// Supplies the problem "title" and the HTML fault page's text. A status not listed, such as 418,
// gets "Error".
std::string ReasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 413:
      return "Content Too Large";
    case 415:
      return "Unsupported Media Type";
    case 422:
      return "Unprocessable Content";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "Error";
  }
}

// Supplies the problem "type" member. Statuses without a case, such as 422 or 413, get
// "about:blank".
std::string ProblemTypeUri(int status) {
  switch (status) {
    case 400:
      return "https://tools.ietf.org/html/rfc9110#section-15.5.1";
    case 401:
      return "https://tools.ietf.org/html/rfc9110#section-15.5.2";
    case 403:
      return "https://tools.ietf.org/html/rfc9110#section-15.5.4";
    case 404:
      return "https://tools.ietf.org/html/rfc9110#section-15.5.5";
    case 408:
      return "https://tools.ietf.org/html/rfc9110#section-15.5.9";
    case 409:
      return "https://tools.ietf.org/html/rfc9110#section-15.5.10";
    case 415:
      return "https://tools.ietf.org/html/rfc9110#section-15.5.16";
    case 429:
      return "https://tools.ietf.org/html/rfc6585#section-4";
    case 500:
      return "https://tools.ietf.org/html/rfc9110#section-15.6.1";
    case 502:
      return "https://tools.ietf.org/html/rfc9110#section-15.6.3";
    case 503:
      return "https://tools.ietf.org/html/rfc9110#section-15.6.4";
    case 504:
      return "https://tools.ietf.org/html/rfc9110#section-15.6.5";
    default:
      return "about:blank";
  }
}

// The compact dump escapes non-ASCII characters and replaces invalid UTF-8 instead of throwing,
// and EscapeLikeWebFramework then runs over that text.
std::string JsonText(const OrderedJson& json) {
  return EscapeLikeWebFramework(json.dump(-1, ' ', true, OrderedJson::error_handler_t::replace));
}

Reply JsonReply(int status, const OrderedJson& json) {
  return Reply{status, JsonText(json), kJsonType, {}};
}

// Members come in a fixed order (type, title, status, detail, traceId) and then the extensions in
// their insertion order. An extension named like a standard member overwrites it where it already
// stands. Each reply gets a fresh traceId of the form "00-" + RandomHex(16) + "-" + RandomHex(8) +
// "-00".
Reply ProblemReply(int status, const std::string& detail, const OrderedJson& members) {
  OrderedJson problem;
  problem["type"] = ProblemTypeUri(status);
  problem["title"] = ReasonPhrase(status);
  problem["status"] = status;
  problem["detail"] = detail;
  problem["traceId"] = "00-" + RandomHex(16) + "-" + RandomHex(8) + "-00";
  for (const auto& [name, value] : members.items()) problem[name] = value;
  return Reply{status, JsonText(problem), kProblemType, {}};
}

// Serve uses this so a fault step's status replaces only successful handler replies. An auth or
// validation error keeps its own status.
bool IsSuccess(int status) { return status >= 200 && status <= 299; }

// Writes the body through a content provider of fixed length: cpp-httplib
// compresses plain bodies on its own when the client accepts an encoding,
// and the service decides about encodings itself (fault "contentEncoding").
// A step that cuts or stalls the body does so after its first half.
void Send(httplib::Response& res, Reply reply, const std::optional<ReplyStep>& step = std::nullopt,
          const std::function<void(int)>& delay = nullptr) {
  // With a body of 11 bytes and truncateBody set, half is 11/2 = 5. The provider writes bytes 0 to
  // 4, and the call at offset 5 returns false, so the client sees 5 of the 11 announced bytes.
  // With stallBodyMs, the call at offset 5 waits first and then writes the rest.
  res.status = reply.status;
  for (const auto& [name, value] : reply.headers) res.set_header(name, value);
  if (!reply.body.empty()) {
    // cpp-httplib calls the provider only after Send (and Serve) have returned, so the body is
    // held by a shared pointer that the lambda keeps alive.
    auto body = std::make_shared<std::string>(std::move(reply.body));
    const bool truncate = step && step->truncateBody;
    const int stallMs = step ? step->stallBodyMs : 0;
    const size_t half = truncate || stallMs > 0 ? body->size() / 2 : body->size();
    res.set_content_provider(
        body->size(), reply.contentType.empty() ? "application/octet-stream" : reply.contentType,
        [body, truncate, stallMs, half, delay](size_t offset, size_t length,
                                               httplib::DataSink& sink) {
          // Each write is clamped at `half`, so the next call begins exactly at offset == half and
          // hits the truncate and stall checks below.
          if (offset < half)
            return sink.write(body->data() + offset, std::min(length, half - offset));
          if (truncate) return false;  // cpp-httplib then closes the connection
          // The check on offset == half makes the stall happen only once, because every later call
          // has a larger offset.
          if (stallMs > 0 && offset == half) delay(stallMs);
          return sink.write(body->data() + offset, length);
        });
  } else if (!reply.contentType.empty()) {
    // An empty body gets no provider, so its Content-Type is set as a plain header. An empty
    // contentType sends no Content-Type at all.
    res.set_header("Content-Type", reply.contentType);
  }
}

// Ends the connection that `req` came on without a reply. cpp-httplib does
// not hand out the socket, so it is found among the process's descriptors by
// its two ports; shutting it down makes every later write fail, after which
// cpp-httplib closes it.
void CloseConnection(const httplib::Request& req) {
  // If /proc/self/fd cannot be opened, the function returns without closing anything.
  DIR* directory = opendir("/proc/self/fd");
  if (directory == nullptr) return;
  while (dirent* entry = readdir(directory)) {
    // The entries "." and ".." parse to 0 and are skipped along with the standard streams.
    // Descriptors that are not sockets fail getsockname and are skipped as well.
    int fd = std::atoi(entry->d_name);
    if (fd <= 2) continue;
    sockaddr_in local{};
    sockaddr_in peer{};
    socklen_t localLength = sizeof local;
    socklen_t peerLength = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 ||
        local.sin_family != AF_INET) {
      continue;
    }
    // Only IPv4 sockets are compared. Every accepted connection shares the server's local port, so
    // the peer port is what picks out this one. shutdown leaves the descriptor open, and
    // cpp-httplib closes it itself.
    if (ntohs(local.sin_port) == req.local_port && ntohs(peer.sin_port) == req.remote_port) {
      shutdown(fd, SHUT_RDWR);
    }
  }
  closedir(directory);
}

// Returns a pointer into `object`, or null when the member is absent. The pointer is only valid
// while `object` lives.
const Json* Member(const Json& object, const char* name) {
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// An absent member and a null member both give nullopt. Any other non-string value throws a 400
// keyed by where + name, for example "hashSigningData." + "hash".
std::optional<std::string> OptionalString(const Json& object, const char* name,
                                          const std::string& where) {
  const Json* value = Member(object, name);
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!value->is_string()) throw ValidationError(where + name, "The value must be a string.");
  return value->get<std::string>();
}

// An enumeration member given by its name or number; nothing when absent or null.
std::optional<size_t> EnumValue(const Json& object, const char* name,
                                const std::vector<std::string>& names, const std::string& where) {
  // With names {"Rsa", "Ecdsa", "HashMldsa"}, "Ecdsa" gives 1 and 2 gives 2. "ecdsa" (names are
  // matched case-sensitively), 3, -1 and 1.5 all fall through to the 400 below.
  const Json* value = Member(object, name);
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (value->is_string()) {
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] == value->get<std::string>()) return i;
    }
  } else if (value->is_number_integer()) {
    auto number = value->get<long long>();
    // The sign is checked before the cast, so a negative number cannot wrap to a large size_t.
    if (number >= 0 && static_cast<size_t>(number) < names.size()) return number;
  }
  throw ValidationError(where + name, "The value " + value->dump() + " is not valid.");
}

}  // namespace

// `started` is the zero point for each recorded request's timeMs.
SigningService::SigningService(ServiceConfig config, std::vector<SigningPolicy> policies,
                               FaultSet faults, std::chrono::steady_clock::time_point started)
    : config_(std::move(config)),
      policies_(std::move(policies)),
      started_(started),
      faults_(std::move(faults)) {}

// SignHash appends "signing-requests/<id>" to this directly, so the value should end in "/".
void SigningService::SetBaseUrl(std::string baseUrl) { baseUrl_ = std::move(baseUrl); }

// stopping_ is set under the mutex, so a Delay that checks its predicate cannot miss it. Every
// waiter is woken after the lock is released.
void SigningService::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopped_.notify_all();
}

// Unlike JsonText, this dump keeps non-ASCII characters as they are and skips
// EscapeLikeWebFramework. Invalid UTF-8 is still replaced.
std::string SigningService::RequestsJson() const {
  return log_.ToJson().dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

// The predicate is checked before waiting and on every wakeup. Once Stop() has run, each delay
// returns at once, and spurious wakeups do not end a delay early.
void SigningService::Delay(int milliseconds) {
  std::unique_lock lock(mutex_);
  stopped_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return stopping_; });
}

void SigningService::Register(httplib::Server& server) {
  // Returning Unhandled lets normal routing go on. Rewriting the Content-Type to
  // application/octet-stream makes cpp-httplib keep the multipart body as raw bytes in req.body.
  server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
    // `req` is the server's own, non-const request object; see kStashedContentType.
    auto& request = const_cast<httplib::Request&>(req);
    for (auto& [name, value] : request.headers) {
      if (EqualsIgnoreCase(name, "Content-Type") && MediaType(value) == "multipart/form-data") {
        std::string original = value;
        value = "application/octet-stream";
        // Only the first multipart Content-Type is stashed. Record later puts this value back in
        // its place.
        request.headers.emplace(kStashedContentType, original);
        break;
      }
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  // The admin routes bypass Serve, so they are neither logged nor subject to faults.
  server.Get("/__admin/requests", [this](const httplib::Request&, httplib::Response& res) {
    Send(res, Reply{200, RequestsJson(), kJsonType, {}});
  });
  server.Post("/__admin/reset", [this](const httplib::Request&, httplib::Response& res) {
    log_.Clear();
    // Clears the request log and the fault table.
    faults_.Reset();
    res.status = 204;
  });
  server.Post("/__admin/faults", [this](const httplib::Request& req, httplib::Response& res) {
    try {
      // ParseFaults runs before Replace. If the JSON parse or ParseFaults throws, the existing
      // faults stay in place and the message is returned as a 400 problem.
      faults_.Replace(ParseFaults(Json::parse(req.body)));
      res.status = 204;
    } catch (const std::exception& e) {
      Send(res, ProblemReply(400, e.what(), OrderedJson::object()));
    }
  });

  // These routes are registered before the catch-all ".*" routes at the end, so cpp-httplib
  // matches them first. matches[1] is the organization ID.
  server.Get(R"(/api/v1/([^/]+)/Cryptoki/MySigningPolicies)",
             [this](const httplib::Request& req, httplib::Response& res) {
               Serve(kMySigningPolicies, req, res,
                     [this](const httplib::Request& r, const RecordedRequest& recorded) {
                       return MySigningPolicies(r, recorded);
                     });
             });
  server.Post(R"(/api/v1/([^/]+)/SigningRequests/SignHash)", [this](const httplib::Request& req,
                                                                    httplib::Response& res) {
    Serve(kSignHash, req, res, [this](const httplib::Request& r, const RecordedRequest& recorded) {
      return SignHash(r, recorded);
    });
  });
  server.Get(R"(/api/v1/([^/]+)/SigningRequests/([^/]+)/X509Certificate/Chain)",
             [this](const httplib::Request& req, httplib::Response& res) {
               Serve(kChain, req, res,
                     [this](const httplib::Request& r, const RecordedRequest& recorded) {
                       return Chain(r, recorded);
                     });
             });
  // The sign service's base URL may carry any path; "sign/hash" follows it.
  server.Post(R"((?:/[^/]+)*/sign/hash)",
              [this](const httplib::Request& req, httplib::Response& res) {
                Serve(kSignServiceSignHash, req, res,
                      [this](const httplib::Request&, const RecordedRequest& recorded) {
                        return SignServiceSignHash(recorded);
                      });
              });

  // Unknown routes still go through Serve with an empty operation name, so they are logged and
  // answered with a 404 problem through the normal reply path.
  auto notFound = [this](const httplib::Request& req, httplib::Response& res) {
    Serve("", req, res, [](const httplib::Request& r, const RecordedRequest&) -> Reply {
      throw ProblemError(404, "No operation at " + r.method + " " + r.path + ".");
    });
  };
  server.Get(".*", notFound);
  server.Post(".*", notFound);
  server.Put(".*", notFound);
  server.Patch(".*", notFound);
  server.Delete(".*", notFound);
  server.Options(".*", notFound);
}

// The target is split at its first '?'. "/a/b?x=1&y=2" gives path "/a/b" and query "x=1&y=2", and
// a target without '?' keeps the whole target as path with an empty query.
RecordedRequest SigningService::Record(const char* operation, const httplib::Request& req) const {
  RecordedRequest recorded;
  recorded.operation = operation;
  recorded.method = req.method;
  recorded.connection = CurrentConnectionNumber();
  recorded.target = req.target;
  size_t question = req.target.find('?');
  recorded.path = req.target.substr(0, question);
  recorded.query = question == std::string::npos ? "" : req.target.substr(question + 1);
  std::optional<std::string> stashed;
  if (req.has_header(kStashedContentType)) stashed = req.get_header_value(kStashedContentType);
  for (const auto& [name, value] : req.headers) {
    if (EqualsIgnoreCase(name, kStashedContentType)) continue;
    bool added = false;
    // Server-added header names are compared exactly, while the stash and Content-Type names are
    // compared without regard to case.
    for (const char* serverAdded : kServerAddedHeaders) added = added || name == serverAdded;
    if (added) continue;
    if (stashed && EqualsIgnoreCase(name, "Content-Type")) {
      recorded.headers.emplace_back(name, *stashed);
      // The stash is reset so that only the first Content-Type header receives the original
      // multipart value.
      stashed.reset();
      continue;
    }
    recorded.headers.emplace_back(name, value);
  }
  recorded.body = req.body;
  // The parts are parsed from the restored Content-Type, which carries the boundary, and the raw
  // body. SignServiceSignHash treats missing parts as a malformed body.
  if (auto contentType = HeaderValue(recorded.headers, "Content-Type");
      contentType && MediaType(*contentType) == "multipart/form-data") {
    recorded.parts = ParseMultipartFormData(*contentType, recorded.body);
  }
  // Elapsed milliseconds since started_, as a fraction. A request 1.5 ms after start records 1.5.
  recorded.timeMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_)
          .count();
  return recorded;
}

void SigningService::Serve(const char* operation, const httplib::Request& req,
                           httplib::Response& res, const Handler& handler) {
  // The entry goes into the log before any fault or handler runs, so dropped and failing requests
  // are logged too. SetStatus fills in the status later, with 0 for a closed connection.
  RecordedRequest recorded = Record(operation, req);
  long id = log_.Add(recorded);
  // Each request of this operation consumes the next step, if there is one. nullopt means normal
  // behaviour.
  std::optional<ReplyStep> step = faults_.Next(operation);
  // The delay comes before the close check, so a step with both a delay and a close drops the
  // connection only after waiting.
  if (step && step->delayMs > 0) Delay(step->delayMs);
  if (step && step->close) {
    CloseConnection(req);
    log_.SetStatus(id, 0);
    std::fprintf(stderr, "tarnwick-test-service: %s %s -> connection closed\n", req.method.c_str(),
                 req.target.c_str());
    return;
  }

  Reply reply;
  try {
    // A Normal body still runs the handler, with its auth and validation. For example, a step
    // status of 202 turns SignHash's 201 into 202, but a 401 from CheckBearerToken stays 401.
    if (!step || step->body == FaultBody::Normal) {
      reply = handler(req, recorded);
      if (step && step->status && IsSuccess(reply.status)) reply.status = *step->status;
    } else {
      // Other body kinds skip the handler entirely, including the credential checks. A faulted
      // SignHash therefore stores no signing-request ID, and Chain later answers 404 for the
      // reply's ID.
      reply = FaultReply(operation, *step);
    }
  } catch (const ProblemError& e) {
    reply = ProblemReply(e.status(), e.what(), e.extensions());
    reply.headers.insert(reply.headers.end(), e.headers().begin(), e.headers().end());
  } catch (const std::exception& e) {
    reply = ProblemReply(500, e.what(), OrderedJson::object());
  }

  // The step's headers, content type and encoding apply to every reply, including problem replies
  // from the handler. An encoding name other than gzip, br or deflate leaves the body unchanged
  // but still adds the Content-Encoding header.
  if (step) {
    reply.headers.insert(reply.headers.end(), step->headers.begin(), step->headers.end());
    if (step->contentType) reply.contentType = *step->contentType;
    if (!step->contentEncoding.empty()) {
      if (step->contentEncoding == "gzip") reply.body = GzipCompress(reply.body);
      if (step->contentEncoding == "br") reply.body = BrotliCompress(reply.body);
      if (step->contentEncoding == "deflate") reply.body = DeflateCompress(reply.body);
      reply.headers.emplace_back("Content-Encoding", step->contentEncoding);
    }
  }
  // The status is read before the reply is moved into Send.
  int status = reply.status;
  Send(res, std::move(reply), step, [this](int milliseconds) { Delay(milliseconds); });
  // cpp-httplib writes the body after Serve returns. The log already shows the status while a
  // stalled or truncated body is still pending.
  log_.SetStatus(id, status);
  std::fprintf(stderr, "tarnwick-test-service: %s %s -> %d\n", req.method.c_str(),
               req.target.c_str(), status);
}

// With no step status, the default matches each handler's success code: 201 for SignHash and 200
// otherwise.
Reply SigningService::FaultReply(const std::string& operation, const ReplyStep& step) const {
  int status = step.status.value_or(operation == kSignHash ? 201 : 200);
  switch (step.body) {
    case FaultBody::Normal:
    case FaultBody::Problem:
      // Both cases give a problem body whose extra members come from step.problemDetails.
      return ProblemReply(status, "Injected by the test service.", step.problemDetails);
    case FaultBody::Empty:
      return Reply{status, "", "", {}};
    case FaultBody::Null:
      return Reply{status, "null", kJsonType, {}};
    case FaultBody::Malformed:
      // For the chain operation this is a fixed three-byte body under the PKCS #7 type. Every
      // other operation gets JSON text cut off inside a string.
      if (operation == kChain) return Reply{status, std::string("\x30\x82\x7F", 3), kPkcs7Type, {}};
      return Reply{status, R"({"signingRequestId":"00000000-0000-0000-0000-)", kJsonType, {}};
    case FaultBody::Html:
      return Reply{status,
                   "<!DOCTYPE html>\n<html><head><title>" + std::to_string(status) + " " +
                       ReasonPhrase(status) + "</title></head><body><h1>" + ReasonPhrase(status) +
                       "</h1><p>The gateway could not reach the service.</p></body></html>\n",
                   "text/html; charset=utf-8",
                   {}};
    case FaultBody::Text:
      return Reply{status, step.bodyText, "text/plain; charset=utf-8", {}};
  }
  // Reached only for a FaultBody value that none of the cases above name.
  return Reply{status, "", "", {}};
}

// The scheme is compared without regard to case, and the token exactly. "bearer   abc" gives the
// token "abc" after trimming. A missing header or the wrong scheme gives a plain Bearer challenge,
// and a wrong token adds error="invalid_token".
void SigningService::CheckBearerToken(const RecordedRequest& request) const {
  auto authorization = HeaderValue(request.headers, "Authorization");
  if (!authorization) {
    throw ProblemError(401, "The request carries no bearer token.", OrderedJson::object(),
                       {{"WWW-Authenticate", "Bearer"}});
  }
  std::string_view value = Trim(*authorization);
  size_t space = value.find(' ');
  std::string_view scheme = value.substr(0, space);
  std::string_view token = space == std::string_view::npos ? "" : Trim(value.substr(space + 1));
  if (!EqualsIgnoreCase(scheme, "Bearer")) {
    throw ProblemError(401, "The Authorization header does not carry a bearer token.",
                       OrderedJson::object(), {{"WWW-Authenticate", "Bearer"}});
  }
  if (token != config_.apiToken) {
    throw ProblemError(401, "The bearer token is not valid.", OrderedJson::object(),
                       {{"WWW-Authenticate", "Bearer error=\"invalid_token\""}});
  }
}

// The organization ID from the URL must equal the configured one exactly, or the request gets a
// 403.
void SigningService::CheckOrganization(const std::string& organizationId) const {
  if (organizationId != config_.organizationId) {
    throw ProblemError(
        403, "The API token's user has no access to organization '" + organizationId + "'.");
  }
}

// A missing, malformed or non-Base64 header gives 401 with the Basic challenge, while wrong
// credentials give 403 with no challenge. The decoded text is split at its first colon, so
// "user:se:cret" gives the user "user" and the password "se:cret".
void SigningService::CheckBasicCredentials(const RecordedRequest& request) const {
  const HeaderList challenge = {{"WWW-Authenticate", "Basic realm=\"Tarnwick sign service\""}};
  auto authorization = HeaderValue(request.headers, "Authorization");
  if (!authorization) {
    throw ProblemError(401, "The request carries no Basic credentials.", OrderedJson::object(),
                       challenge);
  }
  std::string_view value = Trim(*authorization);
  size_t space = value.find(' ');
  if (space == std::string_view::npos || !EqualsIgnoreCase(value.substr(0, space), "Basic")) {
    throw ProblemError(401, "The Authorization header does not carry Basic credentials.",
                       OrderedJson::object(), challenge);
  }
  auto decoded = Base64Decode(Trim(value.substr(space + 1)));
  if (!decoded) {
    throw ProblemError(401, "The Basic credentials are not valid Base64.", OrderedJson::object(),
                       challenge);
  }
  size_t colon = decoded->find(':');
  if (colon == std::string::npos) {
    throw ProblemError(401, "The Basic credentials lack the colon after the user name.",
                       OrderedJson::object(), challenge);
  }
  if (decoded->substr(0, colon) != config_.basicUsername ||
      decoded->substr(colon + 1) != config_.basicPassword) {
    throw ProblemError(403, "The user name or the password is wrong.");
  }
}

// includeGpgKeys is only validated and does not change the listing. The projectSlug and
// signingPolicySlug filters combine with AND. With no filters every policy is listed in
// configuration order, and a filter that matches nothing gives an empty array with 200.
Reply SigningService::MySigningPolicies(const httplib::Request& req,
                                        const RecordedRequest& request) const {
  CheckBearerToken(request);
  CheckOrganization(req.matches[1]);
  if (req.has_param("includeGpgKeys")) {
    std::string value = req.get_param_value("includeGpgKeys");
    if (value != "No" && value != "Yes" && value != "YesWithDummyX509CertificateBytes") {
      throw ValidationError("includeGpgKeys", "The value '" + value + "' is not valid.");
    }
  }
  OrderedJson list = OrderedJson::array();
  for (const SigningPolicy& policy : policies_) {
    if (req.has_param("projectSlug") &&
        req.get_param_value("projectSlug") != policy.config.projectSlug) {
      continue;
    }
    if (req.has_param("signingPolicySlug") &&
        req.get_param_value("signingPolicySlug") != policy.config.signingPolicySlug) {
      continue;
    }
    list.push_back(policy.Listing());
  }
  return JsonReply(200, OrderedJson{{"signingPolicies", std::move(list)}});
}

Reply SigningService::SignHash(const httplib::Request& req, const RecordedRequest& request) {
  CheckBearerToken(request);
  CheckOrganization(req.matches[1]);
  // The checks run in order: token, organization, media type (415), JSON parse, body shape, hash,
  // algorithm, policy lookup (404), and whether the algorithm fits.
  auto contentType = HeaderValue(request.headers, "Content-Type");
  if (!contentType || MediaType(*contentType) != "application/json") {
    throw ProblemError(415, "The request body must be application/json.");
  }
  Json body;
  try {
    // A parse failure becomes a 400 on member "$" with the parser's own message.
    body = Json::parse(request.body);
  } catch (const Json::parse_error& e) {
    throw ValidationError("$", e.what());
  }
  if (!body.is_object()) throw ValidationError("$", "The request body must be a JSON object.");
  const Json* data = Member(body, "hashSigningData");
  if (data == nullptr || !data->is_object()) {
    throw ValidationError("hashSigningData", "The hashSigningData field is required.");
  }
  auto hashText = OptionalString(*data, "hash", "hashSigningData.");
  if (!hashText) throw ValidationError("hashSigningData.hash", "The hash field is required.");
  auto hash = Base64Decode(*hashText);
  // The hash must decode as Base64 to at least one byte.
  if (!hash || hash->empty()) {
    throw ValidationError("hashSigningData.hash", "The hash is not a non-empty Base64 text.");
  }
  auto algorithm =
      EnumValue(*data, "signatureAlgorithm", {"Rsa", "Ecdsa", "HashMldsa"}, "hashSigningData.");
  if (!algorithm) {
    throw ValidationError("hashSigningData.signatureAlgorithm",
                          "The signatureAlgorithm field is required.");
  }

  auto projectSlug = OptionalString(body, "projectSlug", "");
  auto signingPolicySlug = OptionalString(body, "signingPolicySlug", "");
  auto signingPolicyId = OptionalString(body, "signingPolicyId", "");
  std::optional<size_t> index;
  std::string wanted;
  // When both ways of naming a policy are given, the slug pair takes precedence. The ID is
  // lowercased before comparison, so an upper-case ID in the request matches its lower-case stored
  // form. The first matching policy is used.
  if (projectSlug && signingPolicySlug) {
    wanted = *projectSlug + "/" + *signingPolicySlug;
    for (size_t i = 0; i < policies_.size() && !index; ++i) {
      if (policies_[i].config.projectSlug == *projectSlug &&
          policies_[i].config.signingPolicySlug == *signingPolicySlug) {
        index = i;
      }
    }
  } else if (signingPolicyId) {
    wanted = *signingPolicyId;
    for (size_t i = 0; i < policies_.size() && !index; ++i) {
      if (policies_[i].config.signingPolicyId == ToLower(*signingPolicyId)) index = i;
    }
  } else {
    throw ValidationError("signingPolicySlug",
                          "The request names no signing policy (projectSlug and "
                          "signingPolicySlug, or signingPolicyId).");
  }
  if (!index) throw ProblemError(404, "There is no signing policy '" + wanted + "'.");
  const SigningPolicy& policy = policies_[*index];
  // Index 2 is "HashMldsa" in the list above. It is refused only after the policy lookup, so an
  // unknown policy reports 404 first.
  if (*algorithm == 2) {
    throw ValidationError("hashSigningData.signatureAlgorithm",
                          "HashMldsa does not fit the signing policy's key.");
  }

  std::string signature;
  if (policy.config.keySpec.type == KeyType::Rsa) {
    // Without rsaOptions, the padding is PSS and the digest is chosen by the hash's length.
    // hashAlgorithmName wins over hashAlgorithmOid, an unknown OID gives 400, and with neither the
    // length decides.
    RsaPadding padding = RsaPadding::Pss;
    const EVP_MD* md = nullptr;
    const Json* options = Member(*data, "rsaOptions");
    if (options != nullptr && !options->is_null()) {
      const std::string where = "hashSigningData.rsaOptions.";
      if (!options->is_object()) throw ValidationError(where, "The value must be an object.");
      auto paddingMode = EnumValue(*options, "paddingMode", {"Pkcs1", "Pss"}, where);
      if (!paddingMode) throw ValidationError(where + "paddingMode", "The field is required.");
      padding = *paddingMode == 0 ? RsaPadding::Pkcs1 : RsaPadding::Pss;
      static const std::vector<std::string> kHashes = {"Sha1", "Sha256", "Sha384", "Sha512"};
      auto hashName = EnumValue(*options, "hashAlgorithmName", kHashes, where);
      auto hashOid = OptionalString(*options, "hashAlgorithmOid", where);
      if (hashName) {
        md = DigestByName(kHashes[*hashName]);
      } else if (hashOid) {
        md = DigestByOid(*hashOid);
        if (md == nullptr) {
          throw ValidationError(where + "hashAlgorithmOid", "Unknown hash algorithm " + *hashOid);
        }
      }
    }
    if (md == nullptr) md = DigestByLength(hash->size());
    if (md == nullptr) {
      throw ValidationError("hashSigningData.hash", "A digest of " + std::to_string(hash->size()) +
                                                        " bytes fits no hash algorithm.");
    }
    // A std::invalid_argument from signing becomes a 400 on the hash. Any other exception reaches
    // Serve as a 500.
    try {
      signature = SignRsaDigest(policy.key.get(), *hash, padding, md);
    } catch (const std::invalid_argument& e) {
      throw ValidationError("hashSigningData.hash", e.what());
    }
  } else {
    // Without ecdsaOptions, the IEEE format is used. signatureFormat 1 ("Asn1") selects the ASN.1
    // form.
    bool asn1 = false;
    const Json* options = Member(*data, "ecdsaOptions");
    if (options != nullptr && !options->is_null()) {
      const std::string where = "hashSigningData.ecdsaOptions.";
      if (!options->is_object()) throw ValidationError(where, "The value must be an object.");
      auto format = EnumValue(*options, "signatureFormat", {"Ieee", "Asn1"}, where);
      if (!format) throw ValidationError(where + "signatureFormat", "The field is required.");
      asn1 = *format == 1;
    }
    signature = SignEcdsaDigest(policy.key.get(), *hash, asn1);
  }

  // cpp-httplib runs handlers on several worker threads, so the map that Chain reads is written
  // under mutex_.
  std::string id = NewGuid();
  {
    std::lock_guard lock(mutex_);
    signingRequests_[id] = *index;
  }
  OrderedJson reply;
  reply["signingRequestId"] = id;
  reply["hashSigningData"] = OrderedJson{{"hash", Base64Encode(*hash)}};
  reply["hashSigningResult"] = OrderedJson{{"signature", Base64Encode(signature)}};
  // The link depends on SetBaseUrl having been called before requests arrive.
  reply["webLink"] = baseUrl_ + "signing-requests/" + id;
  return JsonReply(201, reply);
}

Reply SigningService::Chain(const httplib::Request& req, const RecordedRequest& request) const {
  CheckBearerToken(request);
  CheckOrganization(req.matches[1]);
  // matches[2] is the signing-request ID. It must come from a SignHash served by this instance,
  // and it is compared exactly.
  std::string id = req.matches[2];
  size_t index;
  {
    std::lock_guard lock(mutex_);
    auto it = signingRequests_.find(id);
    if (it == signingRequests_.end()) {
      throw ProblemError(404, "There is no signing request '" + id + "'.");
    }
    index = it->second;
  }
  // policies_ is const after construction, so it is read outside the lock.
  return Reply{200, policies_[index].bag, kPkcs7Type, {}};
}

// Missing fields are reported together. If both Payload and UserId are absent, the 400 lists both
// under "errors".
Reply SigningService::SignServiceSignHash(const RecordedRequest& request) const {
  CheckBasicCredentials(request);
  auto contentType = HeaderValue(request.headers, "Content-Type");
  if (!contentType || MediaType(*contentType) != "multipart/form-data") {
    throw ProblemError(415, "The request body must be multipart/form-data.");
  }
  if (!request.parts) throw ProblemError(400, "The multipart/form-data body is malformed.");
  // Returns the value of the first part with exactly this name, or nullopt.
  auto part = [&](const std::string& name) -> std::optional<std::string> {
    for (const MultipartPart& p : *request.parts) {
      if (p.name == name) return p.value;
    }
    return std::nullopt;
  };
  OrderedJson missing = OrderedJson::object();
  for (const char* name :
       {"UserId", "AccountId", "CertificateId", "Payload", "SignatureAlgorithm"}) {
    if (!part(name)) {
      missing[name] = OrderedJson::array({std::string("The ") + name + " field is required."});
    }
  }
  if (!missing.empty()) {
    throw ProblemError(400, "One or more validation errors occurred.",
                       OrderedJson{{"errors", std::move(missing)}});
  }
  for (const char* name : {"UserId", "AccountId", "CertificateId"}) {
    // The dereference holds because the loop above has already rejected every missing field.
    if (!IsGuid(*part(name))) throw ValidationError(name, "The value is not a GUID.");
  }
  std::string certificateId = *part("CertificateId");
  const SigningPolicy* policy = nullptr;
  for (const SigningPolicy& candidate : policies_) {
    // The loop does not stop at a match, so when several policies share a certificateId the last
    // one is used.
    if (candidate.config.certificateId == certificateId) policy = &candidate;
  }
  if (policy == nullptr) {
    throw ProblemError(404, "There is no certificate '" + certificateId + "'.");
  }
  auto payload = Base64Decode(*part("Payload"));
  if (!payload || payload->empty()) {
    throw ValidationError("Payload", "The value is not a non-empty Base64 text.");
  }
  std::string algorithm = *part("SignatureAlgorithm");
  bool rsaKey = policy->config.keySpec.type == KeyType::Rsa;
  std::string signature;
  // The payload is treated as a ready digest. RsaHashAlgorithm is an OID, and when it is absent
  // the digest is chosen by the payload's length.
  if (algorithm == "RsaPss" || algorithm == "RsaPkcs1") {
    if (!rsaKey)
      throw ValidationError("SignatureAlgorithm", algorithm + " does not fit an EC key.");
    auto hashOid = part("RsaHashAlgorithm");
    const EVP_MD* md = hashOid ? DigestByOid(*hashOid) : DigestByLength(payload->size());
    if (md == nullptr) {
      throw ValidationError("RsaHashAlgorithm", hashOid ? "Unknown hash algorithm " + *hashOid
                                                        : "A digest of " +
                                                              std::to_string(payload->size()) +
                                                              " bytes fits no hash algorithm.");
    }
    try {
      signature = SignRsaDigest(policy->key.get(), *payload,
                                algorithm == "RsaPss" ? RsaPadding::Pss : RsaPadding::Pkcs1, md);
    } catch (const std::invalid_argument& e) {
      throw ValidationError("Payload", e.what());
    }
  } else if (algorithm == "Ecdsa") {
    if (rsaKey) throw ValidationError("SignatureAlgorithm", "Ecdsa does not fit an RSA key.");
    // No format argument is passed here, unlike in SignHash.
    signature = SignEcdsaDigest(policy->key.get(), *payload);
  } else if (algorithm == "HashMldsa" || algorithm == "PureMldsa") {
    // ML-DSA names are recognised but always refused. Any other name is reported as not valid.
    throw ValidationError("SignatureAlgorithm", "This service does not sign with ML-DSA.");
  } else {
    throw ValidationError("SignatureAlgorithm", "The value '" + algorithm + "' is not valid.");
  }
  // A successful reply carries only the Base64 "Signature" member, with status 200.
  return JsonReply(200, OrderedJson{{"Signature", Base64Encode(signature)}});
}

}  // namespace Tarnwick::TestService
