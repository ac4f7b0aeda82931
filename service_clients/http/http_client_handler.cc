#include "service_clients/http/http_client_handler.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <poll.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base_library/core/exception.h"
#include "base_library/core/text.h"
#include "service_clients/http/curl_error.h"
#include "service_clients/http/curl_handles.h"
#include "service_clients/http/libcurl_wording.h"
#include "service_clients/http/peer_trust.h"
#include "service_clients/http/request_deadline_exceeded_exception.h"

namespace Tarnwick::Commons::Http {
namespace {

using SteadyClock = std::chrono::steady_clock;

// A header list that owns its nodes.
class HeaderList {
 public:
  void Append(const std::string& line) {
    curl_slist* grown = curl_slist_append(head_.get(), line.c_str());
    if (grown == nullptr) throw std::bad_alloc();
    static_cast<void>(head_.release());  // `grown` now owns the old nodes
    head_.reset(grown);
  }
  curl_slist* get() const { return head_.get(); }

 private:
  std::unique_ptr<curl_slist, CurlSlistDeleter> head_;
};

void EnsureCurlInitialized() {
  static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (rc != CURLE_OK) ThrowForCurlCode(rc, nullptr, std::nullopt);
}

template <class T>
void SetOption(CURL* handle, CURLoption option, T value) {
  CURLcode rc = curl_easy_setopt(handle, option, value);
  if (rc != CURLE_OK) ThrowForCurlCode(rc, nullptr, std::nullopt);
}

// RFC 9110 token characters, for methods and header names.
bool IsToken(std::string_view text) {
  if (text.empty()) return false;
  for (unsigned char c : text) {
    bool ok =
        (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
        std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// The form under which header names that differ only in ASCII letter case
// meet.
std::string FoldedName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return folded;
}

// Adds "Name: v1, v2" lines for the headers; values are joined as HTTP
// allows for repeated headers (User-Agent's product tokens with a blank).
void AddHeaderLines(const Core::HeaderMap& headers, bool skipContentLength, HeaderList& lines) {
  for (const auto& [name, values] : headers) {
    if (skipContentLength && Core::EqualsIgnoreCaseAscii(name, "Content-Length")) continue;
    if (!IsToken(name)) {
      throw Core::FormatException("The header name '" + name + "' is not a valid HTTP token.");
    }
    const char* separator = Core::EqualsIgnoreCaseAscii(name, "User-Agent") ? " " : ", ";
    std::string joined;
    for (const auto& value : values) {
      if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
        throw Core::FormatException(
            "New-line or NUL characters are not allowed in the value of "
            "the header '" +
            name + "'.");
      }
      if (!joined.empty()) joined += separator;
      joined += value;
    }
    // "Name;" is libcurl's way of sending a header with an empty value.
    lines.Append(joined.empty() ? name + ";" : name + ": " + joined);
  }
}

// State shared with the libcurl callbacks of one transfer. Callbacks never
// throw into libcurl: a failure is kept and rethrown after the transfer.
struct Transfer {
  CURL* handle = nullptr;
  HttpResponseMessage response;
  Core::HeaderMap contentHeaders;
  Core::Bytes body;
  std::optional<SteadyClock::time_point> deadline;
  bool abortedAtDeadline = false;
  // The limit on the body's bytes, as received and as decoded.
  size_t maxBodyBytes = 0;
  bool bodyTooLarge = false;
  // False for a HEAD request: its reply announces a body that never comes.
  bool bodyExpected = true;
  std::exception_ptr callbackFailure;
  // The status of the header block being read, and whether the final
  // (non-1xx) block has ended: from then on the response exists, and a
  // failure is one of reading its body.
  int blockStatus = 0;
  bool headersComplete = false;
  const Core::X509Certificate* clientCertificate = nullptr;
  const PeerTrust* peerTrust = nullptr;
  // The first spelling of each header name of the block, by its folded
  // form: a repeated header joins the entry of its first spelling without a
  // scan of the headers before it.
  std::map<std::string, std::string, std::less<>> spellings;
  // Where a folded header line continues: the last header's map and name.
  Core::HeaderMap* lastHeaderMap = nullptr;
  std::string lastHeaderName;
  // The TLS object of the connection the reply came on (null over plain
  // HTTP), and whether libcurl found bytes after the end of the reply.
  SSL* tls = nullptr;
  bool surplusAfterReply = false;
  // Whether libcurl's messages about such bytes are watched (OnDebug).
  bool watchesSurplusMessages = false;
  // Whether the final reply's body was delimited by a Content-Length of at
  // least one byte, after which libcurl closes a connection with surplus
  // itself (after any other reply it drops the surplus, keeping the
  // connection, and says so only in its messages).
  bool bodyDelimitedByLength = false;
  // Whether the final headers carry both Transfer-Encoding and
  // Content-Length: the body is read by its chunks, but the peers on the way
  // may have framed it by its length, so where the reply ends is in doubt.
  bool framedBothWays = false;
};

std::string_view TrimHeaderWhiteSpace(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The status code of a status line's three digits; a code that is not
// three digits counts by its first digit alone.
int StatusCodeOf(std::string_view code) {
  if (code.empty() || std::isdigit(static_cast<unsigned char>(code[0])) == 0) return 0;
  if (code.size() == 3 && std::isdigit(static_cast<unsigned char>(code[1])) != 0 &&
      std::isdigit(static_cast<unsigned char>(code[2])) != 0) {
    return (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
  }
  return (code[0] - '0') * 100;
}

// The Content-Length values of the final headers when they delimit the body:
// null for a reply without a body, without Content-Length, or with a
// Transfer-Encoding (then the chunks frame the body and the length is
// ignored, as HTTP/1.1 says and libcurl does).
const std::vector<std::string>* DelimitingLengths(const Transfer& t) {
  if (!t.bodyExpected || t.blockStatus == 204 || t.blockStatus == 304) return nullptr;
  if (t.spellings.contains(std::string_view("transfer-encoding"))) return nullptr;
  auto spelling = t.spellings.find(std::string_view("content-length"));
  if (spelling == t.spellings.end()) return nullptr;
  return t.contentHeaders.Find(spelling->second);
}

// A Content-Length value's number (white space around it allowed), or null
// when it is empty or holds anything but digits; UINT64_MAX when its digits
// pass 64 bits.
std::optional<uint64_t> LengthOf(std::string_view value) {
  std::string_view digits = TrimHeaderWhiteSpace(value);
  if (digits.empty()) return std::nullopt;
  uint64_t length = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<uint64_t>(c - '0');
    if (length > (UINT64_MAX - digit) / 10) return UINT64_MAX;
    length = length * 10 + digit;
  }
  return length;
}

// True when the final headers announce a body longer than the limit: the
// body need not be waited for to know that it will be refused.
bool AnnouncesTooLargeBody(const Transfer& t) {
  const std::vector<std::string>* values = DelimitingLengths(t);
  if (values == nullptr) return false;
  for (const std::string& value : *values) {
    std::optional<uint64_t> length = LengthOf(value);
    if (length && *length > t.maxBodyBytes) return true;
  }
  return false;
}

// True when every Content-Length value of the final headers delimits a body
// of at least one byte.
bool BodyDelimitedByLength(const Transfer& t) {
  const std::vector<std::string>* values = DelimitingLengths(t);
  if (values == nullptr || values->empty()) return false;
  for (const std::string& value : *values) {
    std::optional<uint64_t> length = LengthOf(value);
    if (!length || *length == 0) return false;
  }
  return true;
}

// The TLS object of the transfer's connection as it is now, or null.
SSL* TlsObjectOf(CURL* handle) {
  curl_tlssessioninfo* info = nullptr;
  if (curl_easy_getinfo(handle, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || info == nullptr ||
      info->backend != CURLSSLBACKEND_OPENSSL) {
    return nullptr;
  }
  return static_cast<SSL*>(info->internals);
}

// Takes one header line into the response; false ends the transfer (a
// body announced past the limit). A line costs one lookup in an ordered
// index, never a scan of the lines before it, so that a flood of headers is
// read in (near) linear time.
bool ParseHeaderLine(Transfer& t, std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.empty()) {  // end of a header block
    if (t.blockStatus >= 200) {
      t.headersComplete = true;
      t.bodyDelimitedByLength = BodyDelimitedByLength(t);
      t.framedBothWays = t.spellings.contains(std::string_view("transfer-encoding")) &&
                         t.spellings.contains(std::string_view("content-length"));
      if (AnnouncesTooLargeBody(t)) {
        t.bodyTooLarge = true;
        return false;
      }
    }
    return true;
  }
  if (Core::StartsWith(line, "HTTP/")) {
    // A new status line (an interim 1xx reply or the final one) starts over.
    t.response.Headers = {};
    t.contentHeaders = {};
    t.spellings.clear();
    t.lastHeaderMap = nullptr;
    t.response.ReasonPhrase.clear();
    t.blockStatus = 0;
    t.tls = TlsObjectOf(t.handle);
    size_t codeAt = line.find(' ');
    if (codeAt != std::string_view::npos) {
      t.blockStatus = StatusCodeOf(line.substr(codeAt + 1, 3));
      size_t reasonAt = line.find(' ', codeAt + 1);
      if (reasonAt != std::string_view::npos) {
        t.response.ReasonPhrase = std::string(TrimHeaderWhiteSpace(line.substr(reasonAt + 1)));
      }
    }
    return true;
  }
  if (line.front() == ' ' || line.front() == '\t') {
    if (t.lastHeaderMap == nullptr) return true;
    auto* values = t.lastHeaderMap->Find(t.lastHeaderName);
    if (values == nullptr || values->empty()) return true;
    values->back().push_back(' ');
    values->back().append(TrimHeaderWhiteSpace(line));
    return true;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return true;
  std::string name(TrimHeaderWhiteSpace(line.substr(0, colon)));
  std::string value(TrimHeaderWhiteSpace(line.substr(colon + 1)));
  // Merged with a header of the same name in any letter case; the first
  // spelling is kept.
  const std::string& spelling = t.spellings.try_emplace(FoldedName(name), name).first->second;
  Core::HeaderMap& target = IsContentHeader(name) ? t.contentHeaders : t.response.Headers;
  target.Append(spelling, value);
  t.lastHeaderMap = &target;
  t.lastHeaderName = spelling;
  return true;
}

// Takes each header line into the response. The deadline needs no check
// here: libcurl checks its timer and calls the progress callback after each
// batch of reads, headers included.
extern "C" size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  try {
    return ParseHeaderLine(t, std::string_view(data, size * count)) ? size * count : 0;
  } catch (...) {
    t.callbackFailure = std::current_exception();
    return 0;
  }
}

// libcurl drops bytes it has read past the end of a reply without a body
// or after a chunked body, and keeps the connection; it says so only in its
// informational text, which is watched for here where its wording is known
// (`Internal::LibcurlWordingIsPinned`). Past the end of a body of
// known length it closes the connection itself.
extern "C" int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  if (type != CURLINFO_TEXT) return 0;
  std::string_view text(data, size);
  if (Core::StartsWith(text, "Excess found") ||
      Core::StartsWith(text, "Leftovers after chunking")) {
    static_cast<Transfer*>(user)->surplusAfterReply = true;
  }
  return 0;
}

// Receives the body as decoded; returning less than given ends the transfer.
// Both checks run per piece, so neither an endless body nor one that
// decompresses without end outgrows the limit or the deadline.
extern "C" size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  try {
    if (size * count > t.maxBodyBytes - t.body.size()) {
      t.bodyTooLarge = true;
      return 0;
    }
    if (t.deadline && SteadyClock::now() >= *t.deadline) {
      t.abortedAtDeadline = true;
      return 0;
    }
    t.body.insert(t.body.end(), data, data + size * count);
    return size * count;
  } catch (...) {
    t.callbackFailure = std::current_exception();
    return 0;
  }
}

// libcurl calls this many times per second while data moves and about once a
// second while the connection is idle; CURLOPT_TIMEOUT_MS is what ends a
// transfer on time, this is the second line that holds the deadline. It also
// holds the limit on the body as received (`received`, before decoding).
extern "C" int OnProgress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  if (received > 0 && static_cast<uint64_t>(received) > t.maxBodyBytes) {
    t.bodyTooLarge = true;
    return 1;
  }
  if (t.deadline && SteadyClock::now() >= *t.deadline) {
    t.abortedAtDeadline = true;
    return 1;
  }
  return 0;
}

// Sets up the TLS context of a connection: the trust's own part, and the
// client certificate and its key (the OpenSSL objects themselves, so the key
// is never exported).
extern "C" CURLcode OnSslContext(CURL*, void* sslContext, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  auto* ctx = static_cast<SSL_CTX*>(sslContext);
  if (t.peerTrust != nullptr && !t.peerTrust->InstallOn(ctx)) return CURLE_OUT_OF_MEMORY;
  if (t.clientCertificate == nullptr) return CURLE_OK;
  const Core::X509Certificate& cert = *t.clientCertificate;
  // Both calls take a reference of their own and leave the objects as they
  // are; OpenSSL declares the parameters non-const all the same.
  X509* certificate = const_cast<X509*>(cert.native());
  EVP_PKEY* key = const_cast<EVP_PKEY*>(cert.private_key());
  if (SSL_CTX_use_certificate(ctx, certificate) != 1 || SSL_CTX_use_PrivateKey(ctx, key) != 1 ||
      SSL_CTX_check_private_key(ctx) != 1) {
    return CURLE_SSL_CERTPROBLEM;
  }
  return CURLE_OK;
}

// The proxy's address without user information: the handler sends no proxy
// credentials.
std::string ProxyAddressWithoutCredentials(const Core::Uri& proxy) {
  CurlUrlPtr url(curl_url());
  if (!url) throw std::bad_alloc();
  if (curl_url_set(url.get(), CURLUPART_URL, proxy.AbsoluteUri().c_str(),
                   CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    throw Core::InvalidOperationException("The proxy address '" +
                                          Core::RedactUserInformation(proxy.OriginalString()) +
                                          "' cannot be used.");
  }
  curl_url_set(url.get(), CURLUPART_USER, nullptr, 0);
  curl_url_set(url.get(), CURLUPART_PASSWORD, nullptr, 0);
  curl_url_set(url.get(), CURLUPART_OPTIONS, nullptr, 0);
  char* raw = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &raw, 0) != CURLUE_OK || raw == nullptr) {
    throw Core::InvalidOperationException("The proxy address '" +
                                          Core::RedactUserInformation(proxy.OriginalString()) +
                                          "' cannot be used.");
  }
  CurlTextPtr holder(raw);
  return raw;
}

