/*
 * Checks the service's JSON configuration and turns it into a ServiceConfig, stopping at the first
 * problem with a runtime_error that names the member's path. The helpers treat a missing member
 * and a null one alike, so null always means the default. ParseServiceConfig checks the top level
 * and passes each policy to ParsePolicy, which builds the key spec, IDs, bag order and file paths.
 * Only afterwards does it check that certificate IDs are unique. Faults are copied here without
 * checks.
 */
#include "tests/test_service/service_config.h"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "tests/test_service/encoding.h"

namespace Tarnwick::TestService {
namespace {

using Json = nlohmann::json;

// Example message: "configuration: policies[1].keyType: must be Rsa or Ecdsa".
[[noreturn]] void Fail(const std::string& where, const std::string& problem) {
  throw std::runtime_error("configuration: " + where + ": " + problem);
}

// Also refuses a non-object, so each caller can read members after this call.
void RefuseUnknownMembers(const Json& object, const std::string& where,
                          const std::set<std::string>& known) {
  if (!object.is_object()) Fail(where, "must be an object");
  for (const auto& [name, value] : object.items()) {
    if (!known.contains(name)) Fail(where, "unknown member \"" + name + "\"");
  }
}

// An empty string counts as a value; numbers, booleans and the like fail.
std::optional<std::string> OptionalString(const Json& object, const char* name,
                                          const std::string& where) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) Fail(where + "." + name, "must be a string");
  return it->get<std::string>();
}

std::string RequiredString(const Json& object, const char* name, const std::string& where) {
  auto value = OptionalString(object, name, where);
  if (!value) Fail(where + "." + name, "is required");
  return *value;
}

bool OptionalBool(const Json& object, const char* name, bool fallback, const std::string& where) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return fallback;
  if (!it->is_boolean()) Fail(where + "." + name, "must be true or false");
  return it->get<bool>();
}

// A missing ID is generated; a given one is lower-cased, so the duplicate check below ignores
// case.
std::string GuidOrNew(const Json& object, const char* name, const std::string& where) {
  auto value = OptionalString(object, name, where);
  if (!value) return NewGuid();
  if (!IsGuid(*value)) Fail(where + "." + name, "must be a GUID in the 36-character form");
  return ToLower(*value);
}

// Without chainOrder the default is leafFirst; "shuffled" puts the leaf between root and
// intermediate.
std::vector<std::string> ParseBagOrder(const Json& policy, const std::string& where) {
  std::vector<std::string> order = {"leaf", "intermediate", "root"};
  auto it = policy.find("chainOrder");
  if (it != policy.end() && !it->is_null()) {
    if (it->is_string()) {
      std::string keyword = it->get<std::string>();
      if (keyword == "leafFirst") {
        order = {"leaf", "intermediate", "root"};
      } else if (keyword == "rootFirst") {
        order = {"root", "intermediate", "leaf"};
      } else if (keyword == "shuffled") {
        order = {"root", "leaf", "intermediate"};
      } else {
        Fail(where + ".chainOrder", "must be leafFirst, rootFirst, shuffled or an array");
      }
    } else if (it->is_array()) {
      // An array replaces the default completely and may be empty or leave names out; a name given
      // twice is refused.
      order.clear();
      for (const auto& element : *it) {
        static const std::set<std::string> kNames = {"leaf", "intermediate", "root", "unrelated"};
        if (!element.is_string() || !kNames.contains(element.get<std::string>())) {
          Fail(where + ".chainOrder", "elements must be leaf, intermediate, root or unrelated");
        }
        if (std::find(order.begin(), order.end(), element.get<std::string>()) != order.end()) {
          Fail(where + ".chainOrder", "names a certificate twice");
        }
        order.push_back(element.get<std::string>());
      }
    } else {
      Fail(where + ".chainOrder", "must be a string or an array");
    }
  }
  // Inserts "unrelated" after the first name, or alone when the order is empty. leafFirst becomes
  // leaf, unrelated, intermediate, root; nothing is added if the array already named it.
  if (OptionalBool(policy, "includeUnrelatedCertificate", false, where) &&
      std::find(order.begin(), order.end(), "unrelated") == order.end()) {
    order.insert(order.begin() + std::min<size_t>(1, order.size()), "unrelated");
  }
  // Applied last, so it also removes a root named in an explicit array.
  if (OptionalBool(policy, "omitRoot", false, where)) {
    order.erase(std::remove(order.begin(), order.end(), "root"), order.end());
  }
  return order;
}

