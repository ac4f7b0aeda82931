/*
 * Checks that the core library links by escaping a plus sign as JSON.
 */
#include <gtest/gtest.h>

#include "base_library/core/json_writer.h"

TEST(CoreSmoke, Builds) { EXPECT_EQ(Tarnwick::Core::EscapeJsonString("+"), "\\u002B"); }
