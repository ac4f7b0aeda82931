#pragma once
// The one configuration record of a run. A value type: copies are the
// "copy-with-changes" of the record (copy, then assign the changed members);
// the loaded record itself is only ever handed out as const.
#include <memory>
#include <optional>
#include <string>

#include "base_library/core/guid.h"
#include "base_library/core/logging.h"
#include "base_library/core/uri.h"
#include "base_library/core/x509_certificate.h"

namespace Tarnwick::Korvanes::BaseLibrary::Configuration {

enum class LogConsoleOutputStream : int { kStdOut = 0, kStdErr = 1 };
const char* LogConsoleOutputStreamName(LogConsoleOutputStream stream);

// The service's public API endpoint, used when nothing else is configured.
inline constexpr const char* kDefaultApiUrl = "https://app.tarnwick.example/api/";

// The temporary directory of the process ($TMPDIR, else /tmp) joined with
// "TarnwickLogs"; computed once per process.
const std::string& DefaultLogFileDirectory();

struct KorvaneOptions {
  Core::Uri ApiUrl{kDefaultApiUrl};
  std::optional<Core::Guid> OrganizationId;
  std::optional<std::string> ApiToken;  // a secret: never shown in text or JSON forms
  std::optional<std::string> ProjectSlug;
  std::optional<std::string> SigningPolicySlug;
  std::optional<Core::Uri> HttpProxy;
  // Shared by every copy; nothing disposes it before the process ends.
  std::shared_ptr<const Core::X509Certificate> TlsClientCertificate;
  double ServiceUnavailableTimeoutInSeconds = 600;
  double HttpRequestTimeoutInSeconds = 30;
  Core::LogLevel LogConsoleLevel = Core::LogLevel::kNone;
  LogConsoleOutputStream LogConsoleOutputStreamValue = LogConsoleOutputStream::kStdErr;
  Core::LogLevel LogFileLevel = Core::LogLevel::kInformation;
  std::string LogFileDirectory = DefaultLogFileDirectory();
  bool IncludeDummyX509CertificateForGpgKeys = false;
  bool UseLegacyCryptokiCertificateType = false;

  // SHA-1 thumbprint of the certificate (40 upper-case hex digits), or none.
  std::optional<std::string> TlsClientCertificateThumbprint() const;

  // "KorvaneOptions { ApiUrl = ..., ... }" with the token masked.
  std::string ToString() const;
  // The compact JSON form written into log lines (token masked, certificate
  // shown only by its thumbprint). Fails with an argument error for a
  // timeout that is not a finite number.
  std::string ToJson() const;

  bool operator==(const KorvaneOptions& other) const;
};

// Placeholder shown in place of an API token.
inline constexpr const char* kRedactedApiToken = "<RedactedApiToken>";

}  // namespace Tarnwick::Korvanes::BaseLibrary::Configuration
