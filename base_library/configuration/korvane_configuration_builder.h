#pragma once
// Builds the one `KorvaneOptions` record of a run. Every setting comes from
// its environment variable first, then from the JSON configuration file
// named by TARNWICK_CONFIG_FILE, then from its built-in default; values are
// checked and converted here. Expected failures are `ConfigurationException`s;
// the few platform failures named below pass through unwrapped.
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base_library/configuration/korvane_options.h"
#include "base_library/core/file_descriptor.h"
#include "base_library/core/guid.h"
#include "base_library/core/json_document.h"
#include "base_library/core/json_value.h"
#include "base_library/core/logging.h"
#include "base_library/core/x509_certificate.h"
#include "base_library/platform/certificate_store/x509_store.h"
#include "base_library/platform/environment/environment_reader.h"

namespace Tarnwick::Korvanes::BaseLibrary::Configuration {

class KorvaneConfigurationBuilder {
 public:
  KorvaneConfigurationBuilder() = delete;

  // Loads the options from the process environment; the deprecation warning
  // for the old token setting goes to standard error as one line.
  // Failures, in this order: the configuration file cannot be opened or is
  // not a JSON document; a bad organization ID; the API-token form; a bad
  // timeout; a bad switch; a bad API URL; a bad HTTP proxy (the URI parser's
  // `UriFormatException`, unwrapped); the TLS client certificate; a bad log
  // level or console stream. A configuration file whose root, "Log",
  // "Console" or "File" is not an object fails with the JSON reader's
  // `InvalidOperationException` at the first setting looked up in the file.
  static KorvaneOptions Load();
  // The same over `environment` (which also locates the registry, the
  // data-protection key and the certificate stores), writing the warning to
  // `warnings`.
  static KorvaneOptions Load(const Platform::IEnvironmentReader& environment,
                             std::ostream& warnings);

  // Resolves an API-token form: "encrypted:<Base64 of protected data>",
  // "registry:<hive>\<key path>\<value name>" (a string value holding such
  // Base64 text), or plain text, returned unchanged. Expected failures are
  // `ConfigurationException`s; an unknown hive is the registry's
  // `ArgumentException`, an unreadable hive file its `SecurityException`.
  // No message ever holds the token.
  static std::string ParseApiToken(const std::string& apiToken);
  static std::string ParseApiToken(const std::string& apiToken,
                                   const Platform::IEnvironmentReader& environment);

  // Finds the certificate named by "thumbprint:<40 upper-case hex digits>"
  // in LocalMachine/My, then in CurrentUser/My (thumbprints compared
  // exactly). The certificate keeps its private key for TLS client
  // authentication. Expected failures are `ConfigurationException`s; a store
  // that cannot be opened is the store's `CryptographicException`.
  static std::shared_ptr<const Core::X509Certificate> LoadTlsClientCertificate(
      const std::string& tlsClientCertificate);
  static std::shared_ptr<const Core::X509Certificate> LoadTlsClientCertificate(
      const std::string& tlsClientCertificate, const Platform::IEnvironmentReader& environment);

 private:
  // A setting as read: its text (none when found nowhere) and where it came
  // from, in the words used by messages.
  struct ConfigValue {
    std::optional<std::string> Value;
    std::string Source;
  };

  static Core::UniqueFd OpenConfigFilePath(const std::string& configFilePath);
  static Core::JsonDocument ParseJsonDocument(const Core::UniqueFd& fileStream,
                                              const std::string& fullPath);

  static ConfigValue GetStringConfigValue(const Core::JsonValue* document,
                                          const std::vector<std::string>& jsonPropertyPath,
                                          const std::string& jsonPropertyName,
                                          const std::string& environmentVariableName,
                                          const std::optional<std::string>& defaultValue,
                                          const Platform::IEnvironmentReader& environment);
  static std::optional<Core::Guid> GetGuidConfigValue(
      const Core::JsonValue* document, const std::vector<std::string>& jsonPropertyPath,
      const std::string& jsonPropertyName, const std::string& environmentVariableName,
      std::optional<Core::Guid> defaultValue, const Platform::IEnvironmentReader& environment);
  static std::optional<double> GetDoubleConfigValue(
      const Core::JsonValue* document, const std::vector<std::string>& jsonPropertyPath,
      const std::string& jsonPropertyName, const std::string& environmentVariableName,
      std::optional<double> defaultValue, const Platform::IEnvironmentReader& environment);
  static std::optional<bool> GetBoolConfigValue(const Core::JsonValue* document,
                                                const std::vector<std::string>& jsonPropertyPath,
                                                const std::string& jsonPropertyName,
                                                const std::string& environmentVariableName,
                                                std::optional<bool> defaultValue,
                                                const Platform::IEnvironmentReader& environment);

  static Core::Uri ConvertToApiUrlUri(const std::optional<std::string>& apiUrl);
  static Core::LogLevel ConvertToLogLevel(const std::string& value, const std::string& source);
  static LogConsoleOutputStream ConvertToLogConsoleOutputStream(const std::string& value,
                                                                const std::string& source);

  static std::string DecodeBase64AndDecrypt(const std::string& x,
                                            const Platform::IEnvironmentReader& environment);
  static std::shared_ptr<const Core::X509Certificate> FindCertificateWithThumbprintInStore(
      const std::string& thumbprint, Platform::CertificateStore::StoreLocation location,
      const Platform::IEnvironmentReader& environment);
};

}  // namespace Tarnwick::Korvanes::BaseLibrary::Configuration
