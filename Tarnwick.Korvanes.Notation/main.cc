/*
 * Process entry: prepares the process, then passes the arguments without the program name to
 * EntryPoint::Main, whose result becomes the exit code.
 */
#include <string>
#include <vector>

#include "Tarnwick.Korvanes.Notation/entry_point.h"
#include "base_library/platform/process_start/process_start.h"

int main(int argc, char** argv) {
  Tarnwick::Platform::PrepareProcess();
  try {
    std::vector<std::string> args(argv + 1, argv + argc);
    return Tarnwick::Korvanes::Notation::EntryPoint::Main(args);
  } catch (...) {
    return 1;  // not even the arguments could be copied
  }
}
