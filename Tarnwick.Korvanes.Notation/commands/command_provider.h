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

// Creates the command for a command name, with its collaborators.
class CommandProvider {
 public:
  // All required, guarded in this order ("[NullGuard] loggerFactory is
  // null.", ..., "[NullGuard] frontendApiClientFactory is null."). The
  // backend client is the one of the main container, shared by every
  // backend signature generator this provider creates; `options` (the
  // start-up options) and the frontend-client factory are shared by every
  // frontend describer and signature generator.
  CommandProvider(
      std::shared_ptr<Core::ILoggerFactory> loggerFactory, std::shared_ptr<IConsole> console,
      std::shared_ptr<BaseLibrary::Clients::Backend::IKorvaneBackendClient> backendClient,
      std::shared_ptr<const BaseLibrary::Configuration::KorvaneOptions> options,
      std::shared_ptr<const FrontendClientFactory> frontendApiClientFactory);

  // A new command for "get-plugin-metadata", "describe-key" or
  // "generate-signature", the name compared after invariant lower-casing.
  // Any other name fails with a `NotationException` (ValidationError)
  // "Unknown command '<lower-cased name>'.".
  std::shared_ptr<ICommand> GetCommand(const std::string& command) const;

 private:
  // The implementations of the two modes, one new object per command.
  std::shared_ptr<DescribeKey::IKeyDescriber> CreateFrontendKeyDescriber() const;
  std::shared_ptr<DescribeKey::IKeyDescriber> CreateBackendKeyDescriber() const;
  std::shared_ptr<GenerateSignature::ISignatureGenerator> CreateFrontendSignatureGenerator() const;
  std::shared_ptr<GenerateSignature::ISignatureGenerator> CreateBackendSignatureGenerator() const;

  std::shared_ptr<Core::ILoggerFactory> logger_factory_;
  std::shared_ptr<IConsole> console_;
  std::shared_ptr<BaseLibrary::Clients::Backend::IKorvaneBackendClient> backend_client_;
  std::shared_ptr<const BaseLibrary::Configuration::KorvaneOptions> options_;
  std::shared_ptr<const FrontendClientFactory> frontend_api_client_factory_;
};

}  // namespace Tarnwick::Korvanes::Notation::Commands
