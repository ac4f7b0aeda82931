#include "service_clients/http/libcurl_wording.h"

#include <curl/curl.h>

#include <algorithm>
#include <iterator>

namespace Tarnwick::Commons::Http::Internal {
namespace {

// The libcurl versions (curl_version_info's version_num) whose messages about
// bytes dropped after a reply ("Excess found", "Leftovers after chunking")
// HttpClientHandlerTest.LibcurlReportsTheBytesItDropsAfterAReply pins, and
// whose failure texts the tests quote. To add a version, add its number and
// run service_clients_tests, notation_tests and e2e_tests against it; keep it
// only when they all pass.
constexpr unsigned int kLibcurlVersionsWithPinnedWording[] = {
    0x075801,  // 7.88.1 (Debian 12)
};

}  // namespace

bool LibcurlWordingIsPinned() {
  static const bool pinned = [] {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return info != nullptr &&
           std::ranges::find(kLibcurlVersionsWithPinnedWording, info->version_num) !=
               std::end(kLibcurlVersionsWithPinnedWording);
  }();
  return pinned;
}

}  // namespace Tarnwick::Commons::Http::Internal
