/*
 * Describes a key in backend mode. It opens the channel that the key ID names, reads its
 * certificate, and maps the certificate's algorithm group, key size and optional curve to a
 * KeySpec.
 */
#include "Tarnwick.Korvanes.Notation/commands/describe_key/backend_key_describer.h"

#include <optional>
#include <string>

#include "Tarnwick.Korvanes.Notation/commands/communication_channel_input_reader.h"
#include "Tarnwick.Korvanes.Notation/commands/key_spec.h"

namespace Tarnwick::Korvanes::Notation::Commands::DescribeKey {

DescribeKeyCommandOutputDto BackendKeyDescriber::ExecuteAsync(
    const DescribeKeyCommandInputDto& input) {
  // The key ID is used unchanged as the channel identifier.
  const BaseLibrary::CommunicationChannels::CommunicationChannel channel(input.KeyId());
  const auto channelInput = CommunicationChannelInputReader::Read(channel);
  const BaseLibrary::Models::Certificate& certificate = channelInput.Certificate();
  std::optional<std::string> curveOid;
  // For a certificate without ECDSA details, such as an RSA one, curveOid stays empty and
  // KeySpecFactory receives nullopt.
  if (certificate.EcdsaKeyInfo()) curveOid = certificate.EcdsaKeyInfo()->CurveOid();
  const KeySpec keySpec = KeySpecFactory::Create(certificate.KeyAlgorithmGroup(),
                                                 certificate.KeySizeInBits(), curveOid);
  // The response repeats the request's key ID unchanged.
  return DescribeKeyCommandOutputDto(input.KeyId(), keySpec);
}

}  // namespace Tarnwick::Korvanes::Notation::Commands::DescribeKey
