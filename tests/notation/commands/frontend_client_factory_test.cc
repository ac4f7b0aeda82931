/*
 * Tests the frontend client factory and the disposable client wrapper it produces. The factory is
 * built once from startup options and then turns per-request options into clients: the API URL,
 * organization and token come from the request, while logging keeps the startup settings. Clients
 * identify themselves with the frontend's user agent. The wrapper tests check that disposal
 * reaches the objects held by the service container and that both the factory and the wrapper
 * reject null arguments. A failing container disposal is logged as a warning by the destructor,
 * while an explicit Dispose throws it to the caller.
 */
#include "Tarnwick.Korvanes.Notation/commands/frontend_client_factory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "base_library/core/exception.h"
#include "base_library/platform/environment/environment_utility.h"
#include "tests/notation/commands/fake_frontend_client.h"
#include "tests/support/capturing_logger.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_service.h"

namespace Tarnwick::Korvanes::Notation::Commands {
namespace {

using BaseLibrary::Configuration::KorvaneOptions;
using Tarnwick::Testing::ScopedEnvironmentVariable;
using Tarnwick::Testing::TestService;

TEST(FrontendClientFactoryTest, TheFrontendAnnouncesItselfWithTheThreePartVersion) {
  BaseLibrary::Clients::UserAgentInformation information = GetFrontendUserAgentInformation();
  EXPECT_EQ(information.ProductName(), "Tarnwick.Korvanes.Notation");
  EXPECT_EQ(information.ProductVersion(), "6.2.0");
  EXPECT_TRUE(information.NoteworthyAdditionalLibraries()->empty());
  // The header value is the product name, a slash, the version, then the OS version in
  // parentheses, as in "Tarnwick.Korvanes.Notation/6.2.0 (<os>)"; nothing more is appended because
  // the list of noteworthy libraries is empty.
  EXPECT_EQ(information.CalculateUserAgentHeaderValue(),
            "Tarnwick.Korvanes.Notation/6.2.0 (" +
                BaseLibrary::Utilities::EnvironmentUtility::GetOSVersion() + ")");
}

TEST(FrontendClientFactoryTest, ClientsCallTheRequestsUrlAndLogWithTheStartupSettings) {
  TestService service;
  // The CA file lets TLS accept the test service's certificate; the proxy variables are set or
  // cleared in both upper and lower case so a proxy never sits between the client and the local
  // service at 127.0.0.1.
  ScopedEnvironmentVariable ca("SSL_CERT_FILE", service.CaFile().string());
  ScopedEnvironmentVariable noProxy("NO_PROXY", "127.0.0.1");
  ScopedEnvironmentVariable noProxyLower("no_proxy", "127.0.0.1");
  ScopedEnvironmentVariable httpsProxy("https_proxy", std::nullopt);
  ScopedEnvironmentVariable httpsProxyUpper("HTTPS_PROXY", std::nullopt);
  Tarnwick::Testing::ScratchDir dir;

  // The startup options differ from the request options in URL and log directory, so the
  // assertions below can tell which set each part of the client took.
  KorvaneOptions startup;
  startup.ApiUrl = Core::Uri("https://startup.invalid/api/");
  startup.LogFileLevel = Core::LogLevel::kTrace;
  startup.LogFileDirectory = (dir.path() / "startup-logs").string();
  auto factory = CreateFrontendClientFactory(std::make_shared<const KorvaneOptions>(startup));

  KorvaneOptions request = startup;
  request.ApiUrl = Core::Uri(service.ApiUrl());
  request.OrganizationId = Core::Guid::TryParse(service.OrganizationId());
  request.ApiToken = service.ApiToken();
  request.LogFileDirectory = (dir.path() / "request-logs").string();

  // Two rounds show that each factory call builds a working client after an earlier one was
  // disposed, and that a second Dispose does not throw.
  for (int run = 0; run < 2; ++run) {
    std::unique_ptr<DisposableKorvaneFrontendClient> client = factory(request);
    auto policies = client->ApiClient().MySigningPoliciesAsync(std::string("test-project"),
                                                               std::string("rsa-2048"));
    EXPECT_EQ(policies.size(), 1u);
    client->Dispose();
    EXPECT_THROW(client->ApiClient(), Core::InvalidOperationException);
    client->Dispose();  // idempotent
  }

  // One request per round, so exactly two; the first must carry the frontend's user agent and the
  // request's token as a bearer token.
  auto requests = service.Requests(Tarnwick::Testing::kOperationMySigningPolicies);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Header("User-Agent"),
            GetFrontendUserAgentInformation().CalculateUserAgentHeaderValue());
  EXPECT_EQ(requests[0].Header("Authorization"), "Bearer " + service.ApiToken());

