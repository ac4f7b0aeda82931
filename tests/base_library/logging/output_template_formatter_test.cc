/*
 * Tests the output template formatter and its local timestamp helper. Timestamps are written in
 * the process's local time zone, so ScopedTimeZone sets TZ, calls tzset for the span of a test,
 * and then puts the old value back. FormatterTest fixes a time, a trace ID and the SourceContext,
 * ProcessId and ThreadId properties, then formats events with the default kOutputTemplate. Other
 * tests build small templates to isolate a single placeholder. Exception data reaches the output
 * only after ExceptionDataLogEventEnricher has turned it into event properties, so those tests
 * enrich before formatting.
 */
#include "base_library/logging/output_template_formatter.h"

#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <optional>

#include "base_library/core/exception.h"
#include "base_library/logging/exception_data_log_event_enricher.h"
#include "base_library/logging/log_event_property_factory.h"
#include "base_library/logging/service_collection_extensions.h"

namespace Tarnwick::Korvanes::BaseLibrary::Logging {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// Sets the process's time zone for one test and restores it afterwards.
class ScopedTimeZone {
 public:
  // Saves any existing TZ before overwriting it. tzset makes the C library reread TZ, so
  // local-time conversions follow at once.
  explicit ScopedTimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) previous_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  // With no saved value TZ was unset before, so it is removed rather than set to an empty string.
  ~ScopedTimeZone() {
    if (previous_) {
      ::setenv("TZ", previous_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> previous_;
};

// Builds a UTC instant from calendar date parts plus a time of day, down to microseconds.
system_clock::time_point Utc(int y, unsigned mo, unsigned d, hours h, minutes mi, seconds s,
                             microseconds us) {
  return sys_days{year{y} / month{mo} / day{d}} + h + mi + s + us;
}

TEST(FormatLocalTimestampTest, WritesLocalTimeWithCommaAndMilliseconds) {
  // Central European Time, one hour ahead of UTC, without daylight saving.
  ScopedTimeZone tz("CET-1");
  // The cases cover a shift into the next year, 999900 microseconds truncated to 999 milliseconds,
  // and a millisecond value with a trailing zero.
  struct Case {
    system_clock::time_point utc;
    const char* expected;
  } cases[] = {
      {Utc(2026, 1, 2, 8h, 5min, 3s, 7000us), "2026-01-02 09:05:03,007"},
      {Utc(2025, 12, 31, 23h, 0min, 0s, 0us), "2026-01-01 00:00:00,000"},
      {Utc(2026, 6, 30, 22h, 59min, 59s, 999900us), "2026-06-30 23:59:59,999"},
      {Utc(2026, 3, 4, 10h, 11min, 12s, 120000us), "2026-03-04 11:11:12,120"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatLocalTimestamp(c.utc, "yyyy-MM-dd HH:mm:ss,fff"), c.expected);
  }
}

// The two scopes nest. Destroying the inner one restores UTC0, and then the outer one restores the
// original TZ.
TEST(FormatLocalTimestampTest, UsesTheLocalClockOfTheProcess) {
  ScopedTimeZone tz("UTC0");
  EXPECT_EQ(FormatLocalTimestamp(Utc(2026, 1, 2, 9h, 5min, 3s, 7000us), "yyyy-MM-dd HH:mm:ss,fff"),
            "2026-01-02 09:05:03,007");
  // The same instant nine hours west.
  ScopedTimeZone west("XST9");
  // 09:05 UTC minus nine hours is 00:05 on the same day.
  EXPECT_EQ(FormatLocalTimestamp(Utc(2026, 1, 2, 9h, 5min, 3s, 7000us), "yyyy-MM-dd HH:mm:ss,fff"),
            "2026-01-02 00:05:03,007");
}

// Each test gets its own time-zone scope and a formatter on the default template. tz_ is declared
// first, so the zone is set before the other members are built and restored after they are gone.
class FormatterTest : public ::testing::Test {
 protected:
  std::string Format(const LogEvent& logEvent) const {
    std::string out;
    formatter_.Format(logEvent, out);
    return out;
  }
  // 4242 and 77 appear as [4242:77] in lines rendered with the default template.
  static void AddStandardProperties(LogEvent& logEvent) {
    const auto& factory = LogEventPropertyFactory::Instance();
    logEvent.AddPropertyIfAbsent(
        factory.CreateProperty("SourceContext", std::string("My.Category")));
    logEvent.AddPropertyIfAbsent(factory.CreateProperty("ProcessId", int64_t{4242}));
    logEvent.AddPropertyIfAbsent(factory.CreateProperty("ThreadId", int64_t{77}));
  }
  // Must run before formatting, because the template reads ExceptionData as a property.
  static void EnrichExceptionData(LogEvent& logEvent) {
    ExceptionDataLogEventEnricher().Enrich(logEvent, LogEventPropertyFactory::Instance());
  }

  ScopedTimeZone tz_{"CET-1"};
  OutputTemplateFormatter formatter_{kOutputTemplate};
  // 08:05:03.007 UTC is 09:05:03,007 in CET-1.
  system_clock::time_point when_ = Utc(2026, 1, 2, 8h, 5min, 3s, 7000us);
  std::string trace_ = "0af7651916cd43dd8448eb211c80319c";
};

// The values fill the named holes in order, so Command takes the first value and Count the second.
TEST_F(FormatterTest, RendersEveryFieldOfAPlainEvent) {
  const Core::LogValue values[] = {std::string("describe-key"), int64_t{3}};
  LogEvent logEvent(when_, LogEventLevel::kInformation, "Executing command '{Command}' ({Count})",
                    values, nullptr, trace_);
  AddStandardProperties(logEvent);
  // Layout: local time, [process:thread], level, <trace ID>, category, " - ", rendered message,
  // then a newline.
  EXPECT_EQ(
      Format(logEvent),
      "2026-01-02 09:05:03,007 [4242:77] INF <0af7651916cd43dd8448eb211c80319c> My.Category - "
      "Executing command 'describe-key' (3)\n");
}

TEST_F(FormatterTest, ShowsEachLevelAsThreeUpperCaseLetters) {
  struct Case {
    LogEventLevel level;
    const char* text;
  } cases[] = {
      {LogEventLevel::kVerbose, "VRB"},     {LogEventLevel::kDebug, "DBG"},
      {LogEventLevel::kInformation, "INF"}, {LogEventLevel::kWarning, "WRN"},
      {LogEventLevel::kError, "ERR"},       {LogEventLevel::kFatal, "FTL"},
  };
  for (const auto& c : cases) {
    // An empty trace ID renders as empty angle brackets.
    LogEvent logEvent(when_, c.level, "m", {}, nullptr, "");
    AddStandardProperties(logEvent);
    EXPECT_EQ(Format(logEvent),
              std::string("2026-01-02 09:05:03,007 [4242:77] ") + c.text + " <> My.Category - m\n");
  }
}

// A string holding JSON and a plain string with quotes both go in as they are, with no quotes
// added and no escaping.
TEST_F(FormatterTest, InsertsTextsUnquotedAndStructuredValuesAsTheirJson) {
  const Core::LogValue values[] = {std::string("{\"KeyId\":\"p/s\",\"Count\":2}"),
                                   std::string("plain \"text\"")};
  LogEvent logEvent(when_, LogEventLevel::kDebug, "Request {Request} and {Text}", values, nullptr,
                    "");
  AddStandardProperties(logEvent);
  EXPECT_EQ(Format(logEvent),
            "2026-01-02 09:05:03,007 [4242:77] DBG <> My.Category - Request "
            "{\"KeyId\":\"p/s\",\"Count\":2} and plain \"text\"\n");
}

// The inner exception is chained with "--->" and closed by the end-marker line. Without data the
// output ends at that line's LF, with no CR.
TEST_F(FormatterTest, FailureWithoutDataEndsAfterItsTextAndLineBreak) {
  Core::InvalidOperationException inner("Inner problem.");
  Core::IOException failure("Outer problem.", std::make_exception_ptr(inner));
  LogEvent logEvent(when_, LogEventLevel::kFatal, "Failed", {}, &failure, trace_);
  AddStandardProperties(logEvent);
  EnrichExceptionData(logEvent);
  EXPECT_FALSE(logEvent.HasProperty("ExceptionData"));
  EXPECT_EQ(
      Format(logEvent),
      "2026-01-02 09:05:03,007 [4242:77] FTL <0af7651916cd43dd8448eb211c80319c> My.Category - "
      "Failed\n"
      "Tarnwick.Core.IOException: Outer problem. ---> Tarnwick.Core.InvalidOperationException: "
      "Inner problem.\n"
      "   --- End of inner exception stack trace ---\n");
}

// With data, the entries follow the exception text in bracket notation, and the event ends with CR
// LF instead of LF.
TEST_F(FormatterTest, FailureWithDataEndsWithTheEntriesAndCrLf) {
  Core::TimeoutRejectedException failure(
      "The operation didn't complete within the allowed timeout.");
  failure.Data().Set("LastHttpStatusCode", int64_t{429});
  failure.Data().Set("LastHttpRequestException", nullptr);
  LogEvent logEvent(when_, LogEventLevel::kFatal, "Failed", {}, &failure, trace_);
  AddStandardProperties(logEvent);
  EnrichExceptionData(logEvent);
  EXPECT_EQ(
      Format(logEvent),
      "2026-01-02 09:05:03,007 [4242:77] FTL <0af7651916cd43dd8448eb211c80319c> My.Category - "
      "Failed\n"
      "Tarnwick.Commons.Http.Resilience.TimeoutRejectedException: The operation didn't "
      "complete within the allowed timeout.\n"
      "[(\"LastHttpStatusCode\": 429), (\"LastHttpRequestException\": null)]\r\n");
}

// Supplies its own JSON through ToLogJson, which the data rendering inserts as it is.
class ProblemObject final : public Core::DataObject {
 public:
  std::string ToLogJson() const override { return "{\"title\":\"Bad\",\"status\":400}"; }
};

// Expected renderings: integers plainly, null and an empty object pointer as null, booleans
// capitalized, strings quoted with inner quotes escaped, header maps as nested brackets,
// exceptions as quoted type-and-message text, and objects as their own JSON.
TEST_F(FormatterTest, RendersEachKindOfDataValueInTheBracketNotation) {
  Core::HeaderMap headers;
  headers.Set("Retry-After", {"5"});
  headers.Set("Vary", {"Accept", "Accept-Encoding"});
  struct Case {
    Core::DataValue value;
    const char* rendered;
  } cases[] = {
      {int64_t{429}, "429"},
      {int64_t{-1}, "-1"},
      {nullptr, "null"},
      {true, "True"},
      {std::string("Too \"many\" requests"), R"("Too \"many\" requests")"},
      {std::string(""), R"("")"},
      {headers, R"([("Retry-After": ["5"]), ("Vary": ["Accept", "Accept-Encoding"])])"},
      {Core::HeaderMap{}, "[]"},
      {std::make_exception_ptr(Core::HttpRequestException("Connection refused")),
       R"("Tarnwick.Core.HttpRequestException: Connection refused")"},
      {std::make_exception_ptr(std::runtime_error("boom")), R"("std::runtime_error: boom")"},
      {std::shared_ptr<const Core::DataObject>(std::make_shared<ProblemObject>()),
       R"({"title":"Bad","status":400})"},
      {std::shared_ptr<const Core::DataObject>(), "null"},
  };
  for (const auto& c : cases) {
    Core::Exception failure("f");
    failure.Data().Set("Key", c.value);
    LogEvent logEvent(when_, LogEventLevel::kError, "m", {}, &failure, "");
    EnrichExceptionData(logEvent);
    std::string out;
    // A template holding only ExceptionData isolates the data rendering from the rest of the line.
    OutputTemplateFormatter("{ExceptionData}").Format(logEvent, out);
    EXPECT_EQ(out, std::string("[(\"Key\": ") + c.rendered + ")]") << c.rendered;
  }
}

// The invalid byte 0xFF becomes the three-byte replacement character, while the valid two-byte
// sequence before it stays unchanged.
TEST_F(FormatterTest, ReplacesInvalidUtf8SoTheLogStaysUtf8) {
  const Core::LogValue values[] = {std::string("caf\xC3\xA9 \xFF end")};
  LogEvent logEvent(when_, LogEventLevel::kWarning, "{Text}", values, nullptr, "");
  std::string out;
  OutputTemplateFormatter("{Message:lj}").Format(logEvent, out);
  EXPECT_EQ(out, "caf\xC3\xA9 \xEF\xBF\xBD end");
}

// A doubled brace yields one literal brace and an unknown property renders as nothing. {Level} on
// its own gives the full level name, not the three-letter form.
TEST_F(FormatterTest, AbsentPropertiesRenderAsNothingAndBracesCanBeEscaped) {
  LogEvent logEvent(when_, LogEventLevel::kWarning, "m", {}, nullptr, "");
  std::string out;
  OutputTemplateFormatter("{{literal}} <{Missing}> {Level}").Format(logEvent, out);
  EXPECT_EQ(out, "{literal} <> Warning");
}

}  // namespace
}  // namespace Tarnwick::Korvanes::BaseLibrary::Logging
