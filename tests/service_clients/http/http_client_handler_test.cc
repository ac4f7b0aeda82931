// The libcurl transport against real HTTP and HTTPS servers on 127.0.0.1.
#include "service_clients/http/http_client_handler.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "base_library/core/exception.h"
#include "service_clients/http/request_deadline_exceeded_exception.h"
#include "tests/support/loopback_server.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_pki.h"

namespace Tarnwick::Commons::Http {
namespace {

using namespace std::chrono_literals;
using Testing::LoopbackServer;
using Testing::ScopedEnvironmentVariable;

std::string Compress(httplib::detail::compressor&& compressor, const std::string& text) {
  std::string out;
  compressor.compress(text.data(), text.size(), true, [&](const char* data, size_t size) {
    out.append(data, size);
    return true;
  });
  return out;
}

HttpRequestMessage Get(const std::string& url) {
  HttpRequestMessage request;
  request.Method = "GET";
  request.RequestUri = url;
  return request;
}

std::vector<std::string> ValuesOf(const Core::HeaderMap& headers, const std::string& name) {
  const auto* values = headers.Find(name);
  return values != nullptr ? *values : std::vector<std::string>{};
}

// Proxy variables of the machine must not divert loopback traffic.
class HttpClientHandlerTest : public ::testing::Test {
 protected:
  ScopedEnvironmentVariable httpProxy_{"http_proxy", std::nullopt};
  ScopedEnvironmentVariable httpsProxy_{"https_proxy", std::nullopt};
  ScopedEnvironmentVariable upperHttpsProxy_{"HTTPS_PROXY", std::nullopt};
  ScopedEnvironmentVariable allProxy_{"ALL_PROXY", std::nullopt};
  ScopedEnvironmentVariable lowerAllProxy_{"all_proxy", std::nullopt};
};

TEST_F(HttpClientHandlerTest, SendsMethodHeadersAndBodyAndSplitsTheReply) {
  LoopbackServer server;
  httplib::Request seen;
  std::mutex mutex;
  server.Routes().Post("/items", [&](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      seen = req;
    }
    res.status = 201;
    res.set_header("X-Repeated", "one");
    res.set_header("X-Repeated", "two");
    res.set_header("Last-Modified", "Tue, 01 Oct 2024 10:00:00 GMT");
    res.set_content("{\"id\":7}", "application/json");
  });
  server.Start();

  HttpClientHandler handler;
  HttpRequestMessage request;
  request.Method = "POST";
  request.RequestUri = server.BaseUrl() + "items";
  request.Headers.Set("Authorization", {"Bearer secret"});
  request.Headers.Set("User-Agent", {"Tarnwick/1.0", "(Linux)"});
  request.Content = HttpContent::FromString("{\"name\":\"x\"}", "application/json; charset=utf-8");

  HttpResponseMessage response = handler.Send(request, {});

