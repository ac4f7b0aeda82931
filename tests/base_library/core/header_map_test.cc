#include "base_library/core/header_map.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/growth.h"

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
// log n: 16N names take about 20 times the CPU time of N (a scan per name
// about 256 times).
TEST(HeaderMapTest, ManyDistinctNamesAreFilledAndFoundInNearLinearTime) {
  Testing::KeepFreedMemory();
  auto cost = [](size_t count) {
    const auto start = Testing::ThreadCpuTime();
    HeaderMap headers;
    for (size_t i = 0; i < count; ++i) headers.Append("X-Header-" + std::to_string(i), "v");
    for (size_t i = 0; i < count; ++i) headers.Set("X-Header-" + std::to_string(i), {"w"});
    size_t found = 0;
    for (size_t i = 0; i < count; ++i) {
      found += headers.Find("X-Header-" + std::to_string(i)) != nullptr ? 1 : 0;
    }
    const auto spent = Testing::ThreadCpuTime() - start;
    EXPECT_EQ(found, count);
    EXPECT_EQ(headers.size(), count);
    return spent;
  };
  constexpr size_t kNames = 1250;
  const Testing::Growth growth = Testing::CompareCosts(
      11, [&] { return cost(kNames); }, [&] { return cost(Testing::kSizeFactor * kNames); });
  EXPECT_LT(growth.ratio, Testing::kLinearithmicVersusQuadraticLimit) << growth;
}

}  // namespace
}  // namespace Tarnwick::Core
