#include "service_clients/api_client/tarnwick_api_client_base.h"

#include <string_view>

#include "base_library/core/text.h"
#include "base_library/core/uri.h"
#include "base_library/utilities/object_extensions.h"
#include "base_library/utilities/string_extensions.h"
#include "service_clients/api_client/tarnwick_api_client_sections.h"

namespace Tarnwick::Application::Clients::ApiClient {
namespace {

using Korvanes::BaseLibrary::Utilities::ObjectExtensions;
using Korvanes::BaseLibrary::Utilities::StringExtensions;

// True when the text starts with a URI scheme followed by ":".
bool HasScheme(std::string_view text) {
  size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  auto isAlpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (!isAlpha(text[0])) return false;
  for (size_t i = 1; i < colon; ++i) {
    char c = text[i];
    if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

}  // namespace

TarnwickApiClientBase::TarnwickApiClientBase(
    std::shared_ptr<const TarnwickApiClientOptions> options)
    : options_(TARNWICK_ASSERT_NOT_NULL(std::move(options))) {}

void TarnwickApiClientBase::AdjustRequest(Commons::Http::HttpRequestMessage& request) const {
  if (TarnwickApiClientBaseUrlSection::Current() != nullptr) {
    const auto* section = TARNWICK_ASSERT_NOT_NULL(TarnwickApiClientBaseUrlSection::Current());
    std::string baseUrl = StringExtensions::EnsureTrailingSlash(section->BaseUrl());
    const std::string* requestUri = request.RequestUri.empty() ? nullptr : &request.RequestUri;
    ObjectExtensions::AssertNotNull(requestUri, "request.RequestUri");
    // The operations build their URLs from the client's base URL, which the
    // registration derives from the options' `BaseUrl` with a trailing "/";
    // replacing that form keeps a slash-less options value from doubling
    // the slash before the path.
    std::string rewritten = *requestUri;
    if (!options_->BaseUrl.empty()) {
      rewritten = Core::ReplaceAll(
          rewritten, StringExtensions::EnsureTrailingSlash(options_->BaseUrl), baseUrl);
    }
    // Parsed as absolute or relative: an absolute result must be a valid
    // URI; a relative one is left for the HTTP client to resolve.
    if (HasScheme(rewritten)) static_cast<void>(Core::Uri(rewritten));
    request.RequestUri = std::move(rewritten);
  }
  if (TarnwickApiClientBearerTokenSection::Current() != nullptr) {
    const auto* section = TARNWICK_ASSERT_NOT_NULL(TarnwickApiClientBearerTokenSection::Current());
    // An empty token gives the bare scheme, as an authentication header
    // without a parameter is written.
    std::string value = "Bearer";
    if (!section->BearerToken().empty()) value += " " + section->BearerToken();
    request.Headers.Set("Authorization", {std::move(value)});
  }
}

}  // namespace Tarnwick::Application::Clients::ApiClient