const char* NonEmptyEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

// True when anything waits to be read on an idle connection: bytes (which
// no request asked for), its end, or an error. A readable TLS connection
// holds at least a record, a close alert included.
bool SocketHasInput(curl_socket_t socket) {
  pollfd entry{};
  entry.fd = socket;
  entry.events = POLLIN | POLLPRI;
  return ::poll(&entry, 1, 0) != 0;  // a failed poll counts as input too
}

// True when bytes beyond the end of the reply wait on the connection: in
// the socket, or already read by OpenSSL and held in its buffers (where
// libcurl's own check of an idle connection does not look).
bool HasBytesAfterReply(curl_socket_t socket, SSL* tls) {
  if (tls != nullptr && (SSL_pending(tls) > 0 || SSL_has_pending(tls) == 1)) return true;
  return SocketHasInput(socket);
}

// Refuses, before anything is sent, a request whose method or URI cannot be
// used.
void CheckRequest(const HttpRequestMessage& request) {
  if (!IsToken(request.Method)) {
    throw Core::FormatException("The format of the HTTP method '" + request.Method +
                                "' is invalid.");
  }
  Core::Uri requestUri("http://placeholder/");
  if (!Core::Uri::TryCreate(request.RequestUri, requestUri)) {
    throw Core::InvalidOperationException(
        "An invalid request URI was provided. Either the request URI must be an absolute URI or "
        "BaseAddress must be set.");
  }
}

