// The cost of logging with the default settings: console off, file sink at
// Information, in a fresh directory under the temporary directory.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "base_library/configuration/korvane_options.h"
#include "base_library/core/activity.h"
#include "base_library/logging/service_collection_extensions.h"

namespace {

namespace Core = Tarnwick::Core;
namespace Logging = Tarnwick::Korvanes::BaseLibrary::Logging;

// Sets up the default logging in a fresh temporary directory for one benchmark and deletes that
// directory again when destroyed.
class DefaultLogging {
 public:
  DefaultLogging() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tarnwick-bench-XXXXXX").string();
    // mkdtemp replaces the XXXXXX with a unique name and creates the directory; a constructor has
    // no way to report a failure to the benchmark, so it aborts.
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    directory_ = pattern;
    Tarnwick::Korvanes::BaseLibrary::Configuration::KorvaneOptions options;
    options.LogFileDirectory = (directory_ / "TarnwickLogs").string();
    Core::ServiceCollection services;
    Logging::AddKorvaneLogging(services, "Tarnwick.Korvanes.Notation.txt", options);
    provider_ = services.BuildServiceProvider();
    logger_ = provider_->GetRequiredService<Core::ILoggerFactory>()->CreateLogger(
        "Tarnwick.Korvanes.Notation.Commands.GenerateSignatureCommand");
  }
  ~DefaultLogging() {
    // The provider is disposed before the directory is removed, since its file sink writes into
    // that directory.
    provider_->Dispose();
    std::error_code ec;
    std::filesystem::remove_all(directory_, ec);
  }
  Core::ILogger& Logger() { return *logger_; }

 private:
  std::filesystem::path directory_;
  std::unique_ptr<Core::ServiceProvider> provider_;
  std::shared_ptr<Core::ILogger> logger_;
};

void BM_InformationLineToFile(benchmark::State& state) {
  DefaultLogging logging;
  // The activity stays open for the whole loop, so each line is logged inside it.
  Core::Activity activity("Notation");
  for (auto _ : state) {
    logging.Logger().LogInformation("Executing command '{CommandType}'",
                                    std::string("GenerateSignatureCommand"));
  }
  // One item per logged line, so the report gives lines per second.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InformationLineToFile);

void BM_CriticalLineWithExceptionDataToFile(benchmark::State& state) {
  DefaultLogging logging;
  Core::Activity activity("Notation");
  Core::TimeoutRejectedException failure(
      "The operation didn't complete within the allowed timeout.");
  // The exception carries a number and a null entry in its data, so this line logs more than its
  // message.
  failure.Data().Set("LastHttpStatusCode", int64_t{429});
  failure.Data().Set("LastHttpRequestException", nullptr);
  for (auto _ : state) {
    logging.Logger().LogCritical(failure, "Operation failed: {Message}",
                                 std::string(failure.what()));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CriticalLineWithExceptionDataToFile);

void BM_DebugLineBelowMinimumLevel(benchmark::State& state) {
  DefaultLogging logging;
  for (auto _ : state) {
    // Debug lies below the file sink's Information level, so this times a line that is filtered
    // out rather than written.
    logging.Logger().LogDebug("Contract version '{Version}'", std::string("1.0"));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DebugLineBelowMinimumLevel);

}  // namespace
