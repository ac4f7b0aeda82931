#include "Tarnwick.Korvanes.Notation/entry_point.h"

#include <memory>
#include <mutex>

#include "Tarnwick.Korvanes.Notation/commands/command_provider.h"
#include "Tarnwick.Korvanes.Notation/commands/frontend_client_factory.h"
#include "Tarnwick.Korvanes.Notation/program.h"
#include "base_library/configuration/korvane_configuration_builder.h"
#include "base_library/core/activity.h"
#include "base_library/core/exception.h"
#include "base_library/core/logging.h"
#include "base_library/core/null_guard.h"
#include "base_library/logging/service_collection_extensions.h"
#include "service_clients/backend/service_collection_extensions.h"

namespace Tarnwick::Korvanes::Notation {
namespace {

using BaseLibrary::Configuration::KorvaneConfigurationBuilder;
using BaseLibrary::Configuration::KorvaneOptions;

// Start-up, the run and the disposal of the container, inside the tracing
// activity. Failures leave unchanged.
int RunInActivity(const std::vector<std::string>& args, const std::shared_ptr<IConsole>& console) {
  Core::Activity activity("Notation");
  auto options = std::make_shared<KorvaneOptions>(KorvaneConfigurationBuilder::Load());
  Core::ServiceCollection services;
  EntryPoint::ConfigureServices(services, options, console);
  std::unique_ptr<Core::ServiceProvider> provider = services.BuildServiceProvider();
  // Should anything below fail, the provider's destructor still disposes the
  // container and drops a failure of that disposal: the failure on its way
  // out is the one to report.
  const int exitCode = provider->GetRequiredService<Program>()->RunAsync(args);
  provider->Dispose();
  return exitCode;
}

}  // namespace

int EntryPoint::Main(const std::vector<std::string>& args) {
  return Main(args, SystemConsole::Instance());
}

int EntryPoint::Main(const std::vector<std::string>& args,
                     const std::shared_ptr<IConsole>& console) {
  // Nothing leaves this frame: every failure ends in exit code 1.
  try {
    std::string failureMessage;
    try {
      return RunInActivity(args, console);
    } catch (const std::exception& failure) {
      failureMessage = failure.what();
    } catch (...) {
      failureMessage = Program::kUnknownFailureMessage;
    }
    // The activity has ended by now. When even this document cannot be
    // written, the exit code is all that is left to report with.
    try {
      Program::WriteError(*console, ErrorHandling::ErrorCodes::Error, failureMessage);
      return 1;
    } catch (const Core::IOException&) {
      return 1;  // standard error is gone
    } catch (...) {
    }
    // Making the document failed (memory, say) while standard error may
    // still work: the fixed document needs nothing that could fail.
    console->WriteStandardError(kFallbackErrorDocument);
  } catch (...) {
  }
  return 1;
}

void EntryPoint::ConfigureServices(Core::ServiceCollection& services,
                                   std::shared_ptr<KorvaneOptions> options,
                                   std::shared_ptr<IConsole> console) {
  Core::NullGuard(options, "options");
  Core::NullGuard(console, "console");
  BaseLibrary::Logging::AddKorvaneLogging(services, Program::kLogFileName, *options);
  services.AddTransient<KorvaneOptions>([options](Core::ServiceProvider&) { return options; });
  // A transient service that hands out one and the same function object:
  // it is made once, at the first resolution (it holds the loaded options,
  // which its per-request containers log with, and a logger of this
  // container for what their disposal may fail with, which exists only once
  // the container does), and kept by the registration. Resolutions that
  // meet wait for the one that makes it; should making it fail, the next
  // resolution tries again.
  struct MadeOnce {
    std::once_flag once;
    std::shared_ptr<Commands::FrontendClientFactory> factory;
  };
  services.AddTransient<Commands::FrontendClientFactory>(
      [options, made = std::make_shared<MadeOnce>()](Core::ServiceProvider& sp) {
        std::call_once(made->once, [&] {
          made->factory = std::make_shared<Commands::FrontendClientFactory>(
              Commands::CreateFrontendClientFactory(
                  options, sp.GetRequiredService<Core::ILoggerFactory>()->CreateLogger(
                               Commands::DisposableKorvaneFrontendClient::kLoggerCategory)));
        });
        return made->factory;
      });
  BaseLibrary::Clients::Backend::AddKorvaneBackendClient(
      services, Program::GetUserAgentInformation(), *options);
  services.AddTransient<Commands::CommandProvider>([console](Core::ServiceProvider& sp) {
    return std::make_shared<Commands::CommandProvider>(
        sp.GetRequiredService<KorvaneOptions>(),
        *sp.GetRequiredService<Commands::FrontendClientFactory>(),
        sp.GetRequiredService<BaseLibrary::Clients::Backend::IKorvaneBackendClient>(),
        sp.GetRequiredService<Core::ILoggerFactory>(), console);
  });
  services.AddTransient<Program>([console](Core::ServiceProvider& sp) {
    return std::make_shared<Program>(
        sp.GetRequiredService<Commands::CommandProvider>(),
        sp.GetRequiredService<Core::ILoggerFactory>()->CreateLogger(Program::kLoggerCategory),
        console);
  });
}

}  // namespace Tarnwick::Korvanes::Notation