  // The trace line lands in the startup log directory and names the request's organization. The
  // token never appears in the log, and the request's log directory is never created.
  const std::string log =
      Tarnwick::Testing::ReadFile(dir.path() / "startup-logs" / kFrontendLogFileName);
  EXPECT_NE(log.find("Tarnwick.Korvanes.BaseLibrary.Clients.Frontend.KorvaneFrontendClient - "
                     "Calling MySigningPolicies for organization ID '" +
                     service.OrganizationId() + "'"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find(service.ApiToken()), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "request-logs"));
}

TEST(FrontendClientFactoryTest, GuardsTheStartupOptions) {
  try {
    // A null options pointer is rejected when the factory is created, before any client is
    // requested.
    CreateFrontendClientFactory(nullptr);
    ADD_FAILURE();
  } catch (const Core::ArgumentNullException& e) {
    EXPECT_EQ(e.Message(), "[NullGuard] startupOptions is null. (Parameter 'startupOptions')");
  }
}

TEST(DisposableKorvaneFrontendClientTest, DisposingDisposesTheContainer) {
  // The flag is shared with the probe so its disposal stays observable after the client and the
  // container are gone.
  auto disposed = std::make_shared<bool>(false);
  auto makeContainer = [&] {
    Core::ServiceCollection services;
    services.AddSingleton<Testing::DisposalProbe>([disposed](Core::ServiceProvider&) {
      return std::make_shared<Testing::DisposalProbe>(disposed);
    });
    auto provider = services.BuildServiceProvider();
    // Resolving the singleton makes the container create the probe, so the probe exists when the
    // container is disposed.
    provider->GetRequiredService<Testing::DisposalProbe>();
    return provider;
  };
  {
    // Leaving this scope runs the client's destructor, which must dispose the container and set
    // the flag.
    DisposableKorvaneFrontendClient client(std::make_shared<Testing::FakeFrontendClient>(),
                                           makeContainer());
    EXPECT_FALSE(*disposed);
  }
  EXPECT_TRUE(*disposed);

  // Returns the message of the ArgumentNullException that construct throws, or "no failure" if it
  // returns normally; any other exception type escapes and fails the test.
  auto message = [](auto&& construct) -> std::string {
    try {
      construct();
    } catch (const Core::ArgumentNullException& e) {
      return e.Message();
    }
    return "no failure";
  };
  // With both arguments null the message names apiClient, so apiClient is checked before
  // disposable.
  EXPECT_EQ(message([&] { DisposableKorvaneFrontendClient(nullptr, nullptr); }),
            "[NullGuard] apiClient is null. (Parameter 'apiClient')");
  EXPECT_EQ(message([&] {
              DisposableKorvaneFrontendClient(std::make_shared<Testing::FakeFrontendClient>(),
                                              nullptr);
            }),
            "[NullGuard] disposable is null. (Parameter 'disposable')");
}

// A failure of the container's disposal cannot leave the destructor (that
// would end the process): it is logged with its failure, after everything
// in the container was disposed. An explicit Dispose passes it on.
TEST(DisposableKorvaneFrontendClientTest, ADisposalFailureIsLoggedByTheDestructor) {
  auto disposed = std::make_shared<bool>(false);
  auto otherDisposed = std::make_shared<bool>(false);
  auto makeContainer = [&] {
    *disposed = false;
    *otherDisposed = false;
    Core::ServiceCollection services;
    services.AddSingleton<Testing::DisposalProbe>(
        [otherDisposed](Core::ServiceProvider&) {
          return std::make_shared<Testing::DisposalProbe>(otherDisposed);
        },
        "other");
    services.AddSingleton<Testing::DisposalProbe>([disposed](Core::ServiceProvider&) {
      return std::make_shared<Testing::DisposalProbe>(disposed, true);
    });
    auto provider = services.BuildServiceProvider();
    provider->GetRequiredService<Testing::DisposalProbe>("other");
    provider->GetRequiredService<Testing::DisposalProbe>();
    return provider;
  };
  auto log = std::make_shared<Tarnwick::Testing::CapturingLogger>();
  {
    DisposableKorvaneFrontendClient client(std::make_shared<Testing::FakeFrontendClient>(),
                                           makeContainer(), log);
  }
  EXPECT_TRUE(*disposed);
  EXPECT_TRUE(*otherDisposed) << "the failure must not keep the rest of the container alive";
  ASSERT_EQ(log->Lines().size(), 1u);
  EXPECT_EQ(log->Lines()[0].level, Core::LogLevel::kWarning);
  EXPECT_EQ(log->Lines()[0].message, "Disposing the frontend client's service container failed.");
  EXPECT_EQ(log->Lines()[0].exception, "The probe's disposal failed.");

  // Without a logger the failure still ends in the destructor.
  {
    DisposableKorvaneFrontendClient client(std::make_shared<Testing::FakeFrontendClient>(),
                                           makeContainer());
  }
  EXPECT_TRUE(*disposed);

  // Called explicitly, Dispose passes the failure on, once.
  auto quiet = std::make_shared<Tarnwick::Testing::CapturingLogger>();
  {
    DisposableKorvaneFrontendClient client(std::make_shared<Testing::FakeFrontendClient>(),
                                           makeContainer(), quiet);
    EXPECT_THROW(client.Dispose(), Core::InvalidOperationException);
    EXPECT_THROW(client.ApiClient(), Core::InvalidOperationException);
    client.Dispose();
  }
  EXPECT_TRUE(quiet->Lines().empty());
}

}  // namespace
}  // namespace Tarnwick::Korvanes::Notation::Commands
