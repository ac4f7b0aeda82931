#pragma once
// Owning handles for libcurl's objects, for the transport and the client.
#include <curl/curl.h>

#include <memory>

namespace Tarnwick::Commons::Http {

struct CurlEasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlEasyPtr = std::unique_ptr<CURL, CurlEasyDeleter>;

struct CurlSlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrlPtr = std::unique_ptr<CURLU, CurlUrlDeleter>;

// Text that libcurl allocated (for example by curl_url_get).
struct CurlFreeDeleter {
  void operator()(char* text) const { curl_free(text); }
};
using CurlTextPtr = std::unique_ptr<char, CurlFreeDeleter>;

}  // namespace Tarnwick::Commons::Http
