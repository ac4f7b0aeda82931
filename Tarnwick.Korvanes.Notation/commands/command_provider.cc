#include "Tarnwick.Korvanes.Notation/commands/command_provider.h"

#include "Tarnwick.Korvanes.Notation/commands/describe_key/backend_key_describer.h"
#include "Tarnwick.Korvanes.Notation/commands/describe_key/describe_key_command.h"
#include "Tarnwick.Korvanes.Notation/commands/describe_key/frontend_key_describer.h"
#include "Tarnwick.Korvanes.Notation/commands/frontend_client_factory.h"
#include "Tarnwick.Korvanes.Notation/commands/generate_signature/backend_signature_generator.h"
#include "Tarnwick.Korvanes.Notation/commands/generate_signature/frontend_signature_generator.h"
#include "Tarnwick.Korvanes.Notation/commands/generate_signature/generate_signature_command.h"
#include "Tarnwick.Korvanes.Notation/commands/get_plugin_metadata/get_plugin_metadata_command.h"
#include "Tarnwick.Korvanes.Notation/commands/unavailable_mode.h"
#include "Tarnwick.Korvanes.Notation/error_handling/notation_exception.h"
#include "base_library/configuration/korvane_configuration_builder.h"
#include "base_library/core/null_guard.h"
#include "base_library/core/service_collection.h"
#include "base_library/core/text.h"
#include "base_library/logging/service_collection_extensions.h"

namespace Tarnwick::Korvanes::Notation::Commands {

struct CommandProvider::FrontendServices {
  std::shared_ptr<const BaseLibrary::Configuration::KorvaneOptions> options;
  std::unique_ptr<Core::ServiceProvider> logging;
  std::shared_ptr<Core::ILoggerFactory> loggerFactory;
  std::shared_ptr<const FrontendClientFactory> apiClientFactory;
};

const CommandProvider::FrontendServices& CommandProvider::GetFrontendServices() const {
  if (!frontend_services_) {
    auto services = std::make_shared<FrontendServices>();
    services->options = std::make_shared<const BaseLibrary::Configuration::KorvaneOptions>(
        BaseLibrary::Configuration::KorvaneConfigurationBuilder::Load());
    Core::ServiceCollection logging;
    BaseLibrary::Logging::AddKorvaneLogging(logging, kFrontendLogFileName, *services->options);
    services->logging = logging.BuildServiceProvider();
    services->loggerFactory = services->logging->GetRequiredService<Core::ILoggerFactory>();
    services->apiClientFactory = CreateFrontendClientFactory(services->options);
    frontend_services_ = std::move(services);
  }
  return *frontend_services_;
}

CommandProvider::CommandProvider(
    std::shared_ptr<Core::ILoggerFactory> loggerFactory, std::shared_ptr<IConsole> console,
    std::shared_ptr<BaseLibrary::Clients::Backend::IKorvaneBackendClient> backendClient)
    : logger_factory_(std::move(loggerFactory)),
      console_(std::move(console)),
      backend_client_(std::move(backendClient)) {
  Core::NullGuard(logger_factory_, "loggerFactory");
  Core::NullGuard(console_, "console");
  Core::NullGuard(backend_client_, "backendClient");
}

std::shared_ptr<ICommand> CommandProvider::GetCommand(const std::string& command) const {
  std::string name = Core::ToLowerInvariant(command);
  if (name == "get-plugin-metadata") {
    return std::make_shared<GetPluginMetadata::GetPluginMetadataCommand>(
        logger_factory_->CreateLogger(GetPluginMetadata::GetPluginMetadataCommand::kLoggerCategory),
        console_);
  }
  if (name == "describe-key") {
    return std::make_shared<DescribeKey::DescribeKeyCommand>(
        CreateFrontendKeyDescriber(), CreateBackendKeyDescriber(),
        logger_factory_->CreateLogger(DescribeKey::DescribeKeyCommand::kLoggerCategory), console_);
  }
  if (name == "generate-signature") {
    return std::make_shared<GenerateSignature::GenerateSignatureCommand>(
        CreateFrontendSignatureGenerator(), CreateBackendSignatureGenerator(),
        logger_factory_->CreateLogger(GenerateSignature::GenerateSignatureCommand::kLoggerCategory),
        console_);
  }
  throw ErrorHandling::NotationException("Unknown command '" + name + "'.");
}

std::shared_ptr<DescribeKey::IKeyDescriber> CommandProvider::CreateFrontendKeyDescriber() const {
  const FrontendServices& frontend = GetFrontendServices();
  return std::make_shared<DescribeKey::FrontendKeyDescriber>(
      frontend.options, frontend.apiClientFactory,
      frontend.loggerFactory->CreateLogger(DescribeKey::FrontendKeyDescriber::kLoggerCategory));
}

std::shared_ptr<DescribeKey::IKeyDescriber> CommandProvider::CreateBackendKeyDescriber() const {
  return std::make_shared<DescribeKey::BackendKeyDescriber>();
}

std::shared_ptr<GenerateSignature::ISignatureGenerator>
CommandProvider::CreateFrontendSignatureGenerator() const {
  const FrontendServices& frontend = GetFrontendServices();
  return std::make_shared<GenerateSignature::FrontendSignatureGenerator>(
      frontend.options, frontend.apiClientFactory,
      frontend.loggerFactory->CreateLogger(
          GenerateSignature::FrontendSignatureGenerator::kLoggerCategory));
}

std::shared_ptr<GenerateSignature::ISignatureGenerator>
CommandProvider::CreateBackendSignatureGenerator() const {
  return std::make_shared<GenerateSignature::BackendSignatureGenerator>(
      backend_client_,
      logger_factory_->CreateLogger(GenerateSignature::BackendSignatureGenerator::kLoggerCategory));
}

}  // namespace Tarnwick::Korvanes::Notation::Commands
