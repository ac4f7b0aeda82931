// tarnwick-protect-token: reads an API token on standard input and prints
// "encrypted:" followed by its protected Base64 form, the value users put in
// TARNWICK_API_TOKEN, the configuration file or (without the prefix) a
// registry value. One line break at the end of the input is not part of the
// token. The token itself is never printed.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "base_library/core/base64.h"
#include "base_library/core/exception.h"
#include "base_library/core/file_descriptor.h"
#include "base_library/platform/data_protection/protected_data.h"

int main(int argc, char** /*argv*/) {
  using namespace Tarnwick;
  if (argc != 1) {
    std::cerr << "usage: tarnwick-protect-token < token\n"
                 "Reads an API token on standard input and prints its protected form.\n";
    return 2;
  }
  try {
    Core::UniqueFd in(::dup(STDIN_FILENO));
    if (!in) Core::ThrowForErrno(errno, "standard input");
    std::string token = Core::ReadToEnd(in, "standard input");
    if (token.ends_with("\r\n")) {
      token.resize(token.size() - 2);
    } else if (token.ends_with('\n')) {
      token.pop_back();
    }
    if (token.empty()) {
      std::cerr << "tarnwick-protect-token: standard input holds no token.\n";
      return 1;
    }
    Platform::DataProtection::ProtectedData protectedData;
    Core::Bytes blob = protectedData.Protect(Core::Bytes(token.begin(), token.end()));
    std::fill(token.begin(), token.end(), '\0');
    std::cout << "encrypted:" << Core::EncodeBase64(blob) << "\n" << std::flush;
    return std::cout ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "tarnwick-protect-token: " << e.what() << "\n";
    return 1;
  }
}
