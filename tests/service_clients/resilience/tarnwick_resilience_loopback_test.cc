// The whole stack (named client, resilience handler, libcurl transport)
// against real servers on 127.0.0.1, on the real clock. Timing bounds are
// generous; the precise figures are measured in bench/.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "base_library/core/exception.h"
#include "service_clients/http/libcurl_wording.h"
#include "service_clients/resilience/tarnwick_resilience_http_client_builder_extensions.h"
#include "service_clients/resilience/timeout_rejected_exception_extensions.h"
#include "tests/support/capturing_logger.h"
#include "tests/support/loopback_server.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_pki.h"

namespace Tarnwick::Commons::Http::Resilience {
namespace {

using namespace std::chrono_literals;
using Tarnwick::Commons::Http::Internal::LibcurlWordingIsPinned;
using Tarnwick::Testing::CapturingLogger;
using Tarnwick::Testing::LoopbackServer;
using Tarnwick::Testing::ScopedEnvironmentVariable;

// Sends the first attempt of each send to a port where nothing listens, the
// later ones on to where they were going.
class FirstAttemptToClosedPort : public DelegatingHandler {
 public:
  // attempts_ counts every call this handler instance receives. Only the first call it ever sees
  // is detoured, so a retry from the outer resilience handler reaches the real server.
  HttpResponseMessage Send(HttpRequestMessage& request, Core::CancellationToken ct) override {
    if (attempts_++ > 0) return DelegatingHandler::Send(request, ct);
    // Only the copy is redirected, so the caller's request still holds its original URI for later
    // attempts.
    HttpRequestMessage detour = request;
    detour.RequestUri =
        "http://127.0.0.1:" + std::to_string(Tarnwick::Testing::UnusedLoopbackPort()) + "/";
    return DelegatingHandler::Send(detour, ct);
  }

 private:
  int attempts_ = 0;
};

// Retries start at 50 ms and are capped at 200 ms, so they come quickly. The 10 s attempt limits
// stay out of the way, leaving the total limit passed in to decide when the pipeline gives up.
TarnwickResilienceOptions FastOptions(Core::Duration total) {
  TarnwickResilienceOptions options;
  options.TotalTimeout = total;
  options.DefaultAttemptTimeout = 10s;
  options.LongRunningAttemptTimeout = 10s;
  options.RetryDelay = 50ms;
  options.MaxRetryDelay = 200ms;
  return options;
}

class LoopbackPipelineTest : public ::testing::Test {
 protected:
  // Registers "signing" on services_ and builds a new provider from it. TheTotalLimitEndsOnTime
  // resets services_ before each call, so each build sees only one registration.
  std::shared_ptr<HttpClient> Client(const std::string& baseUrl, TarnwickResilienceOptions options,
                                     bool detourFirstAttempt = false) {
    auto builder = AddHttpClient(services_, "signing");
    builder
        .ConfigureHttpClient([baseUrl](Core::ServiceProvider&, HttpClient& client) {
          client.BaseAddress = Core::Uri(baseUrl);
        })
        .ConfigurePrimaryHttpMessageHandler([](Core::ServiceProvider&) {
          auto handler = std::make_shared<HttpClientHandler>();
          handler->AutomaticDecompression = true;
          return handler;
        });
    AddTarnwickResilienceHandler(
        builder, "TarnwickApiClientResiliencePipeline",
        [logger = logger_](Core::ServiceProvider&) { return logger; }, std::move(options));
    if (detourFirstAttempt) {
      // Registered after the resilience handler, so the detour lies inside it, in line with the
      // factory's order of handlers. Each retry therefore passes through the detour again.
      builder.AddHttpMessageHandler(
          [](Core::ServiceProvider&) { return std::make_shared<FirstAttemptToClosedPort>(); });
    }
    // Kept in the fixture rather than a local variable, so it lives until the test ends.
    provider_ = services_.BuildServiceProvider();
    return provider_->GetRequiredService<IHttpClientFactory>()->CreateClient("signing");
  }

  // Only information-level lines; the retry and timeout messages are checked against these.
  std::vector<std::string> Info() const { return logger_->Messages(Core::LogLevel::kInformation); }

  static HttpResponseMessage Send(HttpClient& client, const std::string& path,
                                  const std::string& method = "GET") {
    HttpRequestMessage request;
    request.Method = method;
    request.RequestUri = path;
    return client.Send(request);
  }

  // Unset, so the machine's proxy settings cannot divert the loopback requests.
  ScopedEnvironmentVariable noHttpProxy_{"http_proxy", std::nullopt};
  ScopedEnvironmentVariable noHttpsProxy_{"https_proxy", std::nullopt};
  ScopedEnvironmentVariable noHttpsProxyUpper_{"HTTPS_PROXY", std::nullopt};
  Core::ServiceCollection services_;
  std::unique_ptr<Core::ServiceProvider> provider_;
  std::shared_ptr<CapturingLogger> logger_ = std::make_shared<CapturingLogger>();
};

// Answers 503 to the first request and 200 to the rest.
void UnavailableOnce(LoopbackServer& server, std::atomic<int>& hits) {
  server.Routes().Get("/once", [&hits](const httplib::Request&, httplib::Response& res) {
    // The post-increment compares the old value, so only the very first request gets 503. hits is
    // atomic because the server's handler and the test both touch it.
    if (hits++ == 0) {
      res.status = 503;
      return;
    }
    res.set_content("{\"ok\":true}", "application/json");
  });
}

void ExpectOneServiceUnavailableRetry(const std::vector<std::string>& info,
                                      const std::string& url) {
  ASSERT_EQ(info.size(), 1u);
  // The prefix stops at the first fraction digit of the delay because the exact back-off varies.
  // "00:00:00.0" means the first delay must be under 100 ms, which the 50 ms start satisfies.
  const std::string prefix = "HTTP request attempt (operation key: GET " + url +
                             ") failed (ServiceUnavailable), will retry after 00:00:00.0";
  // rfind(prefix, 0) returns 0 only when info[0] begins with prefix.
  EXPECT_EQ(info[0].rfind(prefix, 0), 0u) << info[0];
}

TEST_F(LoopbackPipelineTest, ServiceUnavailableThenSuccessOverHttp) {
  LoopbackServer server;
  std::atomic<int> hits{0};
  UnavailableOnce(server, hits);
  server.Start();
  auto client = Client(server.BaseUrl(), FastOptions(10s));

  HttpResponseMessage response = Send(*client, "once");
  EXPECT_EQ(response.StatusCode, 200);
  EXPECT_EQ(response.Content->ReadAsString(), "{\"ok\":true}");
  EXPECT_EQ(hits.load(), 2);
  // Exactly one line: the successful second attempt logs nothing at information level.
  ExpectOneServiceUnavailableRetry(Info(), server.BaseUrl() + "once");
}

TEST_F(LoopbackPipelineTest, ServiceUnavailableThenSuccessOverHttps) {
  Tarnwick::Testing::TestPki pki;
  Tarnwick::Testing::ScratchDir dir;
  pki.WriteServerFiles(dir.path());
  // Points the transport's trust at the test CA, so the loopback server's certificate verifies.
  ScopedEnvironmentVariable trust("SSL_CERT_FILE", (dir.path() / "ca.pem").string());
  LoopbackServer server((dir.path() / "server.pem").string(),
                        (dir.path() / "server-key.pem").string());
  std::atomic<int> hits{0};
  UnavailableOnce(server, hits);
  server.Start();
  auto client = Client(server.BaseUrl(), FastOptions(10s));

  EXPECT_EQ(Send(*client, "once").StatusCode, 200);
  EXPECT_EQ(hits.load(), 2);
  ExpectOneServiceUnavailableRetry(Info(), server.BaseUrl() + "once");
}

// A 500 is not retried: one hit, the response is returned as it came, and nothing is logged.
TEST_F(LoopbackPipelineTest, InternalServerErrorIsReturnedAtOnce) {
  LoopbackServer server;
  std::atomic<int> hits{0};
  server.Routes().Get("/fail", [&hits](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.status = 500;
    res.set_content("boom", "text/plain");
  });
  server.Start();
  auto client = Client(server.BaseUrl(), FastOptions(10s));

  HttpResponseMessage response = Send(*client, "fail");
  EXPECT_EQ(response.StatusCode, 500);
  EXPECT_EQ(response.Content->ReadAsString(), "boom");
  EXPECT_EQ(hits.load(), 1);
  EXPECT_TRUE(Info().empty());
}

// Every answer is 429, so retries continue until the 3 s total limit. The exception carries the
// last status, and the transport-failure entry holds nullptr because no attempt failed below HTTP.
TEST_F(LoopbackPipelineTest, ThrottlingUntilTheTotalLimitCarriesTheLastStatus) {
  LoopbackServer server;
  std::atomic<int> hits{0};
  server.Routes().Get("/throttled", [&hits](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.status = 429;
  });
  server.Start();
  auto client = Client(server.BaseUrl(), FastOptions(3s));

  try {
    Send(*client, "throttled");
    FAIL() << "no failure";
  } catch (const Core::TimeoutRejectedException& e) {
    EXPECT_EQ(e.Message(),
              "The operation didn't complete within the allowed timeout of '00:00:03'.");
    EXPECT_EQ(TimeoutRejectedExceptionExtensions::GetLastHttpStatusCodeIfAny(e),
              std::optional<int>(429));
    EXPECT_TRUE(std::holds_alternative<std::nullptr_t>(*e.Data().Find("LastHttpRequestException")));
  }
  // At least two hits: with back-off capped at 200 ms, several attempts fit in 3 s.
  EXPECT_GE(hits.load(), 2);
  EXPECT_EQ(Info().back(),
            "Total timeout (00:00:03) of HTTP request incl. all retries reached "
            "(operation key: GET " +
                server.BaseUrl() + "throttled), aborting.");
}

// The detoured first attempt fails to connect, and the later ones get 502 until the total limit.
// The exception keeps both the last status and the last transport failure.
TEST_F(LoopbackPipelineTest, ClosedPortThenBadGatewayCarriesBothEntries) {
  LoopbackServer server;
  server.Routes().Get("/gateway",
                      [](const httplib::Request&, httplib::Response& res) { res.status = 502; });
  server.Start();
  auto client = Client(server.BaseUrl(), FastOptions(3s), /*detourFirstAttempt=*/true);

  std::string connectFailure;
  try {
    Send(*client, "gateway");
    FAIL() << "no failure";
  } catch (const Core::TimeoutRejectedException& e) {
    EXPECT_EQ(TimeoutRejectedExceptionExtensions::GetLastHttpStatusCodeIfAny(e),
              std::optional<int>(502));
    // std::get throws if the entry holds nullptr instead, and that fails the test.
    auto transport = std::get<std::exception_ptr>(*e.Data().Find("LastHttpRequestException"));
    try {
      std::rethrow_exception(transport);
    } catch (const Core::HttpRequestException& failure) {
      connectFailure = failure.Message();
    }
  }
  // The connection failure is libcurl's text, quoted only where its wording
  // is pinned; the retry line names it whatever its wording.
  ASSERT_FALSE(connectFailure.empty());
  if (LibcurlWordingIsPinned()) {
    EXPECT_TRUE(connectFailure.starts_with("Failed to connect to 127.0.0.1 port "))
        << connectFailure;
  }
  std::vector<std::string> info = Info();
  ASSERT_GE(info.size(), 3u);
  // The first retry line quotes the transport failure's message exactly; the second names the 502
  // as BadGateway.
  EXPECT_NE(info[0].find("failed (" + connectFailure + "), will retry after "), std::string::npos)
      << info[0];
  EXPECT_NE(info[1].find("failed (BadGateway)"), std::string::npos) << info[1];
}

TEST_F(LoopbackPipelineTest, AnAttemptThatStallsBeyondItsLimitIsAbortedAndRetried) {
  LoopbackServer server;
  std::atomic<int> hits{0};
  server.Routes().Get("/stall-once", [&](const httplib::Request&, httplib::Response& res) {
    // Only the first request stalls; the second one answers at once.
    if (hits++ == 0) server.SleepUnlessStopping(60s);
    res.set_content("finally", "text/plain");
  });
  server.Start();
  // The attempt limit leaves the second attempt room on a loaded machine;
  // the total limit stays below the stall.
  TarnwickResilienceOptions options = FastOptions(30s);
  // The 1 s attempt limit cuts the first request short, and the 30 s total leaves the retry time
  // to succeed.
  options.DefaultAttemptTimeout = 1s;
  auto client = Client(server.BaseUrl(), options);

  const auto start = std::chrono::steady_clock::now();
  HttpResponseMessage response = Send(*client, "stall-once");
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(response.Content->ReadAsString(), "finally");
  EXPECT_EQ(hits.load(), 2);
  // At least the first attempt's full second, and far below the 60 s stall, so the retry did not
  // wait out the stall.
  EXPECT_GE(elapsed, 1s);
  EXPECT_LT(elapsed, 20s);
  const std::string key = "GET " + server.BaseUrl() + "stall-once";
  std::vector<std::string> info = Info();
  // Two lines: the attempt-timeout notice, then the retry line whose reason is the timeout's own
  // message.
  ASSERT_EQ(info.size(), 2u);
  EXPECT_EQ(info[0], "Timeout (00:00:01) of HTTP request (operation key: " + key +
                         ") attempt reached, aborting attempt.");
  EXPECT_EQ(info[1].rfind("HTTP request attempt (operation key: " + key +
                              ") failed (The operation didn't complete within the allowed "
                              "timeout of '00:00:01'.), will retry after ",
                          0),
            0u)
      << info[1];
}

TEST_F(LoopbackPipelineTest, TheTotalLimitEndsOnTime) {
  // A stalled attempt is aborted at the total deadline, and so is a wait
  // that would outlast it (a 503, then a back-off of about half a minute).
  // Without the limit each case would take far longer than the upper bound,
  // which leaves room for a loaded machine.
  struct Case {
    const char* path;
    Core::Duration attemptLimit;
  } cases[] = {{"stall", 60s}, {"stall", 0s}, {"unavailable", 60s}};
  for (const auto& c : cases) {
    // A fresh collection and logger per case, so Client registers "signing" once and Info() holds
    // only this case's lines.
    services_ = Core::ServiceCollection();
    logger_ = std::make_shared<CapturingLogger>();
    LoopbackServer server;
    server.Routes().Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
      server.SleepUnlessStopping(60s);
      res.set_content("late", "text/plain");
    });
    server.Routes().Get("/unavailable",
                        [](const httplib::Request&, httplib::Response& res) { res.status = 503; });
    server.Start();
    TarnwickResilienceOptions options;
    options.TotalTimeout = 1500ms;
    options.DefaultAttemptTimeout = c.attemptLimit;
    // After the 503, the 30 s wait must be cut short at the 1.5 s deadline.
    options.RetryDelay = 30s;
    auto client = Client(server.BaseUrl(), options);

