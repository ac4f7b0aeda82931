/*
 * Builds the option set by reading each setting from an environment variable first, then from an
 * optional JSON file named by TARNWICK_CONFIG_FILE, then from a built-in default. Load opens and
 * parses that file once, reads every setting as text through GetStringConfigValue, converts the
 * text with typed helpers, and fills a KorvaneOptions. An API token may be plain, Base64 protected
 * data after "encrypted:", or a registry reference after "registry:", and is decrypted here. A TLS
 * client certificate is looked up by thumbprint in the machine store, then in the user store. Bad
 * settings raise ConfigurationException, naming where the value came from.
 */
#include "base_library/configuration/korvane_configuration_builder.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <iostream>
#include <limits>
#include <string_view>
#include <system_error>
#include <utility>

#include "base_library/configuration/configuration_exception.h"
#include "base_library/core/base64.h"
#include "base_library/core/exception.h"
#include "base_library/core/invariant_parse.h"
#include "base_library/core/json_document.h"
#include "base_library/core/text.h"
#include "base_library/core/utf8.h"
#include "base_library/platform/data_protection/protected_data.h"
#include "base_library/platform/registry/registry_store.h"
#include "base_library/utilities/object_extensions.h"
#include "base_library/utilities/string_extensions.h"

namespace Tarnwick::Korvanes::BaseLibrary::Configuration {
namespace {

using Platform::IEnvironmentReader;

// These prefixes are matched case-sensitively at the start of a setting and are stripped before
// the rest is used.
constexpr std::string_view kEncryptedPrefix = "encrypted:";
constexpr std::string_view kRegistryPrefix = "registry:";
constexpr std::string_view kThumbprintPrefix = "thumbprint:";
// The same message is used for bad Base64 and for a failed unprotect, so the two cases read alike
// to the user.
constexpr const char* kProtectedDataMessage =
    "API token in registry must be Base64-encoded DPAPI-protected data.";
// When this variable is unset or only whitespace, no file is read and only the environment and the
// defaults apply.
constexpr const char* kConfigFileVariable = "TARNWICK_CONFIG_FILE";
// The most that is read from a configuration file that is a pipe.
constexpr size_t kMaxPipedConfigFileBytes = size_t{16} * 1024 * 1024;

// The absolute, lexically normalised form of a path; the text itself when
// the working directory is unknown.
std::string FullPath(const std::string& path) {
  // The error_code overload of absolute does not throw, so if it fails the caller still gets the
  // text as given.
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return path;
  // lexically_normal resolves "." and ".." without touching the file system; for example,
  // "/a/b/../c" becomes "/a/c".
  return absolute.lexically_normal().string();
}

// An I/O or access error is rewrapped here with its message kept, so each unreadable-file failure
// names the variable.
[[noreturn]] void ThrowConfigFileUnreadable(const Core::Exception& platformError) {
  throw ConfigurationException(std::string("config file set via '") + kConfigFileVariable +
                               "' environment variable cannot be read: " + platformError.Message());
}

// What the JSON reader raises when a property is looked up in something
// that is not an object.
[[noreturn]] void ThrowNotAnObject(const Core::JsonValue& element) {
  // This error is raised when a step of a setting's path is not an object. For example, {"Log": 5}
  // makes the read of Log.Console.Level throw here instead of falling back to the default.
  throw Core::InvalidOperationException(
      "The requested operation requires an element of type 'Object', but the target element has "
      "type '" +
      std::string(Core::JsonKindName(element.kind())) + "'.");
}

// Returns null for a missing member. An element that is not an object throws instead, so only
// absence, not a wrong shape, lets a setting fall through to its default.
const Core::JsonValue* GetProperty(const Core::JsonValue& element, const std::string& name) {
  if (!element.IsObject()) ThrowNotAnObject(element);
  return element.Find(name);
}

// The text of a value as a setting: a string's content, a number's literal
// as written, "True"/"False", or the JSON text of an object or array as
// written in the file (copied from the file's text here, once per setting).
std::string SettingText(const Core::JsonValue& value) {
  // A JSON boolean becomes "True" or "False", the same text an environment variable spelled that
  // way would give, so one parser handles both sources.
  if (value.IsBoolean()) return value.BooleanValue() ? "True" : "False";
  // A nested object or array is returned as its own text from the file, not rebuilt, so its
  // spelling stays as written.
  if (value.IsObject() || value.IsArray()) return std::string(value.SourceText());
  return value.Text();
}

struct LevelWord {
  const char* word;
  Core::LogLevel level;
};
// These are the accepted log-level words, compared after lower-casing. Several are synonyms:
// "verbose" and "trace" both give kTrace, and "fatal" and "critical" both give kCritical.
constexpr LevelWord kLevelWords[] = {
    {"trace", Core::LogLevel::kTrace},
    {"verbose", Core::LogLevel::kTrace},
    {"debug", Core::LogLevel::kDebug},
    {"info", Core::LogLevel::kInformation},
    {"information", Core::LogLevel::kInformation},
    {"warn", Core::LogLevel::kWarning},
    {"warning", Core::LogLevel::kWarning},
    {"error", Core::LogLevel::kError},
    {"fatal", Core::LogLevel::kCritical},
    {"critical", Core::LogLevel::kCritical},
    {"none", Core::LogLevel::kNone},
};

}  // namespace

KorvaneOptions KorvaneConfigurationBuilder::Load() {
  // This form reads the real process environment and writes deprecation warnings to standard
  // error.
  return Load(Platform::ProcessEnvironment(), std::cerr);
}

KorvaneOptions KorvaneConfigurationBuilder::Load(const IEnvironmentReader& environment,
                                                 std::ostream& warnings) {
  std::optional<Core::JsonDocument> document;
  std::optional<std::string> configFilePath = environment.Get(kConfigFileVariable);
  // An empty or whitespace-only path counts as unset, so doc stays null and every lookup below
  // skips the file.
  if (configFilePath && !Core::IsNullOrWhiteSpace(*configFilePath)) {
    Core::UniqueFd file = OpenConfigFilePath(*configFilePath);
    // The full path is passed so that read and parse errors name the file independently of the
    // working directory.
    document = ParseJsonDocument(file, FullPath(*configFilePath));
  }
  const Core::JsonValue* doc = document ? &document->Root() : nullptr;
  // These are the path lists for the lookups. An empty list means a top-level member;
  // {"Log","Console"} means a member inside the Log.Console object.
  const std::vector<std::string> top;
  const std::vector<std::string> console{"Log", "Console"};
  const std::vector<std::string> fileLog{"Log", "File"};

  ConfigValue apiUrl =
      GetStringConfigValue(doc, top, "ApiUrl", "TARNWICK_API_URL", kDefaultApiUrl, environment);
  if (apiUrl.Value) apiUrl.Value = Utilities::StringExtensions::EnsureTrailingSlash(*apiUrl.Value);

  std::optional<Core::Guid> organizationId = GetGuidConfigValue(
      doc, top, "OrganizationId", "TARNWICK_ORGANIZATION_ID", std::nullopt, environment);

  std::optional<std::string> apiToken =
      GetStringConfigValue(doc, top, "ApiToken", "TARNWICK_API_TOKEN", std::nullopt, environment)
          .Value;
  // The deprecated CIUserToken is read only when ApiToken is found in neither the environment nor
  // the file. Using it writes a warning that names its source.
  if (!apiToken) {
    ConfigValue deprecated = GetStringConfigValue(doc, top, "CIUserToken", "TARNWICK_CI_USER_TOKEN",
                                                  std::nullopt, environment);
    if (deprecated.Value) {
      // Source already includes its quoting, so the warning reads, for example, "environment
      // variable 'TARNWICK_CI_USER_TOKEN' is deprecated."
      warnings << "Configuration warning: " << deprecated.Source
               << " is deprecated. Use environment variable 'TARNWICK_API_TOKEN' or JSON property "
                  "'ApiToken' instead.\n"
               << std::flush;
      apiToken = std::move(deprecated.Value);
    }
  }
  // The token is decoded after the fallback, so a deprecated token may also use the "encrypted:"
  // or "registry:" form.
  if (apiToken) apiToken = ParseApiToken(*apiToken, environment);

  std::optional<std::string> projectSlug =
      GetStringConfigValue(doc, top, "ProjectSlug", "TARNWICK_PROJECT_SLUG", std::nullopt,
                           environment)
          .Value;
  std::optional<std::string> signingPolicySlug =
      GetStringConfigValue(doc, top, "SigningPolicySlug", "TARNWICK_SIGNING_POLICY_SLUG",
                           std::nullopt, environment)
          .Value;
  // The proxy's environment fallback is the conventional lower-case http_proxy variable, not a
  // TARNWICK_ name.
  std::optional<std::string> httpProxy =
      GetStringConfigValue(doc, top, "HttpProxy", "http_proxy", std::nullopt, environment).Value;
  std::optional<std::string> tlsClientCertificate =
      GetStringConfigValue(doc, top, "TlsClientCertificate", "TARNWICK_TLS_CLIENT_CERTIFICATE",
                           std::nullopt, environment)
          .Value;

  // The defaults are 600 seconds for the unavailable-service timeout and 30 seconds for each HTTP
  // request.
  std::optional<double> serviceUnavailableTimeout =
      GetDoubleConfigValue(doc, top, "ServiceUnavailableTimeoutInSeconds",
                           "TARNWICK_SERVICE_UNAVAILABLE_TIMEOUT_IN_SECONDS", 600, environment);
  std::optional<double> httpRequestTimeout =
      GetDoubleConfigValue(doc, top, "HttpRequestTimeoutInSeconds",
                           "TARNWICK_HTTP_REQUEST_TIMEOUT_IN_SECONDS", 30, environment);

  // The log settings stay as text until the conversions below, so a bad value is reported together
  // with its Source.
  ConfigValue logConsoleLevel = GetStringConfigValue(
      doc, console, "Level", "TARNWICK_LOG_CONSOLE_LEVEL", "none", environment);
  ConfigValue logConsoleOutputStream = GetStringConfigValue(
      doc, console, "OutputStream", "TARNWICK_LOG_CONSOLE_OUTPUT_STREAM", "StdErr", environment);
  ConfigValue logFileLevel =
      GetStringConfigValue(doc, fileLog, "Level", "TARNWICK_LOG_FILE_LEVEL", "info", environment);
  ConfigValue logFileDirectory =
      GetStringConfigValue(doc, fileLog, "Directory", "TARNWICK_LOG_FILE_DIRECTORY",
                           DefaultLogFileDirectory(), environment);

  std::optional<bool> includeDummyX509CertificateForGpgKeys =
      GetBoolConfigValue(doc, top, "IncludeDummyX509CertificateForGpgKeys",
                         "TARNWICK_INCLUDE_DUMMY_X509CERTIFICATE_FOR_GPG_KEYS", false, environment);
  std::optional<bool> useLegacyCryptokiCertificateType =
      GetBoolConfigValue(doc, top, "UseLegacyCryptokiCertificateType",
                         "TARNWICK_USE_LEGACY_CRYPTOKI_CERTIFICATE_TYPE", false, environment);

  // All settings are read before any of the conversions below. A malformed GUID, number or boolean
  // therefore throws before a bad URL or log level is noticed.
  KorvaneOptions options;
  options.ApiUrl = ConvertToApiUrlUri(apiUrl.Value);
  options.OrganizationId = organizationId;
  options.ApiToken = std::move(apiToken);
  options.ProjectSlug = std::move(projectSlug);
  options.SigningPolicySlug = std::move(signingPolicySlug);
  if (httpProxy) options.HttpProxy = Core::Uri(*httpProxy);
  if (tlsClientCertificate) {
    options.TlsClientCertificate = LoadTlsClientCertificate(*tlsClientCertificate, environment);
  }
  // Each of these settings was read with a default, so the assertion records that a value is
  // present at this point.
  options.ServiceUnavailableTimeoutInSeconds = *TARNWICK_ASSERT_NOT_NULL(serviceUnavailableTimeout);
  options.HttpRequestTimeoutInSeconds = *TARNWICK_ASSERT_NOT_NULL(httpRequestTimeout);
  options.LogConsoleLevel =
      ConvertToLogLevel(*TARNWICK_ASSERT_NOT_NULL(logConsoleLevel.Value), logConsoleLevel.Source);
  options.LogConsoleOutputStreamValue = ConvertToLogConsoleOutputStream(
      *TARNWICK_ASSERT_NOT_NULL(logConsoleOutputStream.Value), logConsoleOutputStream.Source);
  options.LogFileLevel =
      ConvertToLogLevel(*TARNWICK_ASSERT_NOT_NULL(logFileLevel.Value), logFileLevel.Source);
  options.LogFileDirectory = *TARNWICK_ASSERT_NOT_NULL(logFileDirectory.Value);
  options.IncludeDummyX509CertificateForGpgKeys =
      *TARNWICK_ASSERT_NOT_NULL(includeDummyX509CertificateForGpgKeys);
  options.UseLegacyCryptokiCertificateType =
      *TARNWICK_ASSERT_NOT_NULL(useLegacyCryptokiCertificateType);
  return options;
}

// Opens the configuration file for ParseJsonDocument and hands over the descriptor still open.
// Only I/O and access failures are turned into ConfigurationException.
Core::UniqueFd KorvaneConfigurationBuilder::OpenConfigFilePath(const std::string& configFilePath) {
  const std::string fullPath = FullPath(configFilePath);
  try {
    // The user names this file, so a pipe serves as well as a regular file
    // (TARNWICK_CONFIG_FILE=<(...)); directories and devices (a /dev/zero
    // would never end) are refused as unreadable.
    Core::UniqueFd fd = Core::OpenRegularFileOrFifo(configFilePath, O_RDONLY);
    // An invalid descriptor means the open failed. errno is read straight away, before another
    // call can overwrite it, and is turned into the matching exception, which the handlers below
    // rewrap.
    if (!fd) Core::ThrowForErrno(errno, fullPath);
    return fd;
  } catch (const Core::IOException& e) {
    ThrowConfigFileUnreadable(e);
  } catch (const Core::UnauthorizedAccessException& e) {
    ThrowConfigFileUnreadable(e);
  }
}

Core::JsonDocument KorvaneConfigurationBuilder::ParseJsonDocument(const Core::UniqueFd& fileStream,
                                                                  const std::string& fullPath) {
  std::string text;
  try {
    // A regular file is read whole. A pipe has no size of its own, so what
    // is read from it is bounded; one without a writer reads as empty.
    struct stat st {};
    // If fstat fails, the stream is treated as not a pipe and is read without the pipe limit.
    const bool isPipe = ::fstat(fileStream.Get(), &st) == 0 && S_ISFIFO(st.st_mode);
    // The largest size_t value leaves a regular file unbounded, while a pipe is limited to 16 MiB.
    text = Core::ReadToEnd(fileStream, fullPath,
                           isPipe ? kMaxPipedConfigFileBytes : std::numeric_limits<size_t>::max());
  } catch (const Core::IOException& e) {
    ThrowConfigFileUnreadable(e);
  } catch (const Core::UnauthorizedAccessException& e) {
    ThrowConfigFileUnreadable(e);
  }
  // The reader skips one leading byte-order mark; a second one is an error.
  // Error positions count from after the mark, in the file's content.
  try {
    // Comments are allowed in this file, and nesting deeper than 64 levels is a parse error.
    return Core::JsonDocument(
        std::move(text),
        {.allowComments = true, .maxDepth = 64, .positionsAfterByteOrderMark = true});
  } catch (const Core::JsonException& e) {
    // The parser's message keeps its position information and is prefixed with the full path of
    // the file.
    throw ConfigurationException("config file '" + fullPath +
                                 "' is not a valid JSON document: " + e.Message());
  }
}

// Reads a setting as text. Any value the environment reader returns wins, then the file member at
// path plus name, then the default. The returned Source names the origin and is used in later
// error messages.
KorvaneConfigurationBuilder::ConfigValue KorvaneConfigurationBuilder::GetStringConfigValue(
    const Core::JsonValue* document, const std::vector<std::string>& jsonPropertyPath,
    const std::string& jsonPropertyName, const std::string& environmentVariableName,
    const std::optional<std::string>& defaultValue, const IEnvironmentReader& environment) {
  if (std::optional<std::string> fromEnvironment = environment.Get(environmentVariableName)) {
    return {std::move(fromEnvironment), "environment variable '" + environmentVariableName + "'"};
  }
  if (document != nullptr) {
    const Core::JsonValue* element = document;
    std::string path;
    // A missing intermediate object stops the walk, and the default applies. Meanwhile path
    // collects names such as "Log.Console.", so Source reads "configuration file
    // 'Log.Console.Level'".
    for (const std::string& name : jsonPropertyPath) {
      element = GetProperty(*element, name);
      if (element == nullptr) break;
      path += name + ".";
    }
    if (element != nullptr) {
      const Core::JsonValue* property = GetProperty(*element, jsonPropertyName);
      // A JSON null counts as absent, so {"ApiToken": null} falls back to the environment-free
      // default.
      if (property != nullptr && !property->IsNull()) {
        return {SettingText(*property), "configuration file '" + path + jsonPropertyName + "'"};
      }
    }
  }
  return {defaultValue, "default value"};
}

// The text is read with no default, so the typed default is returned as is and is never parsed. A
// present value that is not a GUID throws, naming its source.
std::optional<Core::Guid> KorvaneConfigurationBuilder::GetGuidConfigValue(
    const Core::JsonValue* document, const std::vector<std::string>& jsonPropertyPath,
    const std::string& jsonPropertyName, const std::string& environmentVariableName,
    std::optional<Core::Guid> defaultValue, const IEnvironmentReader& environment) {
  ConfigValue read = GetStringConfigValue(document, jsonPropertyPath, jsonPropertyName,
                                          environmentVariableName, std::nullopt, environment);
  if (!read.Value) return defaultValue;
  std::optional<Core::Guid> guid = Core::Guid::TryParse(*read.Value);
  if (!guid) throw ConfigurationException(read.Source + " is not a GUID.");
  return guid;
}

std::optional<double> KorvaneConfigurationBuilder::GetDoubleConfigValue(
    const Core::JsonValue* document, const std::vector<std::string>& jsonPropertyPath,
    const std::string& jsonPropertyName, const std::string& environmentVariableName,
    std::optional<double> defaultValue, const IEnvironmentReader& environment) {
  ConfigValue read = GetStringConfigValue(document, jsonPropertyPath, jsonPropertyName,
                                          environmentVariableName, std::nullopt, environment);
  if (!read.Value) return defaultValue;
  // The text is parsed in invariant culture: "2.5" gives 2.5, and a JSON number arrives here as
  // its literal text.
  std::optional<double> number = Core::TryParseDoubleInvariant(*read.Value);
  if (!number) throw ConfigurationException(read.Source + " is not a number.");
  return number;
}

std::optional<bool> KorvaneConfigurationBuilder::GetBoolConfigValue(
    const Core::JsonValue* document, const std::vector<std::string>& jsonPropertyPath,
    const std::string& jsonPropertyName, const std::string& environmentVariableName,
    std::optional<bool> defaultValue, const IEnvironmentReader& environment) {
  ConfigValue read = GetStringConfigValue(document, jsonPropertyPath, jsonPropertyName,
                                          environmentVariableName, std::nullopt, environment);
  if (!read.Value) return defaultValue;
  // A present value that does not parse as a boolean throws, naming the setting's source. An
  // absent value returns the default.
  std::optional<bool> value = Core::TryParseBooleanInvariant(*read.Value);
  if (!value) throw ConfigurationException(read.Source + " is not a boolean.");
  return value;
}

Core::Uri KorvaneConfigurationBuilder::ConvertToApiUrlUri(
    const std::optional<std::string>& apiUrl) {
  // Load always passes a value here because ApiUrl is read with a default. A parse failure in the
  // URI is rewrapped with its message.
  const std::string& text = *TARNWICK_ASSERT_NOT_NULL(apiUrl);
  try {
    return Core::Uri(text);
  } catch (const Core::UriFormatException& e) {
    throw ConfigurationException("API URL is not a valid URI: " + e.Message());
  }
}

Core::LogLevel KorvaneConfigurationBuilder::ConvertToLogLevel(const std::string& value,
                                                              const std::string& source) {
  // The match ignores case, so "Warn" and "WARNING" both give kWarning. The error message names
  // one word per level, but every word in kLevelWords is accepted.
  const std::string word = Core::ToLowerInvariant(value);
  for (const LevelWord& entry : kLevelWords) {
    if (word == entry.word) return entry.level;
  }
  throw ConfigurationException(
      source +
      " must be one of 'none', 'fatal', 'error', 'warning', 'info', 'debug' or 'verbose'.");
}

LogConsoleOutputStream KorvaneConfigurationBuilder::ConvertToLogConsoleOutputStream(
    const std::string& value, const std::string& source) {
  // Only these two names are accepted, in any ASCII letter case.
  if (Core::EqualsIgnoreCaseAscii(value, "StdOut")) return LogConsoleOutputStream::kStdOut;
  if (Core::EqualsIgnoreCaseAscii(value, "StdErr")) return LogConsoleOutputStream::kStdErr;
  throw ConfigurationException(source + " must be either 'StdOut' or 'StdErr'.");
}

// Calls the other overload with the real process environment.
std::string KorvaneConfigurationBuilder::ParseApiToken(const std::string& apiToken) {
  return ParseApiToken(apiToken, Platform::ProcessEnvironment());
}

std::string KorvaneConfigurationBuilder::ParseApiToken(const std::string& apiToken,
                                                       const IEnvironmentReader& environment) {
  // A token with neither prefix is returned unchanged, as a plain token.
  if (apiToken.starts_with(kEncryptedPrefix)) {
    return DecodeBase64AndDecrypt(apiToken.substr(kEncryptedPrefix.size()), environment);
  }
  if (apiToken.starts_with(kRegistryPrefix)) {
    const std::string reference = apiToken.substr(kRegistryPrefix.size());
    // The last backslash separates the key from the value name. For example,
    // "registry:HKCU\Software\App\Token" reads the value "Token" under the key
    // "HKCU\Software\App".
    size_t lastBackslash = reference.rfind('\\');
    if (lastBackslash == std::string::npos) {
      throw ConfigurationException(
          "registry-persisted API token must contain at least one '\\' to separate registry key "
          "from registry value name.");
    }
    Platform::Registry::RegistryStore registry(environment);
    std::optional<Platform::Registry::RegistryValue> value =
        registry.GetValue(std::string_view(reference).substr(0, lastBackslash),
                          std::string_view(reference).substr(lastBackslash + 1));
    // A value of any type other than a string is treated the same as a missing entry.
    const std::string* text = value ? value->AsString() : nullptr;
    if (text == nullptr) {
      throw ConfigurationException("could not find registry entry '" + reference +
                                   "' or it isn't a string (REG_SZ).");
    }
    return DecodeBase64AndDecrypt(*text, environment);
  }
  return apiToken;
}

std::string KorvaneConfigurationBuilder::DecodeBase64AndDecrypt(
    const std::string& x, const IEnvironmentReader& environment) {
  Core::Bytes plain;
  try {
    // The text is Base64-decoded first and then unprotected, and a failure in either step gives
    // the same configuration message.
    plain = Platform::DataProtection::ProtectedData(environment).Unprotect(Core::DecodeBase64(x));
  } catch (const Core::FormatException&) {
    throw ConfigurationException(kProtectedDataMessage);
  } catch (const Platform::DataProtection::KeyFileRefusedException& e) {
    // Not a fault of the token: the message says what to do about the key.
    throw ConfigurationException(e.Message());
  } catch (const Core::CryptographicException&) {
    throw ConfigurationException(kProtectedDataMessage);
  }
  // The decrypted bytes become valid UTF-8 text. The byte buffer is then wiped with
  // OPENSSL_cleanse, whose writes are not optimised away, so the plaintext does not remain in that
  // buffer.
  std::string token = Core::SanitizeUtf8(
      std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()));
  OPENSSL_cleanse(plain.data(), plain.size());
  return token;
}

