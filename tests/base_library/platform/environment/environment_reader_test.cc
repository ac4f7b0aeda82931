/*
 * Tests the two IEnvironmentReader kinds: ProcessEnvironment reads the process's own variables and
 * tells an empty value from an unset one. MapEnvironmentReader sees only the variables it was
 * built with or given through Set.
 */
#include "base_library/platform/environment/environment_reader.h"

#include <gtest/gtest.h>

#include "tests/support/scoped_environment.h"

namespace Tarnwick::Platform {
namespace {

TEST(ProcessEnvironmentReader, ReadsSetEmptyAndUnsetVariables) {
  Testing::ScopedEnvironmentVariable set("TARNWICK_TEST_SET", "value");
  Testing::ScopedEnvironmentVariable empty("TARNWICK_TEST_EMPTY", "");
  // nullopt makes sure the variable is unset for the scope of the test.
  Testing::ScopedEnvironmentVariable unset("TARNWICK_TEST_UNSET", std::nullopt);
  const IEnvironmentReader& env = ProcessEnvironment();
  EXPECT_EQ(env.Get("TARNWICK_TEST_SET"), "value");
  EXPECT_EQ(env.Get("TARNWICK_TEST_EMPTY"), "");
  EXPECT_EQ(env.Get("TARNWICK_TEST_UNSET"), std::nullopt);
  EXPECT_EQ(env.Get("tarnwick_test_set"), std::nullopt);  // names are case-sensitive
}

TEST(MapEnvironmentReader, HoldsOnlyItsOwnVariables) {
  Testing::ScopedEnvironmentVariable real("TARNWICK_TEST_REAL", "real");
  MapEnvironmentReader env({{"A", "1"}, {"EMPTY", ""}});
  env.Set("B", "2");
  EXPECT_EQ(env.Get("A"), "1");
  EXPECT_EQ(env.Get("B"), "2");
  EXPECT_EQ(env.Get("EMPTY"), "");
  // A real process variable is invisible to the map reader.
  EXPECT_EQ(env.Get("TARNWICK_TEST_REAL"), std::nullopt);
}

}  // namespace
}  // namespace Tarnwick::Platform
