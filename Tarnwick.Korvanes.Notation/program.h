#pragma once
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Tarnwick.Korvanes.Notation/commands/command_provider.h"
#include "Tarnwick.Korvanes.Notation/console.h"
#include "Tarnwick.Korvanes.Notation/error_handling/error_codes.h"
#include "base_library/clients/user_agent_information.h"
#include "base_library/core/logging.h"

namespace Tarnwick::Korvanes::Notation {

// The program object: picks the command named by the only argument, runs it
// and reports every failure through the exception dispatch.
class Program {
 public:
  static constexpr const char* kLoggerCategory = "Tarnwick.Korvanes.Notation.Program";

  // The contract versions this plugin implements.
  inline static const std::vector<std::string> SupportedContractVersions{"1.0"};

  // The message reported for a failure that is not a `std::exception`.
  static constexpr const char* kUnknownFailureMessage = "A failure of an unknown type occurred.";

  // The log file of every logging pipeline of the process: the main
  // container's and the frontend client's per-request ones.
  static constexpr const char* kLogFileName = Commands::kFrontendLogFileName;

  // What the product is called and which version it has when the build
  // does not say.
  static constexpr const char* kFallbackProductName = "Notation";
  static constexpr const char* kFallbackProductVersion = "0.0.0-pre.0";

  // All required, guarded in this order ("[NullGuard] commandProvider is
  // null.").
  Program(std::shared_ptr<Commands::CommandProvider> commandProvider,
          std::shared_ptr<Core::ILogger> log, std::shared_ptr<IConsole> console);

  // Logs the start banner, checks that `args` holds exactly one element
  // ("No command specified."), asks the command provider for the command and
  // runs it. 0 when the command completed; 1 when anything failed, after the
  // failure has been reported by `ReportFailure`. A failure while reporting
  // leaves this function.
  int RunAsync(const std::vector<std::string>& args);

  // Sorts the failure with `ExceptionHandler::Handle` and runs the program's
  // handler for its kind: Critical log line(s) with the failure attached,
  // then the error document on standard error.
  void ReportFailure(const std::exception& failure);

  // Writes the error document for the code and message to standard error,
  // with no line break after it.
  static void WriteError(ErrorHandling::ErrorCodes errorCode, std::string errorMessage);
  static void WriteError(IConsole& console, ErrorHandling::ErrorCodes errorCode,
                         std::string errorMessage);

  // How the backend client announces itself: the program's assembly name
  // ("notation-tarnwick") and its four-part version ("6.2.0.0"), no further
  // entries.
  static BaseLibrary::Clients::UserAgentInformation GetUserAgentInformation();
  // The same from the given name and version; an absent or empty one takes
  // its fallback ("Notation", "0.0.0-pre.0").
  static BaseLibrary::Clients::UserAgentInformation GetUserAgentInformation(
      const std::optional<std::string>& assemblyName,
      const std::optional<std::string>& assemblyVersion);

 private:
  std::shared_ptr<Commands::CommandProvider> command_provider_;
  std::shared_ptr<Core::ILogger> log_;
  std::shared_ptr<IConsole> console_;
};

}  // namespace Tarnwick::Korvanes::Notation
