// Which peers the transport trusts, against real HTTPS servers and HTTPS
// proxies on 127.0.0.1, with a system store made in the test's own folder: a
// hashed CA folder and a bundle file holding other CAs.
#include "service_clients/http/peer_trust.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base_library/core/exception.h"
#include "base_library/core/openssl_handles.h"
#include "service_clients/http/http_client_handler.h"
#include "service_clients/http/libcurl_wording.h"
#include "tests/support/loopback_server.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_pki.h"

namespace Tarnwick::Commons::Http {

// Sets a trust up in a context whose slot cannot be set.
class PeerTrustTestPeer {
 public:
  static bool InstallWithFailingSlot(const PeerTrust& trust, SSL_CTX* context) {
    return trust.InstallOn(context, [](SSL_CTX*, int, void*) { return 0; });
  }
};

namespace {

using Testing::LoopbackServer;
using Testing::ScopedEnvironmentVariable;
namespace fs = std::filesystem;

// The name OpenSSL's folder lookup opens for the certificate: its subject
// hash, ".0".
std::string HashName(const std::string& pem) {
  Core::BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  Core::X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  if (!cert) throw std::runtime_error("unreadable test certificate");
  char name[16];
  std::snprintf(name, sizeof name, "%08lx.0",
                X509_NAME_hash_ex(X509_get_subject_name(cert.get()), nullptr, nullptr, nullptr));
  return name;
}

// Writes the CA under its own name and links its hash name to it, as
// `openssl rehash` does.
void AddToHashedFolder(const Testing::ScratchDir& dir, const std::string& folder,
                       const std::string& fileName, const std::string& caPem) {
  fs::path file = dir.Write(folder + "/" + fileName, caPem);
  fs::create_symlink(fileName, file.parent_path() / HashName(caPem));
}

enum class Peer { FolderCa, BundleCa, StrangerCa, ExplicitCa, BundleCaClientCertificate };
enum class Store { Hashed, WithoutHashNames };
enum class Route { Direct, ThroughProxy };

// Four CAs: one in the system folder, one in the system bundle, one nowhere
// and one named by the variables. Every peer is an HTTPS server that answers
// any target, so it serves as the server and as an HTTPS proxy alike.
class PeerTrustTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AddToHashedFolder(dir_, "system", "folder-ca.pem", folder_.caCertificatePem);
    dir_.Write("unhashed/folder-ca.pem", folder_.caCertificatePem);
    dir_.Write("system-bundle.pem", bundle_.caCertificatePem);
    dir_.Write("explicit.pem", explicit_.caCertificatePem);
    AddToHashedFolder(dir_, "explicit", "explicit-ca.pem", explicit_.caCertificatePem);

    StartPeer(Peer::FolderCa, folder_.serverCertificatePem, folder_.serverKeyPem);
    StartPeer(Peer::BundleCa, bundle_.serverCertificatePem, bundle_.serverKeyPem);
    StartPeer(Peer::StrangerCa, stranger_.serverCertificatePem, stranger_.serverKeyPem);
    StartPeer(Peer::ExplicitCa, explicit_.serverCertificatePem, explicit_.serverKeyPem);
    // A certificate for client authentication only, offered by a server.
    StartPeer(Peer::BundleCaClientCertificate, bundle_.clientCertificatePem, bundle_.clientKeyPem);
  }

  void StartPeer(Peer peer, const std::string& certificatePem, const std::string& keyPem) {
    const std::string name = std::to_string(static_cast<int>(peer));
    fs::path cert = dir_.Write("peers/" + name + ".pem", certificatePem);
    fs::path key = dir_.Write("peers/" + name + "-key.pem", keyPem);
    auto server = std::make_unique<LoopbackServer>(cert.string(), key.string());
    server->Routes().Get(".*", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("trusted", "text/plain");
    });
    server->Start();
    peers_[peer] = std::move(server);
  }

  std::string File(const char* relative) const { return (dir_.path() / relative).string(); }

  SystemTrustStore MakeStore(Store store, const char* bundle = "system-bundle.pem") const {
    return SystemTrustStore(File(bundle), File(store == Store::Hashed ? "system" : "unhashed"));
  }

  // "trusted", or the failure's message.
  std::string Outcome(const SystemTrustStore& store, Peer peer, Route route) {
    HttpClientHandler handler;
    handler.SystemTrust = &store;
    HttpRequestMessage request;
    request.Method = "GET";
    const std::string peerUrl = peers_.at(peer)->BaseUrl();
    if (route == Route::Direct) {
      request.RequestUri = peerUrl;
    } else {
      handler.UseProxy = true;
      handler.Proxy = Core::Uri(peerUrl);
      request.RequestUri =
          "http://127.0.0.1:" + std::to_string(Testing::UnusedLoopbackPort()) + "/";
    }
    try {
      HttpResponseMessage response = handler.Send(request, {});
      return response.Content ? response.Content->ReadAsString() : "no content";
    } catch (const Core::HttpRequestException& e) {
      return e.Message();
    }
  }

  // The proxy variables of the machine must not divert loopback traffic, and
  // the OpenSSL variables are each case's own.
  ScopedEnvironmentVariable httpProxy_{"http_proxy", std::nullopt};
  ScopedEnvironmentVariable httpsProxy_{"https_proxy", std::nullopt};
  ScopedEnvironmentVariable upperHttpsProxy_{"HTTPS_PROXY", std::nullopt};
  ScopedEnvironmentVariable allProxy_{"ALL_PROXY", std::nullopt};
  ScopedEnvironmentVariable lowerAllProxy_{"all_proxy", std::nullopt};
  ScopedEnvironmentVariable certFile_{"SSL_CERT_FILE", std::nullopt};
  ScopedEnvironmentVariable certDir_{"SSL_CERT_DIR", std::nullopt};

  Testing::ScratchDir dir_;
  Testing::TestPki folder_{"Tarnwick Folder CA"};
  Testing::TestPki bundle_{"Tarnwick Bundle CA"};
  Testing::TestPki stranger_{"Tarnwick Stranger CA"};
  Testing::TestPki explicit_{"Tarnwick Explicit CA"};
  std::map<Peer, std::unique_ptr<LoopbackServer>> peers_;
};

