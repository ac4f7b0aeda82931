/*
 * Tests the generator that hashes a payload, sends a hash signing request through a frontend
 * client, downloads the certificate chain and returns the signature with that chain. The fixture
 * gives each test options with a fixed organization id and token, a fake client factory whose
 * client answers with a leaf, intermediate, root chain, and a logger factory that records every
 * entry. `Generate` builds a new generator for each call over the same `factory_` and `logs_`. So
 * a test can read what the fake recorded (the sent model, the order of calls, whether the per-call
 * container was disposed) and what was logged. Two static helpers, the chain ordering and the RSA
 * option choice, are also tested on their own.
 */
#include "Tarnwick.Korvanes.Notation/commands/generate_signature/frontend_signature_generator.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Tarnwick.Korvanes.Notation/error_handling/notation_exception.h"
#include "Tarnwick.Korvanes.Notation/utilities/hash_utility.h"
#include "base_library/core/base64.h"
#include "tests/notation/commands/fake_frontend_client.h"
#include "tests/notation/test_doubles.h"
#include "tests/support/test_certificates.h"

namespace Tarnwick::Korvanes::Notation::Commands::GenerateSignature {
namespace {

namespace Api = Application::Clients::ApiClient;
using BaseLibrary::Clients::Frontend::CertificateList;
using BaseLibrary::Configuration::KorvaneOptions;
using ErrorHandling::ErrorCodes;
using ErrorHandling::NotationException;
using Certificate = std::shared_ptr<const Core::X509Certificate>;

// Parsed into the options; it also appears as the first half of the request name in the
// information log.
constexpr const char* kOrganizationId = "6f0c2e7a-3b1d-4c55-9a8e-2d4b7c1e9f30";
constexpr const char* kPayload = "eyJ0YXJnZXQiOiJhcnRpZmFjdCJ9";  // {"target":"artifact"}

// Certificates relate only by subject and issuer names; the serial keeps certificates with equal
// names apart, as `root` and `rootTwin` show.
Certificate Make(const std::string& subject, const std::string& issuer, long serial) {
  auto der = Tarnwick::Testing::MakeCertificateDer(subject, issuer, serial);
  return Core::X509Certificate::FromDer(Core::Bytes(der.begin(), der.end()));
}

// A small PKI by name: root → intermediate → leaf, a second root with a
// child, and a certificate issued by nobody present.
struct Certificates {
  Certificate root = Make("Root", "Root", 1);
  Certificate intermediate = Make("Intermediate", "Root", 2);
  Certificate leaf = Make("Leaf", "Intermediate", 3);
  Certificate secondLeaf = Make("Second Leaf", "Intermediate", 4);
  Certificate unrelated = Make("Unrelated", "Somebody Else", 5);
  Certificate otherRoot = Make("Other Root", "Other Root", 6);
  // Same names as `root`, another key: another thumbprint.
  Certificate rootTwin = Make("Root", "Root", 7);
};

class FrontendSignatureGeneratorTest : public ::testing::Test {
 protected:
  // The chain is stored leaf first, the order the service is taken to deliver; single tests
  // replace it before calling `Generate`.
  FrontendSignatureGeneratorTest() {
    KorvaneOptions options;
    options.OrganizationId = Core::Guid::TryParse(kOrganizationId);
    options.ApiToken = "startup-token";
    options_ = std::make_shared<const KorvaneOptions>(options);
    factory_.client->chain = {c_.leaf, c_.intermediate, c_.root};
  }

  // The key id is split at its slash: the test with RSA keys expects "test-project" as project
  // slug and "rsa-3072" as signing policy slug. Plugin config is empty unless a test passes one.
  SigningResult Generate(KeySpec keySpec, HashAlgorithm hashAlgorithm,
                         const std::string& payload = kPayload,
                         std::optional<Utilities::TextMap> pluginConfig = {}) {
    FrontendSignatureGenerator generator(
        options_, factory_.Factory(),
        logs_.CreateLogger(FrontendSignatureGenerator::kLoggerCategory));
    return generator.ExecuteAsync(GenerateSignatureCommandInputDto(
        "1.0", "test-project/rsa-3072", pluginConfig, keySpec, hashAlgorithm, payload));
  }

