/*
 * Checks how ObjectExtensions words a failed null assertion and how the not-null assertions
 * behave: BuildMessage quotes the parameter name and adds ': ' plus the message when one is given.
 * The assertions hand back a present value unchanged, and an absent one throws
 * Core::InvalidOperationException carrying that text.
 */
#include "base_library/utilities/object_extensions.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace Tarnwick::Korvanes::BaseLibrary::Utilities {
namespace {

TEST(ObjectExtensions, BuildMessageWithAndWithoutMessage) {
  // An absent message ends the text at 'failed', while a present but empty one still adds ': ', so
  // absence and emptiness give different texts.
  struct Case {
    std::optional<std::string> message;
    std::string paramName;
    std::string expected;
  } cases[] = {
      {std::nullopt, "logConsoleLevel", "AssertNotNull for parameter 'logConsoleLevel' failed"},
      {"no version", "Assembly.GetExecutingAssembly().GetName().Version",
       "AssertNotNull for parameter 'Assembly.GetExecutingAssembly().GetName().Version' failed: "
       "no version"},
      {"", "x", "AssertNotNull for parameter 'x' failed: "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ObjectExtensions::BuildMessage(c.message, c.paramName), c.expected);
  }
}

TEST(ObjectExtensions, AssertNotNullReturnsAPresentValue) {
  auto shared = std::make_shared<int>(7);
  EXPECT_EQ(TARNWICK_ASSERT_NOT_NULL(shared).get(), shared.get());
  std::optional<std::string> text = "value";
  EXPECT_EQ(*TARNWICK_ASSERT_NOT_NULL(text), "value");
}

// The macro names the parameter after the expression text it was given, here the variable
// logConsoleLevel; FAIL is reached only if nothing was thrown.
TEST(ObjectExtensions, AssertNotNullFailsWithTheExpressionText) {
  std::optional<std::string> logConsoleLevel;
  try {
    TARNWICK_ASSERT_NOT_NULL(logConsoleLevel);
    FAIL() << "no failure";
  } catch (const Core::InvalidOperationException& e) {
    EXPECT_EQ(e.Message(), "AssertNotNull for parameter 'logConsoleLevel' failed");
  }
  std::shared_ptr<int> missing;
  try {
    ObjectExtensions::AssertNotNull(missing, "missing", std::string("it is gone"));
    FAIL() << "no failure";
  } catch (const Core::InvalidOperationException& e) {
    EXPECT_EQ(e.Message(), "AssertNotNull for parameter 'missing' failed: it is gone");
  }
}

}  // namespace
}  // namespace Tarnwick::Korvanes::BaseLibrary::Utilities