  EXPECT_EQ(response.StatusCode, 201);
  EXPECT_EQ(response.ReasonPhrase, "Created");
  EXPECT_EQ(ValuesOf(response.Headers, "X-Repeated"), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(response.Headers.Find("Content-Type"), nullptr);
  ASSERT_TRUE(response.Content.has_value());
  EXPECT_EQ(response.Content->ReadAsString(), "{\"id\":7}");
  EXPECT_EQ(ValuesOf(response.Content->Headers, "Content-Type"),
            (std::vector<std::string>{"application/json"}));
  EXPECT_EQ(ValuesOf(response.Content->Headers, "Last-Modified"),
            (std::vector<std::string>{"Tue, 01 Oct 2024 10:00:00 GMT"}));
  ASSERT_NE(response.RequestMessage, nullptr);
  EXPECT_EQ(response.RequestMessage->RequestUri, request.RequestUri);

  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.body, "{\"name\":\"x\"}");
  EXPECT_EQ(seen.get_header_value("Authorization"), "Bearer secret");
  EXPECT_EQ(seen.get_header_value("User-Agent"), "Tarnwick/1.0 (Linux)");
  EXPECT_EQ(seen.get_header_value("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(seen.get_header_value("Content-Length"), "12");
  // Only the request's own headers: no Accept or Expect of libcurl's.
  EXPECT_FALSE(seen.has_header("Accept"));
  EXPECT_FALSE(seen.has_header("Expect"));
  EXPECT_FALSE(seen.has_header("Cookie"));
}

// Answers the first connection with canned bytes, whatever it asks: for
// reply shapes an HTTP library would not produce.
class CannedReplyServer {
 public:
  explicit CannedReplyServer(std::string reply) : reply_(std::move(reply)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot listen on loopback");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      int connection = ::accept(listener_, nullptr, nullptr);
      if (connection < 0) return;
      std::string request;
      char buffer[1024];
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::read(connection, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<size_t>(n));
      }
      ssize_t written = ::write(connection, reply_.data(), reply_.size());
      (void)written;
      ::close(connection);
    });
  }
  ~CannedReplyServer() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  std::string reply_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST_F(HttpClientHandlerTest, HeaderLinesAreMergedUnfoldedAndInterimRepliesDropped) {
  CannedReplyServer server(
      "HTTP/1.1 100 Continue\r\nX-Interim: yes\r\n\r\n"
      "HTTP/1.1 418 I'm a teapot\r\n"
      "X-Folded: first\r\n  second\r\n"
      "Set-Cookie: a=1\r\nset-cookie: b=2\r\n"
      "Content-Type: text/plain\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
  HttpClientHandler handler;
  HttpRequestMessage request = Get(server.Url());
  HttpResponseMessage response = handler.Send(request, {});

  EXPECT_EQ(response.StatusCode, 418);
  EXPECT_EQ(response.ReasonPhrase, "I'm a teapot");
  EXPECT_EQ(response.Headers.Find("X-Interim"), nullptr);
  EXPECT_EQ(ValuesOf(response.Headers, "X-Folded"), (std::vector<std::string>{"first second"}));
  EXPECT_EQ(ValuesOf(response.Headers, "Set-Cookie"), (std::vector<std::string>{"a=1", "b=2"}));
  EXPECT_EQ(response.Headers.Find("set-cookie"), nullptr);
  EXPECT_EQ(ValuesOf(response.Content->Headers, "Content-Length"), (std::vector<std::string>{"2"}));
  EXPECT_EQ(response.Content->ReadAsString(), "ok");
}

TEST_F(HttpClientHandlerTest, MethodsWithoutContent) {
  LoopbackServer server;
  std::mutex mutex;
  std::vector<std::string> seen;
  auto record = [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(mutex);
    seen.push_back(req.method + " " + req.get_header_value("Content-Length") + " " +
                   req.get_header_value("Content-Type"));
    res.set_content("", "text/plain");
  };
  server.Routes().Put("/x", record);
  server.Routes().Delete("/x", record);
  server.Routes().Get("/x", record);
  server.Start();

  HttpClientHandler handler;
  for (const char* method : {"PUT", "DELETE", "GET"}) {
    HttpRequestMessage request = Get(server.BaseUrl() + "x");
    request.Method = method;
    EXPECT_EQ(handler.Send(request, {}).StatusCode, 200) << method;
  }
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(seen, (std::vector<std::string>{"PUT 0 ", "DELETE  ", "GET  "}));
}

TEST_F(HttpClientHandlerTest, EncodedBodiesArriveDecoded) {
  const std::string text(2000, 'z');
  const std::string gzip = Compress(httplib::detail::gzip_compressor(), text);
  const std::string br = Compress(httplib::detail::brotli_compressor(), text);
  LoopbackServer server;
  std::string acceptEncoding;
  std::mutex mutex;
  auto serve = [&](const std::string& body, const char* encoding) {
    return [&, body, encoding](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        acceptEncoding = req.get_header_value("Accept-Encoding");
      }
      res.set_header("Content-Encoding", encoding);
      res.set_content(body, "application/octet-stream");
    };
  };
  server.Routes().Get("/gzip", serve(gzip, "gzip"));
  server.Routes().Get("/br", serve(br, "br"));
  server.Start();

  HttpClientHandler handler;
  handler.AutomaticDecompression = true;
  for (const char* path : {"gzip", "br"}) {
    HttpRequestMessage request = Get(server.BaseUrl() + path);
    HttpResponseMessage response = handler.Send(request, {});
    ASSERT_TRUE(response.Content.has_value()) << path;
    EXPECT_EQ(response.Content->ReadAsString(), text) << path;
    EXPECT_EQ(response.Content->Headers.Find("Content-Encoding"), nullptr) << path;
    EXPECT_EQ(response.Content->Headers.Find("Content-Length"), nullptr) << path;
    EXPECT_EQ(ValuesOf(response.Content->Headers, "Content-Type"),
              (std::vector<std::string>{"application/octet-stream"}));
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(acceptEncoding, "gzip, deflate, br");
  }

  // Without decompression the body stays as the server sent it.
  HttpClientHandler raw;
  HttpRequestMessage request = Get(server.BaseUrl() + "gzip");
  HttpResponseMessage response = raw.Send(request, {});
  EXPECT_EQ(response.Content->ReadAsString(), gzip);
  EXPECT_EQ(ValuesOf(response.Content->Headers, "Content-Encoding"),
            (std::vector<std::string>{"gzip"}));
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(acceptEncoding, "");
}

TEST_F(HttpClientHandlerTest, RedirectsAreReturnedNotFollowed) {
  LoopbackServer server;
  std::atomic<int> targetHits{0};
  server.Routes().Get("/from", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/to", 302);
  });
  server.Routes().Get("/to", [&](const httplib::Request&, httplib::Response& res) {
    ++targetHits;
    res.set_content("moved", "text/plain");
  });
  server.Start();

  HttpClientHandler handler;
  HttpRequestMessage request = Get(server.BaseUrl() + "from");
  HttpResponseMessage response = handler.Send(request, {});
  EXPECT_EQ(response.StatusCode, 302);
  EXPECT_EQ(ValuesOf(response.Headers, "Location"), (std::vector<std::string>{"/to"}));
  EXPECT_EQ(targetHits.load(), 0);
}

TEST_F(HttpClientHandlerTest, AClosedPortIsATransportFailureWithCurlsMessage) {
  const int port = Testing::UnusedLoopbackPort();
  HttpClientHandler handler;
  HttpRequestMessage request = Get("http://127.0.0.1:" + std::to_string(port) + "/");
  try {
    handler.Send(request, {});
    FAIL() << "no failure";
  } catch (const Core::HttpRequestException& e) {
    EXPECT_NE(e.Message().find("Failed to connect to 127.0.0.1 port " + std::to_string(port)),
              std::string::npos)
        << e.Message();
  }
}

TEST_F(HttpClientHandlerTest, ADeadlineAbandonsAStalledReplyAndNamesItself) {
  LoopbackServer server;
  server.Routes().Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
    server.SleepUnlessStopping(10s);
    res.set_content("late", "text/plain");
  });
  server.Start();

  HttpClientHandler handler;
  HttpRequestMessage request = Get(server.BaseUrl() + "stall");
  const auto deadline = std::chrono::steady_clock::now() + 300ms;
  request.Deadline = deadline;
  const auto start = std::chrono::steady_clock::now();
  try {
    handler.Send(request, {});
    FAIL() << "no failure";
  } catch (const RequestDeadlineExceededException& e) {
    // Either libcurl's timer or the progress callback ends it, whichever
    // notices first; both report the request's own deadline.
    EXPECT_EQ(e.Deadline(), deadline) << e.Message();
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, 299ms);
  EXPECT_LT(elapsed, 5s);

  // A deadline that has passed fails before anything is sent.
  HttpRequestMessage late = Get(server.BaseUrl() + "stall");
  late.Deadline = std::chrono::steady_clock::now() - 1ms;
  EXPECT_THROW(handler.Send(late, {}), RequestDeadlineExceededException);
}

