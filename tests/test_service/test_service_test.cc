// Tests of tarnwick-test-service, run as a child process through the
// TestService helper and called over real HTTP(S) on 127.0.0.1; signatures
// and certificates are checked with OpenSSL directly.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base_library/core/openssl_handles.h"
#include "tests/support/child_process.h"
#include "tests/support/crypto_check.h"
#include "tests/support/loopback_server.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_service.h"

namespace Tarnwick::Testing {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// The fixed message whose digests feed every signing check. The tests send only its digest, never
// the text itself.
constexpr char kPayload[] = "tarnwick test payload";
// Sent as both UserId and AccountId in every sign-service form.
constexpr char kZeroGuid[] = "00000000-0000-0000-0000-000000000000";

using Core::EvpPkeyPtr;
using Core::X509Ptr;
using Core::X509StoreCtxPtr;
using Core::X509StorePtr;
// sk_X509_free is a macro, so the stack needs a deleter of its own; the
// stack does not own the certificates pushed onto it.
struct CertStackDeleter {
  void operator()(STACK_OF(X509) * stack) const { sk_X509_free(stack); }
};
using CertStackPtr = std::unique_ptr<STACK_OF(X509), CertStackDeleter>;

// Parses one DER certificate. d2i_X509 fails to a null pointer on bytes that are not a
// certificate, and callers check for that with ASSERT_TRUE.
X509Ptr ParseDer(const std::string& der) {
  const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
  return X509Ptr(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
}

// The first certificate of a PEM file, as DER.
std::string PemFileDer(const std::filesystem::path& file) {
  // Only the first certificate counts. For a PEM file holding several, the rest are ignored, and
  // an empty file throws instead of returning an empty string.
  std::vector<std::string> certs = CertificatesInPem(ReadFile(file));
  if (certs.empty()) throw std::runtime_error("no certificate in " + file.string());
  return certs.front();
}

// An HTTP client for the service's origin that trusts its CA; optionally
// presenting a client certificate from a PEM file holding certificate and key.
httplib::Client ClientFor(const TestService& service, const std::string& clientPem = "") {
  std::string origin = service.BaseUrl().substr(0, service.BaseUrl().size() - 1);
  // The same file is passed as both certificate path and key path, because the PEM holds both.
  httplib::Client client =
      clientPem.empty() ? httplib::Client(origin) : httplib::Client(origin, clientPem, clientPem);
  // Only the service's own CA is trusted, so the server certificate must chain to it for a TLS
  // request to succeed.
  client.set_ca_cert_path(service.CaFile().string());
  client.enable_server_certificate_verification(true);
  client.set_tcp_nodelay(true);
  // Bounds on a hung service. The 30 s read timeout outlasts the 300 ms delay fault used below.
  client.set_connection_timeout(10s);
  client.set_read_timeout(30s);
  return client;
}

httplib::Headers Bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

httplib::Headers Basic(const std::string& user, const std::string& password) {
  // Basic credentials are "user:password" encoded in Base64.
  return {{"Authorization", "Basic " + Base64Encode(user + ":" + password)}};
}

// The organization id is put into the path exactly as given. The upper-case test case relies on
// this to send a differently cased id.
std::string PoliciesPath(const std::string& organizationId) {
  return "/api/v1/" + organizationId + "/Cryptoki/MySigningPolicies";
}

std::string SignHashPath(const std::string& organizationId) {
  return "/api/v1/" + organizationId + "/SigningRequests/SignHash";
}

std::string ChainPath(const std::string& organizationId, const std::string& signingRequestId) {
  return "/api/v1/" + organizationId + "/SigningRequests/" + signingRequestId +
         "/X509Certificate/Chain";
}

// A hash-signing request as the plugin writes it: every member present.
Json SignHashBody(const TestServicePolicy& policy, const std::string& digest,
                  const char* rsaHashName) {
  // Without a hash name, rsaOptions is JSON null rather than absent, keeping every member present.
  // The service then has only the digest length to go by.
  Json rsaOptions = rsaHashName == nullptr ? Json(nullptr)
                                           : Json{{"paddingMode", "Pss"},
                                                  {"hashAlgorithmOid", nullptr},
                                                  {"hashAlgorithmName", rsaHashName}};
  // signatureAlgorithm is "Rsa" for every policy. The EC cases below still expect 201, so the
  // policy's key, not this member, decides how to sign.
  return Json{{"description", nullptr},
              {"projectSlug", policy.projectSlug},
              {"signingPolicySlug", policy.signingPolicySlug},
              {"signingPolicyId", nullptr},
              {"artifactConfigurationSlug", nullptr},
              {"artifactConfigurationId", nullptr},
              {"hashSigningData",
               {{"hash", Base64Encode(digest)},
                {"signatureAlgorithm", "Rsa"},
                {"rsaOptions", rsaOptions},
                {"ecdsaOptions", nullptr},
                {"mldsaOptions", nullptr},
                {"metadata", nullptr}}}};
}

// Builds the sign-service form: plain-text parts with empty filenames. RsaHashAlgorithm is
// appended last and only when given, which is why the recorded part order ends with it.
httplib::MultipartFormDataItems SignServiceForm(const std::string& certificateId,
                                                const std::string& digest,
                                                const std::string& algorithm,
                                                const char* rsaHashOid) {
  const std::string text = "text/plain; charset=utf-8";
  httplib::MultipartFormDataItems items = {{"UserId", kZeroGuid, "", text},
                                           {"AccountId", kZeroGuid, "", text},
                                           {"CertificateId", certificateId, "", text},
                                           {"Payload", Base64Encode(digest), "", text},
                                           {"SignatureAlgorithm", algorithm, "", text}};
  if (rsaHashOid != nullptr) items.push_back({"RsaHashAlgorithm", rsaHashOid, "", text});
  return items;
}

// Signs `digest` through the REST API and returns the parsed 201 reply.
Json SignThroughRestApi(httplib::Client& client, const TestService& service,
                        const TestServicePolicy& policy, const std::string& digest,
                        const char* rsaHashName) {
  // A transport failure throws with httplib's error text, and any status other than 201 throws
  // with the reply body. Callers only ever get a parsed successful reply.
  auto reply = client.Post(SignHashPath(service.OrganizationId()), Bearer(service.ApiToken()),
                           SignHashBody(policy, digest, rsaHashName).dump(), "application/json");
  if (!reply) throw std::runtime_error("SignHash failed: " + httplib::to_string(reply.error()));
  if (reply->status != 201) {
    throw std::runtime_error("SignHash answered " + std::to_string(reply->status) + ": " +
                             reply->body);
  }
  return Json::parse(reply->body);
}

// Replaces the default policy set with a single ec-256 policy.
Json SmallConfig() {
  Json config = TestService::DefaultConfig();
  config["policies"] = Json::array({TestService::PolicyConfig("ec-256", "Ecdsa", 256)});
  return config;
}

TEST(TestServiceTest, SignsKnownDigestsThroughTheRestApiWithEveryKeyType) {
  TestService service;
  httplib::Client client = ClientFor(service);
  // Each case names a policy and a digest size. The rsa-2048 case with 384 bits and no RSA options
  // checks that the service takes the hash from the digest length.
  struct Case {
    const char* slug;
    int digestBits;
    const char* rsaHashName;  // nullptr: no RSA options; the digest length names the hash
  } cases[] = {
      {"rsa-2048", 256, "Sha256"}, {"rsa-3072", 384, "Sha384"}, {"rsa-4096", 512, "Sha512"},
      {"rsa-2048", 384, nullptr},  {"ec-256", 256, nullptr},    {"ec-384", 384, nullptr},
      {"ec-521", 512, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.slug) + " SHA-" + std::to_string(c.digestBits));
    const TestServicePolicy& policy = service.Policy(c.slug);

    // Filtering by both project and policy slug must leave exactly one policy in the listing.
    auto listing =
        client.Get(PoliciesPath(service.OrganizationId()) + "?projectSlug=" + policy.projectSlug +
                       "&signingPolicySlug=" + c.slug,
                   Bearer(service.ApiToken()));
    ASSERT_TRUE(listing) << httplib::to_string(listing.error());
    ASSERT_EQ(200, listing->status) << listing->body;
    Json policies = Json::parse(listing->body).at("signingPolicies");
    ASSERT_EQ(1u, policies.size());
    // value() throws if certificateBytes is not valid Base64, so a bad reply fails the test
    // instead of being compared.
    std::string leaf = Base64Decode(policies[0].at("certificateBytes").get<std::string>()).value();
    // The listed certificate must be the leaf, which chain-0.der holds because the files run from
    // leaf to root.
    EXPECT_EQ(ReadFile(policy.directory / "chain-0.der"), leaf);

    std::string digest = ShaDigest(kPayload, c.digestBits);
    Json result = SignThroughRestApi(client, service, policy, digest, c.rsaHashName);
    // The reply echoes the submitted hash, Base64 encoded as it was sent.
    EXPECT_EQ(Base64Encode(digest), result.at("hashSigningData").at("hash"));
    std::string signature =
        Base64Decode(result.at("hashSigningResult").at("signature").get<std::string>()).value();
    // CheckRawSignature returns an empty string when the signature verifies against the leaf's
    // public key. Otherwise its message shows up in the failure.
    EXPECT_EQ("", CheckRawSignature(leaf, digest, signature));

    // The signingRequestId from the sign reply is what the chain request looks up.
    auto chain = client.Get(ChainPath(service.OrganizationId(), result.at("signingRequestId")),
                            Bearer(service.ApiToken()));
    ASSERT_TRUE(chain);
    ASSERT_EQ(200, chain->status);
    EXPECT_EQ("application/x-pkcs7-certificates", chain->get_header_value("Content-Type"));
    // With the default configuration the bag comes back in file order: the leaf, then chain-1.der,
    // then chain-2.der.
    EXPECT_EQ((std::vector<std::string>{leaf, ReadFile(policy.directory / "chain-1.der"),
                                        ReadFile(policy.directory / "chain-2.der")}),
              CertificatesInPkcs7(chain->body));
  }
}

TEST(TestServiceTest, SignsKnownDigestsThroughTheSignServiceWithEveryKeyType) {
  Json config = TestService::DefaultConfig();
  config["tls"] = false;
  TestService service(config);
  ASSERT_EQ("http://127.0.0.1:" + std::to_string(service.Port()) + "/", service.BaseUrl());
  httplib::Client client = ClientFor(service);
  // Two cases post to /signer/v1/sign/hash instead of /sign/hash, so both routes are covered. The
  // rsa-3072 case without an OID again leaves the hash to the digest length.
  struct Case {
    const char* slug;
    int digestBits;
    const char* algorithm;
    const char* rsaHashOid;  // nullptr: the digest length names the hash
    const char* path;
  } cases[] = {
      {"rsa-2048", 256, "RsaPss", "2.16.840.1.101.3.4.2.1", "/sign/hash"},
      {"rsa-3072", 384, "RsaPss", "2.16.840.1.101.3.4.2.2", "/sign/hash"},
      {"rsa-4096", 512, "RsaPss", "2.16.840.1.101.3.4.2.3", "/sign/hash"},
      {"rsa-3072", 256, "RsaPss", nullptr, "/signer/v1/sign/hash"},
      {"ec-256", 256, "Ecdsa", nullptr, "/sign/hash"},
      {"ec-384", 384, "Ecdsa", nullptr, "/sign/hash"},
      {"ec-521", 512, "Ecdsa", nullptr, "/signer/v1/sign/hash"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.slug) + " SHA-" + std::to_string(c.digestBits) + " " + c.path);
    const TestServicePolicy& policy = service.Policy(c.slug);
    // The channel input written into the policy directory must agree with the running service:
    // certificate id, sign-service URL and password. Its certificate is the one each signature is
    // checked against.
    Json input = Json::parse(ReadFile(policy.directory / "channel-input.json"));
    EXPECT_EQ(policy.certificateId, input.at("SignServiceCertificateId"));
    EXPECT_EQ(service.SignServiceUrl(), input.at("ApiUrl"));
    EXPECT_EQ(service.BasicPassword(), input.at("BasicAuthenticationPassword"));
    std::string leaf =
        Base64Decode(input.at("Certificate").at("CertificateBytes").get<std::string>()).value();

    std::string digest = ShaDigest(kPayload, c.digestBits);
    // The sign service authenticates with Basic credentials, unlike the REST API's bearer token.
    auto reply =
        client.Post(c.path, Basic(service.BasicUsername(), service.BasicPassword()),
                    SignServiceForm(policy.certificateId, digest, c.algorithm, c.rsaHashOid));
    ASSERT_TRUE(reply) << httplib::to_string(reply.error());
    // The sign service answers 200 with a top-level Signature member, where the REST API answers
    // 201 with hashSigningResult.
    ASSERT_EQ(200, reply->status) << reply->body;
    std::string signature =
        Base64Decode(Json::parse(reply->body).at("Signature").get<std::string>()).value();
    EXPECT_EQ("", CheckRawSignature(leaf, digest, signature));
  }
}

