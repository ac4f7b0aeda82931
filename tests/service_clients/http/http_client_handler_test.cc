// The libcurl transport against real HTTP and HTTPS servers on 127.0.0.1.
#include "service_clients/http/http_client_handler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "base_library/core/exception.h"
#include "service_clients/http/libcurl_wording.h"
#include "service_clients/http/request_deadline_exceeded_exception.h"
#include "tests/support/growth.h"
#include "tests/support/loopback_server.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/scripted_http_server.h"
#include "tests/support/test_pki.h"

namespace Tarnwick::Commons::Http {

// Takes either path of the handler, whichever libcurl runs: watching
// libcurl's messages about the bytes it drops after a reply, or not.
class HttpClientHandlerTestPeer {
 public:
  static void WatchLibcurlSurplusMessages(HttpClientHandler& handler, bool watch) {
    handler.watchLibcurlSurplusMessages_ = watch;
  }
};

namespace {

using namespace std::chrono_literals;
using Testing::LoopbackServer;
using Testing::ScopedEnvironmentVariable;
using Testing::ScriptedHttpServer;
using Testing::ScriptedReply;
using Testing::ScriptedRequest;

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

// Sends `request` with a deadline `limit` from now, expecting the send to
// fail at that deadline with the failure that names it, and not much later
// (the upper bound leaves room for a loaded machine).
void ExpectSendEndsAtItsDeadline(HttpClientHandler& handler, HttpRequestMessage request,
                                 std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  request.Deadline = deadline;
  const auto start = std::chrono::steady_clock::now();
  try {
    handler.Send(request, {});
    ADD_FAILURE() << "no failure";
  } catch (const RequestDeadlineExceededException& e) {
    EXPECT_EQ(e.Deadline(), deadline) << e.Message();
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, limit - 1ms);
  EXPECT_LT(elapsed, 5s);
}

std::vector<std::string> ValuesOf(const Core::HeaderMap& headers, const std::string& name) {
  const auto* values = headers.Find(name);
  return values != nullptr ? *values : std::vector<std::string>{};
}

// Whether the tests may quote libcurl's own texts: only on a libcurl whose
// wording is pinned. On any other a test checks the outcome instead (the
// failure's kind, the plugin's part of its message) and that libcurl gave a
// text at all.
bool QuotesLibcurl() { return Internal::LibcurlWordingIsPinned(); }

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

// A server that answers every request with the same bytes in one write.
ScriptedHttpServer::Script Canned(std::string reply) {
  return [reply = std::move(reply)](const ScriptedRequest&) {
    return ScriptedReply{{{0ms, reply}}, true};
  };
}

TEST_F(HttpClientHandlerTest, HeaderLinesAreMergedUnfoldedAndInterimRepliesDropped) {
  ScriptedHttpServer server(
      Canned("HTTP/1.1 100 Continue\r\nX-Interim: yes\r\n\r\n"
             "HTTP/1.1 418 I'm a teapot\r\n"
             "X-Folded: first\r\n  second\r\n"
             "Set-Cookie: a=1\r\nset-cookie: b=2\r\n"
             "Content-Type: text/plain\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok"));
  HttpClientHandler handler;
  HttpRequestMessage request = Get(server.BaseUrl());
  HttpResponseMessage response = handler.Send(request, {});

  EXPECT_EQ(response.StatusCode, 418);
  EXPECT_EQ(response.ReasonPhrase, "I'm a teapot");
  EXPECT_EQ(response.Headers.Find("X-Interim"), nullptr);
  EXPECT_EQ(ValuesOf(response.Headers, "X-Folded"), (std::vector<std::string>{"first second"}));
  EXPECT_EQ(ValuesOf(response.Headers, "Set-Cookie"), (std::vector<std::string>{"a=1", "b=2"}));
  EXPECT_EQ(response.Headers.Find("set-cookie"), nullptr);
  ASSERT_TRUE(response.Content.has_value());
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
  ASSERT_TRUE(response.Content.has_value());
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
    EXPECT_FALSE(e.Message().empty());
    if (QuotesLibcurl()) {
      EXPECT_NE(e.Message().find("Failed to connect to 127.0.0.1 port " + std::to_string(port)),
                std::string::npos)
          << e.Message();
    }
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
  // Either libcurl's timer or the progress callback ends it, whichever
  // notices first; both report the request's own deadline.
  ExpectSendEndsAtItsDeadline(handler, Get(server.BaseUrl() + "stall"), 300ms);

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
  ASSERT_TRUE(response.Content.has_value());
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
  HttpResponseMessage response = handler.Send(request, {});
  ASSERT_TRUE(response.Content.has_value());
  EXPECT_EQ(response.Content->ReadAsString(), "direct");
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
    HttpResponseMessage response = handler.Send(request, {});
    ASSERT_TRUE(response.Content.has_value());
    EXPECT_EQ(response.Content->ReadAsString(), "secure");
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
  ASSERT_TRUE(response.Content.has_value());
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
    const char* reason;  // the handler's own where the deadline stopped the body, else libcurl's
    bool stoppedByTheDeadline;
  } cases[] = {{"short", 30s, 201, "transfer closed with 2000 bytes remaining to read", false},
               {"stall", 2s, 200, "the time limit was reached", true}};
  for (const auto& c : cases) {
    HttpRequestMessage request = Get(server.BaseUrl() + c.path);
    request.Deadline = std::chrono::steady_clock::now() + c.limit;
    const auto start = std::chrono::steady_clock::now();
    HttpResponseMessage response = handler.Send(request, {});
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s) << c.path;
    EXPECT_EQ(response.StatusCode, c.status) << c.path;
    // The deadline that stopped the body comes with the response, so that
    // the time limit which set it can recognise it.
    EXPECT_EQ(response.ContentReadDeadline,
              c.stoppedByTheDeadline ? request.Deadline : std::nullopt)
        << c.path;
    ASSERT_TRUE(response.ContentReadFailure) << c.path;
    try {
      std::rethrow_exception(response.ContentReadFailure);
    } catch (const Core::HttpRequestException& e) {
      const std::string common = "Error while reading the response body: ";
      const bool quoted = c.stoppedByTheDeadline || QuotesLibcurl();
      EXPECT_TRUE(e.Message().starts_with(common + (quoted ? c.reason : "")) &&
                  e.Message().size() > common.size())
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

// The requests that arrived for `target`.
std::vector<ScriptedRequest> RequestsFor(const ScriptedHttpServer& server,
                                         const std::string& target) {
  std::vector<ScriptedRequest> found;
  for (const ScriptedRequest& request : server.Requests()) {
    if (request.target == target) found.push_back(request);
  }
  return found;
}

std::string OkReply(const std::string& body) {
  return ScriptedHttpServer::Reply("HTTP/1.1 200 OK",
                                   {"Content-Length: " + std::to_string(body.size())}, body);
}

// A reused connection that ends after the request went out and before any
// byte of the reply: the server may have acted on the request. Every method
// but GET goes out on a connection of its own and arrives exactly once. A
// GET may arrive once or twice: libcurl sends it once more by itself, on a
// new connection, when the reused one dies before the reply (never again
// after that, as the new connection is not a reused one). Either way the
// send fails as the last connection ended.
TEST_F(HttpClientHandlerTest, OnlyAGetMayBeSentTwiceByTheTransport) {
  struct Case {
    const char* method;
    size_t mostArrivals;
  } cases[] = {{"POST", 1}, {"PUT", 1}, {"PATCH", 1}, {"DELETE", 1}, {"GET", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    ScriptedHttpServer server([](const ScriptedRequest& request) {
      if (request.target == "/warm") return ScriptedReply{{{0ms, OkReply("ok")}}};
      return ScriptedReply{{}, true};  // read, then closed unanswered
    });
    HttpClientHandler handler;
    HttpRequestMessage warm = Get(server.BaseUrl() + "warm");
    ASSERT_EQ(handler.Send(warm, {}).StatusCode, 200);

    HttpRequestMessage request = Get(server.BaseUrl() + "sign");
    request.Method = c.method;
    if (c.method != std::string("GET"))
      request.Content = HttpContent::FromString("{\"hash\":1}", "application/json");
    try {
      handler.Send(request, {});
      ADD_FAILURE() << "no failure";
    } catch (const Core::HttpRequestException& e) {
      EXPECT_FALSE(e.Message().empty());
      if (QuotesLibcurl()) {
        EXPECT_EQ(e.Message(), "Empty reply from server");
      }
    }
    const std::vector<ScriptedRequest> arrived = RequestsFor(server, "/sign");
    ASSERT_GE(arrived.size(), 1u);
    EXPECT_LE(arrived.size(), c.mostArrivals);
    // A second arrival came on a connection of its own.
    if (arrived.size() == 2) {
      EXPECT_NE(arrived[1].connection, arrived[0].connection);
    }
  }
}

// A request of another method than GET opens a connection of its own; the
// GET after it goes out on that connection, so a signing request followed by
// its chain download needs one connection (one TLS handshake).
TEST_F(HttpClientHandlerTest, TheConnectionOfAPostServesTheGetAfterIt) {
  ScriptedHttpServer server([](const ScriptedRequest&) {
    return ScriptedReply{{{0ms, OkReply("ok")}}};
  });
  HttpClientHandler handler;
  std::vector<std::pair<const char*, const char*>> sends = {
      {"GET", "policies"}, {"POST", "sign"}, {"GET", "chain"}, {"POST", "sign"}, {"GET", "chain"}};
  for (const auto& [method, path] : sends) {
    HttpRequestMessage request = Get(server.BaseUrl() + path);
    request.Method = method;
    ASSERT_EQ(handler.Send(request, {}).StatusCode, 200) << method << " " << path;
  }
  std::vector<int> connections;
  for (const ScriptedRequest& request : server.Requests())
    connections.push_back(request.connection);
  EXPECT_EQ(connections, (std::vector<int>{1, 2, 2, 3, 3}));
}

// Header lines are taken in linear time: the time for 16N lines stays far
// below 64 times that for N (a quadratic merge is near 256 times), measured in
// the CPU time of the sending thread, which reads the reply. Folded lines are only checked for
// their result: libcurl 7.88 itself copies the whole header for each continuation line, which no
// code of ours can avoid.
TEST_F(HttpClientHandlerTest, HeaderFloodsAreReadInLinearTime) {
  constexpr size_t kLines = 6000;
  struct Case {
    const char* kind;
    std::string (*line)(size_t index);
    bool timed;
  } cases[] = {
      {"distinct", [](size_t i) { return "f" + std::to_string(i) + ":v"; }, true},
      {"repeated",
       [](size_t i) { return std::string(i % 2 == 0 ? "s:" : "S:") + std::to_string(i); }, true},
      {"folded-result-only",
       [](size_t i) { return i == 0 ? std::string("w:start") : std::string(" more"); }, false},
  };
  ScriptedHttpServer server([&](const ScriptedRequest& request) {
    // Target: /<kind>/<lines>
    const size_t slash = request.target.rfind('/');
    const std::string kind = request.target.substr(1, slash - 1);
    const size_t lines = std::stoul(request.target.substr(slash + 1));
    std::string reply = "HTTP/1.1 200 OK\r\n";
    for (const auto& c : cases) {
      if (kind != c.kind) continue;
      for (size_t i = 0; i < lines; ++i) reply += c.line(i) + "\r\n";
    }
    return ScriptedReply{{{0ms, reply + "Content-Length: 2\r\n\r\nok"}}};
  });
  HttpClientHandler handler;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // The CPU time this thread spends on one send, which reads the reply.
    auto cost = [&](size_t lines) {
      HttpRequestMessage request = Get(server.BaseUrl() + c.kind + "/" + std::to_string(lines));
      const auto start = Testing::ThreadCpuTime();
      HttpResponseMessage response = handler.Send(request, {});
      const auto spent = Testing::ThreadCpuTime() - start;
      EXPECT_EQ(response.StatusCode, 200);
      const std::string kind = c.kind;
      if (kind == "distinct") {
        EXPECT_EQ(response.Headers.size(), lines);
        EXPECT_EQ(ValuesOf(response.Headers, "f" + std::to_string(lines - 1)),
                  std::vector<std::string>{"v"});
      } else if (kind == "repeated") {
        EXPECT_EQ(response.Headers.size(), 1u);
        EXPECT_EQ(ValuesOf(response.Headers, "s").size(), lines);  // the first spelling
      } else {
        std::string unfolded = "start";
        for (size_t i = 1; i < lines; ++i) unfolded += " more";
        EXPECT_EQ(ValuesOf(response.Headers, "w"), std::vector<std::string>{unfolded});
      }
      return spent;
    };
    if (!c.timed) {
      cost(4 * kLines);  // the result only: its cost is libcurl's
      continue;
    }
    // The larger reply has as many lines as the folded one.
    const size_t smallLines = 4 * kLines / Testing::kSizeFactor;
    const Testing::Growth growth = Testing::CompareCosts(
        5, [&] { return cost(smallLines); },
        [&] { return cost(Testing::kSizeFactor * smallLines); });
    RecordProperty(std::string(c.kind) + "_ratio", std::to_string(growth.ratio));
    EXPECT_LT(growth.ratio, Testing::kLinearithmicVersusQuadraticLimit) << growth;
  }
}

TEST_F(HttpClientHandlerTest, AHeaderTrickleIsStoppedAtTheDeadline) {
  ScriptedHttpServer server([](const ScriptedRequest&) {
    ScriptedReply reply{{{0ms, "HTTP/1.1 200 OK\r\n"}}};
    for (int i = 0; i < 600; ++i)
      reply.writes.push_back({50ms, "X-Trickle: " + std::to_string(i) + "\r\n"});
    return reply;
  });
  HttpClientHandler handler;
  ExpectSendEndsAtItsDeadline(handler, Get(server.BaseUrl()), 500ms);
}

// A Content-Length past the limit is refused as soon as the headers are in,
// with the failure a body past the limit gets, without waiting for the body
// (here it never comes). A HEAD reply announces a body it does not carry.
TEST_F(HttpClientHandlerTest, ABodyAnnouncedPastTheLimitIsRefusedOnceTheHeadersAreIn) {
  constexpr size_t kLimit = 1024 * 1024;
  struct Case {
    const char* method;
    const char* length;
    bool refused;
  } cases[] = {
      {"GET", "2097152", true},
      {"GET", "99999999999999999999999", true},
      {"POST", "1048577", true},
      {"HEAD", "2097152", false},
  };
  ScriptedHttpServer server([](const ScriptedRequest& request) {
    const std::string length = request.target.substr(1);
    // The headers, then nothing until the server stops.
    return ScriptedReply{
        {{0ms, ScriptedHttpServer::Reply("HTTP/1.1 200 OK", {"Content-Length: " + length}, "")},
         {60s, ""}}};
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.length);
    HttpClientHandler handler;
    handler.MaxResponseContentBytes = kLimit;
    HttpRequestMessage request = Get(server.BaseUrl() + c.length);
    request.Method = c.method;
    request.Deadline = std::chrono::steady_clock::now() + 60s;
    const auto start = std::chrono::steady_clock::now();
    HttpResponseMessage response = handler.Send(request, {});
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    EXPECT_EQ(response.StatusCode, 200);
    ASSERT_EQ(static_cast<bool>(response.ContentReadFailure), c.refused);
    if (!c.refused) continue;
    EXPECT_EQ(response.ContentReadDeadline, std::nullopt);
    try {
      std::rethrow_exception(response.ContentReadFailure);
    } catch (const Core::HttpRequestException& e) {
      EXPECT_EQ(e.Message(),
                "Error while reading the response body: it is larger than the limit of 1048576 "
                "bytes.");
    }
  }
}

// A reply with a Transfer-Encoding is framed by its chunks, whatever its
// Content-Length says: only a Content-Length that delimits the body is
// refused early. What libcurl makes of a malformed length is its own choice:
// the pinned versions read the reply by its chunks when the length starts
// with a number and fail the transfer when it does not; on any other libcurl
// either outcome is accepted, and only the handler's refusal is not.
TEST_F(HttpClientHandlerTest, AChunkedReplyIsReadByItsChunksWhateverItsContentLength) {
  struct Case {
    const char* name;
    std::vector<std::string> headers;
    const char* outcome;
    bool libcurlDecides;
  } cases[] = {
      {"chunked, true length",
       {"Transfer-Encoding: chunked", "Content-Length: 13"},
       "body ok",
       false},
      {"chunked, huge length",
       {"Content-Length: 99999999999", "Transfer-Encoding: chunked"},
       "body ok",
       false},
      {"chunked, length past 64 bits",
       {"Transfer-Encoding: chunked", "Content-Length: 99999999999999999999999"},
       "body ok",
       false},
      {"chunked, malformed length",
       {"Transfer-Encoding: chunked", "Content-Length: 12abc"},
       "body ok",
       true},
      {"chunked, length without digits",
       {"Transfer-Encoding: chunked", "Content-Length: abc"},
       "send failed: Invalid Content-Length: value",
       true},
      {"not chunked, huge length",
       {"Content-Length: 99999999999"},
       "body refused: Error while reading the response body: it is larger than the limit of "
       "1048576 bytes.",
       false},
  };
  ScriptedHttpServer server([&](const ScriptedRequest& request) {
    const Case& c = cases[std::stoul(request.target.substr(1))];
    // The reply, then nothing more until the server stops.
    return ScriptedReply{
        {{0ms, ScriptedHttpServer::Reply("HTTP/1.1 200 OK", c.headers, "2\r\nok\r\n0\r\n\r\n")},
         {60s, ""}}};
  });
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    HttpClientHandler handler;
    handler.MaxResponseContentBytes = 1024 * 1024;
    HttpRequestMessage request = Get(server.BaseUrl() + std::to_string(i));
    request.Deadline = std::chrono::steady_clock::now() + 60s;
    const auto start = std::chrono::steady_clock::now();
    std::string outcome;
    try {
      HttpResponseMessage response = handler.Send(request, {});
      EXPECT_EQ(response.StatusCode, 200);
      if (response.ContentReadFailure) {
        try {
          std::rethrow_exception(response.ContentReadFailure);
        } catch (const Core::HttpRequestException& e) {
          outcome = "body refused: " + e.Message();
        }
      } else {
        outcome = "body " + (response.Content ? response.Content->ReadAsString() : "");
      }
    } catch (const Core::HttpRequestException& e) {
      outcome = "send failed: " + e.Message();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    if (!cases[i].libcurlDecides || QuotesLibcurl()) {
      EXPECT_EQ(outcome, cases[i].outcome);
    } else {
      const std::string failed = "send failed: ";
      EXPECT_TRUE(outcome == "body ok" ||
                  (outcome.starts_with(failed) && outcome.size() > failed.size()))
          << outcome;
    }
  }
}

// Bytes that follow a reply on its connection (a misbehaving server, or a
// reply meant for someone else) are never taken as the reply to the next
// request: a connection with anything waiting beyond its reply is not used
// again, wherever the bytes wait (libcurl's buffer, the socket, OpenSSL's
// buffer) and whenever they came (with the reply or while it sat idle),
// whether libcurl's messages about the bytes it drops are watched or not.
TEST_F(HttpsTest, BytesAfterAReplyNeverBecomeTheNextReply) {
  const std::string forged = OkReply("forged");
  const std::string okHead = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n";
  struct Case {
    const char* name;
    std::vector<ScriptedReply::Write> first;
    const char* firstBody;
  } cases[] = {
      {"in the write of the reply", {{0ms, okHead + "ok" + forged}}, "ok"},
      // Over TLS, libcurl reads only the body's two bytes of their record:
      // the rest waits in OpenSSL's buffer.
      {"in the write of the body, after the headers",
       {{0ms, okHead}, {100ms, "ok" + forged}},
       "ok"},
      {"after the reply", {{0ms, okHead + "ok"}, {100ms, forged}}, "ok"},
      {"after a chunked body",
       {{0ms,
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n" + forged}},
       "ok"},
      {"after a chunked body with a Content-Length",
       {{0ms,
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: "
         "2\r\n\r\n2\r\nok\r\n0\r\n\r\n" +
             forged}},
       "ok"},
      {"after a reply without a body", {{0ms, "HTTP/1.1 204 No Content\r\n\r\n" + forged}}, ""},
      {"after an empty body", {{0ms, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n" + forged}}, ""},
  };
  ScopedEnvironmentVariable trust("SSL_CERT_FILE", File("ca.pem"));
  for (bool watched : {true, false}) {
    for (bool tls : {false, true}) {
      for (const auto& c : cases) {
        SCOPED_TRACE(std::string(watched ? "messages watched, " : "messages unwatched, ") +
                     (tls ? "TLS, " : "plain, ") + c.name);
        ScriptedHttpServer::Script script = [&c](const ScriptedRequest& request) {
          if (request.target == "/first") return ScriptedReply{c.first};
          return ScriptedReply{{{0ms, OkReply("real")}}};
        };
        std::unique_ptr<ScriptedHttpServer> server =
            tls ? std::make_unique<ScriptedHttpServer>(script, pki_.serverCertificatePem,
                                                       pki_.serverKeyPem)
                : std::make_unique<ScriptedHttpServer>(script);
        HttpClientHandler handler;
        HttpClientHandlerTestPeer::WatchLibcurlSurplusMessages(handler, watched);
        HttpRequestMessage first = Get(server->BaseUrl() + "first");
        HttpResponseMessage reply = handler.Send(first, {});
        EXPECT_EQ(reply.Content ? reply.Content->ReadAsString() : "", c.firstBody);
        // Every byte of the first reply has been written before the next send.
        ASSERT_TRUE(server->WaitForReplies(1, 10s));

        HttpRequestMessage second = Get(server->BaseUrl() + "second");
        HttpResponseMessage next = handler.Send(second, {});
        ASSERT_TRUE(next.Content.has_value());
        EXPECT_EQ(next.Content->ReadAsString(), "real");
        std::vector<ScriptedRequest> firsts = RequestsFor(*server, "/first");
        std::vector<ScriptedRequest> seconds = RequestsFor(*server, "/second");
        ASSERT_EQ(firsts.size(), 1u);
        ASSERT_EQ(seconds.size(), 1u);
        EXPECT_NE(seconds[0].connection, firsts[0].connection);
      }
    }
  }
}

// Bytes after a reply, which libcurl drops while keeping the connection,
// never become the next reply, on either path the handler takes. Where
// libcurl's wording is pinned (kLibcurlVersionsWithPinnedWording) the bytes
// are seen only in its messages: this fails when a pinned libcurl no longer
// words them so, since the bytes (here in the write of the reply, so libcurl
// reads them with it) would then go unseen and the connection be reused. On
// any other libcurl (the unpinned-libcurl reruns) the messages are not
// watched and no connection is kept after a reply whose end could hide such
// bytes; to check a version's wording, add it to that list and run
// service_clients_tests, notation_tests and e2e_tests against it.
TEST_F(HttpClientHandlerTest, LibcurlReportsTheBytesItDropsAfterAReply) {
  const std::string forged = OkReply("forged");
  struct Case {
    const char* name;
    std::string first;
  } cases[] = {
      {"after a chunked body",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n" + forged},
      {"after a reply without a body", "HTTP/1.1 204 No Content\r\n\r\n" + forged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHttpServer server([&c](const ScriptedRequest& request) {
      if (request.target == "/first") return ScriptedReply{{{0ms, c.first}}};
      return ScriptedReply{{{0ms, OkReply("real")}}};
    });
    HttpClientHandler handler;
    HttpRequestMessage first = Get(server.BaseUrl() + "first");
    ASSERT_EQ(handler.Send(first, {}).ContentReadFailure, nullptr);
    ASSERT_TRUE(server.WaitForReplies(1, 10s));
    HttpRequestMessage second = Get(server.BaseUrl() + "second");
    HttpResponseMessage next = handler.Send(second, {});
    EXPECT_EQ(next.Content ? next.Content->ReadAsString() : "", "real");
    const std::vector<ScriptedRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[1].connection, requests[0].connection)
        << "the connection whose bytes after the reply libcurl dropped was used again";
  }
}

// Without libcurl's messages, a connection is reused only after a reply
// whose body a Content-Length of at least one byte delimits: after any other
// libcurl could have dropped bytes unseen. With them, each is reused but one
// framed both by its chunks and by a Content-Length, which is read by its
// chunks and never trusted to have ended where it seems to (a proxy on the
// way may have framed it by the length), whatever the order of the headers.
TEST_F(HttpClientHandlerTest, UnwatchedOnlyAReplyOfKnownLengthLeavesItsConnectionForReuse) {
  const std::string chunks = "2\r\nok\r\n0\r\n\r\n";
  struct Case {
    const char* name;
    const char* method;
    std::string reply;
    const char* body;
    bool reusedWatched;
    bool reusedUnwatched;
  } cases[] = {
      {"Content-Length", "GET", OkReply("ok"), "ok", true, true},
      {"chunked", "GET", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks, "ok",
       true, false},
      {"chunked with a Content-Length", "GET",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 13\r\n\r\n" + chunks, "ok",
       false, false},
      {"a 503 with a Content-Length, then chunked", "GET",
       "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 2\r\nTransfer-Encoding: "
       "chunked\r\n\r\n" +
           chunks,
       "ok", false, false},
      {"no body", "GET", "HTTP/1.1 204 No Content\r\n\r\n", "", true, false},
      {"empty body", "GET", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", "", true, false},
      {"reply to HEAD", "HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n", "", true, false},
  };
  for (bool watched : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(watched ? "watched, " : "unwatched, ") + c.name);
      ScriptedHttpServer server([&c](const ScriptedRequest& request) {
        if (request.target == "/first") return ScriptedReply{{{0ms, c.reply}}};
        return ScriptedReply{{{0ms, OkReply("next")}}};
      });
      HttpClientHandler handler;
      HttpClientHandlerTestPeer::WatchLibcurlSurplusMessages(handler, watched);
      HttpRequestMessage first = Get(server.BaseUrl() + "first");
      first.Method = c.method;
      HttpResponseMessage reply = handler.Send(first, {});
      ASSERT_EQ(reply.ContentReadFailure, nullptr);
      EXPECT_EQ(reply.Content ? reply.Content->ReadAsString() : "", c.body);
      HttpRequestMessage second = Get(server.BaseUrl() + "second");
      HttpResponseMessage next = handler.Send(second, {});
      ASSERT_TRUE(next.Content.has_value());
      EXPECT_EQ(next.Content->ReadAsString(), "next");
      const std::vector<ScriptedRequest> requests = server.Requests();
      ASSERT_EQ(requests.size(), 2u);
      EXPECT_EQ(requests[1].connection == requests[0].connection,
                watched ? c.reusedWatched : c.reusedUnwatched);
    }
  }
}

// Left to itself, a handler watches libcurl's messages exactly where their
// wording is pinned: there a chunked reply leaves its connection for the
// next send, on any other libcurl it does not (the suite runs a second time
// with libcurl reporting an unpinned version to take that path).
TEST_F(HttpClientHandlerTest, LibcurlsMessagesAreWatchedOnlyWhereTheirWordingIsPinned) {
  ScriptedHttpServer server([](const ScriptedRequest& request) {
    if (request.target == "/first") {
      return ScriptedReply{
          {{0ms, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n"}}};
    }
    return ScriptedReply{{{0ms, OkReply("next")}}};
  });
  HttpClientHandler handler;
  for (const char* path : {"first", "second"}) {
    HttpRequestMessage request = Get(server.BaseUrl() + path);
    HttpResponseMessage response = handler.Send(request, {});
    ASSERT_EQ(response.ContentReadFailure, nullptr) << path;
    ASSERT_TRUE(response.Content.has_value()) << path;
  }
  const std::vector<ScriptedRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].connection == requests[0].connection, Internal::LibcurlWordingIsPinned());
}

// A server that demands a client certificate and has no session ID context
// refuses to resume TLS sessions; once it closes an idle connection, each
// new connection must authenticate afresh, and every send succeeds.
TEST_F(HttpsTest, AClientCertificateSurvivesTheServerClosingIdleConnections) {
  LoopbackServer server(File("server.pem"), File("server-key.pem"), File("client-ca.pem"));
  server.Routes().set_keep_alive_timeout(1);
  std::mutex mutex;
  std::vector<int> ports;
  server.Routes().Get("/", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(mutex);
    ports.push_back(req.remote_port);
    res.set_content("hello client", "text/plain");
  });
  server.Start();
  ScopedEnvironmentVariable trust("SSL_CERT_FILE", File("ca.pem"));

  HttpClientHandler handler;
  handler.ClientCertificates.push_back(
      Core::X509Certificate::FromPem(pki_.clientCertificatePem + pki_.clientKeyPem));
  for (int send = 0; send < 3; ++send) {
    if (send > 0) std::this_thread::sleep_for(2s);  // past the server's idle limit
    HttpRequestMessage request = Get(server.BaseUrl());
    HttpResponseMessage response = handler.Send(request, {});
    EXPECT_EQ(response.StatusCode, 200) << send;
  }
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(ports.size(), 3u);
  EXPECT_NE(ports[0], ports[1]);
  EXPECT_NE(ports[1], ports[2]);
}

}  // namespace
}  // namespace Tarnwick::Commons::Http
