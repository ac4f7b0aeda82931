// The resilience handler as registered on a named client of the factory.
#include <gtest/gtest.h>

#include <deque>

#include "base_library/core/exception.h"
#include "service_clients/resilience/tarnwick_resilience_http_client_builder_extensions.h"
#include "service_clients/resilience/validation_exception.h"
#include "tests/service_clients/resilience/fake_time_provider.h"
#include "tests/support/capturing_logger.h"

namespace Tarnwick::Commons::Http::Resilience {
namespace {

using namespace std::chrono_literals;
using Tarnwick::Testing::CapturingLogger;
using Testing::FakeTimeProvider;

// Answers with scripted statuses and keeps the deadline each attempt ran
// under.
class ScriptedHandler : public HttpMessageHandler {
 public:
  // The list must hold at least one status, since Send reads its front without checking.
  explicit ScriptedHandler(std::deque<int> statuses) : statuses_(std::move(statuses)) {}
  HttpResponseMessage Send(HttpRequestMessage& request, Core::CancellationToken) override {
    deadlines.push_back(request.Deadline);
    HttpResponseMessage response;
    response.StatusCode = statuses_.front();
    // Pops only while more than one status is left, so the last one repeats: with {503, 200} the
    // calls answer 503, 200, 200 and so on.
    if (statuses_.size() > 1) statuses_.pop_front();
    return response;
  }
  // One entry per attempt across all clients, since every client of the registration gets this
  // same handler.
  std::vector<std::optional<std::chrono::steady_clock::time_point>> deadlines;

 private:
  std::deque<int> statuses_;
};

class RegistrationTest : public ::testing::Test {
 protected:
  // Registers the named client with the fake clock, the scripted handler as its primary handler
  // and the resilience handler, then builds the provider. Call it once per test, before
  // CreateClient.
  void Register(TarnwickResilienceOptions options, std::deque<int> statuses = {200}) {
    // The pipeline reads time from this fake provider, so deadlines and retry sleeps can be
    // compared against time_->Start() and time_->Sleeps().
    services_.AddSingleton<TimeProvider>([time = time_](Core::ServiceProvider&) { return time; });
    handler_ = std::make_shared<ScriptedHandler>(std::move(statuses));
    auto builder = AddHttpClient(services_, "signing");
    builder
        .ConfigureHttpClient([](Core::ServiceProvider&, HttpClient& client) {
          client.BaseAddress = Core::Uri("https://app.example/api/");
        })
        .ConfigurePrimaryHttpMessageHandler(
            [handler = handler_](Core::ServiceProvider&) { return handler; });
    AddTarnwickResilienceHandler(
        builder, "TestPipeline",
        [this](Core::ServiceProvider&) {
          // Counts how often the logger factory runs, which shows how many pipeline instances the
          // registration builds.
          ++loggerRequests_;
          return logger_;
        },
        std::move(options));
    provider_ = services_.BuildServiceProvider();
  }

  std::shared_ptr<HttpClient> CreateClient() {
    // Each call asks the factory anew, so two calls give two clients of the same registration.
    return provider_->GetRequiredService<IHttpClientFactory>()->CreateClient("signing");
  }