TEST(TestServiceTest, ServesTheCertificateBagInTheConfiguredOrder) {
  struct Case {
    const char* slug;
    Json options;
    std::vector<std::string> expected;
  } cases[] = {
      {"leaf-first", {{"chainOrder", "leafFirst"}}, {"leaf", "intermediate", "root"}},
      {"root-first", {{"chainOrder", "rootFirst"}}, {"root", "intermediate", "leaf"}},
      {"shuffled", {{"chainOrder", "shuffled"}}, {"root", "leaf", "intermediate"}},
      {"with-unrelated",
       {{"includeUnrelatedCertificate", true}},
       {"leaf", "unrelated", "intermediate", "root"}},
      {"without-root", {{"omitRoot", true}}, {"leaf", "intermediate"}},
      {"explicit",
       {{"chainOrder", {"intermediate", "unrelated", "root", "leaf"}}},
       {"intermediate", "unrelated", "root", "leaf"}},
  };
  // All cases run in one service, one EC policy each. update merges each case's options into the
  // default policy object, overwriting members with the same name.
  Json config = TestService::DefaultConfig();
  config["policies"] = Json::array();
  for (const Case& c : cases) {
    Json policy = TestService::PolicyConfig(c.slug, "Ecdsa", 256);
    policy.update(c.options);
    config["policies"].push_back(policy);
  }
  TestService service(config);
  httplib::Client client = ClientFor(service);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slug);
    const TestServicePolicy& policy = service.Policy(c.slug);
    // Names map to the policy's PEM files, so "leaf" becomes the first certificate of leaf.pem.
    // "unrelated" is a certificate outside the chain, mixed into the bag by two of the cases.
    std::vector<std::string> expected;
    for (const std::string& name : c.expected) {
      expected.push_back(PemFileDer(policy.directory / (name + ".pem")));
    }
    Json result = SignThroughRestApi(client, service, policy, ShaDigest(kPayload, 256), nullptr);
    auto chain = client.Get(ChainPath(service.OrganizationId(), result.at("signingRequestId")),
                            Bearer(service.ApiToken()));
    ASSERT_TRUE(chain);
    ASSERT_EQ(200, chain->status);
    // The PKCS#7 content must come out in the case's order, and the raw reply must equal bag.p7b
    // byte for byte.
    EXPECT_EQ(expected, CertificatesInPkcs7(chain->body));
    EXPECT_EQ(ReadFile(policy.directory / "bag.p7b"), chain->body);
    // The files for backend mode always hold the chain from the leaf to the root.
    EXPECT_EQ((std::vector<std::string>{PemFileDer(policy.directory / "leaf.pem"),
                                        PemFileDer(policy.directory / "intermediate.pem"),
                                        PemFileDer(policy.directory / "root.pem")}),
              CertificatesInPem(ReadFile(policy.directory / "chain.pem")));
  }
}

