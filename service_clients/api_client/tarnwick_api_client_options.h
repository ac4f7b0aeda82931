#pragma once
// The settings of the REST client, filled by the caller and handed to
// `AddTarnwickApiClient`; every client object keeps a reference to them.
#include <optional>
#include <string>

#include "base_library/clients/tarnwick_resilience_options.h"
#include "base_library/configuration/korvane_options.h"

namespace Tarnwick::Application::Clients::ApiClient {

struct TarnwickApiClientOptions {
  // Base address of every HTTP client, and the text `AdjustRequest` replaces.
  std::string BaseUrl = Korvanes::BaseLibrary::Configuration::kDefaultApiUrl;
  // When present, every HTTP client sends "Authorization: Bearer <token>".
  // A secret: never written into a log line or a text form.
  std::optional<std::string> ApiToken;
  // The default "User-Agent" header of every HTTP client.
  std::optional<std::string> UserAgent;
  // Settings of every client's resilience pipeline; the class defaults until
  // the caller sets the values derived from its configuration.
  Commons::Http::Resilience::TarnwickResilienceOptions ResilienceOptions;
};

}  // namespace Tarnwick::Application::Clients::ApiClient
