#include <openssl/crypto.h>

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
  // The process ends right after its one command and the kernel takes back
  // its memory: OpenSSL's own tear-down at exit, which frees its algorithm,
  // provider and name tables one by one, would only add to every run (3 % of
  // a generate-signature's instructions). Must come before any other use of
  // OpenSSL, which would register that tear-down.
  (void)OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
  try {
    std::vector<std::string> args(argv + 1, argv + argc);
    return Tarnwick::Korvanes::Notation::EntryPoint::Main(args);
  } catch (...) {
    return 1;  // not even the arguments could be copied
  }
}
