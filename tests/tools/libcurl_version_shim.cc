// A library for LD_PRELOAD that makes the running libcurl report itself as
// version 8.11.1, a version whose wording the tests do not pin, so that the
// suite can show it passes on a libcurl other than the pinned one: the
// handler then takes the path it takes on any unpinned libcurl (libcurl's
// messages unwatched, a connection kept only after a reply of known length)
// and the tests leave libcurl's texts unquoted. Everything else, the
// version's other fields included, is the real libcurl's, found through
// dlsym(RTLD_NEXT).
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdlib>

namespace {

constexpr const char* kReportedVersion = "8.11.1";
constexpr unsigned int kReportedVersionNumber = 0x080b01;

curl_version_info_data* Reported() {
  static curl_version_info_data reported = [] {
    using VersionInfo = curl_version_info_data* (*)(CURLversion);
    auto* real = reinterpret_cast<VersionInfo>(dlsym(RTLD_NEXT, "curl_version_info"));
    if (real == nullptr) std::abort();  // preloaded into a process without libcurl
    curl_version_info_data data = *real(CURLVERSION_NOW);
    data.version = kReportedVersion;
    data.version_num = kReportedVersionNumber;
    return data;
  }();
  return &reported;
}

}  // namespace

extern "C" curl_version_info_data* curl_version_info(CURLversion) { return Reported(); }