TEST_F(HttpClientHandlerTest, RequestsGoThroughTheConfiguredProxy) {
  LoopbackServer proxy;
  std::mutex mutex;
  std::vector<std::string> proxied;
  proxy.Routes().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(mutex);
    proxied.push_back(req.target);
    if (req.has_header("Proxy-Authorization")) proxied.push_back("credentials sent");
    res.set_content("from proxy", "text/plain");
  });
  proxy.Start();
  // The origin is never contacted directly.
  const int origin = Testing::UnusedLoopbackPort();
  ScopedEnvironmentVariable noProxy("no_proxy", std::string("127.0.0.1,localhost"));

  HttpClientHandler handler;
  handler.UseProxy = true;
  handler.Proxy = Core::Uri("http://user:password@127.0.0.1:" + std::to_string(proxy.Port()));
  HttpRequestMessage request = Get("http://127.0.0.1:" + std::to_string(origin) + "/resource?a=1");
  HttpResponseMessage response = handler.Send(request, {});

  EXPECT_EQ(response.StatusCode, 200);
  EXPECT_EQ(response.Content->ReadAsString(), "from proxy");
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(proxied.size(), 1u);
  EXPECT_EQ(proxied[0], "http://127.0.0.1:" + std::to_string(origin) + "/resource?a=1");
}

TEST_F(HttpClientHandlerTest, WithoutUseProxyTheEnvironmentsProxyIsNotUsed) {
  LoopbackServer origin;
  origin.Routes().Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("direct", "text/plain");
  });
  origin.Start();
  ScopedEnvironmentVariable proxy(
      "http_proxy", "http://127.0.0.1:" + std::to_string(Testing::UnusedLoopbackPort()));

  HttpClientHandler handler;
  handler.UseProxy = false;
  HttpRequestMessage request = Get(origin.BaseUrl());
  EXPECT_EQ(handler.Send(request, {}).Content->ReadAsString(), "direct");
}

class HttpsTest : public HttpClientHandlerTest {
 protected:
  void SetUp() override {
    pki_.WriteServerFiles(dir_.path());
    dir_.Write("client-ca.pem", pki_.caCertificatePem);
  }
  std::string File(const char* name) const { return (dir_.path() / name).string(); }

  Testing::TestPki pki_;
  Testing::ScratchDir dir_;
};

TEST_F(HttpsTest, TrustsTheCaNamedBySslCertFile) {
  LoopbackServer server(File("server.pem"), File("server-key.pem"));
  server.Routes().Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("secure", "text/plain");
  });
  server.Start();

  HttpClientHandler handler;
  {
    ScopedEnvironmentVariable trust("SSL_CERT_FILE", File("ca.pem"));
    HttpRequestMessage request = Get(server.BaseUrl());
    EXPECT_EQ(handler.Send(request, {}).Content->ReadAsString(), "secure");
  }
  {
    // The system store alone does not know the test CA: verification stays on.
    ScopedEnvironmentVariable trust("SSL_CERT_FILE", std::nullopt);
    HttpRequestMessage request = Get(server.BaseUrl());
    EXPECT_THROW(handler.Send(request, {}), Core::HttpRequestException);
  }
}

TEST_F(HttpsTest, AServerDemandingAClientCertificateAcceptsTheConfiguredOne) {
  LoopbackServer server(File("server.pem"), File("server-key.pem"), File("client-ca.pem"));
  std::atomic<int> served{0};
  server.Routes().Get("/", [&](const httplib::Request&, httplib::Response& res) {
    ++served;
    res.set_content("hello client", "text/plain");
  });
  server.Start();
  ScopedEnvironmentVariable trust("SSL_CERT_FILE", File("ca.pem"));

  HttpClientHandler withCertificate;
  withCertificate.ClientCertificates.push_back(
      Core::X509Certificate::FromPem(pki_.clientCertificatePem + pki_.clientKeyPem));
  HttpRequestMessage request = Get(server.BaseUrl());
  HttpResponseMessage response = withCertificate.Send(request, {});
  EXPECT_EQ(response.StatusCode, 200);
  EXPECT_EQ(response.Content->ReadAsString(), "hello client");
  EXPECT_EQ(served.load(), 1);

  // The handshake fails (how curl words it depends on when the server's
  // alert arrives), and the request never reaches the route.
  HttpClientHandler withoutCertificate;
  HttpRequestMessage refused = Get(server.BaseUrl());
  EXPECT_THROW(withoutCertificate.Send(refused, {}), Core::HttpRequestException);
  EXPECT_EQ(served.load(), 1);
}

