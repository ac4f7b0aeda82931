#pragma once
#include <string>
#include <string_view>

namespace Tarnwick::Korvanes::Notation::Utilities {

struct ContractVersionUtility {
  // Reads the request's contract version and returns it when it is one of
  // `Program::SupportedContractVersions` (compared exactly, character by
  // character). Fails with the reading failures of `ContractVersionDto`
  // unchanged, with a `NotationException` "Input JSON empty."
  // (ValidationError) for the JSON literal null, and with "Contract version
  // '<version>' not supported." (UnsupportedContractVersion) otherwise.
  static std::string CheckCompatibility(std::string_view inputJson);
};

}  // namespace Tarnwick::Korvanes::Notation::Utilities
