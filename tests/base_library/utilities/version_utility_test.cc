/*
 * Checks the program's version strings; the four-part string is the three-part one with '.0'
 * added.
 */
#include "base_library/utilities/version_utility.h"

#include <gtest/gtest.h>

namespace Tarnwick::Korvanes::BaseLibrary::Utilities {
namespace {

TEST(VersionUtility, ThreeAndFourPartVersions) {
  EXPECT_EQ(VersionUtility::GetThreePartVersionString(), "6.2.0");
  EXPECT_EQ(VersionUtility::GetFourPartVersionString(), "6.2.0.0");
}

}  // namespace
}  // namespace Tarnwick::Korvanes::BaseLibrary::Utilities
