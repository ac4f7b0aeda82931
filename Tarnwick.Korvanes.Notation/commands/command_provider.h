#pragma once
#include <memory>
#include <string>

#include "Tarnwick.Korvanes.Notation/commands/command.h"
#include "Tarnwick.Korvanes.Notation/commands/describe_key/key_describer.h"
#include "Tarnwick.Korvanes.Notation/commands/frontend_client_factory.h"
#include "Tarnwick.Korvanes.Notation/commands/generate_signature/signature_generator.h"
#include "Tarnwick.Korvanes.Notation/console.h"
#include "base_library/configuration/korvane_options.h"
#include "base_library/core/logging.h"
#include "service_clients/backend/korvane_backend_client_interface.h"

namespace Tarnwick::Korvanes::Notation::Commands {

// Creates the command for a command name, with its collaborators: each call
// makes a new command and new mode implementations; the options, the
// frontend-client factory, the backend client and the logger factory are
// shared by all of them.
class CommandProvider {
 public:
  // `options` is the record loaded at start-up, `frontendApiClientFactory`
  // the one factory of the run (an empty function counts as missing),
  // `backendClient` the one of the main container. All required, guarded in
  // this order ("[NullGuard] options is null.", ..., "[NullGuard] console is
  // null.").
  CommandProvider(
      std::shared_ptr<const BaseLibrary::Configuration::KorvaneOptions> options,
      FrontendClientFactory frontendApiClientFactory,
      std::shared_ptr<BaseLibrary::Clients::Backend::IKorvaneBackendClient> backendClient,
      std::shared_ptr<Core::ILoggerFactory> loggerFactory, std::shared_ptr<IConsole> console);

  // A new command for "get-plugin-metadata", "describe-key" or
  // "generate-signature", the name compared after invariant lower-casing.
  // Any other name fails with a `NotationException` (ValidationError)
  // "Unknown command '<lower-cased name>'.". Every logger has the full type
  // name of the class that uses it as its category.
  std::unique_ptr<ICommand> GetCommand(const std::string& command) const;

 private:
  std::unique_ptr<DescribeKey::IKeyDescriber> CreateFrontendKeyDescriber() const;
  std::unique_ptr<DescribeKey::IKeyDescriber> CreateBackendKeyDescriber() const;
  std::unique_ptr<GenerateSignature::ISignatureGenerator> CreateFrontendSignatureGenerator() const;
  std::unique_ptr<GenerateSignature::ISignatureGenerator> CreateBackendSignatureGenerator() const;

  std::shared_ptr<const BaseLibrary::Configuration::KorvaneOptions> options_;
  FrontendClientFactory frontend_api_client_factory_;
  std::shared_ptr<BaseLibrary::Clients::Backend::IKorvaneBackendClient> backend_client_;
  std::shared_ptr<Core::ILoggerFactory> logger_factory_;
  std::shared_ptr<IConsole> console_;
};

}  // namespace Tarnwick::Korvanes::Notation::Commands
