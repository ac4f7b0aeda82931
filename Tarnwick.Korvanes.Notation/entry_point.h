#pragma once
#include <memory>
#include <string>
#include <vector>

#include "Tarnwick.Korvanes.Notation/console.h"
#include "base_library/configuration/korvane_options.h"
#include "base_library/core/service_collection.h"

namespace Tarnwick::Korvanes::Notation {

// The executable's entry and the frame around its one operation.
struct EntryPoint {
  // Runs one operation on the process's own streams and environment:
  //   1. starts the tracing activity "Notation";
  //   2. loads the options with `KorvaneConfigurationBuilder::Load`;
  //   3. fills the main service container (`ConfigureServices`), builds it
  //      and resolves `Program`, which constructs every service the program
  //      depends on, the backend client included;
  //   4. runs `Program::RunAsync`, which reports every failure of the
  //      command itself;
  //   5. disposes the container (on every path), then ends the activity.
  // A failure in steps 1 to 3, while disposing, or while `RunAsync`
  // reports a failure writes the error document with code "ERROR" and the
  // failure's message unchanged, after the activity has ended; nothing is
  // logged on that path, since logging may not exist yet. When the first of
  // two failures has already left `RunAsync`, a failure of the disposal
  // that follows is dropped in its favour. Returns the exit code: 0 after a
  // completed command, 1 after any failure.
  // Nothing escapes it: when the error document cannot be made, the fixed
  // `kFallbackErrorDocument` is written instead, and when standard error
  // fails too, the exit code 1 alone reports the failure.
  static int Main(const std::vector<std::string>& args);
  // The same on `console` instead of the process's own streams.
  static int Main(const std::vector<std::string>& args, const std::shared_ptr<IConsole>& console);

  // The error document of last resort, already serialised.
  static constexpr const char* kFallbackErrorDocument =
      "{\n  \"errorCode\": \"ERROR\",\n  \"errorMessage\": \"An unexpected error occurred.\"\n}";

  // Registers the plugin's services, in this order: logging (log file
  // `Program::kLogFileName`, levels and directory from `options`); the
  // options record, transient, always `options` itself; the frontend-client
  // factory, transient, always one and the same function object; the
  // backend client, announcing itself with `Program::GetUserAgentInformation`;
  // the command provider and the program object, transient, constructed by
  // the container. The commands and the error document use `console`.
  // Nothing is opened or contacted here. Both arguments are required
  // ("[NullGuard] options is null.").
  static void ConfigureServices(Core::ServiceCollection& services,
                                std::shared_ptr<BaseLibrary::Configuration::KorvaneOptions> options,
                                std::shared_ptr<IConsole> console);
};

}  // namespace Tarnwick::Korvanes::Notation
