#pragma once
// The describe-key response.
#include <optional>
#include <string>

#include "Tarnwick.Korvanes.Notation/commands/key_spec.h"

namespace Tarnwick::Korvanes::Notation::Commands::DescribeKey {

class DescribeKeyCommandOutputDto {
 public:
  // `KeyId` is required: "[NullGuard] KeyId is null.".
  DescribeKeyCommandOutputDto(std::optional<std::string> KeyId, Commands::KeySpec KeySpec);

  const std::string& KeyId() const { return key_id_; }
  Commands::KeySpec KeySpec() const { return key_spec_; }

  std::string ToString() const;
  bool operator==(const DescribeKeyCommandOutputDto&) const = default;

 private:
  std::string key_id_;
  Commands::KeySpec key_spec_;
};

// Writes "keyId" and "keySpec" (contract string) in the indented layout.
struct DescribeKeyCommandOutputSourceGenerationContext {
  static std::string Serialize(const DescribeKeyCommandOutputDto& document);
};

}  // namespace Tarnwick::Korvanes::Notation::Commands::DescribeKey
