/*
 * Runs one command per process and turns any failure into Critical log lines plus a JSON error
 * document on standard error. The constructor stores and null-checks the command provider, logger
 * and console. RunAsync logs the version, resolves the command from the single argument and
 * executes it, passing anything thrown to ReportFailure. ReportFailure hands the failure to
 * ExceptionHandler::Handle with one callback per kind, and each callback ends in WriteError, which
 * serializes an ErrorDto to a console. The user-agent helpers are static and use none of the
 * instance state.
 */
#include "Tarnwick.Korvanes.Notation/program.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

#include "Tarnwick.Korvanes.Notation/error_handling/error_dto.h"
#include "Tarnwick.Korvanes.Notation/error_handling/exception_handler.h"
#include "Tarnwick.Korvanes.Notation/error_handling/notation_exception.h"
#include "base_library/core/null_guard.h"
#include "base_library/utilities/version_utility.h"
#include "tarnwick/version.h"

namespace Tarnwick::Korvanes::Notation {
namespace {

using ErrorHandling::ErrorCodes;

// The class name of a command without its namespace ("DescribeKeyCommand").
std::string CommandTypeName(const Commands::ICommand& command) {
  // typeid's name is demangled with __cxa_demangle; a non-zero status leaves the mangled name in
  // use as it is.
  int status = 0;
  const char* mangled = typeid(command).name();
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = (status == 0 && demangled != nullptr) ? demangled : mangled;
  // __cxa_demangle allocates its result with malloc, so it must be freed here; free does nothing
  // when demangling failed and returned null.
  std::free(demangled);
  // Keeps only the text after the last "::". For example
  // "Tarnwick::Korvanes::Notation::Commands::DescribeKeyCommand" gives "DescribeKeyCommand"; a
  // name without a separator is returned whole.
  size_t separator = name.rfind("::");
  return separator == std::string::npos ? name : name.substr(separator + 2);
}

}  // namespace

Program::Program(std::shared_ptr<Commands::CommandProvider> commandProvider,
                 std::shared_ptr<Core::ILogger> log, std::shared_ptr<IConsole> console)
    : command_provider_(std::move(commandProvider)),
      log_(std::move(log)),
      console_(std::move(console)) {
  // Checks the stored members after the moves; the first null one throws.
  Core::NullGuard(command_provider_, "commandProvider");
  Core::NullGuard(log_, "log");
  Core::NullGuard(console_, "console");
}

int Program::RunAsync(const std::vector<std::string>& args) {
  try {
    log_->LogInformation("Tarnwick.Korvanes.Notation {Version}",
                         BaseLibrary::Utilities::VersionUtility::GetThreePartVersionString());
    // Zero arguments and several arguments both fail here, before any command is looked up, and go
    // through the same reporting as any other failure.
    if (args.size() != 1) throw ErrorHandling::NotationException("No command specified.");
    std::unique_ptr<Commands::ICommand> command = command_provider_->GetCommand(args[0]);
    log_->LogInformation("Executing command '{CommandType}'", CommandTypeName(*command));
    command->ExecuteAsync();
    // Exit code 0 only when ExecuteAsync returned without throwing.
    return 0;
  } catch (const std::exception& failure) {
    // Any std::exception is reported as it is.
    ReportFailure(failure);
  } catch (...) {
    // A thrown value of any other type is wrapped in a Core::Exception carrying
    // kUnknownFailureMessage, so it takes the same reporting path.
    ReportFailure(Core::Exception(kUnknownFailureMessage));
  }
  // Reached only after ReportFailure returned normally; a throw from ReportFailure leaves the
  // function instead.
  return 1;
}

void Program::ReportFailure(const std::exception& failure) {
  // Not copied: a message can quote a large part of the request.
  const std::string_view message = failure.what();
  // Shared by the callbacks that log the failure's own text and write it with their chosen error
  // code.
  auto logMessageAndWrite = [&](ErrorCodes errorCode) {
    log_->LogCritical(failure, message);
    WriteError(*console_, errorCode, std::string(message));
  };
  ErrorHandling::ExceptionHandler::Handle(
      failure, [&] { logMessageAndWrite(ErrorCodes::ValidationError); },
      [&](ErrorCodes errorCode) { logMessageAndWrite(errorCode); },
      [&] { logMessageAndWrite(ErrorCodes::ValidationError); },
      [&](const Application::Clients::ApiClient::ProblemDetails* problemDetails,
          std::optional<int32_t> statusCode, ErrorCodes errorCode) {
        // Without an HTTP status, the console gets the failure's own message, not a status text.
        if (!statusCode) {
          log_->LogCritical(failure, "Tarnwick API call failed (status code: {StatusCode}).",
                            nullptr);
          log_->LogCritical(failure, "Tarnwick API call failed.");
          WriteError(*console_, errorCode, std::string(message));
          return;
        }
        // With a status, the console message names the code: 503 gives "Tarnwick API call failed
        // with status code 503.". ProblemDetails, when present, is only logged, as JSON.
        if (problemDetails != nullptr) {
          log_->LogCritical(failure,
                            "Tarnwick API call failed (status code: {StatusCode}), ProblemDetails: "
                            "{ProblemDetails}).",
                            int64_t{*statusCode}, problemDetails->ToJson());
        } else {
          log_->LogCritical(failure, "Tarnwick API call failed (status code: {StatusCode}).",
                            int64_t{*statusCode});
        }
        WriteError(
            *console_, errorCode,
            "Tarnwick API call failed with status code " + std::to_string(*statusCode) + ".");
      },
      [&](std::optional<int32_t> lastHttpStatusCodeIfAny) {
        std::string statusText =
            lastHttpStatusCodeIfAny ? std::to_string(*lastHttpStatusCodeIfAny) : "<none yet>";
        log_->LogCritical(failure,
                          "Tarnwick API call failed because the total timeout has been reached "
                          "(last HTTP status code: {StatusCode}).",
                          statusText);
        // An empty optional compares unequal to 429, so only a timeout whose last response was 429
        // (Too Many Requests) is written as Throttled; every other timeout is written as Timeout.
        if (lastHttpStatusCodeIfAny == 429) {
          WriteError(*console_, ErrorCodes::Throttled,
                     "Tarnwick API call has been throttled with status code " + statusText + ".");
        } else {
          WriteError(*console_, ErrorCodes::Timeout,
                     "Tarnwick API call failed because the total timeout has been reached (last "
                     "HTTP status code: " +
                         statusText + ").");
        }
      },
      [&] {
        // Catch-all kind: code Error with the failure's own message.
        log_->LogCritical(failure, "An unexpected error occurred.");
        WriteError(*console_, ErrorCodes::Error, std::string(message));
      });
}

void Program::WriteError(ErrorCodes errorCode, std::string errorMessage) {
  // Without an explicit console, writes through the process-wide SystemConsole instance, so static
  // callers need no Program.
  WriteError(*SystemConsole::Instance(), errorCode, std::move(errorMessage));
}

void Program::WriteError(IConsole& console, ErrorCodes errorCode, std::string errorMessage) {
  console.WriteStandardError(ErrorHandling::ErrorCodeSourceGenerationContext::Serialize(
      ErrorHandling::ErrorDto(errorCode, std::move(errorMessage))));
}

BaseLibrary::Clients::UserAgentInformation Program::GetUserAgentInformation() {
  return GetUserAgentInformation(
      Version::kAssemblyName, BaseLibrary::Utilities::VersionUtility::GetFourPartVersionString());
}

BaseLibrary::Clients::UserAgentInformation Program::GetUserAgentInformation(
    const std::optional<std::string>& assemblyName,
    const std::optional<std::string>& assemblyVersion) {
  // An empty string counts as absent: (std::string(""), std::nullopt) gives ("Notation",
  // "0.0.0-pre.0").
  auto orFallback = [](const std::optional<std::string>& value, const char* fallback) {
    return value && !value->empty() ? *value : std::string(fallback);
  };
  return BaseLibrary::Clients::UserAgentInformation(
      orFallback(assemblyName, kFallbackProductName),
      orFallback(assemblyVersion, kFallbackProductVersion),
      std::make_shared<const BaseLibrary::Clients::UserAgentInformation::LibraryList>());
}

}  // namespace Tarnwick::Korvanes::Notation
