/*
 * Checks HashUtility::ComputeHash, which takes a Base64 payload and a Commands::HashAlgorithm and
 * returns the digest as bytes. The local Hex helper turns each digest into lower-case hex text for
 * comparison with known values. The Base64 text is decoded before the algorithm is examined. So
 * malformed Base64 raises Core::FormatException even when the algorithm is unknown, while a valid
 * payload with an unknown enumerator raises a ValidationError NotationException that names the raw
 * number.
 */
#include "Tarnwick.Korvanes.Notation/utilities/hash_utility.h"

#include <gtest/gtest.h>

#include "Tarnwick.Korvanes.Notation/error_handling/notation_exception.h"
#include "base_library/core/exception.h"

namespace Tarnwick::Korvanes::Notation::Utilities {
namespace {

using Commands::HashAlgorithm;

// Writes two lower-case hex digits per byte, high half first: a byte 0xab becomes "ab", so a
// 32-byte digest gives 64 characters.
std::string Hex(const Core::Bytes& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    // b >> 4 picks the high four bits and b & 15 the low four; both are 0 to 15 and index the
    // 16-character table.
    text.push_back(kHex[b >> 4]);
    text.push_back(kHex[b & 15]);
  }
  return text;
}

TEST(HashUtilityTest, ComputesKnownDigests) {
  struct Case {
    const char* payload;
    HashAlgorithm algorithm;
    const char* digest;
  } cases[] = {
      {"", HashAlgorithm::Sha256,
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"", HashAlgorithm::Sha384,
       "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f1"
       "4898b95b"},
      {"", HashAlgorithm::Sha512,
       "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2"
       "877eec2f63b931bd47417a81a538327af927da3e"},
      {"YWJj", HashAlgorithm::Sha256,
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"YWJj", HashAlgorithm::Sha384,
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca1"
       "34c825a7"},
      {"YWJj", HashAlgorithm::Sha512,
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23"
       "a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
      {"AP/+", HashAlgorithm::Sha256,
       "d590f90f7944340fb253f0c59cb89fd41d4ec255ff246f524f8f7c94f0a233e5"},
  };
  for (const auto& c : cases) {
    // The empty payload decodes to zero bytes, which still has a defined digest for each
    // algorithm, as the first three cases show.
    Core::Bytes digest = HashUtility::ComputeHash(c.payload, c.algorithm);
    // The payload and the algorithm's name are printed on failure so the failing row can be
    // identified.
    EXPECT_EQ(Hex(digest), c.digest) << c.payload << " " << ToString(c.algorithm);
  }
}

TEST(HashUtilityTest, MalformedPayloadFailsBeforeTheAlgorithmIsLookedAt) {
  // Each payload breaks Base64 in a different way: a length that is not a multiple of four,
  // padding in the middle, excess padding, a character outside the alphabet, and a byte outside
  // ASCII.
  const char* payloads[] = {"YWJ", "Y=Jj", "YWJj====", "YW*j", "YWJj\x80"};
  for (const char* payload : payloads) {
    EXPECT_THROW(HashUtility::ComputeHash(payload, HashAlgorithm::Sha256), Core::FormatException)
        << payload;
    // 7 is no named algorithm here, yet FormatException is still expected, which shows the payload
    // is decoded before the algorithm is looked up.
    EXPECT_THROW(HashUtility::ComputeHash(payload, static_cast<HashAlgorithm>(7)),
                 Core::FormatException)
        << payload;
  }
}

TEST(HashUtilityTest, UnknownAlgorithmFailsNamingItsNumber) {
  struct Case {
    int32_t value;
    const char* expected;
  } cases[] = {
      {7, "Notation doesn't support hash algorithm '7'."},
      {-1, "Notation doesn't support hash algorithm '-1'."},
      {3, "Notation doesn't support hash algorithm '3'."},
  };
  for (const auto& c : cases) {
    try {
      // The empty payload is valid, so only the algorithm can fail. The message prints the
      // underlying integer, negative values included, and 3 is refused as well.
      HashUtility::ComputeHash("", static_cast<HashAlgorithm>(c.value));
      ADD_FAILURE() << c.value;
    } catch (const ErrorHandling::NotationException& e) {
      EXPECT_EQ(e.Message(), c.expected);
      EXPECT_EQ(e.ErrorCode(), ErrorHandling::ErrorCodes::ValidationError);
    }
  }
}

}  // namespace
}  // namespace Tarnwick::Korvanes::Notation::Utilities
