// Feeds arbitrary bytes to everything that reads a plugin request from
// standard input, in the order the commands use them: the masked Trace text,
// the contract-version check, the two request documents and the payload's
// hashing. Orderly failures are the readers' own exception kinds; anything
// else that escapes (another exception, a crash, a leak, undefined
// behaviour) is a finding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Tarnwick.Korvanes.Notation/commands/describe_key/describe_key_command_input_dto.h"
#include "Tarnwick.Korvanes.Notation/commands/generate_signature/generate_signature_command_input_dto.h"
#include "Tarnwick.Korvanes.Notation/commands/input_json_mask.h"
#include "Tarnwick.Korvanes.Notation/utilities/contract_version_utility.h"
#include "Tarnwick.Korvanes.Notation/utilities/hash_utility.h"
#include "base_library/core/exception.h"

namespace Notation = Tarnwick::Korvanes::Notation;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)Notation::Commands::MaskInputJson(input);
  try {
    (void)Notation::Utilities::ContractVersionUtility::CheckCompatibility(input);
  } catch (const Tarnwick::Core::Exception&) {
  }
  try {
    (void)Notation::Commands::DescribeKey::DescribeKeyCommandInputSourceGenerationContext::
        Deserialize(input);
  } catch (const Tarnwick::Core::Exception&) {
  }
  try {
    auto request = Notation::Commands::GenerateSignature::
        GenerateSignatureCommandInputSourceGenerationContext::Deserialize(input);
    if (request) {
      (void)Notation::Utilities::HashUtility::ComputeHash(request->Payload(),
                                                          request->HashAlgorithm());
    }
  } catch (const Tarnwick::Core::Exception&) {
  }
  return 0;
}