PolicyConfig ParsePolicy(const Json& policy, const std::string& where,
                         const std::filesystem::path& baseDirectory) {
  RefuseUnknownMembers(
      policy, where,
      {"projectSlug", "signingPolicySlug", "keyType", "keySizeInBits", "certificateId",
       "signingPolicyId", "chainOrder", "includeUnrelatedCertificate", "omitRoot", "keyFile",
       "certificateChainFile", "listingOverrides"});
  PolicyConfig config;
  config.projectSlug = RequiredString(policy, "projectSlug", where);
  config.signingPolicySlug = RequiredString(policy, "signingPolicySlug", where);
  std::string keyType = RequiredString(policy, "keyType", where);
  // The key type picks a default size, Rsa 2048 and Ecdsa 256, which keySizeInBits may then
  // replace.
  if (keyType == "Rsa") {
    config.keySpec = KeySpec{KeyType::Rsa, 2048};
  } else if (keyType == "Ecdsa") {
    config.keySpec = KeySpec{KeyType::Ecdsa, 256};
  } else {
    Fail(where + ".keyType", "must be Rsa or Ecdsa");
  }
  if (auto it = policy.find("keySizeInBits"); it != policy.end() && !it->is_null()) {
    if (!it->is_number_integer()) Fail(where + ".keySizeInBits", "must be an integer");
    config.keySpec.bits = it->get<int>();
  }
  try {
    config.keySpec.Validate();
  } catch (const std::invalid_argument& e) {
    Fail(where + ".keySizeInBits", e.what());
  }
  config.certificateId = GuidOrNew(policy, "certificateId", where);
  config.signingPolicyId = GuidOrNew(policy, "signingPolicyId", where);
  config.bagOrder = ParseBagOrder(policy, where);
  // Relative names join baseDirectory; an absolute name replaces it, as std::filesystem's
  // operator/ does.
  if (auto file = OptionalString(policy, "keyFile", where)) config.keyFile = baseDirectory / *file;
  if (auto file = OptionalString(policy, "certificateChainFile", where)) {
    config.certificateChainFile = baseDirectory / *file;
  }
  // The two files must both be given or both left out.
  if (config.keyFile.has_value() != config.certificateChainFile.has_value()) {
    Fail(where, "keyFile and certificateChainFile go together");
  }
  if (auto it = policy.find("listingOverrides"); it != policy.end() && !it->is_null()) {
    if (!it->is_object()) Fail(where + ".listingOverrides", "must be an object");
    // Goes through text to change nlohmann::json into ordered_json; json keeps names sorted, so
    // added names arrive in name order.
    config.listingOverrides = nlohmann::ordered_json::parse(it->dump());
  }
  return config;
}

}  // namespace

ServiceConfig ParseServiceConfig(const Json& document, const std::filesystem::path& baseDirectory) {
  RefuseUnknownMembers(document, "document",
                       {"tls", "requireClientCertificate", "organizationId", "apiToken",
                        "basicAuthentication", "policies", "faults"});
  ServiceConfig config;
  // TLS is on unless turned off, and client certificates need it.
  config.tls = OptionalBool(document, "tls", true, "document");
  config.requireClientCertificate =
      OptionalBool(document, "requireClientCertificate", false, "document");
  if (config.requireClientCertificate && !config.tls) {
    Fail("requireClientCertificate", "needs tls");
  }
  config.organizationId = GuidOrNew(document, "organizationId", "document");
  config.apiToken =
      OptionalString(document, "apiToken", "document").value_or("token-" + RandomHex(16));
  // Random credentials are set first, so a given username or password replaces only its own half.
  config.basicUsername = "user-" + RandomHex(4);
  config.basicPassword = RandomHex(12);
  if (auto it = document.find("basicAuthentication"); it != document.end() && !it->is_null()) {
    RefuseUnknownMembers(*it, "basicAuthentication", {"username", "password"});
    if (auto user = OptionalString(*it, "username", "basicAuthentication")) {
      config.basicUsername = *user;
    }
    if (auto password = OptionalString(*it, "password", "basicAuthentication")) {
      config.basicPassword = *password;
    }
  }
  if (auto it = document.find("policies"); it != document.end() && !it->is_null()) {
    if (!it->is_array()) Fail("policies", "must be an array");
    for (size_t i = 0; i < it->size(); ++i) {
      config.policies.push_back(
          ParsePolicy((*it)[i], "policies[" + std::to_string(i) + "]", baseDirectory));
    }
  }
  // Generated IDs take part in the check too; signing policy IDs are not checked here.
  std::set<std::string> certificateIds;
  for (const auto& policy : config.policies) {
    if (!certificateIds.insert(policy.certificateId).second) {
      Fail("policies", "certificate ID " + policy.certificateId + " is used twice");
    }
  }
  if (auto it = document.find("faults"); it != document.end() && !it->is_null()) {
    // Stored as given; no checks happen in this file.
    config.faults = *it;
  }
  return config;
}

}  // namespace Tarnwick::TestService
