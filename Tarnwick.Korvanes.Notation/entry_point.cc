#include "Tarnwick.Korvanes.Notation/entry_point.h"

#include <memory>

#include "Tarnwick.Korvanes.Notation/commands/command_provider.h"
#include "Tarnwick.Korvanes.Notation/console.h"
#include "Tarnwick.Korvanes.Notation/program.h"
#include "base_library/core/activity.h"
#include "base_library/core/exception.h"
#include "base_library/core/logging.h"

namespace Tarnwick::Korvanes::Notation {

int EntryPoint::Main(const std::vector<std::string>& args) {
  std::string failureMessage;
  try {
    Core::Activity activity("Notation");
    std::shared_ptr<IConsole> console = SystemConsole::Instance();
    std::shared_ptr<Core::ILoggerFactory> loggerFactory = Core::NullLoggerFactory::Instance();
    auto commandProvider = std::make_shared<Commands::CommandProvider>(loggerFactory, console);
    Program program(commandProvider, loggerFactory->CreateLogger(Program::kLoggerCategory),
                    console);
    return program.RunAsync(args);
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
