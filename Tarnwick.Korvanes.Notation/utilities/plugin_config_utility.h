#pragma once
// A request's "pluginConfig" overrides in frontend mode: up to seven
// settings of the options loaded at start-up are replaced for this one
// request, in a modified copy; the loaded record is never changed. Logging
// settings are not among the keys, so a request cannot change logging.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "Tarnwick.Korvanes.Notation/utilities/contract_json.h"
#include "base_library/configuration/korvane_options.h"
#include "base_library/platform/environment/environment_reader.h"

namespace Tarnwick::Korvanes::Notation::Utilities {

class PluginConfigUtility {
 public:
  using KorvaneOptions = BaseLibrary::Configuration::KorvaneOptions;

  // A pluginConfig map whose keys compare ordinally ignoring letter case
  // (culture-independent). Keys keep their spelling and the request's order.
  class CaseInsensitiveTextMap {
   public:
    // Fails with `Core::ArgumentException` "An item with the same key has
    // already been added. Key: <key>" when a key equal to `key` ignoring
    // letter case is present; the map is then unchanged.
    void Add(const std::string& key, std::optional<std::string> value);
    // The entry whose key equals `key` ignoring letter case, or null.
    const std::pair<std::string, std::optional<std::string>>* Find(std::string_view key) const;
    const TextMap& Entries() const { return entries_; }

   private:
    TextMap entries_;
    // Each key in the letter case that comparisons ignore, to its entry.
    // Ordered: keys chosen to share the buckets of the standard library's
    // string hash (its seed is fixed) would make a hash table quadratic.
    std::map<std::string, size_t> positions_;
  };

  // Builds the options with one member replaced by the converted value.
  using Updater = std::function<KorvaneOptions(const KorvaneOptions&, const std::string&)>;
  // Failure kinds, matched by their exact dynamic type (a derived kind does
  // not match).
  using ExceptionTypeSet = std::vector<std::type_index>;

  // The accepted keys in their canonical spelling, in the order in which
  // they are applied: "ApiUrl", "OrganizationId", "ApiToken", "HttpProxy",
  // "TlsClientCertificate", "ServiceUnavailableTimeoutInSeconds",
  // "HttpRequestTimeoutInSeconds". Each also names the member it replaces.
  static const std::vector<std::string>& KnownParameterNames();
  // True when `key` equals one of them ignoring letter case.
  static bool IsKnownParameterName(std::string_view key);

  // The options for one request. With no map, `options` itself. Otherwise,
  // in this order:
  // - keys that differ only in letter case fail with the map's
  //   `Core::ArgumentException` (see `CaseInsensitiveTextMap::Add`),
  //   naming the second of them;
  // - keys outside the seven fail with a `NotationException`
  //   (ValidationError) "Unknown pluginConfig parameter(s): 'a', 'b'." in
  //   request order, and nothing is applied;
  // - the seven overrides are applied in the order above, each through
  //   `UpdateIfPresent`. A key with a JSON null value changes nothing; the
  //   empty text is converted like any other value.
  // Conversions: "ApiUrl" gains a trailing "/" and must be an absolute URI;
  // "OrganizationId" any standard GUID form; "ApiToken" a token form
  // resolved by `KorvaneConfigurationBuilder::ParseApiToken`; "HttpProxy"
  // an absolute URI as given; "TlsClientCertificate" the "thumbprint:" form
  // looked up by `KorvaneConfigurationBuilder::LoadTlsClientCertificate`;
  // the two timeouts a 32-bit integer (`Core::ParseInt32Invariant`) taken as
  // seconds, with no range check. A text that is no integer fails with the
  // number parser's `Core::FormatException`, which is not reported as a
  // pluginConfig failure.
  // `environment` locates the registry, the data-protection key and the
  // certificate stores. A null `options` fails with the null-argument guard.
  static std::shared_ptr<const KorvaneOptions> ParsePluginConfig(
      std::shared_ptr<const KorvaneOptions> options, const std::optional<TextMap>& pluginConfig);
  static std::shared_ptr<const KorvaneOptions> ParsePluginConfig(
      std::shared_ptr<const KorvaneOptions> options, const std::optional<TextMap>& pluginConfig,
      const Platform::IEnvironmentReader& environment);

  // One override step. Looks `parameterName` (the canonical key) up in
  // `pluginConfig`; when it is missing or has no value, returns `options`
  // unchanged. Otherwise returns `updater(options, value)`. A failure of the
  // updater whose exact type is in `expectedExceptionTypes` becomes a
  // `NotationException` (ValidationError) "Cannot parse pluginConfig
  // parameter '<parameterName>'." with the failure as its inner failure;
  // every other failure passes unchanged. Missing arguments fail with the
  // null-argument guard, checked in parameter order.
  static std::shared_ptr<const KorvaneOptions> UpdateIfPresent(
      std::shared_ptr<const KorvaneOptions> options, const CaseInsensitiveTextMap* pluginConfig,
      const char* parameterName, const Updater& updater,
      const ExceptionTypeSet* expectedExceptionTypes);
};

}  // namespace Tarnwick::Korvanes::Notation::Utilities