constexpr char kEmpty[] = "";

// Where the request goes and how: its URL over http or https only, HTTP/1.1,
// no redirects, at most one connection kept per handle, and a connection of
// its own for a method other than GET and HEAD. `errorBuffer` receives
// libcurl's message of a failure; it must outlive the transfer.
void SetRequestOptions(CURL* h, const HttpRequestMessage& request, char* errorBuffer) {
  SetOption(h, CURLOPT_ERRORBUFFER, errorBuffer);
  SetOption(h, CURLOPT_NOSIGNAL, 1L);
  SetOption(h, CURLOPT_URL, request.RequestUri.c_str());
  SetOption(h, CURLOPT_PROTOCOLS_STR, "http,https");
  SetOption(h, CURLOPT_FOLLOWLOCATION, 0L);
  SetOption(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  SetOption(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  SetOption(h, CURLOPT_MAXCONNECTS, 1L);
  // libcurl sends a request once more by itself, on a new connection, when a
  // reused connection ends before any byte of the reply: the server may have
  // acted on it all the same. Only GET and HEAD may be sent twice unasked;
  // every other method goes out on a connection of its own, which libcurl
  // never retries. The connection stays for the requests after it.
  if (request.Method != "GET" && request.Method != "HEAD") SetOption(h, CURLOPT_FRESH_CONNECT, 1L);
}

// Whether the request goes out with a body: POST, PUT and PATCH always do (an
// empty one is sent with "Content-Length: 0").
bool CarriesBody(const HttpRequestMessage& request) {
  const std::string& method = request.Method;
  return request.Content.has_value() || method == "POST" || method == "PUT" || method == "PATCH";
}

// The method and the body. libcurl reads the body from `request` itself, so
// it must stay unchanged until the transfer ends.
void SetMethodAndBody(CURL* h, const HttpRequestMessage& request) {
  const std::string& method = request.Method;
  if (method == "HEAD") {
    SetOption(h, CURLOPT_NOBODY, 1L);
  } else if (CarriesBody(request)) {
    const Core::Bytes* body = request.Content ? &request.Content->Body : nullptr;
    SetOption(h, CURLOPT_POSTFIELDSIZE_LARGE,
              static_cast<curl_off_t>(body != nullptr ? body->size() : 0));
    SetOption(
        h, CURLOPT_POSTFIELDS,
        body != nullptr && !body->empty() ? reinterpret_cast<const char*>(body->data()) : kEmpty);
    if (method != "POST") SetOption(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method == "GET") {
    SetOption(h, CURLOPT_HTTPGET, 1L);
  } else {
    SetOption(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
}

// Exactly the request's headers (libcurl's own Accept, Expect and form
// Content-Type suppressed), held in `lines`, which must outlive the transfer;
// with `decompression`, the encodings libcurl decodes are announced. Throws
// `Core::FormatException` for a header that cannot be sent as it is.
void SetHeaders(CURL* h, const HttpRequestMessage& request, bool decompression, HeaderList& lines) {
  AddHeaderLines(request.Headers, false, lines);
  if (request.Content) AddHeaderLines(request.Content->Headers, true, lines);
  if (!HasHeaderIgnoringCase(request.Headers, "Accept")) lines.Append("Accept:");
  lines.Append("Expect:");
  if (CarriesBody(request) &&
      !(request.Content && HasHeaderIgnoringCase(request.Content->Headers, "Content-Type"))) {
    lines.Append("Content-Type:");
  }
  SetOption(h, CURLOPT_HTTPHEADER, lines.get());
  if (decompression) SetOption(h, CURLOPT_ACCEPT_ENCODING, "gzip, deflate, br");
}

// No proxy, the configured one (without its credentials, bypassed for no
// address), or libcurl's default from the environment.
void SetProxy(CURL* h, const HttpClientHandlerSettings& settings) {
  if (!settings.UseProxy) {
    SetOption(h, CURLOPT_PROXY, kEmpty);
  } else if (settings.Proxy) {
    const std::string proxyAddress = ProxyAddressWithoutCredentials(*settings.Proxy);
    SetOption(h, CURLOPT_PROXY, proxyAddress.c_str());
    SetOption(h, CURLOPT_NOPROXY, kEmpty);
  }
}

// Verification on, for the server and a proxy, against `trust`; the first
// client certificate with a private key is offered. The TLS context callback
// reads `trust` and `t`, so both must outlive the transfer.
void SetTls(CURL* h, const HttpClientHandlerSettings& settings, const PeerTrust& trust,
            Transfer& t) {
  SetOption(h, CURLOPT_SSL_VERIFYPEER, 1L);
  SetOption(h, CURLOPT_SSL_VERIFYHOST, 2L);
  SetOption(h, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  SetOption(h, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  SetOption(h, CURLOPT_CAINFO, trust.CaFile());
  SetOption(h, CURLOPT_PROXY_CAINFO, trust.CaFile());
  SetOption(h, CURLOPT_CAPATH, trust.CaPath());
  SetOption(h, CURLOPT_PROXY_CAPATH, trust.CaPath());
  if (trust.NeedsContextSetUp()) t.peerTrust = &trust;
  for (const auto& cert : settings.ClientCertificates) {
    if (cert && cert->HasPrivateKey()) {
      t.clientCertificate = cert.get();
      // A server that asks for client certificates may refuse to resume a
      // session (without a session ID context OpenSSL servers fail the
      // handshake): each connection authenticates afresh.
      SetOption(h, CURLOPT_SSL_SESSIONID_CACHE, 0L);
      break;
    }
  }
  if (t.peerTrust != nullptr || t.clientCertificate != nullptr) {
    SetOption(h, CURLOPT_SSL_CTX_FUNCTION, &OnSslContext);
    SetOption(h, CURLOPT_SSL_CTX_DATA, static_cast<void*>(&t));
  }
}

// The deadline, when there is one, bounds connecting and the whole transfer.
// Throws `RequestDeadlineExceededException` when it has passed already.
void SetTimeLimit(CURL* h, const std::optional<SteadyClock::time_point>& deadline) {
  if (!deadline) return;
  auto remaining = *deadline - SteadyClock::now();
  if (remaining <= SteadyClock::duration::zero()) {
    throw RequestDeadlineExceededException(*deadline,
                                           "The deadline passed before the request was sent.");
  }
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
  long limit = ms > LONG_MAX ? LONG_MAX : static_cast<long>(ms);
  SetOption(h, CURLOPT_TIMEOUT_MS, limit);
  SetOption(h, CURLOPT_CONNECTTIMEOUT_MS, limit);
}

// The callbacks that take the reply into `t` and hold its deadline and body
// limit; `t` must outlive the transfer.
void SetCallbacks(CURL* h, Transfer& t) {
  SetOption(h, CURLOPT_NOPROGRESS, 0L);
  SetOption(h, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  SetOption(h, CURLOPT_XFERINFODATA, static_cast<void*>(&t));
  SetOption(h, CURLOPT_HEADERFUNCTION, &OnHeader);
  SetOption(h, CURLOPT_HEADERDATA, static_cast<void*>(&t));
  SetOption(h, CURLOPT_WRITEFUNCTION, &OnBody);
  SetOption(h, CURLOPT_WRITEDATA, static_cast<void*>(&t));
  if (!t.watchesSurplusMessages) return;
  // Informational texts go to OnDebug only (never to standard error).
  SetOption(h, CURLOPT_DEBUGFUNCTION, &OnDebug);
  SetOption(h, CURLOPT_DEBUGDATA, static_cast<void*>(&t));
  SetOption(h, CURLOPT_VERBOSE, 1L);
}

// The socket of the connection the handle keeps after a transfer, or
// CURL_SOCKET_BAD when libcurl closed it.
curl_socket_t KeptSocket(CURL* h) {
  curl_socket_t socket = CURL_SOCKET_BAD;
  if (curl_easy_getinfo(h, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK) return CURL_SOCKET_BAD;
  return socket;
}

// Whether the handle of a completed transfer may serve the next send with
// the connection it keeps (`socket`): not when bytes beyond the reply were
// found, or may have been dropped by libcurl unseen, as they could be read
// as the reply to the next request; and never after a reply framed both by
// Transfer-Encoding and Content-Length, whose end a proxy on the way may
// have placed elsewhere (RFC 9112 section 6.3 treats it as an error, a
// means of response smuggling).
bool MayKeepConnection(const Transfer& t, curl_socket_t socket) {
  if (t.surplusAfterReply || t.framedBothWays) return false;
  if (socket == CURL_SOCKET_BAD) return true;  // no connection kept
  if (!t.watchesSurplusMessages && !t.bodyDelimitedByLength) return false;
  // `t.tls` was taken at the reply's status line: it is valid only while
  // that connection lives, which a socket other than CURL_SOCKET_BAD shows
  // (libcurl frees it when it closes the connection).
  return !HasBytesAfterReply(socket, t.tls);
}

// Raises the failure of a transfer that did not bring the final headers (a
// deadline abort as `RequestDeadlineExceededException` with the deadline,
// another abort as cancellation), or a callback's failure.
void ThrowUnlessAnswered(const Transfer& t, CURLcode rc, const char* errorBuffer) {
  if (t.callbackFailure) std::rethrow_exception(t.callbackFailure);
  if (rc == CURLE_OK || t.headersComplete) return;
  if (t.abortedAtDeadline) {
    throw RequestDeadlineExceededException(
        *t.deadline, "Operation abandoned at its deadline: " + CurlMessage(rc, errorBuffer));
  }
  auto deadline = rc == CURLE_ABORTED_BY_CALLBACK ? std::nullopt : t.deadline;
  ThrowForCurlCode(rc, errorBuffer, deadline);
}

// The response of an answered transfer: status, headers, the body (as
// libcurl decoded it with `decompression`, without Content-Encoding and
// Content-Length then), the request as sent, and, when the transfer failed
// after the headers, the failure to read the body.
HttpResponseMessage TakeResponse(Transfer& t, CURLcode rc, long status, const char* errorBuffer,
                                 const HttpRequestMessage& request, bool decompression) {
  std::exception_ptr contentReadFailure;
  std::optional<SteadyClock::time_point> contentReadDeadline;
  if (rc != CURLE_OK) {
    // The response exists; what failed is reading its body (cut short, a
    // reset, a time limit). That is no failure of sending the request.
    const bool atDeadline =
        !t.bodyTooLarge && (t.abortedAtDeadline || rc == CURLE_OPERATION_TIMEDOUT);
    std::string reason = t.bodyTooLarge ? "it is larger than the limit of " +
                                              std::to_string(t.maxBodyBytes) + " bytes"
                         : atDeadline ? "the time limit was reached"
                                      : CurlMessage(rc, errorBuffer);
    contentReadFailure = std::make_exception_ptr(
        Core::HttpRequestException("Error while reading the response body: " + reason + "."));
    if (atDeadline) contentReadDeadline = t.deadline;
  }

  HttpResponseMessage response = std::move(t.response);
  response.StatusCode = static_cast<int>(status);
  if (decompression && HasHeaderIgnoringCase(t.contentHeaders, "Content-Encoding")) {
    // libcurl decoded the body (it fails the transfer for an encoding it
    // cannot decode), so the encoding and the encoded length no longer apply.
    Core::HeaderMap kept;
    for (const auto& [name, values] : t.contentHeaders) {
      if (Core::EqualsIgnoreCaseAscii(name, "Content-Encoding") ||
          Core::EqualsIgnoreCaseAscii(name, "Content-Length")) {
        continue;
      }
      kept.Set(name, values);
    }
    t.contentHeaders = std::move(kept);
  }
  if (!t.body.empty() || !t.contentHeaders.empty()) {
    HttpContent content;
    content.Headers = std::move(t.contentHeaders);
    content.Body = std::move(t.body);
    response.Content = std::move(content);
  }
  auto sent = std::make_shared<HttpRequestMessage>(request);
  sent->Deadline.reset();
  response.RequestMessage = std::move(sent);
  response.ContentReadFailure = std::move(contentReadFailure);
  response.ContentReadDeadline = contentReadDeadline;
  return response;
}

}  // namespace

// Easy handles of finished transfers. libcurl keeps a connection cache (and
// a TLS session cache) per easy handle, and `curl_easy_reset` keeps both, so
// taking a handle back for the next send reuses its live connection. Each
// handle keeps at most one connection (CURLOPT_MAXCONNECTS 1), whose socket
// is remembered here: a handle whose idle connection has anything to read
// by the time it is taken is dropped with it, as those bytes answer no
// request that is about to be sent. A handle serves one transfer at a time;
// sends in parallel take handles of their own.
class HttpClientHandler::ConnectionCache {
 public:
  CurlEasyPtr Take() {
    std::vector<CurlEasyPtr> stale;  // closed after the lock is released
    {
      std::lock_guard lock(mutex_);
      while (!idle_.empty()) {
        Idle entry = std::move(idle_.back());
        idle_.pop_back();
        if (entry.socket == CURL_SOCKET_BAD || !SocketHasInput(entry.socket)) {
          return std::move(entry.handle);
        }
        stale.push_back(std::move(entry.handle));
      }
    }
    CurlEasyPtr handle(curl_easy_init());
    if (!handle) throw std::bad_alloc();
    return handle;
  }
  // Back for reuse after a completed transfer, with the socket of the
  // connection it keeps (CURL_SOCKET_BAD when it keeps none). Its options are
  // reset here, so that no pointer into the finished send stays behind in it.
  void Return(CurlEasyPtr handle, curl_socket_t socket) {
    curl_easy_reset(handle.get());
    std::lock_guard lock(mutex_);
    if (idle_.size() < kMaxIdle) idle_.push_back(Idle{std::move(handle), socket});
  }
  // After a failed transfer: the peer's other connections are suspect too.
  void Clear() {
    std::vector<Idle> dropped;
    std::lock_guard lock(mutex_);
    dropped.swap(idle_);
  }

 private:
  struct Idle {
    CurlEasyPtr handle;
    curl_socket_t socket;
  };
  static constexpr size_t kMaxIdle = 4;
  std::mutex mutex_;
  std::vector<Idle> idle_;
};

HttpClientHandler::HttpClientHandler() : connections_(std::make_unique<ConnectionCache>()) {}
HttpClientHandler::~HttpClientHandler() = default;

HttpResponseMessage HttpClientHandler::Send(HttpRequestMessage& request, Core::CancellationToken) {
  MarkStartedSending();
  if (UseCookies) {
    throw Core::InvalidOperationException("This handler does not support cookies.");
  }
  CheckRequest(request);

  EnsureCurlInitialized();
  CurlEasyPtr easy = connections_->Take();
  CURL* h = easy.get();
  char errorBuffer[CURL_ERROR_SIZE] = {};
  Transfer transfer;
  transfer.handle = h;
  transfer.deadline = request.Deadline;
  transfer.maxBodyBytes = MaxResponseContentBytes;
  transfer.bodyExpected = request.Method != "HEAD";
  transfer.watchesSurplusMessages =
      watchLibcurlSurplusMessages_.value_or(Internal::LibcurlWordingIsPinned());

  SetRequestOptions(h, request, errorBuffer);
  SetMethodAndBody(h, request);
  HeaderList headerLines;
  SetHeaders(h, request, AutomaticDecompression, headerLines);
  SetProxy(h, *this);
  const PeerTrust trust =
      PeerTrust::Select(SystemTrust != nullptr ? *SystemTrust : SystemTrustStore::Default(),
                        NonEmptyEnvironment("SSL_CERT_FILE"), NonEmptyEnvironment("SSL_CERT_DIR"));
  SetTls(h, *this, trust, transfer);
  SetTimeLimit(h, transfer.deadline);
  SetCallbacks(h, transfer);

  const CURLcode rc = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (rc == CURLE_OK && !transfer.callbackFailure) {
    const curl_socket_t socket = KeptSocket(h);
    if (MayKeepConnection(transfer, socket)) {
      connections_->Return(std::move(easy), socket);
    } else {
      easy.reset();  // closes its connection
    }
  } else {
    easy.reset();  // closes its connection
    connections_->Clear();
  }
  ThrowUnlessAnswered(transfer, rc, errorBuffer);
  return TakeResponse(transfer, rc, status, errorBuffer, request, AutomaticDecompression);
}

}  // namespace Tarnwick::Commons::Http