// The failure's type name, or "none".
std::string FailureOf(HttpClientHandler& handler, HttpRequestMessage& request) {
  try {
    handler.Send(request, {});
    return "none";
  } catch (const Core::Exception& e) {
    return e.TypeName();
  }
}

TEST_F(HttpClientHandlerTest, RefusesRequestsThatCannotBeSentSafelyWithoutSendingThem) {
  struct Case {
    const char* method;
    const char* uri;
    const char* headerValue;
    const char* failure;
  } cases[] = {
      {"GET", "relative/path", "ok", "Tarnwick.Core.InvalidOperationException"},
      {"GET", "ftp://127.0.0.1:1/", "ok", "Tarnwick.Core.InvalidOperationException"},
      {"GE T", "http://127.0.0.1:1/", "ok", "Tarnwick.Core.FormatException"},
      {"GET", "http://127.0.0.1:1/", "injected\r\nX-Evil: 1", "Tarnwick.Core.FormatException"},
  };
  HttpClientHandler handler;
  for (const auto& c : cases) {
    HttpRequestMessage request = Get(c.uri);
    request.Method = c.method;
    request.Headers.Set("X-Value", {c.headerValue});
    EXPECT_EQ(FailureOf(handler, request), c.failure) << c.method << " " << c.uri;
  }

  HttpClientHandler cookies;
  cookies.UseCookies = true;
  HttpRequestMessage request = Get("http://127.0.0.1:1/");
  EXPECT_EQ(FailureOf(cookies, request), "Tarnwick.Core.InvalidOperationException");
  EXPECT_TRUE(cookies.HasStartedSending());
}

// Once the final headers have arrived, a failure is one of reading the body:
// the response comes back with the failure attached instead of a transport
// failure being raised, whatever ends the body early.
TEST_F(HttpClientHandlerTest, AFailureAfterTheHeadersIsOneOfReadingTheBody) {
  LoopbackServer server;
  const std::string body(4000, 'b');
  server.Routes().Get("/short", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 201;
    res.set_content_provider(body.size(), "text/plain",
                             [&](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset > 0) return false;  // closes the connection
                               return sink.write(body.data(), body.size() / 2);
                             });
  });
  server.Routes().Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(body.size(), "text/plain",
                             [&](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset > 0) server.SleepUnlessStopping(60s);
                               return sink.write(body.data() + offset, body.size() / 2);
                             });
  });
  server.Start();

  HttpClientHandler handler;
  // The time limit is what ends the stalled body; the headers and the first
  // half have time to arrive on a loaded machine.
  struct Case {
    const char* path;
    std::chrono::milliseconds limit;
    int status;
    const char* reason;
  } cases[] = {{"short", 30s, 201, "transfer closed with 2000 bytes remaining to read"},
               {"stall", 2s, 200, "the time limit was reached"}};
  for (const auto& c : cases) {
    HttpRequestMessage request = Get(server.BaseUrl() + c.path);
    request.Deadline = std::chrono::steady_clock::now() + c.limit;
    const auto start = std::chrono::steady_clock::now();
    HttpResponseMessage response = handler.Send(request, {});
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s) << c.path;
    EXPECT_EQ(response.StatusCode, c.status) << c.path;
    ASSERT_TRUE(response.ContentReadFailure) << c.path;
    try {
      std::rethrow_exception(response.ContentReadFailure);
    } catch (const Core::HttpRequestException& e) {
      EXPECT_TRUE(e.Message().starts_with(std::string("Error while reading the response body: ") +
                                          c.reason))
          << e.Message();
    }
  }
}

