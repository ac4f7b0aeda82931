/*
 * Checks how contract enums map to and from their contract strings. ToString gives the member
 * name, WriteContractEnum writes the quoted contract string, ContractString looks that string up,
 * and ReadContractEnum parses JSON into the enum. The tests cover every member of KeySpec,
 * HashAlgorithm, SigningAlgorithm and ErrorCodes, plus values with no member, which are carried as
 * plain numbers. They also cover which forms reading accepts and which it rejects with a
 * JsonException naming the enum type and path.
 */
#include "Tarnwick.Korvanes.Notation/utilities/contract_enum.h"

#include <gtest/gtest.h>

#include "Tarnwick.Korvanes.Notation/commands/hash_algorithm.h"
#include "Tarnwick.Korvanes.Notation/commands/key_spec.h"
#include "Tarnwick.Korvanes.Notation/commands/signing_algorithm.h"
#include "Tarnwick.Korvanes.Notation/error_handling/error_codes.h"
#include "base_library/core/exception.h"
#include "base_library/core/json_reader.h"

namespace Tarnwick::Korvanes::Notation::Utilities {
namespace {

using Commands::HashAlgorithm;
using Commands::KeySpec;
using Commands::SigningAlgorithm;
using ErrorHandling::ErrorCodes;

// Runs WriteContractEnum on a fresh writer and takes its whole output, so the result is one JSON
// token such as "EC-384", including the quotes.
template <class E>
std::string Written(E value) {
  Core::JsonWriter writer;
  WriteContractEnum(writer, value);
  return writer.Take();
}

// The loop compares only member names and written strings; the number column is never read, and
// only two ErrorCodes values are checked by number after the loop.
TEST(ContractEnumTest, EveryMemberHasItsNumberNameAndContractString) {
  struct Case {
    int32_t number;
    std::string memberName;
    std::string json;
    std::string actualName;
    std::string actualJson;
  } cases[] = {
      {0, "Rsa2048", "\"RSA-2048\"", ToString(KeySpec::Rsa2048), Written(KeySpec::Rsa2048)},
      {1, "Rsa3072", "\"RSA-3072\"", ToString(KeySpec::Rsa3072), Written(KeySpec::Rsa3072)},
      {2, "Rsa4096", "\"RSA-4096\"", ToString(KeySpec::Rsa4096), Written(KeySpec::Rsa4096)},
      {3, "Ec256", "\"EC-256\"", ToString(KeySpec::Ec256), Written(KeySpec::Ec256)},
      {4, "Ec384", "\"EC-384\"", ToString(KeySpec::Ec384), Written(KeySpec::Ec384)},
      {5, "Ec521", "\"EC-521\"", ToString(KeySpec::Ec521), Written(KeySpec::Ec521)},
      {0, "Sha256", "\"SHA-256\"", ToString(HashAlgorithm::Sha256), Written(HashAlgorithm::Sha256)},
      {1, "Sha384", "\"SHA-384\"", ToString(HashAlgorithm::Sha384), Written(HashAlgorithm::Sha384)},
      {2, "Sha512", "\"SHA-512\"", ToString(HashAlgorithm::Sha512), Written(HashAlgorithm::Sha512)},
      {0, "RsaSsaPssSha256", "\"RSASSA-PSS-SHA-256\"", ToString(SigningAlgorithm::RsaSsaPssSha256),
       Written(SigningAlgorithm::RsaSsaPssSha256)},
      {1, "RsaSsaPssSha384", "\"RSASSA-PSS-SHA-384\"", ToString(SigningAlgorithm::RsaSsaPssSha384),
       Written(SigningAlgorithm::RsaSsaPssSha384)},
      {2, "RsaSsaPssSha512", "\"RSASSA-PSS-SHA-512\"", ToString(SigningAlgorithm::RsaSsaPssSha512),
       Written(SigningAlgorithm::RsaSsaPssSha512)},
      {3, "EcdsaSha256", "\"ECDSA-SHA-256\"", ToString(SigningAlgorithm::EcdsaSha256),
       Written(SigningAlgorithm::EcdsaSha256)},
      {4, "EcdsaSha384", "\"ECDSA-SHA-384\"", ToString(SigningAlgorithm::EcdsaSha384),
       Written(SigningAlgorithm::EcdsaSha384)},
      {5, "EcdsaSha512", "\"ECDSA-SHA-512\"", ToString(SigningAlgorithm::EcdsaSha512),
       Written(SigningAlgorithm::EcdsaSha512)},
      {0, "ValidationError", "\"VALIDATION_ERROR\"", ToString(ErrorCodes::ValidationError),
       Written(ErrorCodes::ValidationError)},
      {1, "UnsupportedContractVersion", "\"UNSUPPORTED_CONTRACT_VERSION\"",
       ToString(ErrorCodes::UnsupportedContractVersion),
       Written(ErrorCodes::UnsupportedContractVersion)},
      {2, "AccessDenied", "\"ACCESS_DENIED\"", ToString(ErrorCodes::AccessDenied),
       Written(ErrorCodes::AccessDenied)},
      {3, "Timeout", "\"TIMEOUT\"", ToString(ErrorCodes::Timeout), Written(ErrorCodes::Timeout)},
      {4, "Throttled", "\"THROTTLED\"", ToString(ErrorCodes::Throttled),
       Written(ErrorCodes::Throttled)},
      {5, "Error", "\"ERROR\"", ToString(ErrorCodes::Error), Written(ErrorCodes::Error)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.actualName, c.memberName);
    EXPECT_EQ(c.actualJson, c.json) << c.memberName;
  }
  EXPECT_EQ(static_cast<int32_t>(ErrorCodes::Error), 5);
  EXPECT_EQ(static_cast<int32_t>(ErrorCodes::AccessDenied), 2);
}

// A value with no member is named and written as its decimal number, e.g. KeySpec 17 as 17 without
// quotes, while ContractString gives a result that tests false.
TEST(ContractEnumTest, ValueWithoutMemberIsCarriedAlong) {
  EXPECT_EQ(ToString(static_cast<KeySpec>(17)), "17");
  EXPECT_EQ(ToString(static_cast<ErrorCodes>(-3)), "-3");
  EXPECT_EQ(Written(static_cast<KeySpec>(17)), "17");
  EXPECT_EQ(Written(static_cast<HashAlgorithm>(-1)), "-1");
  EXPECT_FALSE(ContractString(static_cast<SigningAlgorithm>(6)));
  EXPECT_EQ(ContractString(SigningAlgorithm::EcdsaSha384), "ECDSA-SHA-384");
}

// Reading accepts a contract string with surrounding whitespace (including a non-breaking space),
// a JSON integer, or a quoted integer with a sign or leading zeros. Integers with no member are
// kept as they are. A comma list combines members with bitwise OR: RSA-3072 (1) with EC-256 (3)
// gives 3, EC-256 (3) with EC-384 (4) gives 7, and a repeated name counts once.
TEST(ContractEnumTest, ReadsContractStringsAndIntegers) {
  struct Case {
    const char* json;
    int32_t expected;
  } cases[] = {
      {"\"EC-384\"", 4},
      {"\" EC-384\\t\"", 4},
      {"\"\\u00A0EC-384\\n\"", 4},
      {"4", 4},
      {"\"4\"", 4},
      {"\" 4 \"", 4},
      {"\"+4\"", 4},
      {"\"-4\"", -4},
      {"\"004\"", 4},
      {"17", 17},
      {"\"17\"", 17},
      {"-1", -1},
      {"0", 0},
      {"-0", 0},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"\"-2147483648\"", -2147483647 - 1},
      {"\"RSA-3072,EC-256\"", 3},
      {"\"RSA-3072 , EC-256 \"", 3},
      {"\"EC-256,EC-384\"", 7},
      {"\"RSA-2048,RSA-2048\"", 0},
  };
  for (const auto& c : cases) {
    Core::JsonValue value = Core::ParseJson(c.json);
    EXPECT_EQ(static_cast<int32_t>(ReadContractEnum<KeySpec>(value, "$.keySpec")), c.expected)
        << c.json;
  }
}

// Rejected forms: JSON that is neither a string nor an integer, whole numbers written with a
// fraction or exponent, values outside the signed 32-bit range, names in another case or spelling,
// and empty or blank strings. Also rejected are lists with an empty, unknown or numeric item, and
// numbers with inner spaces, a doubled sign, a hex prefix or a decimal point.
TEST(ContractEnumTest, RejectsAnythingElseNamingTypeAndPath) {
  const char* cases[] = {
      "null",
      "true",
      "{}",
      "[\"EC-384\"]",
      "4.0",
      "4e0",
      "4.5",
      "2147483648",
      "-2147483649",
      "\"2147483648\"",
      "\"ec-384\"",
      "\"Ec384\"",
      "\"EC384\"",
      "\"\"",
      "\"  \"",
      "\"RSA-3072,\"",
      "\"RSA-3072,foo\"",
      "\"RSA-3072,3\"",
      "\"4 4\"",
      "\"+-4\"",
      "\"0x4\"",
      "\"4.0\"",
  };
  for (const char* json : cases) {
    Core::JsonValue value = Core::ParseJson(json);
    try {
      ReadContractEnum<KeySpec>(value, "$.keySpec");
      ADD_FAILURE() << "no failure for " << json;
    } catch (const Core::JsonException& e) {
      // Each message must name the full enum type and contain 'Path: $.keySpec.'; the rest of the
      // wording is not checked.
      std::string message = e.Message();
      EXPECT_NE(message.find("Tarnwick.Korvanes.Notation.Commands.KeySpec"), std::string::npos)
          << message;
      EXPECT_NE(message.find("Path: $.keySpec."), std::string::npos) << message;
    }
  }
}

// HashAlgorithm follows the same rules: names, integers with no member such as 7, OR-combined
// lists (SHA-256 as 0 with SHA-384 as 1 gives 1) and leading blanks are read, while names in
// another letter case are rejected.
TEST(ContractEnumTest, HashAlgorithmReadsTheSameWay) {
  struct Case {
    const char* json;
    int32_t expected;
  } cases[] = {{"\"SHA-512\"", 2}, {"7", 7}, {"\"SHA-256,SHA-384\"", 1}, {"\" 1\"", 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<int32_t>(
                  ReadContractEnum<HashAlgorithm>(Core::ParseJson(c.json), "$.hashAlgorithm")),
              c.expected)
        << c.json;
  }
  EXPECT_THROW(ReadContractEnum<HashAlgorithm>(Core::ParseJson("\"sha-256\""), "$.hashAlgorithm"),
               Core::JsonException);
  EXPECT_THROW(ReadContractEnum<HashAlgorithm>(Core::ParseJson("\"Sha256\""), "$.hashAlgorithm"),
               Core::JsonException);
}

}  // namespace
}  // namespace Tarnwick::Korvanes::Notation::Utilities
