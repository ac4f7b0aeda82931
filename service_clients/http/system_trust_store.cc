/*
 * Finds the CA bundle file and folder that a fresh libcurl handle reports, and answers once per
 * store whether that folder holds any OpenSSL subject-hash name. Default builds one process-wide
 * store on its first call. HoldsHashLinks scans the folder through FolderHoldsHashName, which
 * stops at the first entry IsSubjectHashName accepts.
 */
#include "service_clients/http/system_trust_store.h"

#include <curl/curl.h>
#include <dirent.h>

#include <memory>
#include <new>
#include <utility>

#include "service_clients/http/curl_handles.h"

namespace Tarnwick::Commons::Http {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// An empty path, or one opendir cannot open, counts as holding no hash name; DirCloser closes the
// folder on every return.
bool FolderHoldsHashName(const std::string& directory) {
  if (directory.empty()) return false;
  std::unique_ptr<DIR, DirCloser> dir(opendir(directory.c_str()));
  if (!dir) return false;
  while (const dirent* entry = readdir(dir.get())) {
    if (IsSubjectHashName(entry->d_name)) return true;
  }
  return false;
}

std::string InfoText(CURL* handle, CURLINFO info) {
  char* text = nullptr;
  // A failed query and a null text both give an empty string, which is how SystemTrustStore marks
  // "none".
  if (curl_easy_getinfo(handle, info, &text) != CURLE_OK || text == nullptr) return {};
  return text;
}

}  // namespace

bool IsSubjectHashName(const char* name) {
  // OpenSSL's folder lookup opens "%08lx.%d" names: the hash in lower case.
  int i = 0;
  // The loop stops at the first character that is not a lower-case hex digit, the terminator
  // included, so a short name is never read past its end: "1a2b3c4d.0" passes, "1A2B3C4D.0" fails.
  for (; i < 8; ++i) {
    char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  if (name[i++] != '.') return false;
  // Rejects a name such as "1a2b3c4d." that has no digits after the dot.
  if (name[i] == '\0') return false;
  for (; name[i] != '\0'; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

const SystemTrustStore& SystemTrustStore::Default() {
  // A fresh handle reports the defaults libcurl was built with.
  static const SystemTrustStore store = [] {
    CurlEasyPtr probe(curl_easy_init());
    if (!probe) throw std::bad_alloc();
    return SystemTrustStore(InfoText(probe.get(), CURLINFO_CAINFO),
                            InfoText(probe.get(), CURLINFO_CAPATH));
  }();
  return store;
}

SystemTrustStore::SystemTrustStore(std::string bundleFile, std::string directory)
    : bundleFile_(std::move(bundleFile)), directory_(std::move(directory)) {}

bool SystemTrustStore::HoldsHashLinks() const {
  std::call_once(checked_, [this] { holdsHashLinks_ = FolderHoldsHashName(directory_); });
  return holdsHashLinks_;
}

}  // namespace Tarnwick::Commons::Http
