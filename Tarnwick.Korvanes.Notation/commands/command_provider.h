#pragma once
#include <memory>
#include <string>

#include "Tarnwick.Korvanes.Notation/commands/command.h"
#include "Tarnwick.Korvanes.Notation/commands/describe_key/key_describer.h"
#include "Tarnwick.Korvanes.Notation/commands/generate_signature/signature_generator.h"
#include "Tarnwick.Korvanes.Notation/console.h"
#include "base_library/core/logging.h"
#include "service_clients/backend/korvane_backend_client_interface.h"

namespace Tarnwick::Korvanes::Notation::Commands {

// Creates the command for a command name, with its collaborators.
class CommandProvider {
 public:
  // All required, guarded in this order ("[NullGuard] loggerFactory is
  // null.", ..., "[NullGuard] backendClient is null."). The backend client
  // is the one of the main container, shared by every backend signature
  // generator this provider creates.
  CommandProvider(
      std::shared_ptr<Core::ILoggerFactory> loggerFactory, std::shared_ptr<IConsole> console,
      std::shared_ptr<BaseLibrary::Clients::Backend::IKorvaneBackendClient> backendClient);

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

  // What frontend mode needs until the plugin host provides it: the
  // start-up options, a logger factory writing the log file, and the
  // frontend-client factory. Made on first use; a configuration failure
  // fails the command being created.
  struct FrontendServices;
  const FrontendServices& GetFrontendServices() const;

  std::shared_ptr<Core::ILoggerFactory> logger_factory_;
  std::shared_ptr<IConsole> console_;
  std::shared_ptr<BaseLibrary::Clients::Backend::IKorvaneBackendClient> backend_client_;
  mutable std::shared_ptr<const FrontendServices> frontend_services_;
};

}  // namespace Tarnwick::Korvanes::Notation::Commands
