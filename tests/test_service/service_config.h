#pragma once
// The configuration file of the test service (JSON). The members and their
// defaults are listed in README.md beside this file; every member is
// optional except a policy's slugs and key type, and unknown members are
// refused so that a misspelt setting cannot pass unnoticed.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/test_service/key_material.h"

namespace Tarnwick::TestService {

struct PolicyConfig {
  std::string projectSlug;
  std::string signingPolicySlug;
  KeySpec keySpec;
  std::string certificateId;    // GUID, lower case
  std::string signingPolicyId;  // GUID, lower case
  // The stored order of the served certificate bag, of the names "leaf",
  // "intermediate", "root" and "unrelated".
  std::vector<std::string> bagOrder;
  // Key and chain (PEM, leaf first, root last) to use instead of generated ones.
  std::optional<std::filesystem::path> keyFile;
  std::optional<std::filesystem::path> certificateChainFile;
  // Members that replace (or add to) this policy's entry in the policy list.
  nlohmann::ordered_json listingOverrides = nlohmann::ordered_json::object();
};

struct ServiceConfig {
  bool tls = true;
  bool requireClientCertificate = false;
  std::string organizationId;  // GUID, lower case
  std::string apiToken;
  std::string basicUsername;
  std::string basicPassword;
  std::vector<PolicyConfig> policies;
  nlohmann::json faults = nlohmann::json::object();  // checked by ParseFaults
};

// Reads the configuration; relative file names in it are taken relative to
// `baseDirectory`. Missing IDs and secrets are generated. Throws
// std::runtime_error naming the offending member.
ServiceConfig ParseServiceConfig(const nlohmann::json& document,
                                 const std::filesystem::path& baseDirectory);

}  // namespace Tarnwick::TestService
