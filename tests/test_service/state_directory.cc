/*
 * Writes the state directory a started test service leaves behind. TLS material goes at the top
 * level, each signing policy gets a "policy-N" subdirectory with its key, PEM and DER
 * certificates, PKCS#7 bag and channel input, and service.json ties it all together.
 * PrepareStateDirectory runs before the service listens and clears an old "port" file.
 * WriteStateFiles then writes everything else, and WritePortFile comes last because that file
 * signals readiness. Every file is written through WriteFileAtomically, and those holding private
 * keys, passwords or the API token get mode 0600.
 */
#include "tests/test_service/state_directory.h"

#include <stdexcept>

#include "tests/test_service/encoding.h"
#include "tests/test_service/files.h"

namespace Tarnwick::TestService {
namespace {

namespace fs = std::filesystem;
using OrderedJson = nlohmann::ordered_json;

// Owner read and write only. Used for key files, combined certificate-and-key files,
// channel-input.json and service.json.
constexpr mode_t kPrivate = 0600;

// Concatenates the PEM text of each certificate in the given order. An empty vector gives an empty
// string, so the file is still created, just empty.
std::string Pems(const std::vector<X509*>& certs) {
  std::string text;
  for (X509* cert : certs) text += CertificatePem(cert);
  return text;
}

// Two-space indentation and a trailing newline. ensure_ascii is false so non-ASCII text stays
// UTF-8, and the replace handler turns invalid UTF-8 into replacement characters instead of
// letting dump throw.
std::string Dump(const OrderedJson& json) {
  return json.dump(2, ' ', false, OrderedJson::error_handler_t::replace) + "\n";
}

// chain.pem and the chain-i.der files always follow ChainLeafToRoot, whatever bag order the policy
// uses. A three-certificate chain thus yields chain-0.der (the leaf) through chain-2.der.
void WritePolicyFiles(const fs::path& directory, const SigningPolicy& policy,
                      const ServiceConfig& config, const std::string& baseUrl) {
  fs::create_directories(directory);
  WriteFileAtomically(directory / "key.pem", PrivateKeyPem(policy.key.get()), kPrivate);
  WriteFileAtomically(directory / "leaf.pem", CertificatePem(policy.leaf.get()));
  std::vector<X509*> intermediates;
  for (const auto& cert : policy.intermediates) intermediates.push_back(cert.get());
  WriteFileAtomically(directory / "intermediate.pem", Pems(intermediates));
  // A policy without a root still gets root.pem, left empty, so every policy directory has the
  // same set of files.
  WriteFileAtomically(directory / "root.pem", policy.root ? CertificatePem(policy.root.get()) : "");
  WriteFileAtomically(directory / "unrelated.pem", CertificatePem(policy.unrelated.get()));
  std::vector<X509*> chain = policy.ChainLeafToRoot();
  WriteFileAtomically(directory / "chain.pem", Pems(chain));
  for (size_t i = 0; i < chain.size(); ++i) {
    WriteFileAtomically(directory / ("chain-" + std::to_string(i) + ".der"),
                        CertificateDer(chain[i]));
  }
  // The bag is written as the policy holds it. Unlike chain.pem, it keeps whatever order the
  // policy was configured with.
  WriteFileAtomically(directory / "bag.p7b", policy.bag);
  WriteFileAtomically(
      directory / "channel-input.json",
      Dump(policy.ChannelInput(baseUrl, config.basicUsername, config.basicPassword)), kPrivate);
}

}  // namespace

void PrepareStateDirectory(const fs::path& directory) {
  fs::create_directories(directory);
  // Removing an absent file is not an error, so a fresh directory passes through unchanged.
  fs::remove(directory / "port");
}

void WriteStateFiles(const fs::path& directory, const ServiceConfig& config,
                     const std::vector<SigningPolicy>& policies, const TlsMaterial& tls,
                     const std::string& baseUrl, int port) {
  WriteFileAtomically(directory / "ca.pem", CertificatePem(tls.ca.get()));
  WriteFileAtomically(directory / "client-ca.pem", CertificatePem(tls.clientCa.get()));
  WriteFileAtomically(directory / "client-cert.pem", CertificatePem(tls.client.get()));
  WriteFileAtomically(directory / "client-key.pem", PrivateKeyPem(tls.clientKey.get()), kPrivate);
  WriteFileAtomically(directory / "client.pem",
                      CertificatePem(tls.client.get()) + PrivateKeyPem(tls.clientKey.get()),
                      kPrivate);
  WriteFileAtomically(
      directory / "untrusted-client.pem",
      CertificatePem(tls.untrustedClient.get()) + PrivateKeyPem(tls.untrustedClientKey.get()),
      kPrivate);

  OrderedJson policyList = OrderedJson::array();
  for (size_t i = 0; i < policies.size(); ++i) {
    const SigningPolicy& policy = policies[i];
    // Directories are named by index in the vector, not by slug. The first policy is "policy-0"
    // whatever it is called, and service.json records that name under "directory".
    std::string name = "policy-" + std::to_string(i);
    WritePolicyFiles(directory / name, policy, config, baseUrl);
    const PolicyConfig& c = policy.config;
    policyList.push_back(OrderedJson{
        {"directory", name},
        {"projectSlug", c.projectSlug},
        {"signingPolicySlug", c.signingPolicySlug},
        {"keyId", c.projectSlug + "/" + c.signingPolicySlug},
        {"keyType", c.keySpec.type == KeyType::Rsa ? "Rsa" : "Ecdsa"},
        {"keySizeInBits", c.keySpec.bits},
        {"keySpec", c.keySpec.Name()},
        {"certificateId", c.certificateId},
        {"signingPolicyId", c.signingPolicyId},
        {"bagOrder", c.bagOrder},
        {"leafThumbprint", Sha1Thumbprint(policy.leaf.get())},
    });
  }

  OrderedJson service;
  service["port"] = port;
  service["baseUrl"] = baseUrl;
  service["apiUrl"] = baseUrl + "api/";
  service["signServiceUrl"] = baseUrl;
  service["tls"] = config.tls;
  service["requireClientCertificate"] = config.requireClientCertificate;
  service["organizationId"] = config.organizationId;
  service["apiToken"] = config.apiToken;
  service["basicAuthentication"] = {{"username", config.basicUsername},
                                    {"password", config.basicPassword}};
  service["clientCertificateThumbprint"] = Sha1Thumbprint(tls.client.get());
  service["policies"] = std::move(policyList);
  // Holds the API token and basic password, hence the private mode.
  WriteFileAtomically(directory / "service.json", Dump(service), kPrivate);
}

// Plain decimal digits with no newline, so a reader can parse the whole file as the port number.
void WritePortFile(const fs::path& directory, int port) {
  WriteFileAtomically(directory / "port", std::to_string(port));
}

}  // namespace Tarnwick::TestService
