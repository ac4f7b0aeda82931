#include "base_library/configuration/korvane_options.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cmath>
#include <filesystem>

#include "base_library/core/exception.h"
#include "base_library/core/json_writer.h"
#include "base_library/core/openssl_handles.h"

namespace Tarnwick::Korvanes::BaseLibrary::Configuration {
namespace {

// A fresh self-signed EC certificate with the given serial number.
std::shared_ptr<const Core::X509Certificate> SelfSignedCertificate(long serial) {
  Core::EvpPkeyPtr key(EVP_EC_gen("P-256"));
  Core::X509Ptr cert(X509_new());
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Options Test"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_sign(cert.get(), key.get(), EVP_sha256());
  return std::make_shared<const Core::X509Certificate>(std::move(cert), nullptr);
}

TEST(KorvaneOptionsTest, DefaultsConstructorSetsEveryDefault) {
  KorvaneOptions options;
  EXPECT_EQ(options.ApiUrl.OriginalString(), "https://app.tarnwick.example/api/");
  EXPECT_FALSE(options.OrganizationId);
  EXPECT_FALSE(options.ApiToken);
  EXPECT_FALSE(options.HttpProxy);
  EXPECT_FALSE(options.TlsClientCertificate);
  EXPECT_FALSE(options.TlsClientCertificateThumbprint());
  EXPECT_EQ(options.ServiceUnavailableTimeoutInSeconds, 600);
  EXPECT_EQ(options.HttpRequestTimeoutInSeconds, 30);
  EXPECT_EQ(options.LogConsoleLevel, Core::LogLevel::kNone);
  EXPECT_EQ(options.LogConsoleOutputStreamValue, LogConsoleOutputStream::kStdErr);
  EXPECT_EQ(options.LogFileLevel, Core::LogLevel::kInformation);
  EXPECT_EQ(std::filesystem::path(options.LogFileDirectory).filename(), "TarnwickLogs");
  EXPECT_EQ(options.LogFileDirectory, DefaultLogFileDirectory());
}

TEST(KorvaneOptionsTest, JsonFormOfTheDefaults) {
  KorvaneOptions options;
  EXPECT_EQ(options.ToJson(),
            "{\"ApiUrl\":\"https://app.tarnwick.example/api/\",\"OrganizationId\":null,"
            "\"ApiToken\":null,\"ProjectSlug\":null,\"SigningPolicySlug\":null,"
            "\"HttpProxy\":null,\"TlsClientCertificateThumbprint\":null,"
            "\"ServiceUnavailableTimeoutInSeconds\":600,\"HttpRequestTimeoutInSeconds\":30,"
            "\"LogConsoleLevel\":6,\"LogConsoleOutputStream\":1,\"LogFileLevel\":2,"
            "\"LogFileDirectory\":\"" +
                Core::EscapeJsonString(DefaultLogFileDirectory()) +
                "\",\"IncludeDummyX509CertificateForGpgKeys\":false,"
                "\"UseLegacyCryptokiCertificateType\":false}");
}

TEST(KorvaneOptionsTest, TextFormOfAFilledRecord) {
  KorvaneOptions options;
  options.OrganizationId = Core::Guid::TryParse("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
  options.ApiToken = "s3cr3t-token";
  options.ProjectSlug = "proj";
  options.SigningPolicySlug = "policy";
  options.HttpProxy = Core::Uri("http://proxy.example:3128/");
  options.ServiceUnavailableTimeoutInSeconds = 2.5;
  options.LogFileDirectory = "/var/log/t";
  options.UseLegacyCryptokiCertificateType = true;
  EXPECT_EQ(options.ToString(),
            "KorvaneOptions { ApiUrl = https://app.tarnwick.example/api/, "
            "OrganizationId = 0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0, "
            "ApiToken = <RedactedApiToken>, ProjectSlug = proj, SigningPolicySlug = policy, "
            "HttpProxy = http://proxy.example:3128/, TlsClientCertificate = , "
            "TlsClientCertificateThumbprint = , ServiceUnavailableTimeoutInSeconds = 2.5, "
            "HttpRequestTimeoutInSeconds = 30, LogConsoleLevel = None, "
            "LogConsoleOutputStream = StdErr, LogFileLevel = Information, "
            "LogFileDirectory = /var/log/t, IncludeDummyX509CertificateForGpgKeys = False, "
            "UseLegacyCryptokiCertificateType = True }");
}

TEST(KorvaneOptionsTest, NeitherFormShowsTheToken) {
  const char* tokens[] = {"s3cr3t-token", "a+b<c>'d", "\xC3\xA9t\xC3\xA9"};
  for (const char* token : tokens) {
    KorvaneOptions options;
    options.ApiToken = token;
    std::string text = options.ToString();
    std::string json = options.ToJson();
    EXPECT_EQ(text.find(token), std::string::npos) << token;
    EXPECT_EQ(json.find(token), std::string::npos) << token;
    EXPECT_EQ(json.find(Core::EscapeJsonString(token)), std::string::npos) << token;
    EXPECT_NE(text.find("ApiToken = <RedactedApiToken>,"), std::string::npos);
    EXPECT_NE(json.find("\"ApiToken\":\"\\u003CRedactedApiToken\\u003E\""), std::string::npos);
  }
}

TEST(KorvaneOptionsTest, NeitherFormShowsTheUserInformationOfAUrl) {
  KorvaneOptions options;
  options.ApiUrl = Core::Uri("https://api-user:s3cr3t@api.example/api/");
  options.HttpProxy = Core::Uri("http://proxy-user:s3cr3t@proxy.example:3128");
  const std::string text = options.ToString();
  const std::string json = options.ToJson();
  for (const std::string& form : {text, json}) {
    EXPECT_EQ(form.find("s3cr3t"), std::string::npos) << form;
    EXPECT_EQ(form.find("-user"), std::string::npos) << form;
  }
  EXPECT_NE(text.find("ApiUrl = https://***@api.example/api/,"), std::string::npos) << text;
  EXPECT_NE(text.find("HttpProxy = http://***@proxy.example:3128,"), std::string::npos) << text;
  EXPECT_NE(json.find("\"ApiUrl\":\"https://***@api.example/api/\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"HttpProxy\":\"http://***@proxy.example:3128\""), std::string::npos)
      << json;
}

TEST(KorvaneOptionsTest, CertificateShowsOnlyAsItsThumbprint) {
  KorvaneOptions options;
  options.TlsClientCertificate = SelfSignedCertificate(7);
  const std::string thumbprint = options.TlsClientCertificate->Thumbprint();
  ASSERT_EQ(thumbprint.size(), 40u);
  EXPECT_EQ(options.TlsClientCertificateThumbprint(), thumbprint);
  std::string json = options.ToJson();
  EXPECT_NE(json.find("\"TlsClientCertificateThumbprint\":\"" + thumbprint + "\""),
            std::string::npos);
  EXPECT_EQ(json.find("\"TlsClientCertificate\":"), std::string::npos);
  EXPECT_EQ(json.find("Options Test"), std::string::npos);
  EXPECT_NE(options.ToString().find("TlsClientCertificateThumbprint = " + thumbprint),
            std::string::npos);
}

TEST(KorvaneOptionsTest, TimeoutsInShortestForm) {
  KorvaneOptions options;
  options.HttpRequestTimeoutInSeconds = 2.5;
  EXPECT_NE(options.ToJson().find("\"HttpRequestTimeoutInSeconds\":2.5,"), std::string::npos);
  EXPECT_NE(options.ToString().find("HttpRequestTimeoutInSeconds = 2.5,"), std::string::npos);
  // Large whole numbers stay plain in both forms.
  options.ServiceUnavailableTimeoutInSeconds = 3000000;
  EXPECT_NE(options.ToJson().find("\"ServiceUnavailableTimeoutInSeconds\":3000000,"),
            std::string::npos);
  EXPECT_NE(options.ToString().find("ServiceUnavailableTimeoutInSeconds = 3000000,"),
            std::string::npos);
}

TEST(KorvaneOptionsTest, JsonFormRefusesATimeoutThatIsNotFinite) {
  KorvaneOptions options;
  options.ServiceUnavailableTimeoutInSeconds = std::nan("");
  EXPECT_THROW(options.ToJson(), Core::ArgumentException);
}

TEST(KorvaneOptionsTest, CopiesCompareByTheirStoredMembers) {
  KorvaneOptions source;
  source.ApiToken = "one";
  source.TlsClientCertificate = SelfSignedCertificate(11);

  KorvaneOptions unchanged = source;
  EXPECT_EQ(unchanged, source);
  EXPECT_EQ(unchanged.TlsClientCertificate.get(), source.TlsClientCertificate.get());

  struct Case {
    const char* name;
    void (*change)(KorvaneOptions&);
  } cases[] = {
      {"ApiToken", [](KorvaneOptions& o) { o.ApiToken = "two"; }},
      {"ApiToken absent", [](KorvaneOptions& o) { o.ApiToken.reset(); }},
      {"ApiUrl", [](KorvaneOptions& o) { o.ApiUrl = Core::Uri("https://other.example/api/"); }},
      {"OrganizationId", [](KorvaneOptions& o) { o.OrganizationId = Core::Guid::NewGuid(); }},
      {"ProjectSlug", [](KorvaneOptions& o) { o.ProjectSlug = "p"; }},
      {"timeout", [](KorvaneOptions& o) { o.HttpRequestTimeoutInSeconds = 31; }},
      {"log level", [](KorvaneOptions& o) { o.LogFileLevel = Core::LogLevel::kDebug; }},
      {"switch", [](KorvaneOptions& o) { o.IncludeDummyX509CertificateForGpgKeys = true; }},
      {"certificate",
       [](KorvaneOptions& o) { o.TlsClientCertificate = SelfSignedCertificate(12); }},
      {"no certificate", [](KorvaneOptions& o) { o.TlsClientCertificate.reset(); }},
  };
  for (const auto& c : cases) {
    KorvaneOptions copy = source;
    c.change(copy);
    EXPECT_FALSE(copy == source) << c.name;
    EXPECT_EQ(source.ApiToken, "one") << c.name;
  }
}

TEST(KorvaneOptionsTest, CertificatesCompareByIssuerAndSerialNumber) {
  KorvaneOptions a, b;
  a.TlsClientCertificate = SelfSignedCertificate(21);
  b.TlsClientCertificate = SelfSignedCertificate(21);  // another key, same issuer and serial
  EXPECT_EQ(a, b);
}

TEST(KorvaneOptionsTest, TimeoutsThatAreBothNotANumberCompareEqual) {
  KorvaneOptions a, b;
  a.ServiceUnavailableTimeoutInSeconds = b.ServiceUnavailableTimeoutInSeconds = std::nan("");
  EXPECT_EQ(a, b);
  b.ServiceUnavailableTimeoutInSeconds = 600;
  EXPECT_FALSE(a == b);
}

}  // namespace
}  // namespace Tarnwick::Korvanes::BaseLibrary::Configuration
