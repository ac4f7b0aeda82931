/*
 * Builds the keys and certificates for each signing policy and for TLS, and turns a built policy
 * into the JSON that the API and channel inputs expect. BuildSigningPolicy either loads a key and
 * a PEM chain from the configured files or generates a key under a fresh root and intermediate. In
 * both cases it adds an unrelated CA under a separate root and packs the chosen certificates into
 * a PKCS#7 bag in the configured bagOrder. Listing and ChannelInput only read a built policy and
 * pick RSA or EC fields from config.keySpec.type, so that spec must describe the key.
 * BuildTlsMaterial stands apart and shares only the CA key spec.
 */
#include "tests/test_service/material.h"

#include <stdexcept>

#include "tests/test_service/encoding.h"
#include "tests/test_service/files.h"

namespace Tarnwick::TestService {
namespace {

// Every CA, unrelated-CA and TLS key uses this EC spec, whatever key spec the policy itself uses.
const KeySpec kCaKeySpec{KeyType::Ecdsa, 256};

// Cache entry name, e.g. index 2 gives "policy-2-" followed by the lower-cased spec name, so two
// policies with the same spec get separate cached keys.
std::string CacheName(const KeySpec& spec, size_t index) {
  return "policy-" + std::to_string(index) + "-" + ToLower(spec.Name());
}

}  // namespace

// Pointers stay owned by the policy and are valid only while it lives; the root is left out when
// null, as for a file chain of one certificate.
std::vector<X509*> SigningPolicy::ChainLeafToRoot() const {
  std::vector<X509*> chain = {leaf.get()};
  for (const auto& cert : intermediates) chain.push_back(cert.get());
  if (root) chain.push_back(root.get());
  return chain;
}

nlohmann::ordered_json SigningPolicy::Listing() const {
  using OrderedJson = nlohmann::ordered_json;
  // Any key type other than Rsa is rendered as EC here.
  bool rsa = config.keySpec.type == KeyType::Rsa;
  OrderedJson item;
  item["signingPolicySlug"] = config.signingPolicySlug;
  item["projectSlug"] = config.projectSlug;
  item["keySizeInBits"] = config.keySpec.bits;
  // RSA policies get exponent and modulus here and null EC parameters below; EC policies get the
  // reverse; ML-DSA parameters are always null.
  item["rsaParameters"] =
      rsa ? OrderedJson{{"publicExponent", Base64Encode(RsaPublicExponent(key.get()))},
                        {"modulus", Base64Encode(RsaModulus(key.get()))}}
          : OrderedJson(nullptr);
  item["ecParameters"] =
      rsa ? OrderedJson(nullptr) : OrderedJson{{"ecCurveOid", EcCurveOid(key.get())}};
  item["mldsaParameters"] = nullptr;
  item["signingPolicyId"] = config.signingPolicyId;
  // Only the leaf goes here; the chain is not part of the listing.
  item["certificateBytes"] = Base64Encode(CertificateDer(leaf.get()));
  item["keyType"] = rsa ? "Rsa" : "Ecdsa";
  item["publicKeyBytes"] = Base64Encode(SubjectPublicKeyInfoDer(key.get()));
  item["certificateType"] = "X509";
  // Overrides come last, so an existing member is replaced in place (ordered_json keeps its
  // position) and a new name is appended at the end.
  for (const auto& [name, value] : config.listingOverrides.items()) item[name] = value;
  return item;
}

nlohmann::ordered_json SigningPolicy::ChannelInput(const std::string& signServiceUrl,
                                                   const std::string& username,
                                                   const std::string& password) const {
  using OrderedJson = nlohmann::ordered_json;
  bool rsa = config.keySpec.type == KeyType::Rsa;
  OrderedJson chain = OrderedJson::array();
  // Leaf first, so the chain's first element repeats CertificateBytes.
  for (X509* cert : ChainLeafToRoot()) chain.push_back(Base64Encode(CertificateDer(cert)));
  OrderedJson certificate;
  certificate["Type"] = "X509";
  certificate["CertificateBytes"] = Base64Encode(CertificateDer(leaf.get()));
  certificate["KeyAlgorithmGroup"] = rsa ? "Rsa" : "Ecdsa";
  certificate["KeySizeInBits"] = config.keySpec.bits;
  certificate["PublicKeyBytes"] = Base64Encode(SubjectPublicKeyInfoDer(key.get()));
  certificate["RsaKeyInfo"] =
      rsa ? OrderedJson{{"PublicExponent", Base64Encode(RsaPublicExponent(key.get()))},
                        {"Modulus", Base64Encode(RsaModulus(key.get()))}}
          : OrderedJson(nullptr);
  certificate["EcdsaKeyInfo"] =
      rsa ? OrderedJson(nullptr) : OrderedJson{{"CurveOid", EcCurveOid(key.get())}};
  certificate["MldsaKeyInfo"] = nullptr;
  certificate["X509CertificateChainLeafToRootBytes"] = std::move(chain);
  OrderedJson input;
  input["SignServiceCertificateId"] = config.certificateId;
  // W3C traceparent shape with version 00 and flags 01; the IDs are random, so two calls give
  // different values.
  input["TraceparentId"] = "00-" + RandomHex(16) + "-" + RandomHex(8) + "-01";
  input["ApiUrl"] = signServiceUrl;
  input["BasicAuthenticationUsername"] = username;
  input["BasicAuthenticationPassword"] = password;
  input["Certificate"] = std::move(certificate);
  return input;
}

SigningPolicy BuildSigningPolicy(const PolicyConfig& config, size_t index,
                                 const std::optional<std::filesystem::path>& keyCache) {
  SigningPolicy policy;
  policy.config = config;
  const std::string label = config.projectSlug + "/" + config.signingPolicySlug;
  // ParseServiceConfig refuses keyFile without certificateChainFile, and the dereference below
  // relies on that.
  if (config.keyFile) {
    policy.key = PrivateKeyFromPem(ReadFile(*config.keyFile));
    // Replaces the keyType and keySizeInBits from the configuration with the real key's spec, so
    // Listing and ChannelInput describe the file key.
    policy.config.keySpec = SpecOf(policy.key.get());
    std::vector<X509Ptr> certs = CertificatesFromPem(ReadFile(*config.certificateChainFile));
    if (certs.empty()) {
      throw std::runtime_error("no certificate in " + config.certificateChainFile->string());
    }
    // Throws unless the first certificate's public key matches the file key, so the chain must
    // start with the leaf.
    Check(X509_check_private_key(certs.front().get(), policy.key.get()),
          "X509_check_private_key (the chain's first certificate must belong to the key)");
    policy.leaf = std::move(certs.front());
    // Example: four certificates give leaf 0, intermediates 1 and 2, and root 3; two give leaf and
    // root with no intermediate; one gives only a leaf.
    if (certs.size() >= 2) policy.root = std::move(certs.back());
    for (size_t i = 1; i + 1 < certs.size(); ++i)
      policy.intermediates.push_back(std::move(certs[i]));
  } else {
    // Only the signing key may come from the cache; CA keys below are always new.
    policy.key = keyCache ? LoadOrGenerateCachedKey(config.keySpec, *keyCache,
                                                    CacheName(config.keySpec, index))
                          : GenerateKey(config.keySpec);
    // Each policy gets its own root and intermediate; their private keys are local and dropped
    // after issuing, so only the certificates survive.
    EvpPkeyPtr rootKey = GenerateKey(kCaKeySpec);
    // Issued with no issuer certificate, using only rootKey.
    policy.root = IssueCertificate(
        {"Tarnwick Test Root CA " + label, CertificateProfile::CertificateAuthority, 365, {}},
        rootKey.get());
    EvpPkeyPtr intermediateKey = GenerateKey(kCaKeySpec);
    policy.intermediates.push_back(
        IssueCertificate({"Tarnwick Test Intermediate CA " + label,
                          CertificateProfile::CertificateAuthority, 180, 0},
                         intermediateKey.get(), policy.root.get(), rootKey.get()));
    policy.leaf = IssueCertificate(
        {"Tarnwick Test Signing " + label, CertificateProfile::CodeSigning, 30, {}},
        policy.key.get(), policy.intermediates.front().get(), intermediateKey.get());
  }
  // Built for file and generated chains alike; the separate root and both keys are discarded, and
  // only policy.unrelated is kept.
  EvpPkeyPtr otherRootKey = GenerateKey(kCaKeySpec);
  X509Ptr otherRoot = IssueCertificate({"Tarnwick Test Unrelated Root CA " + label,
                                        CertificateProfile::CertificateAuthority,
                                        365,
                                        {}},
                                       otherRootKey.get());
  EvpPkeyPtr unrelatedKey = GenerateKey(kCaKeySpec);
  policy.unrelated = IssueCertificate(
      {"Tarnwick Test Unrelated CA " + label, CertificateProfile::CertificateAuthority, 180, 0},
      unrelatedKey.get(), otherRoot.get(), otherRootKey.get());

  // Follows bagOrder: "intermediate" adds every intermediate (none for a short file chain), "root"
  // is skipped when absent, and unknown names add nothing.
  std::vector<X509*> bag;
  for (const std::string& name : policy.config.bagOrder) {
    if (name == "leaf") bag.push_back(policy.leaf.get());
    if (name == "root" && policy.root) bag.push_back(policy.root.get());
    if (name == "unrelated") bag.push_back(policy.unrelated.get());
    if (name == "intermediate") {
      for (const auto& cert : policy.intermediates) bag.push_back(cert.get());
    }
  }
  // The raw pointers point into policy members, which are still alive here; the bag is stored as
  // DER bytes.
  policy.bag = CertificatesOnlyPkcs7(bag);
  return policy;
}

// Two separate trees: ca issues server, clientCa issues client, and a third CA, whose certificate
// and key are thrown away, issues untrustedClient, so that client chains to nothing the service
// holds.
TlsMaterial BuildTlsMaterial() {
  TlsMaterial tls;
  tls.caKey = GenerateKey(kCaKeySpec);
  tls.ca = IssueCertificate(
      {"Tarnwick Test TLS CA", CertificateProfile::CertificateAuthority, 365, {}}, tls.caKey.get());
  tls.serverKey = GenerateKey(kCaKeySpec);
  tls.server = IssueCertificate({"localhost", CertificateProfile::TlsServer, 30, {}},
                                tls.serverKey.get(), tls.ca.get(), tls.caKey.get());
  tls.clientCaKey = GenerateKey(kCaKeySpec);
  tls.clientCa = IssueCertificate(
      {"Tarnwick Test TLS Client CA", CertificateProfile::CertificateAuthority, 365, {}},
      tls.clientCaKey.get());
  tls.clientKey = GenerateKey(kCaKeySpec);
  tls.client = IssueCertificate({"Tarnwick Test Client", CertificateProfile::TlsClient, 30, {}},
                                tls.clientKey.get(), tls.clientCa.get(), tls.clientCaKey.get());
  // Kept only long enough to sign untrustedClient.
  EvpPkeyPtr strangerCaKey = GenerateKey(kCaKeySpec);
  X509Ptr strangerCa = IssueCertificate(
      {"Tarnwick Test Unknown Client CA", CertificateProfile::CertificateAuthority, 365, {}},
      strangerCaKey.get());
  tls.untrustedClientKey = GenerateKey(kCaKeySpec);
  tls.untrustedClient =
      IssueCertificate({"Tarnwick Test Untrusted Client", CertificateProfile::TlsClient, 30, {}},
                       tls.untrustedClientKey.get(), strangerCa.get(), strangerCaKey.get());
  return tls;
}

}  // namespace Tarnwick::TestService