constexpr const char* kUnknownIssuer =
    "SSL certificate problem: unable to get local issuer certificate";

// libcurl words a failed verification as "SSL certificate problem: " and
// OpenSSL's reason. The reason, which tells the failures apart, is always
// compared; libcurl's words only on a libcurl whose wording is pinned.
MATCHER_P(IsOutcome, expected, std::string("is the outcome \"") + expected + "\"") {
  constexpr std::string_view kCertificateProblem = "SSL certificate problem: ";
  const std::string_view want = expected;
  if (Internal::LibcurlWordingIsPinned() || !want.starts_with(kCertificateProblem)) {
    return arg == want;
  }
  return arg != "trusted" && arg.find(want.substr(kCertificateProblem.size())) != std::string::npos;
}

TEST_F(PeerTrustTest, TrustsWhatTheSystemBundleAndFolderTogetherTrust) {
  struct Case {
    const char* what;
    Store store;
    Peer peer;
    const char* outcome;
  } cases[] = {
      {"CA in the hashed folder", Store::Hashed, Peer::FolderCa, "trusted"},
      {"CA in the bundle only", Store::Hashed, Peer::BundleCa, "trusted"},
      {"CA in neither", Store::Hashed, Peer::StrangerCa, kUnknownIssuer},
      {"a bundle CA does not lend a server purpose to a client certificate", Store::Hashed,
       Peer::BundleCaClientCertificate, "SSL certificate problem: unsuitable certificate purpose"},
      {"folder without hash names: the bundle", Store::WithoutHashNames, Peer::BundleCa, "trusted"},
      {"folder without hash names: nothing found in it", Store::WithoutHashNames, Peer::FolderCa,
       kUnknownIssuer},
      {"folder without hash names: CA in neither", Store::WithoutHashNames, Peer::StrangerCa,
       kUnknownIssuer},
  };
  for (const auto& c : cases) {
    for (Route route : {Route::Direct, Route::ThroughProxy}) {
      SCOPED_TRACE(std::string(c.what) + (route == Route::Direct ? ", server" : ", proxy"));
      SystemTrustStore store = MakeStore(c.store);
      EXPECT_THAT(Outcome(store, c.peer, route), IsOutcome(c.outcome));
      // Naming the same bundle and folder through the variables loads both
      // outright: the decision and its wording are the same.
      ScopedEnvironmentVariable file("SSL_CERT_FILE", store.BundleFile());
      ScopedEnvironmentVariable folder("SSL_CERT_DIR", store.Directory());
      EXPECT_THAT(Outcome(store, c.peer, route), IsOutcome(c.outcome));
    }
  }
}

TEST_F(PeerTrustTest, TheVariablesReplaceTheirPartOfTheSystemStore) {
  struct Case {
    const char* what;
    std::optional<std::string> file;
    std::optional<std::string> folder;
    Peer peer;
    const char* outcome;
  } cases[] = {
      {"SSL_CERT_FILE's CA", File("explicit.pem"), std::nullopt, Peer::ExplicitCa, "trusted"},
      {"SSL_CERT_FILE replaces the bundle", File("explicit.pem"), std::nullopt, Peer::BundleCa,
       kUnknownIssuer},
      {"SSL_CERT_FILE keeps the folder", File("explicit.pem"), std::nullopt, Peer::FolderCa,
       "trusted"},
      {"SSL_CERT_FILE: CA in neither", File("explicit.pem"), std::nullopt, Peer::StrangerCa,
       kUnknownIssuer},
      {"SSL_CERT_DIR's CA", std::nullopt, File("explicit"), Peer::ExplicitCa, "trusted"},
      {"SSL_CERT_DIR replaces the folder", std::nullopt, File("explicit"), Peer::FolderCa,
       kUnknownIssuer},
      {"SSL_CERT_DIR keeps the bundle", std::nullopt, File("explicit"), Peer::BundleCa, "trusted"},
      {"empty variables count as unset", std::string(), std::string(), Peer::BundleCa, "trusted"},
  };
  SystemTrustStore store = MakeStore(Store::Hashed);
  for (const auto& c : cases) {
    for (Route route : {Route::Direct, Route::ThroughProxy}) {
      SCOPED_TRACE(std::string(c.what) + (route == Route::Direct ? ", server" : ", proxy"));
      ScopedEnvironmentVariable file("SSL_CERT_FILE", c.file);
      ScopedEnvironmentVariable folder("SSL_CERT_DIR", c.folder);
      EXPECT_THAT(Outcome(store, c.peer, route), IsOutcome(c.outcome));
    }
  }
}