// Looks up only the first extension with this NID (a lastpos of -1 starts the search at the
// beginning). Returns false when the certificate has none.
bool HasCriticalExtension(X509* cert, int nid) {
  int index = X509_get_ext_by_NID(cert, nid, -1);
  return index >= 0 && X509_EXTENSION_get_critical(X509_get_ext(cert, index)) == 1;
}

TEST(TestServiceTest, IssuesCertificatesThatNotationAccepts) {
  TestService service;
  for (const TestServicePolicy& policy : service.Policies()) {
    SCOPED_TRACE(policy.keyId);
    // chain.pem and the chain-i.der files must agree certificate by certificate, in the same
    // order.
    std::vector<std::string> ders = CertificatesInPem(ReadFile(policy.directory / "chain.pem"));
    ASSERT_EQ(3u, ders.size());
    for (size_t i = 0; i < ders.size(); ++i) {
      EXPECT_EQ(ders[i], ReadFile(policy.directory / ("chain-" + std::to_string(i) + ".der")));
    }
    X509Ptr leaf = ParseDer(ders[0]);
    X509Ptr intermediate = ParseDer(ders[1]);
    X509Ptr root = ParseDer(ders[2]);
    ASSERT_TRUE(leaf && intermediate && root);

    // The leaf may only sign: its key usage is exactly digitalSignature, the extension is
    // critical, and X509_check_ca returns 0 because it is no CA.
    EXPECT_EQ(static_cast<uint32_t>(KU_DIGITAL_SIGNATURE), X509_get_key_usage(leaf.get()));
    EXPECT_TRUE(HasCriticalExtension(leaf.get(), NID_key_usage));
    EXPECT_EQ(0, X509_check_ca(leaf.get()));
    // None of these extended key usages may be set. Purposes outside the mask are not checked.
    EXPECT_EQ(0u,
              X509_get_extended_key_usage(leaf.get()) &
                  (XKU_SSL_SERVER | XKU_SSL_CLIENT | XKU_SMIME | XKU_TIMESTAMP | XKU_OCSP_SIGN));
    EvpPkeyPtr key(X509_get_pubkey(leaf.get()));
    // Key size and algorithm must match the policy's declared values, e.g. 3072 bits and
    // EVP_PKEY_RSA for rsa-3072.
    EXPECT_EQ(policy.keySizeInBits, EVP_PKEY_get_bits(key.get()));
    EXPECT_EQ(policy.keyType == "Rsa" ? EVP_PKEY_RSA : EVP_PKEY_EC,
              EVP_PKEY_get_base_id(key.get()));

    // Both CA certificates need critical basic constraints and critical key usage with keyCertSign
    // set.
    for (X509* ca : {intermediate.get(), root.get()}) {
      EXPECT_TRUE(HasCriticalExtension(ca, NID_basic_constraints));
      EXPECT_GE(X509_check_ca(ca), 1);
      EXPECT_NE(0u, X509_get_key_usage(ca) & KU_KEY_CERT_SIGN);
      EXPECT_TRUE(HasCriticalExtension(ca, NID_key_usage));
    }
    // The root is self-issued, and its signature verifies with its own public key.
    EXPECT_EQ(X509_V_OK, X509_check_issued(root.get(), root.get()));
    EvpPkeyPtr rootKey(X509_get_pubkey(root.get()));
    EXPECT_EQ(1, X509_verify(root.get(), rootKey.get()));
    for (X509* cert : {leaf.get(), intermediate.get(), root.get()}) {
      // X509_cmp_current_time is negative for a time in the past and positive for one in the
      // future. So each certificate must already be valid and not yet expired.
      EXPECT_LT(X509_cmp_current_time(X509_get0_notBefore(cert)), 0);
      EXPECT_GT(X509_cmp_current_time(X509_get0_notAfter(cert)), 0);
    }

    // Full path validation with the root as the only trust anchor. The intermediate is offered as
    // untrusted, so the leaf verifies only through it.
    X509StorePtr store(X509_STORE_new());
    X509_STORE_add_cert(store.get(), root.get());
    CertStackPtr untrusted(sk_X509_new_null());
    sk_X509_push(untrusted.get(), intermediate.get());  // borrowed; the stack does not own it
    X509StoreCtxPtr ctx(X509_STORE_CTX_new());
    // The context keeps pointers to store, leaf and stack. All of them outlive ctx because the
    // smart pointers are destroyed in reverse order.
    ASSERT_EQ(1, X509_STORE_CTX_init(ctx.get(), store.get(), leaf.get(), untrusted.get()));
    EXPECT_EQ(1, X509_verify_cert(ctx.get()))
        << X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx.get()));
  }
}