std::shared_ptr<const Core::X509Certificate> KorvaneConfigurationBuilder::LoadTlsClientCertificate(
    const std::string& tlsClientCertificate) {
  return LoadTlsClientCertificate(tlsClientCertificate, Platform::ProcessEnvironment());
}

std::shared_ptr<const Core::X509Certificate> KorvaneConfigurationBuilder::LoadTlsClientCertificate(
    const std::string& tlsClientCertificate, const IEnvironmentReader& environment) {
  using Platform::CertificateStore::StoreLocation;
  // Only the "thumbprint:" form is accepted. The rest is compared as is with each certificate's
  // Thumbprint, so its case and spacing must match exactly.
  if (!tlsClientCertificate.starts_with(kThumbprintPrefix)) {
    throw ConfigurationException(
        "only supported format of specifying the TLS client certificate is "
        "'thumbprint:<thumbprint>'.");
  }
  const std::string thumbprint = tlsClientCertificate.substr(kThumbprintPrefix.size());
  // LocalMachine is searched before CurrentUser, so a certificate present in both stores comes
  // from the machine store.
  if (auto found = FindCertificateWithThumbprintInStore(thumbprint, StoreLocation::kLocalMachine,
                                                        environment)) {
    return found;
  }
  if (auto found = FindCertificateWithThumbprintInStore(thumbprint, StoreLocation::kCurrentUser,
                                                        environment)) {
    return found;
  }
  throw ConfigurationException("could not find TLS client certificate with thumbprint '" +
                               thumbprint +
                               "' in either 'LocalMachine/My' or 'CurrentUser/My' stores.");
}

std::shared_ptr<const Core::X509Certificate>
KorvaneConfigurationBuilder::FindCertificateWithThumbprintInStore(
    const std::string& thumbprint, Platform::CertificateStore::StoreLocation location,
    const IEnvironmentReader& environment) {
  // Searches the "My" store at the given location and returns the first certificate with an equal
  // thumbprint, or null when none matches.
  Platform::CertificateStore::X509Store store("My", location, environment);
  for (const auto& certificate : store.Certificates()) {
    if (certificate->Thumbprint() == thumbprint) return certificate;
  }
  return nullptr;
}

}  // namespace Tarnwick::Korvanes::BaseLibrary::Configuration
