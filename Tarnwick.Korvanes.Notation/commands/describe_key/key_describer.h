#pragma once
#include "Tarnwick.Korvanes.Notation/commands/describe_key/describe_key_command_input_dto.h"
#include "Tarnwick.Korvanes.Notation/commands/describe_key/describe_key_command_output_dto.h"

namespace Tarnwick::Korvanes::Notation::Commands::DescribeKey {

// Describes the key behind a request's key ID in one of the two modes.
class IKeyDescriber {
 public:
  virtual ~IKeyDescriber() = default;
  virtual DescribeKeyCommandOutputDto ExecuteAsync(const DescribeKeyCommandInputDto& input) = 0;
};

}  // namespace Tarnwick::Korvanes::Notation::Commands::DescribeKey
