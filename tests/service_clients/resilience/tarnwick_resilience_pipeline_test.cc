// The four-strategy pipeline on a fake clock, with scripted attempts.
#include <gtest/gtest.h>

#include <deque>
#include <variant>

#include "base_library/core/exception.h"
#include "service_clients/http/request_deadline_exceeded_exception.h"
#include "service_clients/resilience/tarnwick_resilience_http_client_builder_extensions.h"
#include "service_clients/resilience/timeout_rejected_exception_extensions.h"
#include "service_clients/resilience/validation_exception.h"
#include "tests/service_clients/resilience/fake_time_provider.h"
#include "tests/support/capturing_logger.h"

namespace Tarnwick::Commons::Http::Resilience {
namespace {

using namespace std::chrono_literals;
using Core::LogLevel;
using Extensions = TarnwickResilienceHttpClientBuilderExtensions;
using Tarnwick::Testing::CapturingLogger;
using Testing::FakeTimeProvider;

// One scripted attempt: answer with a status, fail in transport, or stall
// for a while (answering 200 if the stall ends before the deadline).
struct Status {
  int code;
};
struct TransportFailure {
  std::string message;
};
struct Stall {
  // The length runs on the fake clock from the attempt's start; if the attempt has a deadline at
  // or before the stall's end, the attempt ends at that deadline with
  // RequestDeadlineExceededException instead of answering 200.
  std::chrono::steady_clock::duration length;
};
// Answers with this status, then the body stalls until the attempt's
// deadline stops it (as the transport reports it).
struct BodyStall {
  int code;
};
using Step = std::variant<Status, TransportFailure, Stall, BodyStall>;

// Fixture shared by the pipeline tests. Build hands the pipeline the logger_ and time_ that are
// current at that moment, so a test that runs several cases must replace those fields before
// calling Build again. Run then drives attempts and records their count and deadlines in attempts_
// and deadlines_.
class PipelineTest : public ::testing::Test {
 protected:
  // Passing nullptr for the categorizer or the telemetry provider builds the pipeline without
  // them; the tests that need them pass their own.
  std::shared_ptr<ResiliencePipeline> Build(
      const TarnwickResilienceOptions& options,
      std::shared_ptr<ITarnwickResilienceHttpRequestCategorizer> categorizer = nullptr,
      std::shared_ptr<ITarnwickResilienceTelemetryOptionsProvider> telemetry = nullptr) {
    // A jitter factor of exactly 1: waits are RetryDelay * 2^n.
    return Extensions::CreateResiliencePipeline(options, logger_, std::move(categorizer),
                                                std::move(telemetry), time_, [] { return 0.5; });
  }

  // Runs the steps, one per attempt; the last step repeats.
  HttpResponseMessage Run(const ResiliencePipeline& pipeline, std::deque<Step> steps,
                          const std::string& method = "GET") {
    // The context only keeps a pointer to request_, so the request lives in the fixture and
    // outlives every Execute call made through this context.
    request_.Method = method;
    request_.RequestUri = "https://app.example/api/items";
    context_.OperationKey = "op-1";
    context_.SetRequestMessage(&request_);
    // The pipeline calls this lambda once per attempt; every retry re-enters it with that
    // attempt's context, whose Deadline is the nearer of the total and per-attempt limits, as the
    // zero-limit and categorizer tests check.
    return pipeline.Execute(context_, [&](ResilienceContext& attempt) {
      ++attempts_;
      deadlines_.push_back(attempt.Deadline);
      // A step is copied before popping, and the final step is never popped, so a script such as
      // {Status{429}} answers 429 to every attempt until a limit ends the run.
      Step step = steps.front();
      if (steps.size() > 1) steps.pop_front();
      if (auto* status = std::get_if<Status>(&step)) {
        HttpResponseMessage response;
        response.StatusCode = status->code;
        return response;
      }
      if (auto* failure = std::get_if<TransportFailure>(&step)) {
        throw Core::HttpRequestException(failure->message);
      }
      // The clock jumps to the deadline before the response is built, so the pipeline sees the
      // time already spent; the read failure and its deadline ride on the response and are not
      // thrown here.
      if (auto* body = std::get_if<BodyStall>(&step)) {
        // Dereferences the deadline unchecked, so a BodyStall script is only usable when the
        // pipeline gives the attempt a limit.
        time_->AdvanceTo(*attempt.Deadline);
        HttpResponseMessage response;
        response.StatusCode = body->code;
        response.ContentReadFailure = std::make_exception_ptr(Core::HttpRequestException(
            "Error while reading the response body: the time limit was reached."));
        response.ContentReadDeadline = attempt.Deadline;
        return response;
      }
      // Example: with Options(25s, 10s) and Stall{1h}, the first attempt's deadline is start +
      // 10s, which lies before the stall's end, so the clock moves 10s and the attempt throws.
      const auto end = time_->Now() + std::get<Stall>(step).length;
      if (attempt.Deadline && *attempt.Deadline <= end) {
        time_->AdvanceTo(*attempt.Deadline);
        throw RequestDeadlineExceededException(*attempt.Deadline, "Operation timed out");
      }
      time_->AdvanceTo(end);
      HttpResponseMessage response;
      response.StatusCode = 200;
      return response;
    });
  }

  std::vector<std::string> Info() const { return logger_->Messages(LogLevel::kInformation); }
  std::vector<std::string> Debug() const { return logger_->Messages(LogLevel::kDebug); }

  // Fresh per fixture instance; tests that loop over cases assign a new one so each case's log
  // starts empty.
  std::shared_ptr<CapturingLogger> logger_ = std::make_shared<CapturingLogger>();
  std::shared_ptr<FakeTimeProvider> time_ = std::make_shared<FakeTimeProvider>();
  HttpRequestMessage request_;
  ResilienceContext context_;
  int attempts_ = 0;
  // One entry per attempt, in attempt order; an empty optional would mean the attempt ran without
  // any deadline.
  std::vector<std::optional<std::chrono::steady_clock::time_point>> deadlines_;
};

// The long-running attempt limit is three times the default, so the defaults give 10s and 30s.
// RetryDelay and MaxRetryDelay set the 1s base and the 30s cap that the throttling test's sleeps
// follow.
TarnwickResilienceOptions Options(Core::Duration total = 60s, Core::Duration attempt = 10s) {
  TarnwickResilienceOptions options;
  options.TotalTimeout = total;
  options.DefaultAttemptTimeout = attempt;
  options.LongRunningAttemptTimeout = 3 * attempt;
  options.RetryDelay = 1s;
  options.MaxRetryDelay = 30s;
  return options;
}

// The per-attempt timeout sits inside the retry, so an attempt that times out is retried. The
// total timeout wraps all retries, and enrichment sees every failure that leaves, as the telemetry
// test's event order shows.
TEST_F(PipelineTest, StrategiesInOrderWithTheirNames) {
  EXPECT_EQ(Build(Options())->StrategyNames(),
            (std::vector<std::string>{"Exception enrichment", "Total timeout (across retries)",
                                      "Retry (on HttpRequestEx, 408, 429, 502, 503 & 504)",
                                      "Per-attempt timeout"}));
}

// With the jitter factor of 1, the single wait is exactly RetryDelay. The debug line is logged
// once per attempt. The last-status property keeps 503 even though the final answer is 200.
TEST_F(PipelineTest, ServiceUnavailableThenSuccessIsRetriedOnce) {
  HttpResponseMessage response = Run(*Build(Options()), {Status{503}, Status{200}});
  EXPECT_EQ(response.StatusCode, 200);
  EXPECT_EQ(attempts_, 2);
  EXPECT_EQ(Info(),
            (std::vector<std::string>{"HTTP request attempt (operation key: op-1) failed "
                                      "(ServiceUnavailable), will retry after 00:00:01..."}));
  EXPECT_EQ(Debug(), (std::vector<std::string>{"Using default per-request-attempt timeout.",
                                               "Using default per-request-attempt timeout."}));
  EXPECT_EQ(time_->Sleeps(), (std::vector<Core::Duration>{1s}));
  EXPECT_EQ(context_.Properties.GetValue(Extensions::LastStatusCodeKey, std::optional<int>()),
            std::optional<int>(503));
}

// The name of each retried status must appear in the retry log line; statuses that are not retried
// must log nothing at information level.
TEST_F(PipelineTest, OnlyTransientStatusesAreRetried) {
  struct Case {
    int status;
    bool retried;
    const char* name;
  } cases[] = {{408, true, "RequestTimeout"},
               {429, true, "TooManyRequests"},
               {502, true, "BadGateway"},
               {503, true, "ServiceUnavailable"},
               {504, true, "GatewayTimeout"},
               {500, false, ""},
               {400, false, ""},
               {401, false, ""},
               {403, false, ""},
               {404, false, ""},
               {501, false, ""},
               {302, false, ""},
               {200, false, ""}};
  // Build runs inside the loop, so each case's pipeline takes the logger assigned here. The
  // context is replaced so one case's last status can't leak into the next.
  for (const auto& c : cases) {
    logger_ = std::make_shared<CapturingLogger>();
    attempts_ = 0;
    context_ = ResilienceContext();
    // The second step answers 201, not 200, so a retried result can be told apart from a 200 case
    // that was never retried.
    HttpResponseMessage response = Run(*Build(Options()), {Status{c.status}, Status{201}});
    EXPECT_EQ(attempts_, c.retried ? 2 : 1) << c.status;
    EXPECT_EQ(response.StatusCode, c.retried ? 201 : c.status) << c.status;
    if (c.retried) {
      ASSERT_EQ(Info().size(), 1u) << c.status;
      EXPECT_NE(Info()[0].find(std::string("failed (") + c.name + ")"), std::string::npos)
          << Info()[0];
    } else {
      EXPECT_TRUE(Info().empty()) << c.status;
    }
  }
}

// Every attempt answers 429 until the 60s total limit ends the run. The rejection carries the last
// status, and an explicit null for the transport failure, because no attempt failed in transport.
TEST_F(PipelineTest, ThrottlingUntilTheTotalLimitEndsInTheTimeoutRejection) {
  try {
    Run(*Build(Options(60s)), {Status{429}});
    FAIL() << "no failure";
  } catch (const Core::TimeoutRejectedException& e) {
    EXPECT_EQ(e.Message(),
              "The operation didn't complete within the allowed timeout of '00:01:00'.");
    EXPECT_EQ(TimeoutRejectedExceptionExtensions::GetLastHttpStatusCodeIfAny(e),
              std::optional<int>(429));
    const Core::DataValue* last = e.Data().Find("LastHttpRequestException");
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(std::holds_alternative<std::nullptr_t>(*last));
    ASSERT_NE(e.Data().Find("LastHttpStatusCode"), nullptr);
    // The status is stored as int64_t, which is the only form GetLastHttpStatusCodeIfAny reads
    // (see the last test).
    EXPECT_EQ(std::get<int64_t>(*e.Data().Find("LastHttpStatusCode")), 429);
  }
  // Waits double up to the cap; the last one lasts only until the deadline.
  EXPECT_EQ(time_->Sleeps(), (std::vector<Core::Duration>{1s, 2s, 4s, 8s, 16s, 29s}));
  // Trace: the waits 1+2+4+8+16 make 31s, and the sixth wait would be 32s, capped at 30s, but only
  // 29s remain. The log therefore announces 30s while the sleep lasts 29s, and the clock stops at
  // exactly 60s after six attempts.
  EXPECT_EQ(time_->Now() - time_->Start(), 60s);
  EXPECT_EQ(attempts_, 6);
  std::vector<std::string> info = Info();
  // Six retry lines, one per attempt, plus the final total-timeout line.
  ASSERT_EQ(info.size(), 7u);
  EXPECT_EQ(info[4],
            "HTTP request attempt (operation key: op-1) failed (TooManyRequests), will retry after "
            "00:00:16...");
  EXPECT_EQ(info[5],
            "HTTP request attempt (operation key: op-1) failed (TooManyRequests), will retry after "
            "00:00:30...");
  EXPECT_EQ(info[6],
            "Total timeout (00:01:00) of HTTP request incl. all retries reached (operation key: "
            "op-1), aborting.");
}

// A body that the total limit stops ends the send as that limit's timeout,
// with the last retried status; one that the attempt limit stops is the
// response's own failure, and the request is not sent again.
TEST_F(PipelineTest, ABodyStoppedByTheTotalLimitIsItsTimeoutButByTheAttemptLimitNoRetry) {
  // Total 30s with a 60s attempt limit: the first attempt answers 429 and the wait is 1s. The body
  // stall then runs to the attempt's deadline, which is the total one at 30s, so the total limit
  // stopped it.
  try {
    Run(*Build(Options(30s, 60s)), {Status{429}, BodyStall{201}});
    FAIL() << "no failure";
  } catch (const Core::TimeoutRejectedException& e) {
    EXPECT_EQ(e.Message(),
              "The operation didn't complete within the allowed timeout of '00:00:30'.");
    EXPECT_EQ(TimeoutRejectedExceptionExtensions::GetLastHttpStatusCodeIfAny(e),
              std::optional<int>(429));
    // The inner exception is the body's read failure, so the cause survives under the rejection.
    ASSERT_NE(e.InnerException(), nullptr);
    EXPECT_EQ(std::string(e.InnerException()->what()),
              "Error while reading the response body: the time limit was reached.");
  }
  EXPECT_EQ(attempts_, 2);
  EXPECT_EQ(time_->Now() - time_->Start(), 30s);
  EXPECT_EQ(Info().back(),
            "Total timeout (00:00:30) of HTTP request incl. all retries reached (operation key: "
            "op-1), aborting.");

  // The second half needs a fresh clock as well as a fresh log, because it checks elapsed time
  // from a new start.
  logger_ = std::make_shared<CapturingLogger>();
  time_ = std::make_shared<FakeTimeProvider>();
  attempts_ = 0;
  context_ = ResilienceContext();
  // Here the 10s attempt limit is the nearer deadline, so the stalled body stays the response's
  // own failure. The response comes back with its 201 status after one attempt and no retry log.
  HttpResponseMessage response = Run(*Build(Options(60s, 10s)), {BodyStall{201}});
  EXPECT_EQ(response.StatusCode, 201);
  EXPECT_TRUE(response.ContentReadFailure);
  EXPECT_EQ(attempts_, 1);
  EXPECT_TRUE(Info().empty());
  EXPECT_EQ(time_->Now() - time_->Start(), 10s);
}

// Total and attempt limits are both 10s. Trace: a transport failure at 0s, a 1s wait, then 502 at
// 1s, 3s and 7s. The next 8s wait would pass 10s, so the total limit ends the run. Both the last
// status and the earlier transport exception are kept.
TEST_F(PipelineTest, TransportFailureThenBadGatewayCarriesBothEntries) {
  std::exception_ptr stored;
  try {
    Run(*Build(Options(10s)),
        {TransportFailure{"Failed to connect to 127.0.0.1 port 9: Connection refused"},
         Status{502}});
    FAIL() << "no failure";
  } catch (const Core::TimeoutRejectedException& e) {
    EXPECT_EQ(std::get<int64_t>(*e.Data().Find("LastHttpStatusCode")), 502);
    // The entry holds an exception_ptr; rethrowing it below shows it is the scripted
    // HttpRequestException with its message intact.
    stored = std::get<std::exception_ptr>(*e.Data().Find("LastHttpRequestException"));
  }
  ASSERT_TRUE(stored);
  try {
    std::rethrow_exception(stored);
  } catch (const Core::HttpRequestException& e) {
    EXPECT_EQ(e.Message(), "Failed to connect to 127.0.0.1 port 9: Connection refused");
  }
  std::vector<std::string> info = Info();
  ASSERT_GE(info.size(), 2u);
  // For a transport failure, the reason in parentheses is the exception's message instead of a
  // status name.
  EXPECT_EQ(
      info[0],
      "HTTP request attempt (operation key: op-1) failed (Failed to connect to 127.0.0.1 port "
      "9: Connection refused), will retry after 00:00:01...");
  EXPECT_NE(info[1].find("failed (BadGateway)"), std::string::npos);
}

// Every attempt stalls, so only the limits end attempts. An attempt timeout yields no response, so
// the rejection's status entry is an explicit null.
TEST_F(PipelineTest, AttemptTimeoutsAreRetriedAndLeaveNoStatus) {
  try {
    Run(*Build(Options(25s, 10s)), {Stall{1h}});
    FAIL() << "no failure";
  } catch (const Core::TimeoutRejectedException& e) {
    EXPECT_EQ(e.Message(),
              "The operation didn't complete within the allowed timeout of '00:00:25'.");
    EXPECT_EQ(TimeoutRejectedExceptionExtensions::GetLastHttpStatusCodeIfAny(e), std::nullopt);
    EXPECT_TRUE(std::holds_alternative<std::nullptr_t>(*e.Data().Find("LastHttpStatusCode")));
  }
  // 10 s attempt, 1 s wait, 10 s attempt, 2 s wait, then the total limit
  // cuts the third attempt after 2 s.
  EXPECT_EQ(attempts_, 3);
  // Each attempt timeout logs its own line before the retry line, and the retry line's reason is
  // the attempt's timeout message.
  EXPECT_EQ(Info(),
            (std::vector<std::string>{
                "Timeout (00:00:10) of HTTP request (operation key: op-1) attempt reached, "
                "aborting attempt.",
                "HTTP request attempt (operation key: op-1) failed (The operation didn't complete "
                "within the allowed timeout of '00:00:10'.), will retry after 00:00:01...",
                "Timeout (00:00:10) of HTTP request (operation key: op-1) attempt reached, "
                "aborting attempt.",
                "HTTP request attempt (operation key: op-1) failed (The operation didn't complete "
                "within the allowed timeout of '00:00:10'.), will retry after 00:00:02...",
                "Total timeout (00:00:25) of HTTP request incl. all retries reached (operation "
                "key: op-1), aborting."}));
  EXPECT_EQ(time_->Now() - time_->Start(), 25s);
}

// Zero and negative attempt limits both turn the per-attempt timeout off. The single attempt's
// deadline is then the total one, 20s after start, and only the total-timeout line is logged.
TEST_F(PipelineTest, AnAttemptLimitOfZeroLeavesOnlyTheTotalLimit) {
  for (Core::Duration attemptLimit : {Core::Duration::zero(), Core::Duration(-5s)}) {
    logger_ = std::make_shared<CapturingLogger>();
    time_ = std::make_shared<FakeTimeProvider>();
    // Cleared per case, so the check sees only this case's attempt; attempts_ is not read here and
    // is left to accumulate.
    deadlines_.clear();
    EXPECT_THROW(Run(*Build(Options(20s, attemptLimit)), {Stall{1h}}),
                 Core::TimeoutRejectedException);
    ASSERT_EQ(deadlines_.size(), 1u);
    EXPECT_EQ(deadlines_[0], std::optional(time_->Start() + 20s));
    EXPECT_EQ(Info(), (std::vector<std::string>{"Total timeout (00:00:20) of HTTP request incl. "
                                                "all retries reached (operation key: op-1), "
                                                "aborting."}));
  }
}

// The result is used only as an address for comparing identity with the exception the pipeline
// throws; it is never dereferenced.
const std::exception* ObjectOf(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return &e;
  }
}

// Both failures leave the pipeline on the first attempt. Enrichment adds exactly two Data entries,
// both null, because no status or transport failure was recorded. No retry log is written in
// either case.
TEST_F(PipelineTest, EveryFailureLeavingThePipelineIsEnrichedAndKeepsItsIdentity) {
  struct Case {
    std::exception_ptr failure;
    TarnwickResilienceOptions options;
  } cases[] = {
      // Not transient: leaves at once.
      {std::make_exception_ptr(Core::InvalidOperationException("broken")), Options()},
      // Transient, but the veto stops the retry.
      {std::make_exception_ptr(Core::HttpRequestException("closed")), Options()},
  };
  // Only the second case gets the veto, which turns down every request, so its transient
  // HttpRequestException is not retried.
  cases[1].options.ShouldRetryRequest = [](const HttpRequestMessage&) { return false; };
  for (auto& c : cases) {
    logger_ = std::make_shared<CapturingLogger>();
    context_ = ResilienceContext();
    // The request is attached so the predicate has a request message to judge; without one the
    // request counts as retryable, as the predicate test shows.
    context_.SetRequestMessage(&request_);
    try {
      Build(c.options)->Execute(context_, [&](ResilienceContext&) -> HttpResponseMessage {
        std::rethrow_exception(c.failure);
      });
      ADD_FAILURE() << "no failure";
    } catch (const Core::Exception& e) {
      EXPECT_EQ(&e, ObjectOf(c.failure)) << e.Message();  // rethrown, not copied
      ASSERT_EQ(e.Data().size(), 2u);
      EXPECT_TRUE(std::holds_alternative<std::nullptr_t>(*e.Data().Find("LastHttpStatusCode")));
      EXPECT_TRUE(
          std::holds_alternative<std::nullptr_t>(*e.Data().Find("LastHttpRequestException")));
    }
    EXPECT_TRUE(Info().empty());
  }
}

// Method names in NonRetryableHttpMethods match in any letter case ("post" blocks POST). A veto of
// false stops a retry, but a veto of true can't override a method listed as non-retryable (the PUT
// case).
TEST_F(PipelineTest, NonRetryableMethodsAndTheVetoStopRetries) {
  struct Case {
    const char* method;
    std::vector<std::string> nonRetryable;
    std::optional<bool> veto;
    int attempts;
  } cases[] = {
      {"POST", {"post"}, std::nullopt, 1},
      {"GET", {"POST"}, std::nullopt, 2},
      {"GET", {}, false, 1},
      {"GET", {}, true, 2},
      {"PUT", {"PUT"}, true, 1},
      {"DELETE", {"get", "delete"}, std::nullopt, 1},
  };
  for (const auto& c : cases) {
    TarnwickResilienceOptions options = Options();
    for (const auto& method : c.nonRetryable) options.NonRetryableHttpMethods.Add(method);
    if (c.veto) {
      bool answer = *c.veto;
      options.ShouldRetryRequest = [answer](const HttpRequestMessage&) { return answer; };
    }
    attempts_ = 0;
    context_ = ResilienceContext();
    // 503 then 200: a case with one attempt returns the 503, and a case with two returns the 200.
    HttpResponseMessage response = Run(*Build(options), {Status{503}, Status{200}}, c.method);
    EXPECT_EQ(attempts_, c.attempts) << c.method;
    EXPECT_EQ(response.StatusCode, c.attempts == 1 ? 503 : 200) << c.method;
  }
}

// The predicate judges the request attached to the response before the one in the context. A POST
// on the response blocks the retry even though the context holds a GET.
TEST_F(PipelineTest, ThePredicatePrefersTheResponsesRequest) {
  TarnwickResilienceOptions options;
  options.NonRetryableHttpMethods.Add("POST");
  auto predicate = Extensions::CreateRetryShouldHandlePredicate(options);

  HttpRequestMessage contextRequest;
  contextRequest.Method = "GET";
  ResilienceContext context;
  context.SetRequestMessage(&contextRequest);
  HttpResponseMessage response;
  response.StatusCode = 503;
  auto sent = std::make_shared<HttpRequestMessage>();
  sent->Method = "POST";
  response.RequestMessage = sent;
  ExecutionOutcome fromPost = ExecutionOutcome::FromResult(response);
  EXPECT_FALSE(predicate(RetryPredicateArguments{fromPost, context, 0}));

  response.RequestMessage = nullptr;
  ExecutionOutcome fromContext = ExecutionOutcome::FromResult(response);
  EXPECT_TRUE(predicate(RetryPredicateArguments{fromContext, context, 0}));

  // Without any request message the request counts as retryable.
  ResilienceContext bare;
  EXPECT_TRUE(predicate(RetryPredicateArguments{fromContext, bare, 0}));

  // Derived transport failures and timeout rejections are transient too.
  class TlsFailure : public Core::HttpRequestException {
   public:
    using HttpRequestException::HttpRequestException;
  };
  TlsFailure tls("handshake");
  Core::TimeoutRejectedException timeout("attempt");
  Core::OperationCanceledException cancelled("cancelled");
  // Built from default options, with no non-retryable methods and no veto, so only the kind of
  // failure decides.
  auto base = Extensions::CreateRetryShouldHandlePredicate(TarnwickResilienceOptions{});
  // A class derived from HttpRequestException and a TimeoutRejectedException are both retried,
  // while OperationCanceledException is not.
  EXPECT_TRUE(base({ExecutionOutcome::FromException(std::make_exception_ptr(tls), &tls), bare, 0}));
  EXPECT_TRUE(
      base({ExecutionOutcome::FromException(std::make_exception_ptr(timeout), &timeout), bare, 0}));
  EXPECT_FALSE(base(
      {ExecutionOutcome::FromException(std::make_exception_ptr(cancelled), &cancelled), bare, 0}));
}

// A categorizer that always answers with one category and records the method of the request it
// saw, to prove the context's request reaches it. seenMethod is mutable because Categorize is
// const, and it is left empty when the context has no request.
class FixedCategorizer : public ITarnwickResilienceHttpRequestCategorizer {
 public:
  explicit FixedCategorizer(TarnwickResilienceHttpRequestCategory category) : category_(category) {}
  TarnwickResilienceHttpRequestCategory Categorize(
      const ResilienceContext& context) const override {
    seenMethod = context.GetRequestMessage() != nullptr ? context.GetRequestMessage()->Method : "";
    return category_;
  }
  mutable std::string seenMethod;

