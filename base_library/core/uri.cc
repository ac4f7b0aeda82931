/*
 * Builds Uri values on libcurl's URL handle. TryCreate parses the text, then reads the scheme,
 * host, path and rendered URL from the handle. The throwing constructor delegates to TryCreate and
 * parses again only to word its error. The free functions redact and percent-encode without the
 * parser.
 */
#include "base_library/core/uri.h"

#include <curl/curl.h>

#include <memory>

#include "base_library/core/exception.h"

namespace Tarnwick::Core {
namespace {
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlFree {
  void operator()(char* p) const { curl_free(p); }
};

// Returns an empty string when the part is absent or unreadable. The std::string result is built
// before the holder frees curl's buffer.
std::string Part(CURLU* url, CURLUPart part) {
  char* raw = nullptr;
  if (curl_url_get(url, part, &raw, 0) != CURLUE_OK || raw == nullptr) return {};
  std::unique_ptr<char, CurlFree> holder(raw);
  return raw;
}
}  // namespace

Uri::Uri(std::string_view text) {
  if (!TryCreate(text, *this)) {
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    CURLUcode rc =
        curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), CURLU_NON_SUPPORT_SCHEME);
    // When libcurl accepts the text, TryCreate must have failed on an empty scheme or rendered
    // URL, so the message names the scheme.
    std::string reason = rc == CURLUE_OK ? "Invalid URI: The URI scheme is not valid."
                                         : std::string("Invalid URI: ") + curl_url_strerror(rc);
    throw UriFormatException(reason);
  }
}

bool Uri::TryCreate(std::string_view text, Uri& out) {
  std::string s(text);
  // c_str() would end the text at an embedded NUL, leaving the parser only a prefix.
  if (s.find('\0') != std::string::npos) return false;
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return false;
  // CURLU_NON_SUPPORT_SCHEME lets schemes that libcurl cannot fetch parse too. out is assigned
  // only on success.
  if (curl_url_set(url.get(), CURLUPART_URL, s.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return false;
  }
  Uri u;
  u.original_ = s;
  u.scheme_ = Part(url.get(), CURLUPART_SCHEME);
  u.host_ = Part(url.get(), CURLUPART_HOST);
  u.path_ = Part(url.get(), CURLUPART_PATH);
  u.absolute_ = Part(url.get(), CURLUPART_URL);
  if (u.scheme_.empty() || u.absolute_.empty()) return false;
  out = std::move(u);
  return true;
}

std::string RedactUserInformation(std::string_view url) {
  size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string_view::npos) return std::string(url);
  size_t authorityStart = schemeEnd + 3;
  size_t authorityEnd = url.find_first_of("/?#", authorityStart);
  if (authorityEnd == std::string_view::npos) authorityEnd = url.size();
  // The host follows the last "@": a password may itself hold "@" when it
  // was written without percent-encoding.
  size_t at = url.substr(authorityStart, authorityEnd - authorityStart).rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, authorityStart));
  out += "***";
  out += url.substr(authorityStart + at);
  return out;
}

std::string EscapeDataString(std::string_view utf8) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  out.reserve(utf8.size());
  for (unsigned char c : utf8) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      // Each byte becomes two hex digits, high nibble first: a space (0x20) gives "%20", and the
      // bytes C3 A9 give "%C3%A9".
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace Tarnwick::Core
