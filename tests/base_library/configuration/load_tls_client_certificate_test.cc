#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include "base_library/core/exception.h"
#include "base_library/core/text.h"
#include "tests/base_library/configuration/configuration_test_fixture.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_certificates.h"
#include "tests/support/unprivileged.h"

namespace Tarnwick::Korvanes::BaseLibrary::Configuration {
namespace {

class LoadTlsClientCertificateTest : public ConfigurationTest {
 protected:
  std::shared_ptr<const Core::X509Certificate> Find(const std::string& setting) {
    return KorvaneConfigurationBuilder::LoadTlsClientCertificate(setting, env_);
  }
  std::string FindFailure(const std::string& setting) {
    return ConfigurationFailure([&] { Find(setting); });
  }
  void AddToMachineStore(const std::string& fileName, const std::string& pem) {
    dir_.Write("system-config/certificates/My/" + fileName, pem);
  }
  void AddToUserStore(const std::string& fileName, const std::string& pem) {
    dir_.Write("user-config/tarnwick/certificates/My/" + fileName, pem);
  }
  static std::string NotFound(const std::string& thumbprint) {
    return "Configuration exception: could not find TLS client certificate with thumbprint '" +
           thumbprint + "' in either 'LocalMachine/My' or 'CurrentUser/My' stores.";
  }
};

TEST_F(LoadTlsClientCertificateTest, OnlyTheThumbprintFormIsSupported) {
  for (const char* setting :
       {"", "thumbprint", "Thumbprint:ABC", "THUMBPRINT:ABC", "sha1:ABC", " thumbprint:ABC"}) {
    EXPECT_EQ(FindFailure(setting),
              "Configuration exception: only supported format of specifying the TLS client "
              "certificate is 'thumbprint:<thumbprint>'.")
        << setting;
  }
}

TEST_F(LoadTlsClientCertificateTest, FindsTheCertificateWithItsPrivateKey) {
  auto other = Testing::MakeSelfSignedCertificate("other", 7);
  auto client = Testing::MakeSelfSignedCertificate("client", 8);
  AddToUserStore("a-other.pem", other.certificatePem + other.privateKeyPem);
  AddToUserStore("b-client.pem", client.certificatePem + client.privateKeyPem);
  auto found = Find("thumbprint:" + client.thumbprint);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Thumbprint(), client.thumbprint);
  ASSERT_TRUE(found->HasPrivateKey());
  EXPECT_EQ(X509_check_private_key(found->native(), found->private_key()), 1);

  AddToMachineStore("machine.pem", other.certificatePem);
  EXPECT_EQ(Find("thumbprint:" + other.thumbprint)->Thumbprint(), other.thumbprint);
}

TEST_F(LoadTlsClientCertificateTest, TheLocalMachineStoreIsSearchedFirst) {
  auto cert = Testing::MakeSelfSignedCertificate("both");
  AddToMachineStore("both.pem", cert.certificatePem + cert.privateKeyPem);
  AddToUserStore("both.pem", cert.certificatePem);  // the same certificate without its key
  auto found = Find("thumbprint:" + cert.thumbprint);
  ASSERT_NE(found, nullptr);
  EXPECT_TRUE(found->HasPrivateKey());
}

TEST_F(LoadTlsClientCertificateTest, TheThumbprintIsComparedExactly) {
  auto cert = Testing::MakeSelfSignedCertificate("exact");
  AddToUserStore("exact.pem", cert.certificatePem + cert.privateKeyPem);
  std::string lower = Core::ToLowerInvariant(cert.thumbprint);
  std::string spaced = cert.thumbprint.substr(0, 20) + " " + cert.thumbprint.substr(20);
  for (const std::string& thumbprint : {lower, spaced, " " + cert.thumbprint, cert.thumbprint + " ",
                                        cert.thumbprint.substr(1), std::string()}) {
    EXPECT_EQ(FindFailure("thumbprint:" + thumbprint), NotFound(thumbprint));
  }
  EXPECT_NE(Find("thumbprint:" + cert.thumbprint), nullptr);
}

TEST_F(LoadTlsClientCertificateTest, AStoreThatCannotBeOpenedPassesItsErrorThrough) {
  auto cert = Testing::MakeSelfSignedCertificate("locked");
  AddToMachineStore("locked.pem", cert.certificatePem);
  auto store = SystemConfigDir() / "certificates/My";
  for (auto p = store; p != dir_.path().parent_path(); p = p.parent_path()) {
    ASSERT_EQ(::chmod(p.c_str(), 0755), 0);
  }
  ASSERT_EQ(::chmod(store.c_str(), 0), 0);
  int status = Testing::RunUnprivileged([&] {
    try {
      Find("thumbprint:" + cert.thumbprint);
    } catch (const ConfigurationException&) {
      return 2;
    } catch (const Core::CryptographicException&) {
      return 0;
    }
    return 1;
  });
  EXPECT_EQ(status, 0);
}

TEST_F(LoadTlsClientCertificateTest, AnUnreadableMachineFileDoesNotHideTheUserStore) {
  auto machineOnly = Testing::MakeSelfSignedCertificate("machine only", 5);
  auto mine = Testing::MakeSelfSignedCertificate("mine", 6);
  AddToMachineStore("root-key.pem", machineOnly.certificatePem + machineOnly.privateKeyPem);
  AddToMachineStore("not-a-certificate.pem", "plain text\n");
  AddToUserStore("mine.pem", mine.certificatePem + mine.privateKeyPem);
  for (auto p = SystemConfigDir() / "certificates/My"; p != dir_.path().parent_path();
       p = p.parent_path()) {
    ASSERT_EQ(::chmod(p.c_str(), 0755), 0);
  }
  for (auto p = UserConfigHome() / "tarnwick/certificates/My"; p != dir_.path();
       p = p.parent_path()) {
    ASSERT_EQ(::chmod(p.c_str(), 0755), 0);
  }
  ASSERT_EQ(::chmod((UserConfigHome() / "tarnwick/certificates/My/mine.pem").c_str(), 0644), 0);
  ASSERT_EQ(::chmod((SystemConfigDir() / "certificates/My/root-key.pem").c_str(), 0600), 0);
  int status = Testing::RunUnprivileged([&] {
    auto found = Find("thumbprint:" + mine.thumbprint);
    return found != nullptr && found->Thumbprint() == mine.thumbprint && found->HasPrivateKey() ? 0
                                                                                                : 1;
  });
  EXPECT_EQ(status, 0);
}

TEST_F(LoadTlsClientCertificateTest, LoadSetsTheCertificateAndItsThumbprint) {
  auto cert = Testing::MakeSelfSignedCertificate("loaded");
  AddToUserStore("loaded.pem", cert.certificatePem + cert.privateKeyPem);
  WriteConfigFile(R"({"TlsClientCertificate": "thumbprint:)" + cert.thumbprint + R"("})");
  KorvaneOptions options = Load();
  ASSERT_NE(options.TlsClientCertificate, nullptr);
  EXPECT_TRUE(options.TlsClientCertificate->HasPrivateKey());
  EXPECT_EQ(options.TlsClientCertificateThumbprint(), cert.thumbprint);

  env_.Set("TARNWICK_TLS_CLIENT_CERTIFICATE",
           "thumbprint:" + Core::ToLowerInvariant(cert.thumbprint));
  EXPECT_EQ(LoadFailure(), NotFound(Core::ToLowerInvariant(cert.thumbprint)));
}

TEST_F(LoadTlsClientCertificateTest, TheProcessEnvironmentLocatesTheStoresByDefault) {
  auto cert = Testing::MakeSelfSignedCertificate("process");
  AddToMachineStore("process.pem", cert.certificatePem);
  Testing::ScopedEnvironmentVariable system("TARNWICK_SYSTEM_CONFIG_DIR",
                                            SystemConfigDir().string());
  Testing::ScopedEnvironmentVariable user("XDG_CONFIG_HOME", UserConfigHome().string());
  auto found =
      KorvaneConfigurationBuilder::LoadTlsClientCertificate("thumbprint:" + cert.thumbprint);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Thumbprint(), cert.thumbprint);
}

}  // namespace
}  // namespace Tarnwick::Korvanes::BaseLibrary::Configuration