  // Keeps the recording order, so a test can check the order of messages as well as their text.
  std::vector<std::string> Messages(Core::LogLevel level) const {
    std::vector<std::string> out;
    for (const auto& entry : logs_.entries) {
      if (entry.level == level) out.push_back(entry.message);
    }
    return out;
  }

  // Subjects only, so that a failed comparison prints something readable.
  static std::vector<std::string> Names(const std::vector<Certificate>& certificates) {
    std::vector<std::string> names;
    for (const auto& c : certificates) names.push_back(c->Subject());
    return names;
  }

  Certificates c_;
  std::shared_ptr<const KorvaneOptions> options_;
  // Shared by every `Generate` call in a test, so what its client records builds up until the test
  // resets it.
  Testing::FakeFrontendClientFactory factory_;
  Testing::RecordingLoggerFactory logs_;
};

// Covers the three RSA sizes with their usual hash, an RSA key with a smaller hash than its size
// suggests, and three EC keys. RSA options follow the chosen hash, not the key size.
TEST_F(FrontendSignatureGeneratorTest, SendsTheDigestWithPssOptionsForRsaKeys) {
  using RsaHash = Api::SigningRequestsSignHashHashSigningDataRsaHashAlgorithm;
  struct Case {
    KeySpec keySpec;
    HashAlgorithm hashAlgorithm;
    std::optional<RsaHash> rsaHash;
  } cases[] = {
      {KeySpec::Rsa2048, HashAlgorithm::Sha256, RsaHash::Sha256},
      {KeySpec::Rsa3072, HashAlgorithm::Sha384, RsaHash::Sha384},
      {KeySpec::Rsa4096, HashAlgorithm::Sha512, RsaHash::Sha512},
      {KeySpec::Rsa4096, HashAlgorithm::Sha256, RsaHash::Sha256},
      {KeySpec::Ec256, HashAlgorithm::Sha256, std::nullopt},
      {KeySpec::Ec384, HashAlgorithm::Sha512, std::nullopt},
      {KeySpec::Ec521, HashAlgorithm::Sha512, std::nullopt},
  };
  for (const Case& c : cases) {
    // Without this reset a model sent by an earlier case would satisfy the check below.
    factory_.client->sentModel.reset();
    Generate(c.keySpec, c.hashAlgorithm);
    ASSERT_TRUE(factory_.client->sentModel.has_value());
    const Api::SigningRequestsSignHashApiModel& model = *factory_.client->sentModel;
    EXPECT_EQ(model.ProjectSlug, "test-project");
    EXPECT_EQ(model.SigningPolicySlug, "rsa-3072");
    EXPECT_FALSE(model.Description || model.SigningPolicyId || model.ArtifactConfigurationSlug ||
                 model.ArtifactConfigurationId);
    ASSERT_TRUE(model.HashSigningData.has_value());
    const auto& data = *model.HashSigningData;
    // The expected digest comes from the same utility over the same payload, so this shows the
    // generator sends exactly that digest.
    EXPECT_EQ(data.Hash, Utilities::HashUtility::ComputeHash(kPayload, c.hashAlgorithm));
    // The signature algorithm keeps its default, also for EC keys.
    EXPECT_EQ(data.SignatureAlgorithm,
              Api::SigningRequestsSignHashHashSigningDataSignatureAlgorithm::Rsa);
    if (c.rsaHash) {
      ASSERT_TRUE(data.RsaOptions.has_value());
      EXPECT_EQ(data.RsaOptions->PaddingMode,
                Api::SigningRequestsSignHashHashSigningDataRsaPaddingMode::Pss);
      EXPECT_EQ(data.RsaOptions->HashAlgorithmName, c.rsaHash);
      // The hash is named, never given by OID.
      EXPECT_FALSE(data.RsaOptions->HashAlgorithmOid.has_value());
    } else {
      EXPECT_FALSE(data.RsaOptions.has_value());
    }
    EXPECT_FALSE(data.EcdsaOptions || data.MldsaOptions || data.Metadata);
  }
}

// The signature is passed through byte for byte. The chain is the Base64 of each certificate's
// DER, leaf first.
TEST_F(FrontendSignatureGeneratorTest, ReturnsTheSignatureAndTheChainLeafFirst) {
  SigningResult result = Generate(KeySpec::Ec256, HashAlgorithm::Sha256);
  EXPECT_EQ(result.SignatureBytes(), factory_.client->signature);  // as received
  EXPECT_EQ(*result.CertificateChain(),
            (std::vector<std::string>{Core::EncodeBase64(c_.leaf->GetDer()),
                                      Core::EncodeBase64(c_.intermediate->GetDer()),
                                      Core::EncodeBase64(c_.root->GetDer())}));
  // Signing comes first; the chain request then uses the id that signing returned, as the next
  // check shows.
  EXPECT_EQ(factory_.client->calls,
            (std::vector<std::string>{"SignHash", "GetX509CertificateChain"}));
  EXPECT_EQ(factory_.client->requestedSigningRequestId, factory_.client->signingRequestId);
  // The per-call container is disposed once the work is done.
  EXPECT_TRUE(*factory_.containerDisposed);
  // The request is logged as "organization/request id", where the id is the one the fake returns;
  // the chain log gives its certificate count.
  EXPECT_EQ(
      Messages(Core::LogLevel::kInformation),
      (std::vector<std::string>{std::string("Submitted hash signing request '") + kOrganizationId +
                                    "/0b6c2f4e-1a2b-4c3d-8e9f-a0b1c2d3e4f5'.",
                                "Retrieved certificate chain with 3 certificates."}));
}

// Exactly two trace entries: an options dump, then the model as JSON before it is sent. Every
// unset field is written as null, and metadata stays null.
TEST_F(FrontendSignatureGeneratorTest, LogsTheModelBeforeItIsSentWithoutMetadata) {
  Generate(KeySpec::Rsa2048, HashAlgorithm::Sha256, "",
           Utilities::TextMap{{"ApiToken", "request-secret-token"}});
  std::vector<std::string> trace = Messages(Core::LogLevel::kTrace);
  ASSERT_EQ(trace.size(), 2u);
  // `rfind` from position 0 returning 0 is a starts-with test.
  EXPECT_EQ(trace[0].rfind("Updated options: ", 0), 0u);
  EXPECT_EQ(trace[1],
            "Model: {\"description\":null,\"projectSlug\":\"test-project\","
            "\"signingPolicySlug\":\"rsa-3072\",\"signingPolicyId\":null,"
            "\"artifactConfigurationSlug\":null,\"artifactConfigurationId\":null,"
            "\"hashSigningData\":{\"hash\":\"47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=\","
            "\"signatureAlgorithm\":\"Rsa\",\"rsaOptions\":{\"paddingMode\":\"Pss\","
            "\"hashAlgorithmOid\":null,\"hashAlgorithmName\":\"Sha256\"},\"ecdsaOptions\":null,"
            "\"mldsaOptions\":null,\"metadata\":null}}");
  // The token given in the plugin config must not reach any entry at any level.
  for (const auto& entry : logs_.entries) {
    EXPECT_EQ(entry.message.find("request-secret-token"), std::string::npos) << entry.message;
  }
}

// Only hashing can refuse a request before the service is asked. A key
// specification that names no member is signed without RSA options and its
// chain downloaded: deriving the signing algorithm is left to the command,
// which fails on it after the signature was made.
TEST_F(FrontendSignatureGeneratorTest, OnlyHashingRefusesARequestBeforeTheServiceIsAsked) {
  // The two calls of a request that reaches the service.
  const std::vector<std::string> signedCalls = {"SignHash", "GetX509CertificateChain"};
  struct Case {
    const char* name;
    KeySpec keySpec;
    HashAlgorithm hashAlgorithm;
    const char* payload;
    const char* failure;  // the NotationException's message; nullptr: none
    bool formatFailure;   // the payload's decoding fails
    std::vector<std::string> calls;
  } cases[] = {
      {"key spec without member", static_cast<KeySpec>(9), HashAlgorithm::Sha256, kPayload, nullptr,
       false, signedCalls},
      {"hash without member",
       KeySpec::Rsa2048,
       static_cast<HashAlgorithm>(7),
       kPayload,
       "Notation doesn't support hash algorithm '7'.",
       false,
       {}},
      {"key spec and hash without member",
       static_cast<KeySpec>(9),
       static_cast<HashAlgorithm>(7),
       kPayload,
       "Notation doesn't support hash algorithm '7'.",
       false,
       {}},
      {"key spec without member, payload not Base64",
       static_cast<KeySpec>(9),
       HashAlgorithm::Sha256,
       "not base64!",
       nullptr,
       true,
       {}},
  };
  // Calls, sent model and the disposal flag are reset for each case, so the checks see only that
  // case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    factory_.client->calls.clear();
    factory_.client->sentModel.reset();
    *factory_.containerDisposed = false;
    try {
      SigningResult result = Generate(c.keySpec, c.hashAlgorithm, c.payload);
      // Reaching this line means nothing was thrown; that is right only for a case that expects no
      // failure of either kind.
      EXPECT_TRUE(c.failure == nullptr && !c.formatFailure);
      EXPECT_EQ(result.SignatureBytes(), factory_.client->signature);
      EXPECT_EQ(result.CertificateChain()->size(), 3u);
    } catch (const NotationException& e) {
      EXPECT_EQ(e.Message(), c.failure ? c.failure : "<none>");
      EXPECT_EQ(e.ErrorCode(), ErrorCodes::ValidationError);
    } catch (const Core::FormatException&) {
      EXPECT_TRUE(c.formatFailure);
    }
    EXPECT_EQ(factory_.client->calls, c.calls);
    if (!c.calls.empty()) {
      ASSERT_TRUE(factory_.client->sentModel && factory_.client->sentModel->HashSigningData);
      const auto& data = *factory_.client->sentModel->HashSigningData;
      EXPECT_EQ(data.Hash, Utilities::HashUtility::ComputeHash(c.payload, c.hashAlgorithm));
      // For a key spec outside the enum no RSA options are sent, even with a valid hash.
      EXPECT_FALSE(data.RsaOptions || data.EcdsaOptions || data.MldsaOptions);
    }
    // Disposal holds on every path, whether the call returned or threw.
    EXPECT_TRUE(*factory_.containerDisposed);
  }
}

// Both calls are made before the missing root is noticed. The error is a validation error, and the
// container is still disposed.
TEST_F(FrontendSignatureGeneratorTest, AChainWithoutRootFailsAfterTheSignatureWasMade) {
  factory_.client->chain = {c_.leaf, c_.intermediate};
  try {
    Generate(KeySpec::Rsa3072, HashAlgorithm::Sha384);
    ADD_FAILURE();
  } catch (const NotationException& e) {
    EXPECT_EQ(e.Message(),
              "Notation doesn't support certificate chains without a root certificate.");
    EXPECT_EQ(e.ErrorCode(), ErrorCodes::ValidationError);
  }
  EXPECT_EQ(factory_.client->calls,
            (std::vector<std::string>{"SignHash", "GetX509CertificateChain"}));
  EXPECT_TRUE(*factory_.containerDisposed);
}

// The cases show how the chain is ordered. The first self-issued certificate in downloaded order
// is the root. From it, the chain takes the first certificate in downloaded order issued by the
// current one's subject and not yet taken, and it stops when there is none. Certificates off that
// path are dropped. Example "two children": the root comes first, then its child the intermediate,
// whose children are `secondLeaf` (index 0) and `leaf` (index 2). So `secondLeaf` ends the chain,
// and `leaf` is left out.
TEST_F(FrontendSignatureGeneratorTest, OrdersFromTheRootDownTheFirstMatchingChildWins) {
  struct Case {
    const char* name;
    CertificateList downloaded;
    std::vector<Certificate> expected;
  } cases[] = {
      {"leaf first", {c_.leaf, c_.intermediate, c_.root}, {c_.root, c_.intermediate, c_.leaf}},
      {"root first", {c_.root, c_.intermediate, c_.leaf}, {c_.root, c_.intermediate, c_.leaf}},
      {"root, leaf, intermediate",
       {c_.root, c_.leaf, c_.intermediate},
       {c_.root, c_.intermediate, c_.leaf}},
      {"with an unrelated certificate",
       {c_.root, c_.unrelated, c_.intermediate, c_.leaf},
       {c_.root, c_.intermediate, c_.leaf}},
      {"single self-issued", {c_.root}, {c_.root}},
      {"two children: the first in downloaded order wins",
       {c_.secondLeaf, c_.root, c_.leaf, c_.intermediate},
       {c_.root, c_.intermediate, c_.secondLeaf}},
      {"two roots: the first wins", {c_.otherRoot, c_.leaf, c_.root}, {c_.otherRoot}},
      {"held twice counts once",
       {c_.leaf, c_.root, c_.intermediate, c_.leaf, c_.root},
       {c_.root, c_.intermediate, c_.leaf}},
      // A self-issued certificate with the root's names is a child by name
      // (another thumbprint), but the root's child comes first.
      {"root twin after the intermediate",
       {c_.root, c_.intermediate, c_.rootTwin, c_.leaf},
       {c_.root, c_.intermediate, c_.leaf}},
      {"root twin before the intermediate",
       {c_.root, c_.rootTwin, c_.intermediate, c_.leaf},
       {c_.root, c_.rootTwin, c_.intermediate, c_.leaf}},
  };
  for (const Case& c : cases) {
    std::vector<Certificate> produced;
    // The result is a range to iterate, not a container; it is copied here so it can be compared.
    for (const Certificate& certificate :
         FrontendSignatureGenerator::OrderFromRootToLeaf(c.downloaded)) {
      produced.push_back(certificate);
    }
    EXPECT_EQ(produced, c.expected) << c.name << ": " << ::testing::PrintToString(Names(produced));
  }
}

// Building the sequence never throws. The missing root is noticed only when `begin()` is called,
// and an empty list fails the same way.
TEST_F(FrontendSignatureGeneratorTest, OrderingIsLazyAndFailsWhenFirstAskedWithoutARoot) {
  auto sequence = FrontendSignatureGenerator::OrderFromRootToLeaf({c_.leaf, c_.intermediate});
  EXPECT_THROW(sequence.begin(), NotationException);
  EXPECT_THROW(FrontendSignatureGenerator::OrderFromRootToLeaf({}).begin(), NotationException);

  auto rooted =
      FrontendSignatureGenerator::OrderFromRootToLeaf({c_.leaf, c_.intermediate, c_.root});
  // Walking the range one step at a time shows it yields root, intermediate, leaf and then reaches
  // `end()`.
  auto it = rooted.begin();
  EXPECT_EQ(*it, c_.root);
  ++it;
  EXPECT_EQ(*it, c_.intermediate);
  ++it;
  EXPECT_EQ(*it, c_.leaf);
  ++it;
  EXPECT_TRUE(it == rooted.end());
}

// An RSA key spec gives PSS with the hash named after the hash algorithm. A key spec that is not
// RSA gives no options and does not look at the hash: EC521 and an unknown spec both pass with
// hash 7.
TEST_F(FrontendSignatureGeneratorTest, RsaOptionsFollowTheKeySpecificationAndHash) {
  using RsaHash = Api::SigningRequestsSignHashHashSigningDataRsaHashAlgorithm;
  struct Case {
    KeySpec keySpec;
    HashAlgorithm hashAlgorithm;
    std::optional<RsaHash> expected;
  } cases[] = {
      {KeySpec::Rsa2048, HashAlgorithm::Sha256, RsaHash::Sha256},
      {KeySpec::Rsa3072, HashAlgorithm::Sha384, RsaHash::Sha384},
      {KeySpec::Rsa4096, HashAlgorithm::Sha512, RsaHash::Sha512},
      {KeySpec::Ec256, HashAlgorithm::Sha256, std::nullopt},
      {KeySpec::Ec521, static_cast<HashAlgorithm>(7), std::nullopt},
      {static_cast<KeySpec>(9), static_cast<HashAlgorithm>(7), std::nullopt},
  };
  for (const Case& c : cases) {
    auto options = FrontendSignatureGenerator::GetRsaOptionsOrNull(c.keySpec, c.hashAlgorithm);
    EXPECT_EQ(options.has_value(), c.expected.has_value());
    if (options) {
      EXPECT_EQ(options->PaddingMode,
                Api::SigningRequestsSignHashHashSigningDataRsaPaddingMode::Pss);
      EXPECT_EQ(options->HashAlgorithmName, c.expected);
    }
  }
  // The hash is checked only for RSA keys, and a hash outside the enum throws, quoting its number.
  try {
    FrontendSignatureGenerator::GetRsaOptionsOrNull(KeySpec::Rsa2048,
                                                    static_cast<HashAlgorithm>(7));
    ADD_FAILURE();
  } catch (const NotationException& e) {
    EXPECT_EQ(e.Message(), "Notation doesn't support hash algorithm '7'.");
  }
}

}  // namespace
}  // namespace Tarnwick::Korvanes::Notation::Commands::GenerateSignature
