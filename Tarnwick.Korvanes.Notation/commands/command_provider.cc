/*
 * Maps a command name to a newly built command and wires it to the collaborators it needs. The
 * constructor stores the shared options, frontend-client factory, backend client, logger factory
 * and console, and rejects any that is missing. GetCommand lower-cases the name and builds the
 * matching command. For describe-key and generate-signature it also calls the private Create
 * helpers, so each command gets its own new frontend and backend implementation. Every logger
 * comes from the one logger factory, under the category constant of the class that receives it.
 */
#include "Tarnwick.Korvanes.Notation/commands/command_provider.h"

#include "Tarnwick.Korvanes.Notation/commands/describe_key/backend_key_describer.h"
#include "Tarnwick.Korvanes.Notation/commands/describe_key/describe_key_command.h"
#include "Tarnwick.Korvanes.Notation/commands/describe_key/frontend_key_describer.h"
#include "Tarnwick.Korvanes.Notation/commands/generate_signature/backend_signature_generator.h"
#include "Tarnwick.Korvanes.Notation/commands/generate_signature/frontend_signature_generator.h"
#include "Tarnwick.Korvanes.Notation/commands/generate_signature/generate_signature_command.h"
#include "Tarnwick.Korvanes.Notation/commands/get_plugin_metadata/get_plugin_metadata_command.h"
#include "Tarnwick.Korvanes.Notation/error_handling/notation_exception.h"
#include "base_library/core/null_guard.h"
#include "base_library/core/text.h"

namespace Tarnwick::Korvanes::Notation::Commands {

CommandProvider::CommandProvider(
    std::shared_ptr<const BaseLibrary::Configuration::KorvaneOptions> options,
    FrontendClientFactory frontendApiClientFactory,
    std::shared_ptr<BaseLibrary::Clients::Backend::IKorvaneBackendClient> backendClient,
    std::shared_ptr<Core::ILoggerFactory> loggerFactory, std::shared_ptr<IConsole> console)
    : options_(std::move(options)),
      frontend_api_client_factory_(std::move(frontendApiClientFactory)),
      backend_client_(std::move(backendClient)),
      logger_factory_(std::move(loggerFactory)),
      console_(std::move(console)) {
  // The guards check the members after the moves, not the parameters. Their order decides which
  // message a caller sees when several are missing.
  Core::NullGuard(options_, "options");
  // FrontendClientFactory is a callable wrapper, so emptiness is tested through its bool
  // conversion instead of NullGuard.
  if (!frontend_api_client_factory_) Core::ThrowNullGuard("frontendApiClientFactory");
  Core::NullGuard(backend_client_, "backendClient");
  Core::NullGuard(logger_factory_, "loggerFactory");
  Core::NullGuard(console_, "console");
}

std::unique_ptr<ICommand> CommandProvider::GetCommand(const std::string& command) const {
  // "Describe-Key" and "DESCRIBE-KEY" both reach the same branch. The error below quotes this
  // lower-cased form, so "Foo" is reported as 'foo'.
  std::string name = Core::ToLowerInvariant(command);
  if (name == "get-plugin-metadata") {
    return std::make_unique<GetPluginMetadata::GetPluginMetadataCommand>(
        logger_factory_->CreateLogger(GetPluginMetadata::GetPluginMetadataCommand::kLoggerCategory),
        console_);
  }
  if (name == "describe-key") {
    // Both describers are built on every call, although the command later uses only the one chosen
    // for the request's key ID.
    return std::make_unique<DescribeKey::DescribeKeyCommand>(
        CreateFrontendKeyDescriber(), CreateBackendKeyDescriber(),
        logger_factory_->CreateLogger(DescribeKey::DescribeKeyCommand::kLoggerCategory), console_);
  }
  if (name == "generate-signature") {
    return std::make_unique<GenerateSignature::GenerateSignatureCommand>(
        CreateFrontendSignatureGenerator(), CreateBackendSignatureGenerator(),
        logger_factory_->CreateLogger(GenerateSignature::GenerateSignatureCommand::kLoggerCategory),
        console_);
  }
  // Any unmatched name ends here, including an empty one, which gives "Unknown command ''.".
  throw ErrorHandling::NotationException("Unknown command '" + name + "'.");
}

std::unique_ptr<DescribeKey::IKeyDescriber> CommandProvider::CreateFrontendKeyDescriber() const {
  return std::make_unique<DescribeKey::FrontendKeyDescriber>(
      options_, frontend_api_client_factory_,
      logger_factory_->CreateLogger(DescribeKey::FrontendKeyDescriber::kLoggerCategory));
}

// Needs no collaborators: backend describing reads only the channel that the key ID names.
std::unique_ptr<DescribeKey::IKeyDescriber> CommandProvider::CreateBackendKeyDescriber() const {
  return std::make_unique<DescribeKey::BackendKeyDescriber>();
}

std::unique_ptr<GenerateSignature::ISignatureGenerator>
CommandProvider::CreateFrontendSignatureGenerator() const {
  return std::make_unique<GenerateSignature::FrontendSignatureGenerator>(
      options_, frontend_api_client_factory_,
      logger_factory_->CreateLogger(
          GenerateSignature::FrontendSignatureGenerator::kLoggerCategory));
}

std::unique_ptr<GenerateSignature::ISignatureGenerator>
CommandProvider::CreateBackendSignatureGenerator() const {
  // The only implementation built with the backend client; the backend key describer does not
  // receive it.
  return std::make_unique<GenerateSignature::BackendSignatureGenerator>(
      backend_client_,
      logger_factory_->CreateLogger(GenerateSignature::BackendSignatureGenerator::kLoggerCategory));
}

}  // namespace Tarnwick::Korvanes::Notation::Commands