  Core::ServiceCollection services_;
  std::unique_ptr<Core::ServiceProvider> provider_;
  std::shared_ptr<ScriptedHandler> handler_;
  std::shared_ptr<CapturingLogger> logger_ = std::make_shared<CapturingLogger>();
  std::shared_ptr<FakeTimeProvider> time_ = std::make_shared<FakeTimeProvider>();
  int loggerRequests_ = 0;
};

// With these values the attempt deadline (10s) comes before the total one (60s), so each attempt's
// deadline comes from the attempt timeout.
TarnwickResilienceOptions Options() {
  TarnwickResilienceOptions options;
  options.TotalTimeout = 60s;
  options.DefaultAttemptTimeout = 10s;
  options.RetryDelay = 1s;
  return options;
}

TEST_F(RegistrationTest, EachSendRunsThroughOnePipelineInstancePerRegistration) {
  // With 503 then 200, the first client's send fails once and is retried, and the second client's
  // send answers 200 at once: three handler calls in all.
  Register(Options(), {503, 200});
  auto first = CreateClient();
  auto second = CreateClient();
  HttpRequestMessage request;
  request.RequestUri = "items";
  EXPECT_EQ(first->Send(request).StatusCode, 200);
  HttpRequestMessage again;
  again.RequestUri = "items";
  EXPECT_EQ(second->Send(again).StatusCode, 200);

  // Two clients and three attempts asked for the logger only once, so both clients share one
  // pipeline instance.
  EXPECT_EQ(loggerRequests_, 1);
  // The attempt ran under the earlier of its own and the total deadline, on
  // the registered clock; the request keeps no deadline afterwards.
  ASSERT_EQ(handler_->deadlines.size(), 3u);
  // Start + 10s rather than Start + 60s, because the attempt timeout gives the earlier deadline.
  EXPECT_EQ(handler_->deadlines[0], std::optional(time_->Start() + 10s));
  ASSERT_EQ(time_->Sleeps().size(), 1u);
  // The retry began after the fake clock's single sleep, so its deadline is counted from there.
  EXPECT_EQ(handler_->deadlines[1], std::optional(time_->Start() + time_->Sleeps()[0] + 10s));
  EXPECT_FALSE(request.Deadline.has_value());
  // The first information line is the retry notice. rfind at position 0 checks that it starts with
  // the expected text, which fixes the delay only to under ten seconds.
  const std::string line = logger_->Messages(Core::LogLevel::kInformation).at(0);
  EXPECT_EQ(line.rfind("HTTP request attempt (operation key: GET https://app.example/api/items) "
                       "failed (ServiceUnavailable), will retry after 00:00:0",
                       0),
            0u)
      << line;
}

TEST_F(RegistrationTest, AnOutOfRangeTotalTimeoutFailsWhenTheClientIsCreated) {
  TarnwickResilienceOptions options = Options();
  // Registration accepts this value; it is checked only when the factory builds the client.
  options.TotalTimeout = 5ms;
  Register(options);
  EXPECT_THROW(CreateClient(), ValidationException);
}

TEST(RegistrationChecksTest, ArgumentsAreCheckedAtRegistration) {
  Core::ServiceCollection services;
  auto builder = AddHttpClient(services, "signing");
  auto logger = [](Core::ServiceProvider&) -> std::shared_ptr<Core::ILogger> {
    return Core::NullLogger::Instance();
  };

  try {
    // A null logger factory fails at once with an ArgumentNullException that names the parameter.
    AddTarnwickResilienceHandler(builder, "P", nullptr, TarnwickResilienceOptions{});
    FAIL() << "no failure";
  } catch (const Core::ArgumentNullException& e) {
    EXPECT_EQ(e.Message(), "[NullGuard] loggerFactory is null. (Parameter 'loggerFactory')");
  }

  TarnwickResilienceOptions query;
  // QUERY is not among the recognized methods, so registration fails with an ArgumentException for
  // 'options'.
  query.NonRetryableHttpMethods.Add("QUERY");
  try {
    AddTarnwickResilienceHandler(builder, "P", logger, query);
    FAIL() << "no failure";
  } catch (const Core::ArgumentException& e) {
    EXPECT_EQ(e.ParamName(), "options");
    EXPECT_EQ(e.Message(),
              "'QUERY' in TarnwickResilienceOptions.NonRetryableHttpMethods is not a recognized "
              "HTTP method. Expected one of: GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS, "
              "TRACE, CONNECT. For custom or more specific matching, use "
              "TarnwickResilienceOptions.ShouldRetryRequest instead. (Parameter 'options')");
  }

  TarnwickResilienceOptions get;
  // Lower-case 'get' is accepted. The returned builder carries the pipeline name and the service
  // collection it was registered on.
  get.NonRetryableHttpMethods.Add("get");
  HttpResiliencePipelineBuilder added =
      AddTarnwickResilienceHandler(builder, "KorvaneBackendClientResiliencePipeline", logger, get);
  EXPECT_EQ(added.PipelineName(), "KorvaneBackendClientResiliencePipeline");
  EXPECT_EQ(&added.Services(), &services);
}

}  // namespace
}  // namespace Tarnwick::Commons::Http::Resilience