// A reply body past the limit stops the transfer as the data arrives:
// plain, chunked without end, and a small gzip body that unfolds far past
// it. Each ends at once with a body-reading failure naming the limit.
TEST_F(HttpClientHandlerTest, BodiesPastTheLimitStopTheTransferAndNameTheLimit) {
  constexpr size_t kLimit = 1024 * 1024;
  const std::string block(64 * 1024, 'x');
  const std::string bomb =
      Compress(httplib::detail::gzip_compressor(), std::string(256 * 1024 * 1024, '\0'));
  LoopbackServer server;
  server.Routes().Get("/plain", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(size_t{512} * 1024 * 1024, "application/octet-stream",
                             [&](size_t, size_t length, httplib::DataSink& sink) {
                               return sink.write(block.data(), std::min(length, block.size()));
                             });
  });
  server.Routes().Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider(
        "application/octet-stream",
        [&](size_t, httplib::DataSink& sink) { return sink.write(block.data(), block.size()); });
  });
  server.Routes().Get("/gzip", [&](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Encoding", "gzip");
    res.set_content(bomb, "application/octet-stream");
  });
  server.Routes().Get("/exact", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(kLimit, 'e'), "application/octet-stream");
  });
  server.Start();

  HttpClientHandler handler;
  handler.AutomaticDecompression = true;
  handler.MaxResponseContentBytes = kLimit;
  for (const char* path : {"plain", "chunked", "gzip"}) {
    HttpRequestMessage request = Get(server.BaseUrl() + path);
    request.Deadline = std::chrono::steady_clock::now() + 20s;
    const auto start = std::chrono::steady_clock::now();
    HttpResponseMessage response = handler.Send(request, {});
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << path;
    EXPECT_EQ(response.StatusCode, 200) << path;
    ASSERT_TRUE(response.ContentReadFailure) << path;
    EXPECT_LE(response.Content ? response.Content->Body.size() : 0, kLimit) << path;
    try {
      std::rethrow_exception(response.ContentReadFailure);
    } catch (const Core::HttpRequestException& e) {
      EXPECT_EQ(e.Message(),
                "Error while reading the response body: it is larger than the limit of 1048576 "
                "bytes.")
          << path;
    }
  }

  // A body of exactly the limit is accepted.
  HttpRequestMessage request = Get(server.BaseUrl() + "exact");
  HttpResponseMessage response = handler.Send(request, {});
  EXPECT_FALSE(response.ContentReadFailure);
  ASSERT_TRUE(response.Content.has_value());
  EXPECT_EQ(response.Content->Body.size(), kLimit);
}

// Sends through one handler share a live connection; a send that failed
// before its reply takes its connection with it, so the next starts afresh.
TEST_F(HttpClientHandlerTest, ConnectionsAreReusedUntilASendFails) {
  LoopbackServer server;
  std::mutex mutex;
  std::vector<int> ports;  // the client's port of each request
  auto record = [&](const httplib::Request& req) {
    std::lock_guard<std::mutex> lock(mutex);
    ports.push_back(req.remote_port);
  };
  server.Routes().Get("/ok", [&](const httplib::Request& req, httplib::Response& res) {
    record(req);
    res.set_content("fine", "text/plain");
  });
  server.Routes().Get("/stall", [&](const httplib::Request& req, httplib::Response& res) {
    record(req);
    server.SleepUnlessStopping(10s);
    res.set_content("late", "text/plain");
  });
  server.Start();

  HttpClientHandler handler;
  // Only the stalled request is meant to reach its limit.
  auto send = [&](const char* path, std::chrono::milliseconds limit) {
    HttpRequestMessage request = Get(server.BaseUrl() + path);
    request.Deadline = std::chrono::steady_clock::now() + limit;
    return handler.Send(request, {});
  };
  EXPECT_EQ(send("ok", 60s).StatusCode, 200);
  EXPECT_EQ(send("ok", 60s).StatusCode, 200);
  EXPECT_THROW(send("stall", 300ms), RequestDeadlineExceededException);
  EXPECT_EQ(send("ok", 60s).StatusCode, 200);

  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(ports.size(), 4u);
  EXPECT_EQ(ports[0], ports[1]);
  EXPECT_EQ(ports[1], ports[2]);
  EXPECT_NE(ports[2], ports[3]);
}

}  // namespace
}  // namespace Tarnwick::Commons::Http
