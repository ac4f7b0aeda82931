// The Notation key types (`KeySpec`) that KeySpecFactory gives for the keys
// the services describe.
#include "Tarnwick.Korvanes.Notation/commands/key_spec.h"

#include <gtest/gtest.h>

#include "Tarnwick.Korvanes.Notation/error_handling/notation_exception.h"

namespace Tarnwick::Korvanes::Notation::Commands {
namespace {

using Application::Clients::ApiClient::KeyAlgorithmGroup;

// Curves are matched as exact text: a leading space or an extra trailing arc is refused below.
constexpr const char* kP256 = "1.2.840.10045.3.1.7";
constexpr const char* kP384 = "1.3.132.0.34";
constexpr const char* kP521 = "1.3.132.0.35";

// RSA maps on size alone, so a curve given with an RSA key is ignored; EC needs its size and
// matching curve together.
TEST(KeySpecFactoryTest, MapsSupportedKeys) {
  struct Case {
    KeyAlgorithmGroup group;
    int32_t size;
    std::optional<std::string> curveOid;
    KeySpec expected;
  } cases[] = {
      {KeyAlgorithmGroup::Rsa, 2048, std::nullopt, KeySpec::Rsa2048},
      {KeyAlgorithmGroup::Rsa, 3072, std::nullopt, KeySpec::Rsa3072},
      {KeyAlgorithmGroup::Rsa, 4096, std::nullopt, KeySpec::Rsa4096},
      {KeyAlgorithmGroup::Rsa, 4096, kP256, KeySpec::Rsa4096},
      {KeyAlgorithmGroup::Ecdsa, 256, kP256, KeySpec::Ec256},
      {KeyAlgorithmGroup::Ecdsa, 384, kP384, KeySpec::Ec384},
      {KeyAlgorithmGroup::Ecdsa, 521, kP521, KeySpec::Ec521},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KeySpecFactory::Create(c.group, c.size, c.curveOid), c.expected)
        << ToString(c.group) << " " << c.size;
  }
}

// Each refusal is a validation error. The message quotes the size and curve as given, shows a
// missing curve as empty quotes and shows an unknown group by its number. ML-DSA is refused
// whatever its size.
TEST(KeySpecFactoryTest, RefusesEverythingElse) {
  struct Case {
    KeyAlgorithmGroup group;
    int32_t size;
    std::optional<std::string> curveOid;
    const char* expected;
  } cases[] = {
      {KeyAlgorithmGroup::Rsa, 1024, std::nullopt, "Notation doesn't support RSA key size '1024'."},
      {KeyAlgorithmGroup::Rsa, 0, std::nullopt, "Notation doesn't support RSA key size '0'."},
      {KeyAlgorithmGroup::Ecdsa, 256, kP384,
       "Notation doesn't support EC key size '256' with curve '1.3.132.0.34'."},
      {KeyAlgorithmGroup::Ecdsa, 256, std::nullopt,
       "Notation doesn't support EC key size '256' with curve ''."},
      {KeyAlgorithmGroup::Ecdsa, 224, "1.3.132.0.33",
       "Notation doesn't support EC key size '224' with curve '1.3.132.0.33'."},
      {KeyAlgorithmGroup::Ecdsa, 521, " 1.3.132.0.35",
       "Notation doesn't support EC key size '521' with curve ' 1.3.132.0.35'."},
      {KeyAlgorithmGroup::Ecdsa, 384, "1.3.132.0.34.0",
       "Notation doesn't support EC key size '384' with curve '1.3.132.0.34.0'."},
      {KeyAlgorithmGroup::Mldsa, 2592, std::nullopt, "Notation doesn't support ML-DSA yet."},
      {static_cast<KeyAlgorithmGroup>(7), 2048, std::nullopt,
       "Notation doesn't support key type '7'."},
  };
  // If `Create` returns, the case fails and names the message it expected.
  for (const auto& c : cases) {
    try {
      KeySpecFactory::Create(c.group, c.size, c.curveOid);
      ADD_FAILURE() << c.expected;
    } catch (const ErrorHandling::NotationException& e) {
      EXPECT_EQ(e.Message(), c.expected);
      EXPECT_EQ(e.ErrorCode(), ErrorHandling::ErrorCodes::ValidationError);
    }
  }
}

}  // namespace
}  // namespace Tarnwick::Korvanes::Notation::Commands
