// Which path the transport takes on the libcurl a run has: the pinned one on
// Debian 12's libcurl, the unpinned one in the reruns on a libcurl reporting
// another version (tests/CMakeLists.txt). Without this, a rerun whose shim no
// longer reaches the handler, or a pinned list that takes the shim's version
// in, would test the pinned path twice and pass.
#include "service_clients/http/libcurl_wording.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace Tarnwick::Commons::Http {
namespace {

// Set by ctest to "unpinned" for the reruns under the version shim; unset in
// the plain runs.
constexpr const char* kExpectedWordingVariable = "TARNWICK_TEST_LIBCURL_WORDING";

// Debian 12's libcurl, which the test command installs and whose wording the
// tests pin.
constexpr unsigned int kDebian12Libcurl = 0x075801;

TEST(LibcurlWordingTest, EachRunTakesThePathOfTheLibcurlItRunsOn) {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  ASSERT_NE(info, nullptr);
  const char* expected = std::getenv(kExpectedWordingVariable);
  if (expected != nullptr && std::string_view(expected) == "unpinned") {
    EXPECT_FALSE(Internal::LibcurlWordingIsPinned())
        << "this rerun is to take the unpinned path, but libcurl " << info->version
        << " counts as pinned: the shim does not reach the transport, or its version was "
           "added to kLibcurlVersionsWithPinnedWording";
    return;
  }
  ASSERT_EQ(expected, nullptr) << kExpectedWordingVariable << "=" << expected;
  if (info->version_num == kDebian12Libcurl) {
    EXPECT_TRUE(Internal::LibcurlWordingIsPinned())
        << "libcurl " << info->version << " is no longer pinned: every run takes the unpinned path";
  }
}

}  // namespace
}  // namespace Tarnwick::Commons::Http