 private:
  TarnwickResilienceHttpRequestCategory category_;
};

// The long-running category picks 3 × 10s = 30s, so the first deadline is start + 30s while the
// 100s total limit is still far off. The categorizer also sees the PATCH method set by Run.
TEST_F(PipelineTest, TheCategorizerChoosesTheAttemptLimit) {
  auto categorizer = std::make_shared<FixedCategorizer>(
      TarnwickResilienceHttpRequestCategory::kLongRunningRequest);
  EXPECT_THROW(Run(*Build(Options(100s, 10s), categorizer), {Stall{1h}}, "PATCH"),
               Core::TimeoutRejectedException);
  EXPECT_EQ(categorizer->seenMethod, "PATCH");
  ASSERT_FALSE(deadlines_.empty());
  EXPECT_EQ(deadlines_[0], std::optional(time_->Start() + 30s));
  EXPECT_EQ(Debug().front(), "Using long-running per-request-attempt timeout.");
  EXPECT_EQ(Info().front(),
            "Timeout (00:00:30) of HTTP request (operation key: op-1) attempt reached, aborting "
            "attempt.");
}

// A category value the pipeline doesn't recognize fails before any attempt runs, with
// ArgumentOutOfRangeException naming "category". The exception still passes through enrichment,
// which adds the LastHttpStatusCode entry.
TEST_F(PipelineTest, AnUnknownCategoryFailsNamingTheParameter) {
  auto categorizer =
      std::make_shared<FixedCategorizer>(static_cast<TarnwickResilienceHttpRequestCategory>(7));
  try {
    Run(*Build(Options(), categorizer), {Status{200}});
    FAIL() << "no failure";
  } catch (const Core::ArgumentOutOfRangeException& e) {
    EXPECT_EQ(e.ParamName(), "category");
    EXPECT_TRUE(e.Data().Contains("LastHttpStatusCode"));
  }
  EXPECT_EQ(attempts_, 0);
}

// Both bounds, 10ms and 24h, are inclusive; one Duration unit beyond either side, zero, and
// negative totals are rejected. Build throws the ValidationException, and that exception carries
// no Data entries.
TEST_F(PipelineTest, TotalTimeoutMustLieBetweenTenMillisecondsAndOneDay) {
  struct Case {
    Core::Duration total;
    bool valid;
  } cases[] = {{10ms - Core::Duration(1), false}, {10ms, true}, {24h, true},
               {24h + Core::Duration(1), false},  {0s, false},  {-1s, false}};
  for (const auto& c : cases) {
    TarnwickResilienceOptions options = Options();
    options.TotalTimeout = c.total;
    if (c.valid) {
      EXPECT_NO_THROW(Build(options)) << c.total.count();
      continue;
    }
    try {
      Build(options);
      ADD_FAILURE() << "accepted " << c.total.count();
    } catch (const ValidationException& e) {
      EXPECT_TRUE(e.Data().empty());
      EXPECT_NE(e.Message().find("between 00:00:00.0100000 and 1.00:00:00"), std::string::npos)
          << e.Message();
    }
  }
}

// The listener captures the vector by reference, so events must outlive the run. Trace with
// Options(15s, 10s): 503 gives OnRetry and a 1s wait. The stall hits the 11s attempt deadline
// (OnTimeout), then OnRetry and a 2s wait. The third attempt's deadline is the 15s total, so the
// total timeout fires, and enrichment reports OnFallback last.
TEST_F(PipelineTest, TelemetryListenerHearsTheStrategiesEvents) {
  class Provider : public ITarnwickResilienceTelemetryOptionsProvider {
   public:
    explicit Provider(std::vector<std::string>& events) : events_(events) {}
    TelemetryOptions GetTelemetryOptions() override {
      TelemetryOptions options;
      // The pipeline keeps the options, not the provider.
      options.TelemetryListener = [&events = events_](const ResilienceEvent& e) {
        events.push_back(std::string(e.StrategyName) + ": " + std::string(e.EventName));
      };
      return options;
    }

   private:
    std::vector<std::string>& events_;
  };
  std::vector<std::string> events;
  EXPECT_THROW(Run(*Build(Options(15s, 10s), nullptr, std::make_shared<Provider>(events)),
                   {Status{503}, Stall{1h}}),
               Core::TimeoutRejectedException);
  EXPECT_EQ(events,
            (std::vector<std::string>{"Retry (on HttpRequestEx, 408, 429, 502, 503 & 504): OnRetry",
                                      "Per-attempt timeout: OnTimeout",
                                      "Retry (on HttpRequestEx, 408, 429, 502, 503 & 504): OnRetry",
                                      "Total timeout (across retries): OnTimeout",
                                      "Exception enrichment: OnFallback"}));
}

// The delay is base × 2^attempt × (0.75 + random / 2): 0.5 gives the nominal value, 0.0 gives
// 750ms, and 0.999999 gives just under 1.25s. Attempt 5 is 32s, which a 30s cap lowers to 30s.
// Attempt 2000 saturates to Duration::max() with no cap, and to the cap when there is one. A zero
// cap gives zero.
TEST(ExponentialDelayTest, StartsNearTheBaseDoublesAndIsCapped) {
  struct Case {
    int attempt;
    double random;
    std::optional<Core::Duration> max;
    Core::Duration expected;
  } cases[] = {
      {0, 0.5, 30s, 1s},
      {0, 0.0, 30s, 750ms},
      {0, 0.999999, 30s, Core::Duration(12'499'995)},
      {1, 0.5, 30s, 2s},
      {4, 0.5, 30s, 16s},
      {5, 0.5, 30s, 30s},
      {5, 0.5, std::nullopt, 32s},
      {2000, 0.5, std::nullopt, Core::Duration::max()},
      {2000, 0.5, 30s, 30s},
      {3, 0.5, 0s, 0s},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CalculateExponentialDelay(c.attempt, 1s, c.max, c.random), c.expected)
        << c.attempt << " " << c.random;
  }
  // A zero or negative base delay gives zero whatever the attempt number.
  EXPECT_EQ(CalculateExponentialDelay(3, 0s, 30s, 0.5), 0s);
  EXPECT_EQ(CalculateExponentialDelay(3, -1s, 30s, 0.5), 0s);
}

