#include <csignal>
#include <string>
#include <vector>

#include "Tarnwick.Korvanes.Notation/console.h"
#include "Tarnwick.Korvanes.Notation/entry_point.h"

int main(int argc, char** argv) {
  Tarnwick::Korvanes::Notation::SystemConsole::ReserveStandardDescriptors();
  // A reader that goes away makes writes fail with EPIPE instead of ending
  // the process, so the failure is reported like any other.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    std::vector<std::string> args(argv + 1, argv + argc);
    return Tarnwick::Korvanes::Notation::EntryPoint::Main(args);
  } catch (...) {
    return 1;  // not even the arguments could be copied
  }
}