// The point of the hashed folder: the bundle is not read while the folder
// verifies the peer. A bundle that cannot be read shows it.
TEST_F(PeerTrustTest, AFolderThatVerifiesThePeerLeavesTheBundleUnread) {
  SystemTrustStore store = MakeStore(Store::Hashed, "missing-bundle.pem");
  for (Route route : {Route::Direct, Route::ThroughProxy}) {
    SCOPED_TRACE(route == Route::Direct ? "server" : "proxy");
    EXPECT_THAT(Outcome(store, Peer::FolderCa, route), IsOutcome("trusted"));
    EXPECT_THAT(Outcome(store, Peer::StrangerCa, route), IsOutcome(kUnknownIssuer));
  }
}

TEST_F(PeerTrustTest, TheChoiceIsMadeAtEachSend) {
  SystemTrustStore store = MakeStore(Store::Hashed);
  HttpClientHandler handler;
  handler.SystemTrust = &store;
  auto send = [&](Peer peer) {
    HttpRequestMessage request;
    request.Method = "GET";
    request.RequestUri = peers_.at(peer)->BaseUrl();
    try {
      HttpResponseMessage response = handler.Send(request, {});
      return response.Content ? response.Content->ReadAsString() : "no content";
    } catch (const Core::HttpRequestException& e) {
      return e.Message();
    }
  };
  EXPECT_THAT(send(Peer::FolderCa), IsOutcome("trusted"));
  EXPECT_THAT(send(Peer::ExplicitCa), IsOutcome(kUnknownIssuer));
  {
    ScopedEnvironmentVariable file("SSL_CERT_FILE", File("explicit.pem"));
    EXPECT_THAT(send(Peer::ExplicitCa), IsOutcome("trusted"));
    EXPECT_THAT(send(Peer::BundleCa), IsOutcome(kUnknownIssuer));
  }
  EXPECT_THAT(send(Peer::BundleCa), IsOutcome("trusted"));
  EXPECT_THAT(send(Peer::FolderCa), IsOutcome("trusted"));
}

// The verification result of a TLS handshake with the peer on 127.0.0.1:`port`
// through `context`, or -1 when the handshake could not be made.
long HandshakeVerification(SSL_CTX* context, int port) {
  const Core::UniqueFd fd = Testing::ConnectToLoopback(port);
  if (!fd) return -1;
  Core::SslPtr ssl(SSL_new(context));
  long result = -1;
  if (ssl && SSL_set_fd(ssl.get(), fd.Get()) == 1 && SSL_connect(ssl.get()) == 1) {
    result = SSL_get_verify_result(ssl.get());
    SSL_shutdown(ssl.get());
  }
  ERR_clear_error();
  return result;
}

// A set-up whose slot cannot be set leaves the context as it was: its path
// stays in the slot and with the verification, so a later set-up replaces it
// (a path freed by the failed one would be freed twice there) and the bundle
// still verifies its peer.
TEST_F(PeerTrustTest, AFailedSetUpLeavesTheContextAsItWas) {
  const PeerTrust trust = PeerTrust::Select(MakeStore(Store::Hashed), nullptr, nullptr);
  ASSERT_TRUE(trust.NeedsContextSetUp());
  Core::SslCtxPtr context(SSL_CTX_new(TLS_client_method()));
  ASSERT_TRUE(context);
  SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
  ASSERT_EQ(SSL_CTX_load_verify_locations(context.get(), nullptr, trust.CaPath()), 1);
  const int bundlePeer = peers_.at(Peer::BundleCa)->Port();

  ASSERT_TRUE(trust.InstallOn(context.get()));
  EXPECT_FALSE(PeerTrustTestPeer::InstallWithFailingSlot(trust, context.get()));
  EXPECT_EQ(HandshakeVerification(context.get(), bundlePeer), X509_V_OK);
  EXPECT_TRUE(trust.InstallOn(context.get()));
  EXPECT_EQ(HandshakeVerification(context.get(), bundlePeer), X509_V_OK);
}

}  // namespace
}  // namespace Tarnwick::Commons::Http
