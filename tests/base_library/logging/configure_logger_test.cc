/*
 * Tests three pieces of the logging setup: how abstraction levels map to event levels, how
 * ConfigureLogger builds its filtered sub-logger, and how the enricher adds exception data. Each
 * ConfigureLogger test builds a LoggerConfiguration and passes ConfigureLogger a callback that
 * receives the mapped level and registers a CollectingSink. It then creates a logger and writes
 * events through the local Write helper, which tags each event with a SourceContext category. The
 * sink records the level, category and property names of every event it receives, so the tests can
 * compare exactly what passed the filters and the enrichers. The enricher tests call Enrich
 * directly on hand-built events, using the shared property factory.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "base_library/core/exception.h"
#include "base_library/logging/exception_data_log_event_enricher.h"
#include "base_library/logging/log_level_mapping.h"
#include "base_library/logging/logger_configuration.h"
#include "base_library/logging/service_collection_extensions.h"

namespace Tarnwick::Korvanes::BaseLibrary::Logging {
namespace {

// Keeps what reaches it: the level, the category and the properties' names.
class CollectingSink final : public ILogEventSink {
 public:
  // One record per emitted event, kept by value so nothing refers back to the LogEvent after Emit
  // returns.
  struct Seen {
    LogEventLevel level;
    std::string category;
    std::vector<std::string> propertyNames;
  };
  // Category stays empty when the event has no SourceContext. Property names keep the event's own
  // order, which the sub-logger test compares exactly.
  void Emit(const LogEvent& logEvent) noexcept override {
    Seen seen{logEvent.Level(), {}, {}};
    if (const auto* source = logEvent.FindProperty("SourceContext")) {
      seen.category = std::get<std::string>(*source->AsScalar());
    }
    for (const auto& p : logEvent.Properties()) seen.propertyNames.push_back(p.Name);
    events.push_back(std::move(seen));
  }
  // Appended in emission order; tests read it only after the writes they trigger.
  std::vector<Seen> events;
};

// Builds an event with message "m", no values and an empty trace ID, stamps the category as
// SourceContext, then writes it. The optional failure lets the sub-logger test send an exception
// through the pipeline.
void Write(Logger& logger, LogEventLevel level, const std::string& category,
           const std::exception* failure = nullptr) {
  LogEvent logEvent(std::chrono::system_clock::now(), level, "m", {}, failure, "");
  logEvent.AddPropertyIfAbsent(
      LogEventPropertyFactory::Instance().CreateProperty("SourceContext", category));
  logger.Write(logEvent);
}

// Every abstraction level maps to exactly one event level. kNone maps past the highest event
// level, so a sink set from kNone lets no event through.
TEST(LogLevelMappingTest, MapsEveryAbstractionLevel) {
  struct Case {
    Core::LogLevel from;
    LogEventLevel to;
  } cases[] = {
      {Core::LogLevel::kTrace, LogEventLevel::kVerbose},
      {Core::LogLevel::kDebug, LogEventLevel::kDebug},
      {Core::LogLevel::kInformation, LogEventLevel::kInformation},
      {Core::LogLevel::kWarning, LogEventLevel::kWarning},
      {Core::LogLevel::kError, LogEventLevel::kError},
      {Core::LogLevel::kCritical, LogEventLevel::kFatal},
      {Core::LogLevel::kNone, kLogEventLevelAboveFatal},
  };
  for (const auto& c : cases) EXPECT_EQ(ToLogEventLevel(c.from), c.to);
  // This ordering is what makes the kNone mapping disable a sink: Fatal and every level below it
  // compare lower.
  EXPECT_GT(kLogEventLevelAboveFatal, LogEventLevel::kFatal);
}

// 7 is not one of the listed levels; the exception must name the parameter as logLevel.
TEST(LogLevelMappingTest, RejectsAnUnknownLevelNamingTheParameter) {
  try {
    ToLogEventLevel(static_cast<Core::LogLevel>(7));
    FAIL() << "no exception";
  } catch (const Core::ArgumentOutOfRangeException& e) {
    EXPECT_EQ(e.ParamName(), "logLevel");
  }
}

// A null sink callback is rejected. The whole message, with its NullGuard prefix and parameter
// suffix, is compared verbatim.
TEST(ConfigureLoggerTest, RejectsAMissingSinkFunction) {
  LoggerConfiguration builder;
  try {
    ConfigureLogger(builder, Core::LogLevel::kInformation, nullptr);
    FAIL() << "no exception";
  } catch (const Core::ArgumentNullException& e) {
    EXPECT_EQ(e.Message(),
              "[NullGuard] loggerSinkConfiguration is null. (Parameter 'loggerSinkConfiguration')");
  }
}

// -1 is also outside the listed levels, so negative values are rejected as well as large ones.
TEST(ConfigureLoggerTest, RejectsAnUnknownLevel) {
  LoggerConfiguration builder;
  EXPECT_THROW(ConfigureLogger(builder, static_cast<Core::LogLevel>(-1),
                               [](LoggerSinkConfiguration&, LogEventLevel) {}),
               Core::ArgumentOutOfRangeException);
}

// Only Information events in the first four categories are dropped, and only when the sink level
// is Information or higher. At Debug and Trace they pass, and Warning and above always pass. The
// last two categories are never filtered.
TEST(ConfigureLoggerTest, DropsPlatformInformationOnlyAboveDebug) {
  // The first four are platform categories. The last two must always reach the sink, including one
  // that has System in the middle rather than at the start.
  const std::string categories[] = {
      "Microsoft.Extensions.Http.DefaultHttpClientFactory",
      "System.Net.Http.HttpClient.Default.LogicalHandler",
      "Tarnwick.Commons.Http.Resilience.ResiliencePipeline",
      "MicrosoftLike.Component",  // the filter matches prefixes, not namespaces
      "Tarnwick.Korvanes.Notation.Program",
      "My.System.Thing",
  };
  // platformShown says whether the first four categories reach the sink for this pair of sink
  // level and event level.
  struct Case {
    Core::LogLevel sinkLevel;
    LogEventLevel eventLevel;
    bool platformShown;  // for the first four categories
  } cases[] = {
      {Core::LogLevel::kTrace, LogEventLevel::kVerbose, true},
      {Core::LogLevel::kTrace, LogEventLevel::kInformation, true},
      {Core::LogLevel::kDebug, LogEventLevel::kDebug, true},
      {Core::LogLevel::kDebug, LogEventLevel::kInformation, true},
      {Core::LogLevel::kInformation, LogEventLevel::kInformation, false},
      {Core::LogLevel::kInformation, LogEventLevel::kWarning, true},
      {Core::LogLevel::kWarning, LogEventLevel::kWarning, true},
      {Core::LogLevel::kError, LogEventLevel::kFatal, true},
  };
  for (const auto& c : cases) {
    auto sink = std::make_shared<CollectingSink>();
    LoggerConfiguration builder;
    // The builder minimum is set to Verbose, so only ConfigureLogger's own filtering decides what
    // is dropped.
    builder.MinimumLevel(LogEventLevel::kVerbose);
    // The callback must receive the mapped level and register the sink at it. ConfigureLogger must
    // also return the same builder it was given.
    LoggerConfiguration& returned =
        ConfigureLogger(builder, c.sinkLevel, [&](LoggerSinkConfiguration& sinks, LogEventLevel l) {
          EXPECT_EQ(l, ToLogEventLevel(c.sinkLevel));
          sinks.Sink(sink, l);
        });
    EXPECT_EQ(&returned, &builder);
    auto logger = builder.CreateLogger();
    // One event per category is written in array order, so the sink's order must match the
    // expected list.
    for (const auto& category : categories) Write(*logger, c.eventLevel, category);
    std::vector<std::string> seen;
    for (const auto& e : sink->events) seen.push_back(e.category);
    std::vector<std::string> expected;
    // Example: with sink Information and event Information, platformShown is false, so only
    // indices 4 and 5 are expected.
    for (size_t i = 0; i < std::size(categories); ++i) {
      if (i >= 4 || c.platformShown) expected.push_back(categories[i]);
    }
    EXPECT_EQ(seen, expected) << "sink level " << static_cast<int>(c.sinkLevel) << ", event level "
                              << static_cast<int>(c.eventLevel);
  }
}

// With the sink at Error, the six levels 0 to 5 are written in order, and only Error and Fatal
// arrive, in that order.
TEST(ConfigureLoggerTest, SinkGetsOnlyEventsAtOrAboveItsLevel) {
  auto sink = std::make_shared<CollectingSink>();
  LoggerConfiguration builder;
  builder.MinimumLevel(LogEventLevel::kVerbose);
  ConfigureLogger(builder, Core::LogLevel::kError,
                  [&](LoggerSinkConfiguration& sinks, LogEventLevel l) { sinks.Sink(sink, l); });
  auto logger = builder.CreateLogger();
  for (int level = 0; level <= 5; ++level) Write(*logger, static_cast<LogEventLevel>(level), "A");
  ASSERT_EQ(sink->events.size(), 2u);
  EXPECT_EQ(sink->events[0].level, LogEventLevel::kError);
  EXPECT_EQ(sink->events[1].level, LogEventLevel::kFatal);
}

TEST(ConfigureLoggerTest, SubLoggerEnrichesItsOwnCopyOfTheEvent) {
  // A sink beside the sub-logger sees neither the thread ID nor the data
  // entries that the sub-logger adds; the sub-logger's sink sees both.
  auto plain = std::make_shared<CollectingSink>();
  auto configured = std::make_shared<CollectingSink>();
  LoggerConfiguration builder;
  builder.MinimumLevel(LogEventLevel::kVerbose);
  // The sub-logger built here adds ThreadId, and for a failure with data it also adds
  // ExceptionData and NewLineAfterExceptionData.
  ConfigureLogger(
      builder, Core::LogLevel::kTrace,
      [&](LoggerSinkConfiguration& sinks, LogEventLevel l) { sinks.Sink(configured, l); });
  // Attached to the outer builder after ConfigureLogger, so this sink sits beside the sub-logger,
  // not inside it.
  builder.WriteTo().Sink(plain);
  auto logger = builder.CreateLogger();
  Core::Exception failure("f");
  // A single data entry is enough for the enricher to add its two properties.
  failure.Data().Set("K", int64_t{1});
  Write(*logger, LogEventLevel::kError, "A", &failure);
  ASSERT_EQ(configured->events.size(), 1u);
  ASSERT_EQ(plain->events.size(), 1u);
  // SourceContext comes first because Write added it before the sub-logger's enrichers ran.
  EXPECT_EQ(configured->events[0].propertyNames,
            (std::vector<std::string>{"SourceContext", "ThreadId", "ExceptionData",
                                      "NewLineAfterExceptionData"}));
  EXPECT_EQ(plain->events[0].propertyNames, (std::vector<std::string>{"SourceContext"}));
}

// Only a Core::Exception with at least one data entry gets the two properties. Null, an exception
// with empty data, and a standard exception all leave the event without properties.
TEST(ExceptionDataLogEventEnricherTest, AddsPropertiesOnlyForAFailureWithData) {
  const auto& factory = LogEventPropertyFactory::Instance();
  auto enrich = [&](const std::exception* failure) {
    LogEvent logEvent(std::chrono::system_clock::now(), LogEventLevel::kFatal, "m", {}, failure,
                      "");
    ExceptionDataLogEventEnricher().Enrich(logEvent, factory);
    std::vector<std::string> names;
    for (const auto& p : logEvent.Properties()) names.push_back(p.Name);
    return names;
  };
  Core::Exception empty("no data");
  Core::Exception withData("data");
  withData.Data().Set("HttpStatusCode", int64_t{500});
  std::runtime_error foreign("not ours");
  EXPECT_TRUE(enrich(nullptr).empty());
  EXPECT_TRUE(enrich(&empty).empty());
  EXPECT_TRUE(enrich(&foreign).empty());
  EXPECT_EQ(enrich(&withData),
            (std::vector<std::string>{"ExceptionData", "NewLineAfterExceptionData"}));
}

// Enrichment adds a property only when it is absent, so values set earlier keep their text and no
// duplicates appear.
TEST(ExceptionDataLogEventEnricherTest, KeepsPropertiesTheEventAlreadyHas) {
  const auto& factory = LogEventPropertyFactory::Instance();
  Core::Exception failure("data");
  failure.Data().Set("HttpStatusCode", int64_t{500});
  LogEvent logEvent(std::chrono::system_clock::now(), LogEventLevel::kFatal, "m", {}, &failure, "");
  logEvent.AddPropertyIfAbsent(factory.CreateProperty("ExceptionData", std::string("earlier")));
  logEvent.AddPropertyIfAbsent(
      factory.CreateProperty("NewLineAfterExceptionData", std::string("|")));
  ExceptionDataLogEventEnricher().Enrich(logEvent, factory);
  // A count of two means neither name was added a second time.
  ASSERT_EQ(logEvent.Properties().size(), 2u);
  EXPECT_EQ(std::get<std::string>(*logEvent.FindProperty("ExceptionData")->AsScalar()), "earlier");
  EXPECT_EQ(std::get<std::string>(*logEvent.FindProperty("NewLineAfterExceptionData")->AsScalar()),
            "|");
}

}  // namespace
}  // namespace Tarnwick::Korvanes::BaseLibrary::Logging
