#pragma once
#include "Tarnwick.Korvanes.Notation/commands/describe_key/key_describer.h"

namespace Tarnwick::Korvanes::Notation::Commands::DescribeKey {

// describe-key in backend mode: the key ID names a communication channel,
// whose input file describes the key. Reads the input file and nothing else:
// it never writes to the channel and never contacts the sign service.
class BackendKeyDescriber final : public IKeyDescriber {
 public:
  BackendKeyDescriber() = default;

  // The request's key ID and the key specification of the input's
  // certificate (`KeySpecFactory::Create` with its key algorithm group, key
  // size and, when it has ECDSA key details, curve OID).
  // Failures: an input file that cannot be read or parsed is a
  // `NotationException` (ValidationError) "CommunicationChannel input could
  // not be parsed" wrapping the cause; an unsupported key is
  // `KeySpecFactory::Create`'s failure, unchanged.
  DescribeKeyCommandOutputDto ExecuteAsync(const DescribeKeyCommandInputDto& input) override;
};

}  // namespace Tarnwick::Korvanes::Notation::Commands::DescribeKey
