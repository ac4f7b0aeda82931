/*
 * Derives the resilience settings and the handler settings from one options record; neither step
 * changes the record.
 */
#include "base_library/clients/korvane_options_extensions.h"

#include "base_library/core/exception.h"

namespace Tarnwick::Korvanes::BaseLibrary::Clients {

using Commons::Http::Resilience::TarnwickResilienceOptions;

TarnwickResilienceOptions KorvaneOptionsExtensions::CalculateResilienceOptionsFromKorvaneOptions(
    const Configuration::KorvaneOptions& options) {
  TarnwickResilienceOptions result;
  result.TotalTimeout = Core::DurationFromSeconds(options.ServiceUnavailableTimeoutInSeconds);
  result.DefaultAttemptTimeout = Core::DurationFromSeconds(options.HttpRequestTimeoutInSeconds);
  result.LongRunningAttemptTimeout = result.DefaultAttemptTimeout;
  // Both delays are set here although they equal the struct's defaults.
  result.RetryDelay = std::chrono::seconds(1);
  result.MaxRetryDelay = std::chrono::seconds(30);
  return result;
}

void KorvaneOptionsExtensions::ConfigureHttpClientHandler(
    const Configuration::KorvaneOptions& options,
    Commons::Http::HttpClientHandlerSettings& handler) {
  // The check comes before any assignment, so a handler that has already started sending is left
  // wholly unchanged.
  if (handler.HasStartedSending()) {
    throw Core::InvalidOperationException(
        "This instance has already started one or more requests. Properties can only be "
        "modified before sending the first request.");
  }
  // Without a configured proxy, UseProxy and Proxy keep whatever the handler had. For example,
  // true with no Proxy still means the system proxy configuration.
  if (options.HttpProxy) {
    handler.Proxy = *options.HttpProxy;
    handler.UseProxy = true;
  }
  if (options.TlsClientCertificate) {
    // The certificate is appended, so certificates already on the handler stay ahead of it when
    // the first one with a private key is chosen.
    handler.ClientCertificates.push_back(options.TlsClientCertificate);
  }
}

}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients
