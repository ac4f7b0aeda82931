// A child process for the logging tests: it logs through the real sinks so
// that the tests can read the real console streams and the real log file,
// and several copies of it share one rolling log file. It prepares itself
// as the plugin's `main` does (Platform::PrepareProcess).
//
//   emit <consoleLevel> <consoleStream> <fileLevel> <directory>
//       AddKorvaneLogging with the given levels (0 to 6) and stream (0 StdOut,
//       1 StdErr); logs the fixed event set below inside an activity, then
//       writes {"traceId":"...","processId":N} to stdout.
//   roll <directory> <fileSizeLimitBytes> <lineCount> <writerId> <startFile>
//       waits until <startFile> exists, then writes <lineCount> lines
//       "Writer <id> line <n> <padding>" through a shared rolling file sink
//       with the given size limit and five retained files.
//   fsize <directory> <maximumFileBytes>
//       limits the size of files this process may write (as a full disk
//       would), logs 40 Information lines with the default settings and
//       writes "ok" to stdout.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "base_library/configuration/korvane_options.h"
#include "base_library/core/activity.h"
#include "base_library/logging/korvane_logger_factory.h"
#include "base_library/logging/logger_configuration.h"
#include "base_library/logging/process_enrichers.h"
#include "base_library/logging/service_collection_extensions.h"
#include "base_library/logging/shared_rolling_file_sink.h"
#include "base_library/platform/process_start/process_start.h"

namespace Config = Tarnwick::Korvanes::BaseLibrary::Configuration;
namespace Core = Tarnwick::Core;
namespace Logging = Tarnwick::Korvanes::BaseLibrary::Logging;

namespace {

constexpr const char* kLogFileName = "Tarnwick.Korvanes.Notation.txt";

std::shared_ptr<Core::ILoggerFactory> Resolve(Core::ServiceProvider& sp) {
  return sp.GetRequiredService<Core::ILoggerFactory>();
}

int Emit(char** argv) {
  Config::KorvaneOptions options;
  options.LogConsoleLevel = static_cast<Core::LogLevel>(std::stoi(argv[2]));
  options.LogConsoleOutputStreamValue =
      static_cast<Config::LogConsoleOutputStream>(std::stoi(argv[3]));
  options.LogFileLevel = static_cast<Core::LogLevel>(std::stoi(argv[4]));
  options.LogFileDirectory = argv[5];

  Core::Activity activity("Notation");
  {
    Core::ServiceCollection services;
    Logging::AddKorvaneLogging(services, kLogFileName, options);
    auto provider = services.BuildServiceProvider();
    auto factory = Resolve(*provider);
    auto app = factory->CreateLogger("Tarnwick.Korvanes.Notation.Program");
    for (int level = 0; level <= 5; ++level) {
      auto logLevel = static_cast<Core::LogLevel>(level);
      app->LogAt(logLevel, nullptr, "Event at {Level}", std::string(Core::LogLevelName(logLevel)));
    }
    for (const char* category : {"Microsoft.Extensions.Http.DefaultHttpClientFactory",
                                 "System.Net.Http.HttpClient.Default.LogicalHandler",
                                 "Tarnwick.Commons.Http.Resilience.ResiliencePipeline"}) {
      auto logger = factory->CreateLogger(category);
      logger->LogInformation("Platform event at {Level}", std::string("Information"));
      logger->LogWarning("Platform event at {Level}", std::string("Warning"));
    }
    provider->Dispose();
  }
  std::string response = "{\"traceId\":\"" + activity.TraceId() +
                         "\",\"processId\":" + std::to_string(::getpid()) + "}\n";
  return ::write(STDOUT_FILENO, response.data(), response.size()) ==
                 static_cast<ssize_t>(response.size())
             ? 0
             : 1;
}

int Roll(char** argv) {
  const std::filesystem::path directory = argv[2];
  const uint64_t limit = std::stoull(argv[3]);
  const int lineCount = std::stoi(argv[4]);
  const std::string writerId = argv[5];
  const std::filesystem::path startFile = argv[6];
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!std::filesystem::exists(startFile)) {
    if (std::chrono::steady_clock::now() > deadline) return 2;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  auto formatter =
      std::make_shared<const Logging::OutputTemplateFormatter>(Logging::kOutputTemplate);
  Logging::LoggerConfiguration builder;
  builder.MinimumLevel(Logging::LogEventLevel::kVerbose)
      .Enrich(std::make_shared<Logging::ProcessIdEnricher>())
      .Enrich(std::make_shared<Logging::ThreadIdEnricher>())
      .WriteTo()
      .Sink(std::make_shared<Logging::SharedRollingFileSink>(directory / kLogFileName, formatter,
                                                             limit, 5));
  auto logger = builder.CreateLogger();
  Logging::KorvaneLoggerFactory factory(logger, Core::LogLevel::kTrace);
  auto category = factory.CreateLogger("Tarnwick.Korvanes.Notation.RollingWriter");
  for (int n = 0; n < lineCount; ++n) {
    // Lines of different lengths, so that writers with short and long lines
    // meet at the size limit.
    category->LogInformation("Writer {Id} line {Number} {Padding}", writerId,
                             static_cast<int64_t>(n), std::string((n * 37) % 120, 'x'));
  }
  logger->Dispose();
  return 0;
}

int FileSizeLimited(char** argv) {
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = std::stoull(argv[3]);
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;

  Config::KorvaneOptions options;
  options.LogFileDirectory = argv[2];
  Core::ServiceCollection services;
  Logging::AddKorvaneLogging(services, kLogFileName, options);
  auto provider = services.BuildServiceProvider();
  auto logger = Resolve(*provider)->CreateLogger("Tarnwick.Korvanes.Notation.Program");
  for (int n = 0; n < 40; ++n) {
    logger->LogInformation("Line {Number} of a disk that fills up", static_cast<int64_t>(n));
  }
  provider->Dispose();
  std::cout << "ok" << std::flush;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Tarnwick::Platform::PrepareProcess();
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "emit" && argc == 6) return Emit(argv);
  if (mode == "roll" && argc == 7) return Roll(argv);
  if (mode == "fsize" && argc == 4) return FileSizeLimited(argv);
  std::cerr << "usage: see the comment at the top of logging_helper.cc\n";
  return 64;
}
