#pragma once
#include <string>
#include <vector>

namespace Tarnwick::Korvanes::Notation {

// The executable's entry on the process's own streams. Starts the tracing
// activity "Notation", loads the configuration, fills the main container
// (logging to "Tarnwick.Korvanes.Notation.txt", the sign-service client),
// creates the frontend-client factory from the loaded options,
// builds the command provider and the program object, runs
// `Program::RunAsync` and disposes the container.
// Any failure outside it, including one while it reports a failure, writes
// the error document with code "ERROR" and the failure's message; nothing is
// logged on that path. Returns the exit code: 0 after a completed command,
// 1 after any failure.
struct EntryPoint {
  static int Main(const std::vector<std::string>& args);
};

}  // namespace Tarnwick::Korvanes::Notation
