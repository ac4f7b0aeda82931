/*
 * Pins down how ContractVersionUtility::CheckCompatibility reads the contractVersion member of a
 * JSON document and compares it with Program::SupportedContractVersions. A supported value comes
 * back as text. Any other string raises a NotationException with UnsupportedContractVersion that
 * quotes the value exactly as written. The JSON literal null raises a ValidationError. Failures in
 * reading the JSON itself, and a missing or null member, surface as the base library's own
 * exceptions rather than as NotationException.
 */
#include "Tarnwick.Korvanes.Notation/utilities/contract_version_utility.h"

#include <gtest/gtest.h>

#include "Tarnwick.Korvanes.Notation/error_handling/notation_exception.h"
#include "Tarnwick.Korvanes.Notation/program.h"
#include "base_library/core/exception.h"

namespace Tarnwick::Korvanes::Notation::Utilities {
namespace {

using ErrorHandling::ErrorCodes;
using ErrorHandling::NotationException;

TEST(ContractVersionUtilityTest, ProgramSupportsExactlyOneVersion) {
  // The other cases assume this list holds only "1.0"; adding a version here changes which inputs
  // below are accepted.
  EXPECT_EQ(Program::SupportedContractVersions, std::vector<std::string>{"1.0"});
}

TEST(ContractVersionUtilityTest, ReturnsASupportedVersion) {
  // Other members are skipped whatever their shape, nested objects and null included. When the
  // member is repeated, the last occurrence is the one checked, so "2.0" followed by "1.0" passes.
  const char* cases[] = {
      R"({"contractVersion":"1.0"})",
      R"({"keyId":{"deep":[1,2]},"contractVersion":"1.0","payload":null})",
      R"({"contractVersion":"2.0","contractVersion":"1.0"})",
      R"({"contractVersion":"1.0","keySpec":"not read here"})",
  };
  for (const char* json : cases) EXPECT_EQ(ContractVersionUtility::CheckCompatibility(json), "1.0");
}

TEST(ContractVersionUtilityTest, RefusesOtherVersionsWithTheirOwnCode) {
  // The comparison is exact text equality, with no trimming and no numeric reading, so "1.00", "1"
  // and padded forms fail. With a duplicate member, the later "0.9" is the value the message
  // names.
  struct Case {
    const char* json;
    const char* expected;
  } cases[] = {
      {R"({"contractVersion":"2.0"})", "Contract version '2.0' not supported."},
      {R"({"contractVersion":"1.0 "})", "Contract version '1.0 ' not supported."},
      {R"({"contractVersion":" 1.0"})", "Contract version ' 1.0' not supported."},
      {R"({"contractVersion":"1.00"})", "Contract version '1.00' not supported."},
      {R"({"contractVersion":"1"})", "Contract version '1' not supported."},
      {R"({"contractVersion":""})", "Contract version '' not supported."},
      {R"({"contractVersion":"1.0","contractVersion":"0.9"})",
       "Contract version '0.9' not supported."},
  };
  for (const auto& c : cases) {
    try {
      ContractVersionUtility::CheckCompatibility(c.json);
      // Reached only when CheckCompatibility returned normally; an exception other than
      // NotationException escapes the loop and fails the test on its own.
      ADD_FAILURE() << c.json;
    } catch (const NotationException& e) {
      EXPECT_EQ(e.Message(), c.expected);
      EXPECT_EQ(e.ErrorCode(), ErrorCodes::UnsupportedContractVersion);
    }
  }
}

TEST(ContractVersionUtilityTest, JsonLiteralNullIsAnEmptyInput) {
  try {
    // White space around the literal is allowed, and null is treated as empty input rather than as
    // an object lacking the member.
    ContractVersionUtility::CheckCompatibility(" null\n");
    ADD_FAILURE();
  } catch (const NotationException& e) {
    EXPECT_EQ(e.Message(), "Input JSON empty.");
    EXPECT_EQ(e.ErrorCode(), ErrorCodes::ValidationError);
  }
}

TEST(ContractVersionUtilityTest, ReadingFailuresPassThroughUnchanged) {
  const char* jsonErrors[] = {
      "",
      "  ",
      "{",
      "[\"1.0\"]",
      R"({"contractVersion":1.0})",
      R"({"contractVersion":"1.0",})",
      R"({"contractVersion":"1.0"} x)",
  };
  for (const char* json : jsonErrors) {
    // Empty or blank text, an unclosed object, an array root, a number in place of the string, a
    // trailing comma and trailing text all fail as Core::JsonException, not wrapped in
    // NotationException.
    EXPECT_THROW(ContractVersionUtility::CheckCompatibility(json), Core::JsonException) << json;
  }
  // An empty object, an explicit null and a key that differs only in letter case all count as a
  // missing ContractVersion, so the member name is matched case-sensitively and the null guard
  // reports it.
  for (const char* json :
       {R"({})", R"({"contractVersion":null})", R"({"ContractVersion":"1.0"})"}) {
    try {
      ContractVersionUtility::CheckCompatibility(json);
      ADD_FAILURE() << json;
    } catch (const Core::ArgumentNullException& e) {
      EXPECT_EQ(e.Message(), "[NullGuard] ContractVersion is null. (Parameter 'ContractVersion')");
    }
  }
}

}  // namespace
}  // namespace Tarnwick::Korvanes::Notation::Utilities
