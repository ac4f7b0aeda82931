#pragma once
// The HTTP settings both service clients derive from the configuration
// record: the resilience pipeline's settings and the handler's proxy and TLS
// client certificate.
#include "base_library/clients/http_client_handler_settings.h"
#include "base_library/clients/tarnwick_resilience_options.h"
#include "base_library/configuration/korvane_options.h"

namespace Tarnwick::Korvanes::BaseLibrary::Clients {

struct KorvaneOptionsExtensions {
  // TotalTimeout from ServiceUnavailableTimeoutInSeconds; both per-attempt
  // limits from HttpRequestTimeoutInSeconds (a long-running request gets the
  // same limit as any other); RetryDelay 1 s and MaxRetryDelay 30 s; no
  // method restrictions. Seconds convert as `Core::DurationFromSeconds` does:
  // a not-a-number timeout fails with `ArgumentException`, one beyond the
  // 64-bit tick range with `OverflowException`.
  static Commons::Http::Resilience::TarnwickResilienceOptions
  CalculateResilienceOptionsFromKorvaneOptions(const Configuration::KorvaneOptions& options);

  // Gives the handler the configured proxy (no bypass, local addresses not
  // bypassed, no credentials) and the TLS client certificate (shared with the
  // options, not copied). Without either setting the handler is left as it
  // is. Fails with `InvalidOperationException` once the handler has started
  // sending.
  static void ConfigureHttpClientHandler(const Configuration::KorvaneOptions& options,
                                         Commons::Http::HttpClientHandlerSettings& handler);
};

}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients
