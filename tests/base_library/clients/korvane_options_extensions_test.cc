/*
 * Checks how client options become retry and timeout settings, and how they are applied to an HTTP
 * client handler. CalculateResilienceOptionsFromKorvaneOptions is tested for its defaults, for
 * turning fractional seconds into ticks, and for the exceptions raised by values that cannot
 * become a duration. ConfigureHttpClientHandler is tested on three handlers: a fresh one, one
 * given a proxy and client certificate, and one that has already started sending.
 */
#include "base_library/clients/korvane_options_extensions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base_library/core/exception.h"
#include "tests/support/test_pki.h"

namespace Tarnwick::Korvanes::BaseLibrary::Clients {
namespace {

using namespace std::chrono_literals;
using Commons::Http::HttpClientHandlerSettings;
using Configuration::KorvaneOptions;

// The settings as a handler that has already sent a request sees them.
class StartedHandler : public HttpClientHandlerSettings {
 public:
  // Marking it in the constructor puts every instance in that state before a test can touch it.
  StartedHandler() { MarkStartedSending(); }
};

// Default options yield 600 s in total and 30 s per attempt, not the record's own defaults of 120
// s, 100 s and 300 s, so the conversion supplies these limits itself; retries stay off.
TEST(KorvaneOptionsExtensionsTest, DefaultOptionsGiveTheProgramsTimeLimits) {
  auto resilience =
      KorvaneOptionsExtensions::CalculateResilienceOptionsFromKorvaneOptions(KorvaneOptions{});
  EXPECT_EQ(resilience.TotalTimeout, 600s);
  EXPECT_EQ(resilience.DefaultAttemptTimeout, 30s);
  EXPECT_EQ(resilience.LongRunningAttemptTimeout, 30s);
  EXPECT_EQ(resilience.RetryDelay, 1s);
  EXPECT_EQ(resilience.MaxRetryDelay, std::optional<Core::Duration>(30s));
  EXPECT_TRUE(resilience.NonRetryableHttpMethods.empty());
  EXPECT_FALSE(resilience.ShouldRetryRequest);
}

// Durations count ticks of 100 ns. 2.5 s is 25,000,000 ticks. 10 ns is a tenth of a tick and comes
// out as 0. Negative seconds are kept rather than rejected, so -1 s gives -10,000,000.
TEST(KorvaneOptionsExtensionsTest, RequestTimeoutBecomesBothAttemptLimits) {
  struct Case {
    double seconds;
    int64_t ticks;
  } cases[] = {{2.5, 25'000'000}, {0.00000001, 0}, {0, 0}, {-1, -10'000'000}};
  for (const auto& c : cases) {
    KorvaneOptions options;
    options.HttpRequestTimeoutInSeconds = c.seconds;
    auto resilience =
        KorvaneOptionsExtensions::CalculateResilienceOptionsFromKorvaneOptions(options);
    EXPECT_EQ(resilience.DefaultAttemptTimeout.count(), c.ticks) << c.seconds;
    EXPECT_EQ(resilience.LongRunningAttemptTimeout.count(), c.ticks) << c.seconds;
  }
}

// The failure kind depends on the input. NaN is rejected as an argument, while infinity and 1e300
// s overflow; 1e300 s is 1e307 ticks, far past the 64-bit range of about 9.2e18.
TEST(KorvaneOptionsExtensionsTest, UnconvertibleTimeoutsFail) {
  KorvaneOptions nan;
  nan.ServiceUnavailableTimeoutInSeconds = std::nan("");
  EXPECT_THROW(KorvaneOptionsExtensions::CalculateResilienceOptionsFromKorvaneOptions(nan),
               Core::ArgumentException);

  KorvaneOptions infinite;
  infinite.ServiceUnavailableTimeoutInSeconds = std::numeric_limits<double>::infinity();
  EXPECT_THROW(KorvaneOptionsExtensions::CalculateResilienceOptionsFromKorvaneOptions(infinite),
               Core::OverflowException);

  KorvaneOptions huge;
  huge.HttpRequestTimeoutInSeconds = 1e300;
  EXPECT_THROW(KorvaneOptionsExtensions::CalculateResilienceOptionsFromKorvaneOptions(huge),
               Core::OverflowException);
}

// Presetting UseProxy off and AutomaticDecompression on shows that options without a proxy or
// certificate leave these fields as they were instead of resetting them.
TEST(KorvaneOptionsExtensionsTest, OptionsWithoutProxyAndCertificateLeaveTheHandlerUntouched) {
  HttpClientHandlerSettings handler;
  handler.UseProxy = false;
  handler.AutomaticDecompression = true;
  KorvaneOptionsExtensions::ConfigureHttpClientHandler(KorvaneOptions{}, handler);
  EXPECT_FALSE(handler.UseProxy);
  EXPECT_FALSE(handler.Proxy.has_value());
  EXPECT_TRUE(handler.ClientCertificates.empty());
  EXPECT_TRUE(handler.AutomaticDecompression);
  EXPECT_FALSE(handler.UseCookies);
}

TEST(KorvaneOptionsExtensionsTest, ProxyAndCertificateAreHandedToTheHandler) {
  Testing::TestPki pki;
  KorvaneOptions options;
  options.HttpProxy = Core::Uri("http://proxy.example:3128/");
  options.TlsClientCertificate =
      Core::X509Certificate::FromPem(pki.clientCertificatePem + pki.clientKeyPem);
  HttpClientHandlerSettings handler;
  handler.UseProxy = false;

  // UseProxy is switched on because a proxy is given, although the handler started with it off.
  KorvaneOptionsExtensions::ConfigureHttpClientHandler(options, handler);

  EXPECT_TRUE(handler.UseProxy);
  ASSERT_TRUE(handler.Proxy.has_value());
  EXPECT_EQ(handler.Proxy->AbsoluteUri(), "http://proxy.example:3128/");
  ASSERT_EQ(handler.ClientCertificates.size(), 1u);
  // Shared with the options, not copied.
  EXPECT_EQ(handler.ClientCertificates[0].get(), options.TlsClientCertificate.get());
  // The certificate was built from the PEM certificate followed by its key, so the shared object
  // carries the private key.
  EXPECT_TRUE(handler.ClientCertificates[0]->HasPrivateKey());
}

TEST(KorvaneOptionsExtensionsTest, AHandlerThatHasSentRefusesChanges) {
  KorvaneOptions options;
  options.HttpProxy = Core::Uri("http://proxy.example:3128/");
  StartedHandler handler;
  EXPECT_THROW(KorvaneOptionsExtensions::ConfigureHttpClientHandler(options, handler),
               Core::InvalidOperationException);
  // The proxy is still unset after the throw, so the started check runs before any field is
  // written.
  EXPECT_FALSE(handler.Proxy.has_value());
}

}  // namespace
}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients
