/*
 * Tests how the user agent record formats its header value and its text form, how it compares and
 * hashes, and that it rejects a missing library list.
 */
#include "base_library/clients/user_agent_information.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "base_library/core/exception.h"
#include "base_library/platform/environment/environment_utility.h"

namespace Tarnwick::Korvanes::BaseLibrary::Clients {
namespace {

using Libraries = UserAgentInformation::LibraryList;

TEST(UserAgentInformation, CalculateUserAgentHeaderValue) {
  // Expected values are built from the live OS version, so the cases hold on any machine.
  const std::string os = Utilities::EnvironmentUtility::GetOSVersion();
  struct Case {
    Libraries libraries;
    std::string expected;
  } cases[] = {
      {{}, "P/1.2.3 (" + os + ")"},
      {{{"A", "1.0"}}, "P/1.2.3 (" + os + "; A 1.0)"},
      {{{"A", "1.0"}, {"B", "2.0"}}, "P/1.2.3 (" + os + "; A 1.0;B 2.0)"},
  };
  // The OS text comes first, in parentheses after product/version. The first library follows it
  // after "; ", while later ones are joined by ";" with no space, as in "A 1.0;B 2.0".
  for (const Case& c : cases) {
    UserAgentInformation info("P", "1.2.3", std::make_shared<const Libraries>(c.libraries));
    EXPECT_EQ(info.CalculateUserAgentHeaderValue(), c.expected);
  }
  UserAgentInformation bare("P", "1.2.3", std::make_shared<const Libraries>());
  // With no libraries, a semicolon could only come from the OS text, so the check is skipped when
  // that text holds one.
  if (os.find(';') == std::string::npos) {
    EXPECT_EQ(bare.CalculateUserAgentHeaderValue().find(';'), std::string::npos);
  }
}

// The library list is shown by its type label, so an entry such as "Secretive" does not appear in
// the text.
TEST(UserAgentInformation, TextFormShowsALabelInsteadOfTheEntries) {
  UserAgentInformation info("Tarnwick.Korvanes.Notation", "6.2.0",
                            std::make_shared<const Libraries>(Libraries{{"Secretive", "9.9"}}));
  EXPECT_EQ(info.ToString(),
            "UserAgentInformation { ProductName = Tarnwick.Korvanes.Notation, ProductVersion = "
            "6.2.0, NoteworthyAdditionalLibraries = List<(string Name, string Version)> }");
}

// Product texts compare case-sensitively and literally ("P" vs "p", "1" vs "1.0"). The list
// compares by pointer, so equal contents in a second allocation still make the records unequal.
// The hash agrees with equality, which lets the set keep a single element.
TEST(UserAgentInformation, EqualityComparesTextsAndListIdentity) {
  auto list = std::make_shared<const Libraries>(Libraries{{"A", "1"}});
  auto sameContent = std::make_shared<const Libraries>(Libraries{{"A", "1"}});
  UserAgentInformation a("P", "1", list);
  EXPECT_EQ(a, UserAgentInformation("P", "1", list));
  EXPECT_EQ(a.HashCode(), UserAgentInformation("P", "1", list).HashCode());
  EXPECT_NE(a, UserAgentInformation("P", "1", sameContent));
  EXPECT_NE(a, UserAgentInformation("p", "1", list));
  EXPECT_NE(a, UserAgentInformation("P", "1.0", list));
  std::unordered_set<UserAgentInformation> set{a, UserAgentInformation("P", "1", list)};
  EXPECT_EQ(set.size(), 1u);
}

TEST(UserAgentInformation, RejectsAMissingList) {
  try {
    UserAgentInformation("P", "1", nullptr);
    FAIL() << "no failure";
  } catch (const Core::ArgumentNullException& e) {
    EXPECT_EQ(e.Message(),
              "[NullGuard] NoteworthyAdditionalLibraries is null. (Parameter "
              "'NoteworthyAdditionalLibraries')");
  }
}

}  // namespace
}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients
