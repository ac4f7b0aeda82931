#pragma once
// Implementations of a mode that this build does not provide: every call
// fails with a `NotationException` (Error) "<mode> mode is not available
// yet.", so a request reaches the mode choice and stops there.
#include <string>

#include "Tarnwick.Korvanes.Notation/commands/describe_key/key_describer.h"
#include "Tarnwick.Korvanes.Notation/commands/generate_signature/signature_generator.h"

namespace Tarnwick::Korvanes::Notation::Commands {

class UnavailableKeyDescriber final : public DescribeKey::IKeyDescriber {
 public:
  // `modeName` as shown in the message, for example "Frontend".
  explicit UnavailableKeyDescriber(std::string modeName) : mode_name_(std::move(modeName)) {}
  DescribeKey::DescribeKeyCommandOutputDto ExecuteAsync(
      const DescribeKey::DescribeKeyCommandInputDto& input) override;

 private:
  std::string mode_name_;
};

class UnavailableSignatureGenerator final : public GenerateSignature::ISignatureGenerator {
 public:
  explicit UnavailableSignatureGenerator(std::string modeName) : mode_name_(std::move(modeName)) {}
  GenerateSignature::SigningResult ExecuteAsync(
      const GenerateSignature::GenerateSignatureCommandInputDto& input) override;

 private:
  std::string mode_name_;
};

}  // namespace Tarnwick::Korvanes::Notation::Commands
