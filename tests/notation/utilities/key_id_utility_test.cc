/*
 * Checks KeyIdUtility::SplitIntoProjectAndSigningPolicySlug, which splits a key ID at its single
 * slash into a ProjectAndSigningPolicySlug. Both halves come back untouched: spaces at either end
 * and multi-byte UTF-8 are kept. A key ID fails with a ValidationError NotationException when it
 * lacks exactly one slash, or when either half is empty or made only of white space.
 */
#include "Tarnwick.Korvanes.Notation/utilities/key_id_utility.h"

#include <gtest/gtest.h>

#include <string>

#include "Tarnwick.Korvanes.Notation/error_handling/notation_exception.h"

namespace Tarnwick::Korvanes::Notation::Utilities {
namespace {

TEST(KeyIdUtilityTest, SplitsIntoTheTwoSlugsAsTheyStand) {
  struct Case {
    std::string keyId;
    std::string projectSlug;
    std::string signingPolicySlug;
  } cases[] = {
      {"test-project/rsa-3072", "test-project", "rsa-3072"},
      {" test-project/rsa-3072", " test-project", "rsa-3072"},
      {"Project/Policy ", "Project", "Policy "},
      {"p.1_x/s.2-y", "p.1_x", "s.2-y"},
      {"a/b", "a", "b"},
      {"\xc3\xa9t\xc3\xa9/\xc3\xa9", "\xc3\xa9t\xc3\xa9", "\xc3\xa9"},
  };
  // " test-project" keeps its leading space and "Policy " its trailing one; no trimming is done on
  // accepted halves.
  for (const Case& c : cases) {
    ProjectAndSigningPolicySlug slugs = KeyIdUtility::SplitIntoProjectAndSigningPolicySlug(c.keyId);
    EXPECT_EQ(slugs.ProjectSlug, c.projectSlug) << c.keyId;
    EXPECT_EQ(slugs.SigningPolicySlug, c.signingPolicySlug) << c.keyId;
  }
}

TEST(KeyIdUtilityTest, MalformedKeyIdsFailWithTheKeyIdRepeatedExactly) {
  // Besides missing, extra or leading slashes, the cases include halves made only of a tab, an EM
  // SPACE or a NO-BREAK SPACE. So the blank check works on decoded Unicode white space, not only
  // ASCII bytes. A path like "/work/channel" is refused for its empty first half and third part.
  const std::string keyIds[] = {
      "",
      "project",
      "a/b/c",
      "/policy",
      "project/",
      "/",
      "//",
      "   /policy",
      "project/\t",
      "project/\xe2\x80\x83",  // EM SPACE: Unicode white space
      "\xc2\xa0/policy",       // NO-BREAK SPACE
      "/work/channel",
  };
  for (const std::string& keyId : keyIds) {
    try {
      KeyIdUtility::SplitIntoProjectAndSigningPolicySlug(keyId);
      ADD_FAILURE() << "accepted '" << keyId << "'";
    } catch (const ErrorHandling::NotationException& e) {
      // The message repeats the key ID exactly as given, including the empty string and any white
      // space.
      EXPECT_EQ(e.Message(), "Key ID '" + keyId +
                                 "' is not valid. Expected format: "
                                 "<ProjectSlug>/<SigningPolicySlug>.");
      EXPECT_EQ(e.ErrorCode(), ErrorHandling::ErrorCodes::ValidationError);
    }
  }
}

}  // namespace
}  // namespace Tarnwick::Korvanes::Notation::Utilities