TEST(TestServiceTest, ListsSigningPoliciesFilteredBySlugs) {
  Json config = TestService::DefaultConfig();
  // listingOverrides replace members of this policy's listing entry, here with a lower-case key
  // type and a null certificate.
  Json overridden = TestService::PolicyConfig("overridden", "Ecdsa", 256);
  overridden["listingOverrides"] = {{"keyType", "ecdsa"}, {"certificateBytes", nullptr}};
  config["policies"].push_back(overridden);
  TestService service(config);
  httplib::Client client = ClientFor(service);
  // Policies are listed in configured order, with the added one last.
  const std::vector<std::string> all = {"rsa-2048", "rsa-3072", "rsa-4096",  "ec-256",
                                        "ec-384",   "ec-521",   "overridden"};
  // includeGpgKeys, in both forms used, leaves the list unchanged. An unknown project gives an
  // empty list, and so does an empty signingPolicySlug, which is not ignored.
  struct Case {
    std::string query;
    std::vector<std::string> slugs;
  } cases[] = {
      {"", all},
      {"?projectSlug=test-project&includeGpgKeys=Yes", all},
      {"?projectSlug=test-project&signingPolicySlug=ec-384", {"ec-384"}},
      {"?signingPolicySlug=rsa-3072&includeGpgKeys=YesWithDummyX509CertificateBytes", {"rsa-3072"}},
      {"?projectSlug=other-project", {}},
      {"?projectSlug=test-project&signingPolicySlug=", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    auto reply =
        client.Get(PoliciesPath(service.OrganizationId()) + c.query, Bearer(service.ApiToken()));
    ASSERT_TRUE(reply);
    ASSERT_EQ(200, reply->status) << reply->body;
    EXPECT_EQ("application/json; charset=utf-8", reply->get_header_value("Content-Type"));
    // The service escapes "+" (and < > & ' `) in strings as its web framework does.
    EXPECT_EQ(std::string::npos, reply->body.find('+'));
    std::vector<std::string> slugs;
    Json listing = Json::parse(reply->body);
    for (const Json& policy : listing.at("signingPolicies")) {
      slugs.push_back(policy.at("signingPolicySlug"));
    }
    EXPECT_EQ(c.slugs, slugs);
  }

  // Member order is part of the reply format. The reply is therefore parsed with ordered_json,
  // which keeps members as they arrived, whereas plain json would sort them.
  auto reply = client.Get(PoliciesPath(service.OrganizationId()) + "?signingPolicySlug=rsa-3072",
                          Bearer(service.ApiToken()));
  ASSERT_TRUE(reply);
  auto rsa = nlohmann::ordered_json::parse(reply->body).at("signingPolicies").at(0);
  std::vector<std::string> members;
  for (const auto& [name, value] : rsa.items()) members.push_back(name);
  EXPECT_EQ((std::vector<std::string>{"signingPolicySlug", "projectSlug", "keySizeInBits",
                                      "rsaParameters", "ecParameters", "mldsaParameters",
                                      "signingPolicyId", "certificateBytes", "keyType",
                                      "publicKeyBytes", "certificateType"}),
            members);
  EXPECT_EQ("Rsa", rsa.at("keyType"));
  EXPECT_EQ(3072, rsa.at("keySizeInBits"));
  EXPECT_EQ("AQAB", rsa.at("rsaParameters").at("publicExponent"));
  // A 3072-bit modulus takes 3072 / 8 = 384 bytes, so the decoded length ties the modulus to
  // keySizeInBits.
  EXPECT_EQ(384u, Base64Decode(rsa.at("rsaParameters").at("modulus").get<std::string>())->size());
  EXPECT_EQ("X509", rsa.at("certificateType"));
  EXPECT_EQ(service.Policy("rsa-3072").signingPolicyId, rsa.at("signingPolicyId"));
  X509Ptr leaf = ParseDer(Base64Decode(rsa.at("certificateBytes").get<std::string>()).value());
  ASSERT_TRUE(leaf);
  EvpPkeyPtr key(X509_get_pubkey(leaf.get()));
  // Called with a null output, i2d_PUBKEY returns the encoded length. The second call writes the
  // SubjectPublicKeyInfo and advances its pointer, which is why a separate copy, out, is passed.
  std::string spki(static_cast<size_t>(i2d_PUBKEY(key.get(), nullptr)), '\0');
  auto* out = reinterpret_cast<unsigned char*>(spki.data());
  i2d_PUBKEY(key.get(), &out);
  EXPECT_EQ(Base64Encode(spki), rsa.at("publicKeyBytes"));

  reply = client.Get(PoliciesPath(service.OrganizationId()) + "?signingPolicySlug=ec-521",
                     Bearer(service.ApiToken()));
  ASSERT_TRUE(reply);
  Json ec = Json::parse(reply->body).at("signingPolicies").at(0);
  EXPECT_EQ("1.3.132.0.35", ec.at("ecParameters").at("ecCurveOid"));
  // For an EC policy rsaParameters is present as null. at() would throw if the member were
  // missing.
  EXPECT_TRUE(ec.at("rsaParameters").is_null());

  reply = client.Get(PoliciesPath(service.OrganizationId()) + "?signingPolicySlug=overridden",
                     Bearer(service.ApiToken()));
  ASSERT_TRUE(reply);
  Json changed = Json::parse(reply->body).at("signingPolicies").at(0);
  // The overrides reach the reply unchanged, even where they disagree with the policy's real key
  // type and certificate.
  EXPECT_EQ("ecdsa", changed.at("keyType"));
  EXPECT_TRUE(changed.at("certificateBytes").is_null());
}

TEST(TestServiceTest, RefusesWrongCredentialsAndRequestsWithProblemDetails) {
  TestService service;
  httplib::Client client = ClientFor(service);
  const std::string org = service.OrganizationId();
  const std::string token = service.ApiToken();
  const std::string user = service.BasicUsername();
  const std::string password = service.BasicPassword();
  const std::string certificateId = service.Policy("ec-256").certificateId;
  const std::string digest = ShaDigest(kPayload, 256);
  struct Case {
    const char* name;
    // Each case is a closure over the shared client and credentials, so one loop can send the
    // requests and check the replies.
    std::function<httplib::Result()> send;
    int status;
    const char* title;
  } cases[] = {
      {"no bearer token", [&] { return client.Get(PoliciesPath(org)); }, 401, "Unauthorized"},
      {"wrong bearer token", [&] { return client.Get(PoliciesPath(org), Bearer("wrong")); }, 401,
       "Unauthorized"},
      {"other scheme", [&] { return client.Get(PoliciesPath(org), Basic(user, password)); }, 401,
       "Unauthorized"},
      {"other organization",
       [&] {
         // An organization other than the configured one is authenticated but forbidden, so the
         // answer is 403, not 401.
         return client.Get(PoliciesPath("11111111-2222-3333-4444-555555555555"), Bearer(token));
       },
       403, "Forbidden"},
      {"organization in upper case",
       [&] {
         // Only the letters' case differs from the configured id, and the case still expects 403,
         // so ids must match exactly.
         std::string upper = org;
         for (char& ch : upper)
           ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
         return client.Get(PoliciesPath(upper), Bearer(token));
       },
       403, "Forbidden"},
      {"unknown signing request",
       [&] {
         return client.Get(ChainPath(org, "8d7c6b5a-0000-4000-8000-000000000001"), Bearer(token));
       },
       404, "Not Found"},
      {"unknown signing policy",
       [&] {
         // A copy with an unknown slug. The policy returned by Policy itself is left untouched.
         TestServicePolicy missing = service.Policy("ec-256");
         missing.signingPolicySlug = "missing";
         return client.Post(SignHashPath(org), Bearer(token),
                            SignHashBody(missing, digest, nullptr).dump(), "application/json");
       },
       404, "Not Found"},
      {"hash that is no Base64",
       [&] {
         Json body = SignHashBody(service.Policy("ec-256"), digest, nullptr);
         // Not valid Base64, so the request is rejected as 400 before any signing.
         body["hashSigningData"]["hash"] = "not base64!";
         return client.Post(SignHashPath(org), Bearer(token), body.dump(), "application/json");
       },
       400, "Bad Request"},
      {"sign service without credentials",
       [&] {
         // This overload sends the form without headers, so no Authorization is present and the
         // answer is 401.
         return client.Post("/sign/hash", SignServiceForm(certificateId, digest, "Ecdsa", nullptr));
       },
       401, "Unauthorized"},
      {"sign service with a wrong password",
       [&] {
         // A wrong password on the sign service is 403, while a wrong bearer token on the REST API
         // is 401.
         return client.Post("/sign/hash", Basic(user, "wrong"),
                            SignServiceForm(certificateId, digest, "Ecdsa", nullptr));
       },
       403, "Forbidden"},
      {"sign service with an unknown certificate",
       [&] {
         return client.Post(
             "/sign/hash", Basic(user, password),
             SignServiceForm("8d7c6b5a-0000-4000-8000-000000000002", digest, "Ecdsa", nullptr));
       },
       404, "Not Found"},
      {"sign service with an algorithm that does not fit the key",
       [&] {
         // RsaPss does not fit the ec-256 certificate, so the request is a bad request rather than
         // a signing failure.
         return client.Post("/sign/hash", Basic(user, password),
                            SignServiceForm(certificateId, digest, "RsaPss", nullptr));
       },
       400, "Bad Request"},
      {"unknown path", [&] { return client.Get("/api/v2/nothing", Bearer(token)); }, 404,
       "Not Found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    httplib::Result reply = c.send();
    ASSERT_TRUE(reply) << httplib::to_string(reply.error());
    EXPECT_EQ(c.status, reply->status) << reply->body;
    // Every refusal, whatever the route, is problem JSON: status repeats the HTTP status, title is
    // the reason phrase, and detail is a string.
    EXPECT_EQ("application/problem+json; charset=utf-8", reply->get_header_value("Content-Type"));
    Json problem = Json::parse(reply->body);
    EXPECT_EQ(c.status, problem.at("status"));
    EXPECT_EQ(c.title, problem.at("title"));
    EXPECT_TRUE(problem.at("detail").is_string());
    // A 401 reply must also carry WWW-Authenticate, telling the client how to authenticate.
    if (c.status == 401) {
      EXPECT_TRUE(reply->has_header("WWW-Authenticate"));
    }
  }

  // A form with only UserId lists each missing part as a member of errors. The names are sorted,
  // so the check does not depend on the order the service reports them in.
  auto missingPart = client.Post("/sign/hash", Basic(user, password),
                                 httplib::MultipartFormDataItems{{"UserId", kZeroGuid, "", ""}});
  ASSERT_TRUE(missingPart);
  EXPECT_EQ(400, missingPart->status);
  Json errors = Json::parse(missingPart->body).at("errors");
  EXPECT_EQ(
      (std::vector<std::string>{"AccountId", "CertificateId", "Payload", "SignatureAlgorithm"}),
      [&] {
        std::vector<std::string> names;
        for (const auto& [name, value] : errors.items()) names.push_back(name);
        std::sort(names.begin(), names.end());
        return names;
      }());
}

TEST(TestServiceTest, FaultSequencesRunIntoNormalBehaviourOrIntoTheirLastStep) {
  TestService service;
  httplib::Client client = ClientFor(service);
  const TestServicePolicy& policy = service.Policy("ec-256");
  const std::string body = SignHashBody(policy, ShaDigest(kPayload, 256), nullptr).dump();
  // Returns -1 when no reply arrives, so a transport failure is visible as its own value in the
  // vectors below.
  auto signHashStatus = [&] {
    auto reply = client.Post(SignHashPath(service.OrganizationId()), Bearer(service.ApiToken()),
                             body, "application/json");
    return reply ? reply->status : -1;
  };
  auto policiesReply = [&] {
    return client.Get(PoliciesPath(service.OrganizationId()), Bearer(service.ApiToken()));
  };

  // statuses are served once each in order, after which the operation behaves normally: 503, 503,
  // then 201 for every later call.
  service.SetFaults({{"SignHash", {{"statuses", {503, 503}}}}});
  EXPECT_EQ(
      (std::vector<int>{503, 503, 201, 201}),
      (std::vector<int>{signHashStatus(), signHashStatus(), signHashStatus(), signHashStatus()}));

  // sequence steps run in order, and then applies to every call after them: 500, then 200, then
  // 429 from the third call on.
  service.SetFaults(
      {{"SignHash",
        {{"sequence", {{{"status", 500}}, {{"status", 200}}}}, {"then", {{"status", 429}}}}}});
  EXPECT_EQ(
      (std::vector<int>{500, 200, 429, 429}),
      (std::vector<int>{signHashStatus(), signHashStatus(), signHashStatus(), signHashStatus()}));

  // A single status with headers applies to every call. All three calls get 429 with Retry-After,
  // and the body is problem JSON carrying the same status.
  service.SetFaults(
      {{"MySigningPolicies", {{"status", 429}, {"headers", {{"Retry-After", "2"}}}}}});
  for (int i = 0; i < 3; ++i) {
    auto reply = policiesReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(429, reply->status);
    EXPECT_EQ("2", reply->get_header_value("Retry-After"));
    EXPECT_EQ(429, Json::parse(reply->body).at("status"));
  }
  EXPECT_EQ(201, signHashStatus());  // SetFaults replaced the SignHash fault

  // SetFaults throws for an unknown operation name, and for statuses combined with delayMs in one
  // fault.
  EXPECT_THROW(service.SetFaults({{"NoSuchOperation", {{"status", 500}}}}), std::runtime_error);
  EXPECT_THROW(service.SetFaults({{"SignHash", {{"statuses", {503}}, {"delayMs", 5}}}}),
               std::runtime_error);
}

TEST(TestServiceTest, FaultsReplaceBodiesAndEncodings) {
  TestService service;
  const std::string org = service.OrganizationId();
  const TestServicePolicy& policy = service.Policy("ec-256");
  const std::string digest = ShaDigest(kPayload, 256);
  // Picks the request by operation name. Any name other than the two REST operations goes to the
  // sign service at /sign/hash.
  auto send = [&](const std::string& operation, httplib::Client& client) {
    if (operation == "MySigningPolicies") {
      return client.Get(PoliciesPath(org), Bearer(service.ApiToken()));
    }
    if (operation == "SignHash") {
      return client.Post(SignHashPath(org), Bearer(service.ApiToken()),
                         SignHashBody(policy, digest, nullptr).dump(), "application/json");
    }
    return client.Post("/sign/hash", Basic(service.BasicUsername(), service.BasicPassword()),
                       SignServiceForm(policy.certificateId, digest, "Ecdsa", nullptr));
  };
  // decompress false lets a case see the raw compressed bytes. The other gzip and br cases let
  // httplib decode the body before it is parsed.
  struct Case {
    const char* operation;
    Json fault;
    bool decompress;
    int status;
    const char* contentType;  // "" for none
    std::function<void(const std::string&)> checkBody;
  } cases[] = {
      {"MySigningPolicies",
       {{"body", "empty"}},
       true,
       200,
       "",
       [](const std::string& body) { EXPECT_EQ("", body); }},
      {"SignHash",
       {{"body", "null"}},
       true,
       201,
       "application/json; charset=utf-8",
       [](const std::string& body) { EXPECT_EQ("null", body); }},
      {"SignHash",
       {{"body", "malformed"}},
       true,
       201,
       "application/json; charset=utf-8",
       [](const std::string& body) { EXPECT_FALSE(Json::accept(body)); }},
      {"SignHash",
       {{"status", 502}, {"body", "html"}},
       true,
       502,
       "text/html; charset=utf-8",
       [](const std::string& body) { EXPECT_NE(std::string::npos, body.find("<html>")); }},
      {"SignHash",
       {{"status", 200}},
       true,
       200,
       "application/json; charset=utf-8",
       [](const std::string& body) {
         // A status-only fault changes just the status; the body is still the normal SignHash
         // reply.
         EXPECT_TRUE(Json::parse(body).contains("signingRequestId"));
       }},
      {"SignServiceSignHash",
       {{"status", 400}, {"problemDetails", {{"title", "x"}, {"errorCode", "E1"}}}},
       true,
       400,
       "application/problem+json; charset=utf-8",
       [](const std::string& body) {
         Json problem = Json::parse(body);
         EXPECT_EQ("x", problem.at("title"));
         EXPECT_EQ(400, problem.at("status"));
         EXPECT_EQ("E1", problem.at("errorCode"));
       }},
      {"SignServiceSignHash",
       {{"bodyText", "{\"signature\":\"AAEC\"}"}, {"contentType", "application/json"}},
       true,
       200,
       "application/json",
       [](const std::string& body) { EXPECT_EQ("{\"signature\":\"AAEC\"}", body); }},
      {"SignServiceSignHash",
       {{"contentEncoding", "gzip"}},
       false,
       200,
       "application/json; charset=utf-8",
       [](const std::string& body) { EXPECT_EQ("\x1f\x8b", body.substr(0, 2)); }},
      {"SignServiceSignHash",
       {{"contentEncoding", "gzip"}},
       true,
       200,
       "application/json; charset=utf-8",
       [](const std::string& body) { EXPECT_TRUE(Json::parse(body).contains("Signature")); }},
      {"SignServiceSignHash",
       {{"contentEncoding", "br"}},
       true,
       200,
       "application/json; charset=utf-8",
       [](const std::string& body) { EXPECT_TRUE(Json::parse(body).contains("Signature")); }},
      {"MySigningPolicies",
       {{"status", 503}, {"contentEncoding", "br"}},
       true,
       503,
       "application/problem+json; charset=utf-8",
       [](const std::string& body) { EXPECT_EQ(503, Json::parse(body).at("status")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.operation) + " " + c.fault.dump());
    // SetFaults replaces all earlier faults, so each case sees only its own.
    service.SetFaults({{c.operation, c.fault}});
    // A fresh client per case, so one case's decompress setting does not carry over to the next.
    httplib::Client client = ClientFor(service);
    client.set_decompress(c.decompress);
    httplib::Result reply = send(c.operation, client);
    ASSERT_TRUE(reply) << httplib::to_string(reply.error());
    EXPECT_EQ(c.status, reply->status);
    EXPECT_EQ(c.contentType, reply->get_header_value("Content-Type"));
    // Content-Encoding must echo the configured encoding, and must be absent when the fault sets
    // none.
    if (c.fault.contains("contentEncoding")) {
      EXPECT_EQ(c.fault["contentEncoding"], reply->get_header_value("Content-Encoding"));
    } else {
      EXPECT_FALSE(reply->has_header("Content-Encoding"));
    }
    c.checkBody(reply->body);
  }
}

TEST(TestServiceTest, FaultsCanDelayRepliesAndCloseConnections) {
  Json config = SmallConfig();
  // Faults may come with the start configuration. Here every Chain request has its connection
  // closed without a reply.
  config["faults"] = {{"Chain", {{"close", true}}}};
  TestService service(config);
  httplib::Client client = ClientFor(service);
  const std::string org = service.OrganizationId();

  Json result = SignThroughRestApi(client, service, service.Policy("ec-256"),
                                   ShaDigest(kPayload, 256), nullptr);
  auto closed =
      client.Get(ChainPath(org, result.at("signingRequestId")), Bearer(service.ApiToken()));
  // The closed connection shows up as a failed Result. The request is still logged, with status 0
  // because no reply was sent.
  EXPECT_FALSE(closed);
  std::vector<RecordedRequest> chains = service.Requests(kOperationChain);
  ASSERT_EQ(1u, chains.size());
  EXPECT_EQ(0, chains[0].status);

  service.SetFaults({{"MySigningPolicies", {{"delayMs", 300}}}});
  auto start = std::chrono::steady_clock::now();
  auto delayed = client.Get(PoliciesPath(org), Bearer(service.ApiToken()));
  auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(delayed);
  EXPECT_EQ(200, delayed->status);
  // The delay holds back the reply by at least the configured 300 ms, and the reply itself is
  // still the normal 200.
  EXPECT_GE(elapsed, 300ms);

  // Reset empties the log and brings back the configured fault.
  service.Reset();
  EXPECT_TRUE(service.Requests().empty());
  EXPECT_EQ(200, client.Get(PoliciesPath(org), Bearer(service.ApiToken()))->status);
  // After Reset the configured Chain fault is active again, while the delay set at run time is
  // gone.
  EXPECT_FALSE(
      client.Get(ChainPath(org, result.at("signingRequestId")), Bearer(service.ApiToken())));
}

TEST(TestServiceTest, RecordsWhatClientsSent) {
  TestService service;
  httplib::Client client = ClientFor(service);
  const std::string org = service.OrganizationId();
  const TestServicePolicy& policy = service.Policy("rsa-2048");
  const std::string digest = ShaDigest(kPayload, 256);

  httplib::Headers headers = Bearer(service.ApiToken());
  headers.emplace("X-Test-Marker", "one");
  auto listing =
      client.Get(PoliciesPath(org) + "?projectSlug=a%2Fb%26c&signingPolicySlug=100%25", headers);
  ASSERT_TRUE(listing);
  const std::string json = SignHashBody(policy, digest, "Sha256").dump();
  auto signedHash =
      client.Post(SignHashPath(org), Bearer(service.ApiToken()), json, "application/json");
  ASSERT_TRUE(signedHash);
  auto form = SignServiceForm(policy.certificateId, digest, "RsaPss", "2.16.840.1.101.3.4.2.1");
  auto signedByService =
      client.Post("/sign/hash", Basic(service.BasicUsername(), service.BasicPassword()), form);
  ASSERT_TRUE(signedByService);

  std::vector<RecordedRequest> requests = service.Requests();
  ASSERT_EQ(3u, requests.size());
  const RecordedRequest& get = requests[0];
  EXPECT_EQ(kOperationMySigningPolicies, get.operation);
  EXPECT_EQ("GET", get.method);
  EXPECT_EQ(PoliciesPath(org), get.path);
  EXPECT_EQ("projectSlug=a%2Fb%26c&signingPolicySlug=100%25", get.query);
  EXPECT_EQ(get.path + "?" + get.query, get.target);
  // Header lookup ignores case. No header named REMOTE_ADDR is recorded, so the lookup yields
  // nothing.
  EXPECT_EQ("one", get.Header("x-test-marker"));
  EXPECT_EQ("Bearer " + service.ApiToken(), get.Header("Authorization"));
  EXPECT_FALSE(get.Header("REMOTE_ADDR"));
  EXPECT_EQ("", get.body);
  EXPECT_FALSE(get.multipart);
  EXPECT_EQ(200, get.status);

  const RecordedRequest& post = requests[1];
  EXPECT_EQ(kOperationSignHash, post.operation);
  EXPECT_EQ(json, post.body);
  EXPECT_EQ("application/json", post.Header("Content-Type"));
  EXPECT_EQ(201, post.status);
  // Timestamps are in request order: a later request never has a smaller timeMs.
  EXPECT_LE(get.timeMs, post.timeMs);

  const RecordedRequest& multipart = requests[2];
  EXPECT_EQ(kOperationSignServiceSignHash, multipart.operation);
  // rfind(prefix, 0) returns 0 only when the string starts with the prefix.
  EXPECT_EQ(0u, multipart.Header("Content-Type")->rfind("multipart/form-data; boundary=", 0));
  ASSERT_TRUE(multipart.multipart);
  std::vector<std::string> names;
  for (const RecordedPart& part : *multipart.multipart) names.push_back(part.name);
  EXPECT_EQ((std::vector<std::string>{"UserId", "AccountId", "CertificateId", "Payload",
                                      "SignatureAlgorithm", "RsaHashAlgorithm"}),
            names);
  EXPECT_EQ(Base64Encode(digest), multipart.Part("Payload"));
  // Each part keeps its own headers, and the first part's Content-Type is the one SignServiceForm
  // set.
  EXPECT_EQ("text/plain; charset=utf-8", [&] {
    for (const auto& [name, value] : multipart.multipart->front().headers) {
      if (name == "Content-Type") return value;
    }
    return std::string();
  }());
  // The raw multipart body is kept as well; it starts with the "--" that opens a boundary.
  EXPECT_EQ(0u, multipart.body.rfind("--", 0));
  EXPECT_EQ(200, multipart.status);

  // Requests with an operation filters the log: exactly one SignHash and no Chain request.
  EXPECT_EQ(1u, service.Requests(kOperationSignHash).size());
  EXPECT_TRUE(service.Requests(kOperationChain).empty());
}

TEST(TestServiceTest, DemandsATrustedClientCertificateWhenConfigured) {
  Json config = SmallConfig();
  config["requireClientCertificate"] = true;
  TestService service(config);
  const std::string path = PoliciesPath(service.OrganizationId());
  struct Case {
    const char* name;
    std::string clientPem;
    bool accepted;
  } cases[] = {
      {"no client certificate", "", false},
      {"certificate of an unknown CA", (service.StateDir() / "untrusted-client.pem").string(),
       false},
      {"certificate of the demanded CA", service.ClientCertificateFile().string(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    httplib::Client client = ClientFor(service, c.clientPem);
    auto reply = client.Get(path, Bearer(service.ApiToken()));
    // A missing or wrongly issued client certificate fails the connection itself, so no HTTP reply
    // exists at all.
    EXPECT_EQ(c.accepted, static_cast<bool>(reply));
    if (reply) {
      EXPECT_EQ(200, reply->status);
    }
  }
  EXPECT_EQ(1u, service.Requests().size());  // the admin calls present the client certificate
  // A SHA-1 thumbprint is 20 bytes, written as 40 hex characters.
  EXPECT_EQ(40u, service.ClientCertificateThumbprint().size());
}

// One request over a TLS connection of its own, with `session` to resume
// (or null); returns the reply's bytes and the session for the next one.
struct TlsExchange {
  std::string reply;
  // Set from SSL_session_reused after the reply has been read.
  bool resumed = false;
  std::unique_ptr<SSL_SESSION, Core::OpenSslDeleter<SSL_SESSION_free>> session;
};

// Whether `reply` holds a whole reply with a Content-Length.
bool ReplyComplete(const std::string& reply) {
  // Looks for the header end and a Content-Length inside the header. For example, a header ending
  // at offset 96 with "Content-Length: 10" is complete once the buffer holds 96 + 4 + 10 = 110
  // bytes. Without that header, or with it spelled in another case, the reply never counts as
  // complete, and reading goes on until the peer closes.
  const size_t end = reply.find("\r\n\r\n");
  if (end == std::string::npos) return false;
  const size_t at = reply.find("Content-Length: ");
  if (at == std::string::npos || at > end) return false;
  // stoul stops at the first non-digit, so the CRLF and whatever follows the number are ignored.
  return reply.size() >= end + 4 + std::stoul(reply.substr(at + 16));
}

TlsExchange ExchangeOverTls(SSL_CTX* ctx, int port, SSL_SESSION* session) {
  TlsExchange exchange;
  // A raw loopback socket, so the handshake and the session to resume can be controlled directly.
  const Core::UniqueFd fd = Testing::ConnectToLoopback(port);
  if (!fd) {
    ADD_FAILURE() << "cannot connect";
    return exchange;
  }
  Core::SslPtr ssl(SSL_new(ctx));
  SSL_set_fd(ssl.get(), fd.Get());
  SSL_set1_host(ssl.get(), "127.0.0.1");
  if (session != nullptr) SSL_set_session(ssl.get(), session);
  // Connection: close makes the server end the connection after this one reply.
  const std::string request =
      "GET /__admin/requests HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  if (SSL_connect(ssl.get()) == 1 &&
      SSL_write(ssl.get(), request.data(), static_cast<int>(request.size())) > 0) {
    // Up to the end of the reply (the session tickets came before it); the
    // session is taken before the connection ends, however it ends.
    char buffer[4096];
    for (int n;
         !ReplyComplete(exchange.reply) && (n = SSL_read(ssl.get(), buffer, sizeof buffer)) > 0;) {
      exchange.reply.append(buffer, static_cast<size_t>(n));
    }
    exchange.resumed = SSL_session_reused(ssl.get()) == 1;
    // SSL_get1_session takes a reference of its own, which the TlsExchange owns and frees through
    // its deleter.
    exchange.session.reset(SSL_get1_session(ssl.get()));
    // Without a close alert of its own OpenSSL drops the session as broken.
    SSL_shutdown(ssl.get());
  }
  // Clears this thread's OpenSSL error queue, so errors from a failed or torn-down connection do
  // not show up in later checks.
  ERR_clear_error();
  return exchange;
}

// A client may resume its TLS session on a new connection, also when it
// authenticates with a client certificate, as with a well-configured server.
TEST(TestServiceTest, ClientsMayResumeTheirTlsSessions) {
  // Each variant starts a fresh service, so the second cannot resume a session from the first.
  for (bool clientCertificate : {false, true}) {
    SCOPED_TRACE(clientCertificate ? "with a client certificate" : "without");
    Json config = SmallConfig();
    config["requireClientCertificate"] = clientCertificate;
    TestService service(config);
    Core::SslCtxPtr ctx(SSL_CTX_new(TLS_client_method()));
    ASSERT_TRUE(ctx);
    // No callback, so verification rests on the CA file loaded next and on the host check.
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
    ASSERT_EQ(1, SSL_CTX_load_verify_locations(ctx.get(), service.CaFile().c_str(), nullptr));
    if (clientCertificate) {
      const std::string pem = service.ClientCertificateFile().string();
      // One PEM file supplies both the certificate and the key.
      ASSERT_EQ(1, SSL_CTX_use_certificate_file(ctx.get(), pem.c_str(), SSL_FILETYPE_PEM));
      ASSERT_EQ(1, SSL_CTX_use_PrivateKey_file(ctx.get(), pem.c_str(), SSL_FILETYPE_PEM));
    }
    TlsExchange first = ExchangeOverTls(ctx.get(), service.Port(), nullptr);
    EXPECT_EQ(0u, first.reply.rfind("HTTP/1.1 200", 0)) << first.reply;
    ASSERT_TRUE(first.session);
    // The first session must be resumable, or the resumption check below would fail for a
    // different reason.
    ASSERT_EQ(1, SSL_SESSION_is_resumable(first.session.get()));
    // The same context and the first exchange's session, on a new connection. resumed then shows
    // whether the server accepted it.
    TlsExchange second = ExchangeOverTls(ctx.get(), service.Port(), first.session.get());
    EXPECT_EQ(0u, second.reply.rfind("HTTP/1.1 200", 0)) << second.reply;
    EXPECT_TRUE(second.resumed);
  }
}

TEST(TestServiceTest, ParallelServicesListenOnTheirOwnPorts) {
  constexpr int kServices = 4;
  std::vector<std::unique_ptr<TestService>> services(kServices);
  std::mutex mutex;
  std::vector<std::string> failures;
  std::vector<std::thread> threads;
  for (int i = 0; i < kServices; ++i) {
    // Each thread writes only its own slot of services, so that vector needs no lock. failures is
    // shared and guarded by the mutex.
    threads.emplace_back([&, i] {
      try {
        services[i] = std::make_unique<TestService>(SmallConfig());
      } catch (const std::exception& e) {
        std::lock_guard lock(mutex);
        failures.push_back(e.what());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // The streamed message is only built when the assertion fails, so front() is never called on an
  // empty vector.
  ASSERT_TRUE(failures.empty()) << failures.front();
  std::set<int> ports;
  for (const auto& service : services) {
    ports.insert(service->Port());
    httplib::Client client = ClientFor(*service);
    auto reply = client.Get(PoliciesPath(service->OrganizationId()), Bearer(service->ApiToken()));
    ASSERT_TRUE(reply);
    EXPECT_EQ(200, reply->status);
    // Each service logs exactly the one request sent to it, so the services share no state.
    EXPECT_EQ(1u, service->Requests().size());  // each service saw only its own request
  }
  // Four services on four distinct ports.
  EXPECT_EQ(static_cast<size_t>(kServices), ports.size());
}

TEST(TestServiceTest, StopsPromptlyOnSigtermWhileAReplyIsDelayed) {
  TestService service(SmallConfig());
  // A 60 s delay far outlasts the test's bounds, so a prompt end can only come from Stop.
  service.SetFaults({{"MySigningPolicies", {{"delayMs", 60000}}}});
  std::thread caller([&] {
    httplib::Client client = ClientFor(service);
    client.Get(PoliciesPath(service.OrganizationId()), Bearer(service.ApiToken()));
  });
  auto deadline = std::chrono::steady_clock::now() + 10s;
  // Polls every 5 ms, for at most 10 s, until the delayed request is logged.
  while (service.Requests().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(1u, service.Requests().size());
  EXPECT_FALSE(service.Requests().front().status);  // still waiting

  // Far sooner than the delay would end, with room for a loaded machine.
  auto start = std::chrono::steady_clock::now();
  // Stop returns the program's exit code, which must be 0 here.
  EXPECT_EQ(0, service.Stop());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  // The caller's Get returns once the service is gone, so join completes.
  caller.join();
  Json recorded = Json::parse(ReadFile(service.StateDir() / "requests.json"));
  // After stopping, requests.json holds the log, including the request that was still waiting.
  EXPECT_EQ(1u, recorded.size());
}

// A start with a warm key cache makes no key: every policy's key is the one
// the cache held, which is what keeps starting a service quick.
TEST(TestServiceTest, StartsWithTheCachedKeys) {
  std::vector<std::string> firstKeys;
  {
    TestService warmUp;  // fills the key cache when it is cold
    for (const TestServicePolicy& policy : warmUp.Policies()) {
      firstKeys.push_back(ReadFile(policy.directory / "key.pem"));
    }
  }
  TestService service;
  ASSERT_EQ(firstKeys.size(), service.Policies().size());
  // Both services list their policies in the same order, so index i compares the same policy's
  // key.
  for (size_t i = 0; i < firstKeys.size(); ++i) {
    SCOPED_TRACE(service.Policies()[i].signingPolicySlug);
    EXPECT_EQ(firstKeys[i], ReadFile(service.Policies()[i].directory / "key.pem"));
  }
  // Typically well under 100 ms; recorded, not asserted, as the time on the
  // clock depends on the machine's load.
  RecordProperty("startup_ms", static_cast<int>(service.StartupTime().count()));
}

TEST(TestServiceTest, SignsWithAKeyAndChainGivenAsFiles) {
  ScratchDir files;
  {
    // A first service supplies a real key and chain. Its scope ends before the second service
    // starts, while the copies stay in the scratch directory.
    TestService source;
    const TestServicePolicy& policy = source.Policy("rsa-3072");
    files.Write("key.pem", ReadFile(policy.directory / "key.pem"));
    files.Write("chain.pem", ReadFile(policy.directory / "chain.pem"));
  }
  Json config = SmallConfig();
  Json policy = TestService::PolicyConfig("from-files", "Ecdsa", 256);  // the key decides
  policy["keyFile"] = (files.path() / "key.pem").string();
  policy["certificateChainFile"] = (files.path() / "chain.pem").string();
  config["policies"].push_back(policy);
  TestService service(config);
  const TestServicePolicy& fromFiles = service.Policy("from-files");
  // The key file overrides the declared Ecdsa 256, so the policy reports RSA-3072 as the key it
  // was given.
  EXPECT_EQ("RSA-3072", fromFiles.keySpec);
  // The given chain is copied into the policy directory unchanged.
  EXPECT_EQ(CertificatesInPem(ReadFile(files.path() / "chain.pem")),
            CertificatesInPem(ReadFile(fromFiles.directory / "chain.pem")));

  httplib::Client client = ClientFor(service);
  std::string digest = ShaDigest(kPayload, 384);
  Json result = SignThroughRestApi(client, service, fromFiles, digest, "Sha384");
  std::string signature =
      Base64Decode(result.at("hashSigningResult").at("signature").get<std::string>()).value();
  // The first certificate of the chain file is the leaf the signature is checked against.
  EXPECT_EQ("", CheckRawSignature(PemFileDer(files.path() / "chain.pem"), digest, signature));
}

TEST(TestServiceTest, RefusesInvalidConfigurations) {
  struct Case {
    const char* config;
    const char* message;
  } cases[] = {
      {R"({"polices": []})", "unknown member \"polices\""},
      {R"({"policies": [{"projectSlug": "p", "signingPolicySlug": "s", "keyType": "Rsa",
           "keySizeInBits": 1024}]})",
       "policies[0].keySizeInBits"},
      {R"({"policies": [{"projectSlug": "p", "keyType": "Ecdsa"}]})",
       "policies[0].signingPolicySlug: is required"},
      {R"({"tls": false, "requireClientCertificate": true})", "needs tls"},
      {R"({"faults": {"SignHsh": {"status": 503}}})", "SignHsh"},
      {R"({"faults": {"Chain": {"status": 99}}})", "Chain.status"},
      {"{", "parse error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    ScratchDir dir;
    auto configFile = dir.Write("config.json", c.config);
    // With --exit-when-ready the program exits once it is ready. With an invalid configuration it
    // must instead exit with code 1 and name the problem on stderr.
    ProcessResult result =
        RunProcess({BuiltProgram("tarnwick-test-service"), "--config", configFile.string(),
                    "--state-dir", (dir.path() / "state").string(), "--exit-when-ready"});
    EXPECT_EQ(1, result.exitCode);
    EXPECT_NE(std::string::npos, result.stderrText.find(c.message)) << result.stderrText;
    // No port file is left behind, so no reader would take the service as started.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "state" / "port"));
  }
  try {
    // The helper refuses the same configuration with an exception that carries the program's
    // message.
    TestService refused(Json{{"polices", Json::array()}});
    ADD_FAILURE() << "the helper started a service with an invalid configuration";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("unknown member \"polices\""))
        << e.what();
  }
  ProcessResult usage = RunProcess({BuiltProgram("tarnwick-test-service"), "--no-such-option"});
  // A bad command line exits with 2, distinct from the 1 of a bad configuration, and prints the
  // usage line.
  EXPECT_EQ(2, usage.exitCode);
  EXPECT_NE(std::string::npos, usage.stderrText.find("usage: tarnwick-test-service"));
}

}  // namespace
}  // namespace Tarnwick::Testing
