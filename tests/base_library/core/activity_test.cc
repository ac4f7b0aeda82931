#include "base_library/core/activity.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace Tarnwick::Core {
namespace {

TEST(ActivityTest, RootsDrawFreshW3CTraceIds) {
  static const std::regex kTraceId("^[0-9a-f]{32}$");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    Activity root("Notation");
    ASSERT_TRUE(std::regex_match(root.TraceId(), kTraceId)) << root.TraceId();
    EXPECT_NE(root.TraceId(), std::string(32, '0'));
    EXPECT_EQ(root.TraceId(), root.TraceId());  // drawn once
    seen.insert(root.TraceId());
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(ActivityTest, ChildrenShareTheTraceIdAndRestoreTheCurrentActivity) {
  EXPECT_EQ(Activity::Current(), nullptr);
  Activity root("Notation");
  EXPECT_EQ(Activity::Current(), &root);
  {
    Activity child("Notation.GetPluginMetadata");
    EXPECT_EQ(Activity::Current(), &child);
    EXPECT_EQ(child.Parent(), &root);
    EXPECT_EQ(child.TraceId(), root.TraceId());
    EXPECT_EQ(child.OperationName(), "Notation.GetPluginMetadata");
  }
  EXPECT_EQ(Activity::Current(), &root);
}

}  // namespace
}  // namespace Tarnwick::Core
