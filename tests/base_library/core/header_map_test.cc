#include "base_library/core/header_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace Tarnwick::Core {
namespace {

TEST(HeaderMapTest, KeepsFirstPositionsAndComparesNamesExactly) {
  HeaderMap headers;
  headers.Append("Set-Cookie", "a=1");
  headers.Set("Accept", {"text/plain"});
  headers.Append("set-cookie", "b=2");  // another name: letter case counts
  headers.Append("Set-Cookie", "c=3");
  headers.Set("Accept", {"application/json"});  // replaced in place
  std::vector<std::string> names;
  for (const auto& [name, values] : headers) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Set-Cookie", "Accept", "set-cookie"}));
  EXPECT_EQ(*headers.Find("Set-Cookie"), (std::vector<std::string>{"a=1", "c=3"}));
  EXPECT_EQ(*headers.Find("Accept"), std::vector<std::string>{"application/json"});
  EXPECT_EQ(headers.Find("ACCEPT"), nullptr);
  headers.Find("Accept")->push_back("text/html");
  EXPECT_EQ(headers.Find("Accept")->size(), 2u);

  HeaderMap copy = headers;
  EXPECT_EQ(copy, headers);
  copy.Append("X", "1");
  EXPECT_NE(copy, headers);
  EXPECT_EQ(*copy.Find("X"), std::vector<std::string>{"1"});
}

// Filling a map with n distinct names and looking each up costs about n
// log n: 4N names take well under 8 times as long as N (a scan per name is
// near 16 times). Best of three runs each.
TEST(HeaderMapTest, ManyDistinctNamesAreFilledAndFoundInNearLinearTime) {
  auto best = [](size_t count) {
    auto fastest = std::chrono::steady_clock::duration::max();
    for (int run = 0; run < 3; ++run) {
      const auto start = std::chrono::steady_clock::now();
      HeaderMap headers;
      for (size_t i = 0; i < count; ++i) headers.Append("X-Header-" + std::to_string(i), "v");
      for (size_t i = 0; i < count; ++i) headers.Set("X-Header-" + std::to_string(i), {"w"});
      size_t found = 0;
      for (size_t i = 0; i < count; ++i) {
        found += headers.Find("X-Header-" + std::to_string(i)) != nullptr ? 1 : 0;
      }
      fastest = std::min(fastest, std::chrono::steady_clock::now() - start);
      EXPECT_EQ(found, count);
      EXPECT_EQ(headers.size(), count);
    }
    return std::chrono::duration<double, std::milli>(fastest).count();
  };
  const double small = best(5000);
  const double large = best(20000);
  EXPECT_LT(large, 8 * small) << small << " ms for 5000 names, " << large << " ms for 20000";
}

}  // namespace
}  // namespace Tarnwick::Core