// Every attempt answers 503 and the predicate always retries, so six retries give six sleeps. With
// no cap and random jitter, each sleep stays in [3/4, 5/4) of 100ms × 2^i.
TEST(ExponentialDelayTest, RandomJitterStaysWithinItsBand) {
  auto time = std::make_shared<FakeTimeProvider>();
  RetryStrategyOptions options;
  options.Delay = 100ms;
  options.MaxDelay = std::nullopt;
  options.MaxRetryAttempts = 6;
  options.ShouldHandle = [](const RetryPredicateArguments&) { return true; };
  RetryStrategy retry("retry", nullptr, std::move(options), time);
  ResilienceContext context;
  retry.Execute(context, [](ResilienceContext&) {
    HttpResponseMessage response;
    response.StatusCode = 503;
    return response;
  });
  std::vector<Core::Duration> sleeps = time->Sleeps();
  ASSERT_EQ(sleeps.size(), 6u);
  for (size_t i = 0; i < sleeps.size(); ++i) {
    const Core::Duration nominal = 100ms * (1 << i);
    EXPECT_GE(sleeps[i], nominal * 3 / 4) << i;
    EXPECT_LT(sleeps[i], nominal * 5 / 4) << i;
  }
}

// Known methods pass validation in any mix of letter case.
TEST(NonRetryableHttpMethodsTest, KnownMethodsInAnyLetterCaseAreAccepted) {
  TarnwickResilienceOptions options;
  options.NonRetryableHttpMethods = {"get", "Post", "CONNECT", "trace"};
  EXPECT_NO_THROW(Extensions::ValidateNonRetryableHttpMethods(options));
}

