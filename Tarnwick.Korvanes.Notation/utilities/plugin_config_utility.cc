/*
 * Applies a request's pluginConfig entries on top of base Korvane options and produces a new
 * immutable options object. Keys are first loaded into a case-insensitive map that rejects keys
 * differing only in case. Every unknown key is then reported together. Only after that does each
 * known key, in the fixed order of the Overrides table, run its updater through UpdateIfPresent.
 * Each updater copies the current options and replaces one field. The failure kinds listed with an
 * updater become a "Cannot parse" validation error, and any other failure propagates unchanged.
 */
#include "Tarnwick.Korvanes.Notation/utilities/plugin_config_utility.h"

#include <typeinfo>

#include "Tarnwick.Korvanes.Notation/error_handling/notation_exception.h"
#include "base_library/configuration/configuration_exception.h"
#include "base_library/configuration/korvane_configuration_builder.h"
#include "base_library/core/exception.h"
#include "base_library/core/guid.h"
#include "base_library/core/invariant_parse.h"
#include "base_library/core/null_guard.h"
#include "base_library/core/text.h"
#include "base_library/core/uri.h"
#include "base_library/utilities/string_extensions.h"

namespace Tarnwick::Korvanes::Notation::Utilities {
namespace {

using BaseLibrary::Configuration::ConfigurationException;
using BaseLibrary::Configuration::KorvaneConfigurationBuilder;
using KorvaneOptions = PluginConfigUtility::KorvaneOptions;

// Joins keys as quoted, comma-separated text: ["Foo", "bar"] gives "'Foo', 'bar'"; an empty list
// gives "".
std::string JoinQuoted(const std::vector<std::string>& keys) {
  std::string text;
  for (const std::string& key : keys) {
    if (!text.empty()) text += ", ";
    text += "'" + key + "'";
  }
  return text;
}

// One accepted key: its conversion and the failure kinds reported as "cannot
// parse". The table's order is the order of application.
struct Override {
  const char* name;
  PluginConfigUtility::Updater updater;
  PluginConfigUtility::ExceptionTypeSet expectedExceptionTypes;
};

// Built on each call because the ApiToken and TlsClientCertificate updaters capture the
// environment reader by reference, so the table must not outlive that reader.
std::vector<Override> Overrides(const Platform::IEnvironmentReader& environment) {
  return {
      {"ApiUrl",
       [](const KorvaneOptions& options, const std::string& value) {
         KorvaneOptions updated = options;
         // The value passes through EnsureTrailingSlash before it is parsed as a Uri; a malformed
         // value surfaces as UriFormatException, the kind listed for this key.
         updated.ApiUrl =
             Core::Uri(BaseLibrary::Utilities::StringExtensions::EnsureTrailingSlash(value));
         return updated;
       },
       {typeid(Core::UriFormatException)}},
      {"OrganizationId",
       [](const KorvaneOptions& options, const std::string& value) {
         std::optional<Core::Guid> guid = Core::Guid::TryParse(value);
         // TryParse signals failure with no value; the FormatException thrown here is what matches
         // the kind listed for this key.
         if (!guid) throw Core::FormatException("Unrecognized Guid format.");
         KorvaneOptions updated = options;
         updated.OrganizationId = *guid;
         return updated;
       },
       {typeid(Core::FormatException)}},
      {"ApiToken",
       [&environment](const KorvaneOptions& options, const std::string& value) {
         KorvaneOptions updated = options;
         // Parsing is delegated to the configuration builder; its ConfigurationException is the
         // kind mapped to "Cannot parse".
         updated.ApiToken = KorvaneConfigurationBuilder::ParseApiToken(value, environment);
         return updated;
       },
       {typeid(ConfigurationException)}},
      {"HttpProxy",
       [](const KorvaneOptions& options, const std::string& value) {
         KorvaneOptions updated = options;
         updated.HttpProxy = Core::Uri(value);
         return updated;
       },
       {typeid(Core::UriFormatException)}},
      {"TlsClientCertificate",
       [&environment](const KorvaneOptions& options, const std::string& value) {
         KorvaneOptions updated = options;
         updated.TlsClientCertificate =
             KorvaneConfigurationBuilder::LoadTlsClientCertificate(value, environment);
         return updated;
       },
       {typeid(ConfigurationException)}},
      {"ServiceUnavailableTimeoutInSeconds",
       [](const KorvaneOptions& options, const std::string& value) {
         KorvaneOptions updated = options;
         // Only OverflowException is listed for the timeouts, so any other failure of
         // ParseInt32Invariant propagates unchanged instead of becoming "Cannot parse".
         updated.ServiceUnavailableTimeoutInSeconds = Core::ParseInt32Invariant(value);
         return updated;
       },
       {typeid(Core::OverflowException)}},
      {"HttpRequestTimeoutInSeconds",
       [](const KorvaneOptions& options, const std::string& value) {
         KorvaneOptions updated = options;
         updated.HttpRequestTimeoutInSeconds = Core::ParseInt32Invariant(value);
         return updated;
       },
       {typeid(Core::OverflowException)}},
  };
}

}  // namespace

void PluginConfigUtility::CaseInsensitiveTextMap::Add(const std::string& key,
                                                      std::optional<std::string> value) {
  // positions_ maps the lower-cased key to its index in entries_. Adding "ApiUrl" and then
  // "apiurl" throws ArgumentException; the first-seen spelling and the insertion order are kept.
  if (!positions_.try_emplace(Core::ToLowerInvariant(key), entries_.size()).second) {
    throw Core::ArgumentException("An item with the same key has already been added. Key: " + key);
  }
  entries_.emplace_back(key, std::move(value));
}

const std::pair<std::string, std::optional<std::string>>*
PluginConfigUtility::CaseInsensitiveTextMap::Find(std::string_view key) const {
  auto found = positions_.find(Core::ToLowerInvariant(key));
  // Returns a pointer into entries_, which a later Add can invalidate by growing the vector.
  return found == positions_.end() ? nullptr : &entries_[found->second];
}

const std::vector<std::string>& PluginConfigUtility::KnownParameterNames() {
  // A function-local static, built once on first use; its order matches the Overrides table.
  static const std::vector<std::string> names = {"ApiUrl",
                                                 "OrganizationId",
                                                 "ApiToken",
                                                 "HttpProxy",
                                                 "TlsClientCertificate",
                                                 "ServiceUnavailableTimeoutInSeconds",
                                                 "HttpRequestTimeoutInSeconds"};
  return names;
}

bool PluginConfigUtility::IsKnownParameterName(std::string_view key) {
  for (const std::string& name : KnownParameterNames()) {
    // Ordinal comparison that ignores case, so "APIURL" counts as known.
    if (Core::EqualsOrdinalIgnoreCase(name, key)) return true;
  }
  return false;
}

std::shared_ptr<const KorvaneOptions> PluginConfigUtility::ParsePluginConfig(
    std::shared_ptr<const KorvaneOptions> options, const std::optional<TextMap>& pluginConfig) {
  return ParsePluginConfig(std::move(options), pluginConfig, Platform::ProcessEnvironment());
}

std::shared_ptr<const KorvaneOptions> PluginConfigUtility::ParsePluginConfig(
    std::shared_ptr<const KorvaneOptions> options, const std::optional<TextMap>& pluginConfig,
    const Platform::IEnvironmentReader& environment) {
  Core::NullGuard(options, "options");
  // With no pluginConfig, the same shared options object is returned unchanged.
  if (!pluginConfig) return options;

  CaseInsensitiveTextMap caseInsensitive;
  // Keys differing only in case fail here, before any unknown key is checked.
  for (const auto& [key, value] : *pluginConfig) caseInsensitive.Add(key, value);

  std::vector<std::string> unknownKeys;
  for (const auto& entry : caseInsensitive.Entries()) {
    if (!IsKnownParameterName(entry.first)) unknownKeys.push_back(entry.first);
  }
  // All unknown keys are collected first so that one message lists them, for example "Unknown
  // pluginConfig parameter(s): 'Foo', 'bar'."; no option is applied when any key is unknown.
  if (!unknownKeys.empty()) {
    throw ErrorHandling::NotationException(
        "Unknown pluginConfig parameter(s): " + JoinQuoted(unknownKeys) + ".");
  }

  std::shared_ptr<const KorvaneOptions> updated = std::move(options);
  // Each step receives the previous step's result, so the updates accumulate in table order.
  for (const Override& step : Overrides(environment)) {
    updated = UpdateIfPresent(std::move(updated), &caseInsensitive, step.name, step.updater,
                              &step.expectedExceptionTypes);
  }
  return updated;
}

std::shared_ptr<const KorvaneOptions> PluginConfigUtility::UpdateIfPresent(
    std::shared_ptr<const KorvaneOptions> options, const CaseInsensitiveTextMap* pluginConfig,
    const char* parameterName, const Updater& updater,
    const ExceptionTypeSet* expectedExceptionTypes) {
  Core::NullGuard(options, "options");
  Core::NullGuard(pluginConfig, "pluginConfig");
  Core::NullGuard(parameterName, "parameterName");
  Core::NullGuard(updater, "updater");
  Core::NullGuard(expectedExceptionTypes, "expectedExceptionTypes");

  const auto* entry = pluginConfig->Find(parameterName);
  // A missing key, or a key present with a null value, leaves the options untouched and returns
  // the same pointer.
  if (entry == nullptr || !entry->second) return options;
  try {
    // The updater works on a copy, so the incoming shared options object is never modified.
    return std::make_shared<const KorvaneOptions>(updater(*options, *entry->second));
  } catch (const std::exception& failure) {
    // Compares the dynamic type exactly with each listed type; a subclass of a listed type does
    // not match.
    const std::type_index kind = typeid(failure);
    for (const std::type_index& expected : *expectedExceptionTypes) {
      if (kind == expected) {
        // Attaches the caught exception through current_exception and names the key as the table
        // spells it, for example "Cannot parse pluginConfig parameter 'ApiUrl'.".
        throw ErrorHandling::NotationException(
            std::string("Cannot parse pluginConfig parameter '") + parameterName + "'.",
            ErrorHandling::ErrorCodes::ValidationError, std::current_exception());
      }
    }
    // Unlisted kinds are rethrown with their original dynamic type.
    throw;
  }
}

}  // namespace Tarnwick::Korvanes::Notation::Utilities
