#include "Tarnwick.Korvanes.Notation/entry_point.h"

#include <memory>

#include "Tarnwick.Korvanes.Notation/commands/command_provider.h"
#include "Tarnwick.Korvanes.Notation/commands/frontend_client_factory.h"
#include "Tarnwick.Korvanes.Notation/console.h"
#include "Tarnwick.Korvanes.Notation/program.h"
#include "base_library/configuration/korvane_configuration_builder.h"
#include "base_library/core/activity.h"
#include "base_library/core/exception.h"
#include "base_library/core/logging.h"
#include "base_library/core/service_collection.h"
#include "base_library/logging/service_collection_extensions.h"
#include "service_clients/backend/service_collection_extensions.h"

namespace Tarnwick::Korvanes::Notation {

namespace {

constexpr const char* kLogFileName = "Tarnwick.Korvanes.Notation.txt";

}  // namespace

int EntryPoint::Main(const std::vector<std::string>& args) {
  std::string failureMessage;
  try {
    Core::Activity activity("Notation");
    const auto sharedOptions = std::make_shared<const BaseLibrary::Configuration::KorvaneOptions>(
        BaseLibrary::Configuration::KorvaneConfigurationBuilder::Load());
    const BaseLibrary::Configuration::KorvaneOptions& options = *sharedOptions;

    Core::ServiceCollection services;
    BaseLibrary::Logging::AddKorvaneLogging(services, kLogFileName, options);
    BaseLibrary::Clients::Backend::AddKorvaneBackendClient(
        services, Program::GetUserAgentInformation(), options);
    std::unique_ptr<Core::ServiceProvider> provider = services.BuildServiceProvider();

    std::shared_ptr<IConsole> console = SystemConsole::Instance();
    auto loggerFactory = provider->GetRequiredService<Core::ILoggerFactory>();
    auto commandProvider = std::make_shared<Commands::CommandProvider>(
        loggerFactory, console,
        provider->GetRequiredService<BaseLibrary::Clients::Backend::IKorvaneBackendClient>(),
        sharedOptions, Commands::CreateFrontendClientFactory(sharedOptions));
    int exitCode = 1;
    {
      Program program(commandProvider, loggerFactory->CreateLogger(Program::kLoggerCategory),
                      console);
      exitCode = program.RunAsync(args);
    }
    commandProvider.reset();
    loggerFactory.reset();
    // Closes the log file and releases the HTTP machinery; a failure here is
    // reported like a start-up failure.
    provider->Dispose();
    return exitCode;
  } catch (const std::exception& failure) {
    failureMessage = failure.what();
  } catch (...) {
    failureMessage = Program::kUnknownFailureMessage;
  }
  // The activity has ended by now. When even this document cannot be
  // written, the exit code is all that is left to report with.
  try {
    Program::WriteError(ErrorHandling::ErrorCodes::Error, failureMessage);
  } catch (const Core::IOException&) {
  }
  return 1;
}

}  // namespace Tarnwick::Korvanes::Notation
