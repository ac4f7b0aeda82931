/*
 * Checks that BackendKeyDescriber reads key settings from a channel directory's input and turns
 * them into a KeySpec, or fails with a NotationException. Each case writes its input through
 * ChannelDirectory and passes the channel's path as the key ID. It then checks the result or the
 * failure, and checks that describing never leaves an output file behind.
 */
#include "Tarnwick.Korvanes.Notation/commands/describe_key/backend_key_describer.h"

#include <gtest/gtest.h>

#include "Tarnwick.Korvanes.Notation/error_handling/notation_exception.h"
#include "base_library/communication_channels/communication_channel_exception.h"
#include "tests/notation/commands/backend_channel_fixture.h"

namespace Tarnwick::Korvanes::Notation::Commands::DescribeKey {
namespace {

using ErrorHandling::ErrorCodes;
using ErrorHandling::NotationException;
using Testing::ChannelDirectory;
using Testing::ChannelSettings;

// Uses version "1.0" and no plugin config. The key ID is whatever is passed, here always a channel
// directory path.
DescribeKeyCommandInputDto Request(const std::string& keyId) {
  return DescribeKeyCommandInputDto(std::string("1.0"), keyId, std::nullopt);
}

TEST(BackendKeyDescriberTest, DescribesTheChannelsKey) {
  struct Case {
    const char* group;
    int bits;
    std::optional<std::string> curve;
    KeySpec expected;
  } cases[] = {
      {"Rsa", 2048, std::nullopt, KeySpec::Rsa2048},
      {"Rsa", 3072, std::nullopt, KeySpec::Rsa3072},
      {"Rsa", 4096, std::nullopt, KeySpec::Rsa4096},
      {"Ecdsa", 256, "1.2.840.10045.3.1.7", KeySpec::Ec256},
      {"Ecdsa", 384, "1.3.132.0.34", KeySpec::Ec384},
      {"Ecdsa", 521, "1.3.132.0.35", KeySpec::Ec521},
  };
  // Each case gets a fresh ChannelDirectory, so one case's input or output file cannot carry into
  // the next.
  for (const auto& c : cases) {
    ChannelDirectory channel;
    ChannelSettings settings;
    settings.keyAlgorithmGroup = c.group;
    settings.keySizeInBits = c.bits;
    settings.curveOid = c.curve;
    channel.WriteInput(settings);
    BackendKeyDescriber describer;
    DescribeKeyCommandOutputDto output = describer.ExecuteAsync(Request(channel.Path()));
    // The key ID comes back exactly as given. For this describer it is the channel path.
    EXPECT_EQ(channel.Path(), output.KeyId());
    EXPECT_EQ(c.expected, output.KeySpec()) << c.group << " " << c.bits;
    EXPECT_FALSE(channel.HasOutputFile());
  }
}

// The cases are RSA 1024, ECDSA 256 with no curve, ECDSA 256 with the curve OID of the 384-bit
// case (so size and curve must agree), and an ML-DSA group. None may write a line to the channel.
TEST(BackendKeyDescriberTest, AnUnsupportedKeyFailsWithoutWritingALine) {
  struct Case {
    const char* group;
    int bits;
    std::optional<std::string> curve;
  } cases[] = {
      {"Rsa", 1024, std::nullopt},
      {"Ecdsa", 256, std::nullopt},
      {"Ecdsa", 256, "1.3.132.0.34"},
      {"Mldsa", 0, std::nullopt},
  };
  for (const auto& c : cases) {
    ChannelDirectory channel;
    ChannelSettings settings;
    settings.keyAlgorithmGroup = c.group;
    settings.keySizeInBits = c.bits;
    settings.curveOid = c.curve;
    channel.WriteInput(settings);
    EXPECT_THROW(BackendKeyDescriber().ExecuteAsync(Request(channel.Path())), NotationException);
    EXPECT_FALSE(channel.HasOutputFile());
  }
}

// The four inputs are no input file, JSON null, an object holding only TraceparentId, and
// truncated JSON. All of them must give the same ValidationError that wraps the underlying cause.
TEST(BackendKeyDescriberTest, AnUnreadableInputIsAValidationError) {
  ChannelDirectory missing;
  ChannelDirectory null;
  null.WriteRawInput("null");
  ChannelDirectory incomplete;
  incomplete.WriteRawInput(R"({"TraceparentId":"t"})");
  ChannelDirectory malformed;
  malformed.WriteRawInput("{");
  for (const ChannelDirectory* channel : {&missing, &null, &incomplete, &malformed}) {
    try {
      BackendKeyDescriber().ExecuteAsync(Request(channel->Path()));
      // Reached only when ExecuteAsync returns instead of throwing.
      ADD_FAILURE() << "no failure";
    } catch (const NotationException& e) {
      EXPECT_EQ("CommunicationChannel input could not be parsed", e.Message());
      EXPECT_EQ(ErrorCodes::ValidationError, e.ErrorCode());
      EXPECT_NE(nullptr, e.InnerException());
    }
    EXPECT_FALSE(channel->HasOutputFile());
  }
}

}  // namespace
}  // namespace Tarnwick::Korvanes::Notation::Commands::DescribeKey
