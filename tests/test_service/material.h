#pragma once
// The keys and certificates a running service holds: one signing key with
// its chain per policy, and the TLS server and client certificates.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/test_service/key_material.h"
#include "tests/test_service/service_config.h"

namespace Tarnwick::TestService {

struct SigningPolicy {
  PolicyConfig config;  // keySpec describes `key`, also for a key read from a file
  EvpPkeyPtr key;
  X509Ptr leaf;
  std::vector<X509Ptr> intermediates;
  X509Ptr root;       // absent for a file chain of a single certificate
  X509Ptr unrelated;  // issued by a CA outside the chain
  std::string bag;    // DER PKCS#7 certificate bag in the configured order

  // leaf, intermediates, root
  std::vector<X509*> ChainLeafToRoot() const;
  // The policy's entry in the policy list of the REST API.
  nlohmann::ordered_json Listing() const;
  // A complete input file of a communication channel for this policy's key
  // at the sign service `signServiceUrl`.
  nlohmann::ordered_json ChannelInput(const std::string& signServiceUrl,
                                      const std::string& username,
                                      const std::string& password) const;
};

// Builds policy `index` of the configuration. Generated signing keys come
// from `keyCache` when one is given; certificate authority keys are EC P-256
// keys made afresh, which is fast.
SigningPolicy BuildSigningPolicy(const PolicyConfig& config, size_t index,
                                 const std::optional<std::filesystem::path>& keyCache);

struct TlsMaterial {
  EvpPkeyPtr caKey;
  X509Ptr ca;  // issues the server certificate; the tests trust it
  EvpPkeyPtr serverKey;
  X509Ptr server;  // SAN IP:127.0.0.1 and DNS:localhost
  EvpPkeyPtr clientCaKey;
  X509Ptr clientCa;  // the CA the server demands client certificates from
  EvpPkeyPtr clientKey;
  X509Ptr client;
  EvpPkeyPtr untrustedClientKey;
  X509Ptr untrustedClient;  // issued by a CA the server does not know
};

TlsMaterial BuildTlsMaterial();

}  // namespace Tarnwick::TestService