// Validation stops at the first unknown method: the message names QUERY, not PURGE, and lists the
// accepted methods.
TEST(NonRetryableHttpMethodsTest, TheFirstUnknownMethodIsRejected) {
  TarnwickResilienceOptions options;
  options.NonRetryableHttpMethods = {"GET", "QUERY", "PURGE"};
  try {
    Extensions::ValidateNonRetryableHttpMethods(options);
    FAIL() << "no failure";
  } catch (const Core::ArgumentException& e) {
    EXPECT_EQ(e.ParamName(), "options");
    EXPECT_EQ(e.Message(),
              "'QUERY' in TarnwickResilienceOptions.NonRetryableHttpMethods is not a recognized "
              "HTTP method. Expected one of: GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS, "
              "TRACE, CONNECT. For custom or more specific matching, use "
              "TarnwickResilienceOptions.ShouldRetryRequest instead. (Parameter 'options')");
  }
}

// Only an int64_t entry whose value fits in int is read. A fresh exception without the entry, a
// null, the string "429", and 2^40 all give no status.
TEST(LastHttpStatusCodeTest, ReadsOnlyAnIntegerEntry) {
  Core::TimeoutRejectedException fresh("timeout");
  EXPECT_EQ(TimeoutRejectedExceptionExtensions::GetLastHttpStatusCodeIfAny(fresh), std::nullopt);

  struct Case {
    Core::DataValue value;
    std::optional<int> expected;
  } cases[] = {{int64_t{429}, 429},
               {int64_t{503}, 503},
               {nullptr, std::nullopt},
               {std::string("429"), std::nullopt},
               {int64_t{1} << 40, std::nullopt}};
  for (const auto& c : cases) {
    Core::TimeoutRejectedException e("timeout");
    e.Data().Set("LastHttpStatusCode", c.value);
    EXPECT_EQ(TimeoutRejectedExceptionExtensions::GetLastHttpStatusCodeIfAny(e), c.expected);
  }
}

}  // namespace
}  // namespace Tarnwick::Commons::Http::Resilience
