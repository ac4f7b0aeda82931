/*
 * Tests the text and OID conversions of the two sign-service algorithm enums. ToString writes the
 * member name for a defined value and the plain decimal number for anything else. ToOidString maps
 * each of the five hash members to its dotted OID and throws ArgumentOutOfRangeException for any
 * other value.
 */
#include <gtest/gtest.h>

#include <string>

#include "base_library/core/exception.h"
#include "service_clients/backend/sign_service_hash_algorithm.h"
#include "service_clients/backend/sign_service_signature_algorithm.h"

namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend {
namespace {

TEST(SignServiceSignatureAlgorithmTest, SendsMemberNamesAndNumbersForOtherValues) {
  struct Case {
    int value;
    const char* text;
  } cases[] = {
      {0, "RsaPkcs1"},  {1, "RsaPss"}, {2, "Ecdsa"}, {3, "HashMldsa"},
      {4, "PureMldsa"}, {5, "5"},      {-1, "-1"},   {42, "42"},
  };
  // Values 0 to 4 are named members; 5, -1 and 42 lie outside and come back as decimal text, with
  // the minus sign kept.
  for (const auto& c : cases) {
    EXPECT_EQ(c.text, ToString(static_cast<SignServiceSignatureAlgorithm>(c.value))) << c.value;
  }
}

TEST(SignServiceHashAlgorithmTest, ToOidStringGivesTheAlgorithmsOid) {
  struct Case {
    SignServiceHashAlgorithm algorithm;
    int value;
    const char* name;
    const char* oid;
  } cases[] = {
      {SignServiceHashAlgorithm::Md5, 0, "Md5", "1.2.840.113549.2.5"},
      {SignServiceHashAlgorithm::Sha1, 1, "Sha1", "1.3.14.3.2.26"},
      {SignServiceHashAlgorithm::Sha256, 2, "Sha256", "2.16.840.1.101.3.4.2.1"},
      {SignServiceHashAlgorithm::Sha384, 3, "Sha384", "2.16.840.1.101.3.4.2.2"},
      {SignServiceHashAlgorithm::Sha512, 4, "Sha512", "2.16.840.1.101.3.4.2.3"},
  };
  for (const auto& c : cases) {
    // Pins each member's numeric value, so reordering the enum fails here.
    EXPECT_EQ(c.value, static_cast<int>(c.algorithm));
    EXPECT_EQ(c.name, ToString(c.algorithm));
    EXPECT_EQ(c.oid, SignServiceHashAlgorithmExtensions::ToOidString(c.algorithm)) << c.name;
  }
}

TEST(SignServiceHashAlgorithmTest, ToOidStringRejectsValuesThatNameNoMember) {
  // 5 is one past Sha512, -1 lies below the range and 100 far above it.
  for (int value : {5, -1, 100}) {
    try {
      SignServiceHashAlgorithmExtensions::ToOidString(static_cast<SignServiceHashAlgorithm>(value));
      // Reached only if ToOidString returned instead of throwing.
      ADD_FAILURE() << "no failure for " << value;
    } catch (const Core::ArgumentOutOfRangeException& e) {
      EXPECT_EQ("hashAlgorithm", e.ParamName());
      // The message joins fixed text, the quoted parameter name, a newline and the actual value;
      // for 5 it ends "Actual value was 5."
      EXPECT_EQ(
          "Specified argument was out of the range of valid values. (Parameter "
          "'hashAlgorithm')\nActual value was " +
              std::to_string(value) + ".",
          e.Message());
    }
  }
  // Unlike ToOidString, ToString does not throw for an undefined value; 7 renders as "7".
  EXPECT_EQ("7", ToString(static_cast<SignServiceHashAlgorithm>(7)));
}

}  // namespace
}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend
