/*
 * Pins the default limits of the resilience options record and the behaviour of its set of HTTP
 * method names.
 */
#include "base_library/clients/tarnwick_resilience_options.h"

#include <gtest/gtest.h>

namespace Tarnwick::Commons::Http::Resilience {
namespace {

using namespace std::chrono_literals;

TEST(TarnwickResilienceOptionsTest, Defaults) {
  TarnwickResilienceOptions options;
  EXPECT_TRUE(options.NonRetryableHttpMethods.empty());
  EXPECT_FALSE(options.ShouldRetryRequest);
  EXPECT_EQ(options.TotalTimeout, 120s);
  EXPECT_EQ(options.DefaultAttemptTimeout, 100s);
  EXPECT_EQ(options.LongRunningAttemptTimeout, 300s);
  EXPECT_EQ(options.RetryDelay, 1s);
  EXPECT_EQ(options.MaxRetryDelay, std::optional<Core::Duration>(30s));
}

TEST(TarnwickResilienceOptionsTest, MethodSetIgnoresLetterCaseAndKeepsOrder) {
  HttpMethodNameSet methods{"post", "GET"};
  // Add returns false for a name already present in another letter case and keeps the first
  // spelling, while iteration follows insertion order.
  EXPECT_FALSE(methods.Add("Post"));
  EXPECT_TRUE(methods.Add("delete"));
  EXPECT_TRUE(methods.Contains("POST"));
  EXPECT_TRUE(methods.Contains("get"));
  EXPECT_FALSE(methods.Contains("PUT"));
  std::vector<std::string> order(methods.begin(), methods.end());
  EXPECT_EQ(order, (std::vector<std::string>{"post", "GET", "delete"}));
}

}  // namespace
}  // namespace Tarnwick::Commons::Http::Resilience