    const auto start = std::chrono::steady_clock::now();
    try {
      Send(*client, c.path);
      ADD_FAILURE() << "no failure for " << c.path;
    } catch (const Core::TimeoutRejectedException& e) {
      // A fractional limit prints with seven fraction digits, "00:00:01.5000000", whereas the
      // whole 3 s limit above prints as "00:00:03".
      EXPECT_EQ(e.Message(),
                "The operation didn't complete within the allowed timeout of '00:00:01.5000000'.");
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // libcurl counts a transfer's time limit in whole milliseconds on a
    // clock of its own, so a stalled attempt may end a fraction of a
    // millisecond before the limit as this test's clock sees it.
    EXPECT_GE(elapsed, 1500ms - 10ms) << c.path;
    // Without the total limit each case would take 30 s or more, well past this bound.
    EXPECT_LT(elapsed, 15s) << c.path;
    EXPECT_EQ(Info().back(),
              "Total timeout (00:00:01.5000000) of HTTP request incl. all retries "
              "reached (operation key: GET " +
                  server.BaseUrl() + c.path + "), aborting.");
  }
}

TEST_F(LoopbackPipelineTest, NonRetryableMethodsAreNotRetried) {
  LoopbackServer server;
  std::atomic<int> hits{0};
  server.Routes().Post("/sign", [&hits](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.status = 503;
  });
  server.Start();
  TarnwickResilienceOptions options = FastOptions(10s);
  // The method is added in lower case and the request uses "POST". The 503 is still returned after
  // a single hit with nothing logged, so the match ignores case.
  options.NonRetryableHttpMethods.Add("post");
  auto client = Client(server.BaseUrl(), options);

  EXPECT_EQ(Send(*client, "sign", "POST").StatusCode, 503);
  EXPECT_EQ(hits.load(), 1);
  EXPECT_TRUE(Info().empty());
}

}  // namespace
}  // namespace Tarnwick::Commons::Http::Resilience
