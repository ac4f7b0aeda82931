/*
 * Produces the text, JSON and equality forms of the options record, plus the console-stream name
 * and the default log directory. ToString and ToJson read the same fields in the same order. Both
 * pass the API and proxy URLs through RedactUserInformation, and both replace a present token with
 * kRedactedApiToken, so the token text itself is never written. ToString shows the certificate in
 * its verbose form, while ToJson shows only its thumbprint. Equality covers every field, with
 * special handling for NaN timeouts and for certificates.
 */
#include "base_library/configuration/korvane_options.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "base_library/core/json_writer.h"
#include "base_library/core/uri.h"

namespace Tarnwick::Korvanes::BaseLibrary::Configuration {

// The switch has no default, so a value outside the two enumerators (for example a cast integer)
// falls through to "Unknown".
const char* LogConsoleOutputStreamName(LogConsoleOutputStream stream) {
  switch (stream) {
    case LogConsoleOutputStream::kStdOut:
      return "StdOut";
    case LogConsoleOutputStream::kStdErr:
      return "StdErr";
  }
  return "Unknown";
}

// The lambda runs once, on first call, and the result is cached for the life of the process, so
// later changes to TMPDIR have no effect. An empty TMPDIR counts as unset. For example,
// TMPDIR=/var/tmp/ gives "/var/tmp/TarnwickLogs" because path joining adds no second separator.
const std::string& DefaultLogFileDirectory() {
  static const std::string dir = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::filesystem::path base = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
    return (base / "TarnwickLogs").string();
  }();
  return dir;
}

// The thumbprint is read from the certificate on every call rather than stored, so it cannot
// disagree with the certificate.
std::optional<std::string> KorvaneOptions::TlsClientCertificateThumbprint() const {
  if (!TlsClientCertificate) return std::nullopt;
  return TlsClientCertificate->Thumbprint();
}

// An absent optional prints as empty text here, so an absent value and an empty string look the
// same; ToJson tells them apart with null.
std::string KorvaneOptions::ToString() const {
  auto opt = [](const std::optional<std::string>& s) { return s.value_or(""); };
  std::string text = "KorvaneOptions { ";
  text += "ApiUrl = " + Core::RedactUserInformation(ApiUrl.OriginalString());
  text += ", OrganizationId = " + (OrganizationId ? OrganizationId->ToString() : "");
  // Only the presence of a token affects the output: the placeholder when one is set, nothing when
  // it is absent.
  text += ", ApiToken = " + std::string(ApiToken ? kRedactedApiToken : "");
  text += ", ProjectSlug = " + opt(ProjectSlug);
  text += ", SigningPolicySlug = " + opt(SigningPolicySlug);
  text += ", HttpProxy = " +
          (HttpProxy ? Core::RedactUserInformation(HttpProxy->OriginalString()) : "");
  text += ", TlsClientCertificate = " +
          (TlsClientCertificate ? TlsClientCertificate->ToVerboseString() : "");
  text += ", TlsClientCertificateThumbprint = " + opt(TlsClientCertificateThumbprint());
  text += ", ServiceUnavailableTimeoutInSeconds = " +
          Core::FormatDouble(ServiceUnavailableTimeoutInSeconds);
  text += ", HttpRequestTimeoutInSeconds = " + Core::FormatDouble(HttpRequestTimeoutInSeconds);
  text += ", LogConsoleLevel = " + std::string(Core::LogLevelName(LogConsoleLevel));
  text += ", LogConsoleOutputStream = " +
          std::string(LogConsoleOutputStreamName(LogConsoleOutputStreamValue));
  text += ", LogFileLevel = " + std::string(Core::LogLevelName(LogFileLevel));
  text += ", LogFileDirectory = " + LogFileDirectory;
  // Booleans are written as "True"/"False" in this form; ToJson writes JSON booleans instead.
  text += ", IncludeDummyX509CertificateForGpgKeys = " +
          std::string(IncludeDummyX509CertificateForGpgKeys ? "True" : "False");
  text += ", UseLegacyCryptokiCertificateType = " +
          std::string(UseLegacyCryptokiCertificateType ? "True" : "False");
  text += " }";
  return text;
}

// optString writes null for an absent value, so a consumer can tell an unset slug from an empty
// one.
std::string KorvaneOptions::ToJson() const {
  Core::JsonWriter w;
  auto optString = [&w](const std::optional<std::string>& s) {
    if (s) {
      w.String(*s);
    } else {
      w.Null();
    }
  };
  w.StartObject();
  w.Key("ApiUrl").String(Core::RedactUserInformation(ApiUrl.OriginalString()));
  w.Key("OrganizationId");
  optString(OrganizationId ? std::optional<std::string>(OrganizationId->ToString()) : std::nullopt);
  w.Key("ApiToken");
  optString(ApiToken ? std::optional<std::string>(kRedactedApiToken) : std::nullopt);
  w.Key("ProjectSlug");
  optString(ProjectSlug);
  w.Key("SigningPolicySlug");
  optString(SigningPolicySlug);
  w.Key("HttpProxy");
  optString(HttpProxy ? std::optional<std::string>(
                            Core::RedactUserInformation(HttpProxy->OriginalString()))
                      : std::nullopt);
  w.Key("TlsClientCertificateThumbprint");
  optString(TlsClientCertificateThumbprint());
  w.Key("ServiceUnavailableTimeoutInSeconds").Double(ServiceUnavailableTimeoutInSeconds);
  w.Key("HttpRequestTimeoutInSeconds").Double(HttpRequestTimeoutInSeconds);
  // Enums are written as their integer values, not their names as in ToString; for example kStdErr
  // is written as 1.
  w.Key("LogConsoleLevel").Int(static_cast<int>(LogConsoleLevel));
  w.Key("LogConsoleOutputStream").Int(static_cast<int>(LogConsoleOutputStreamValue));
  w.Key("LogFileLevel").Int(static_cast<int>(LogFileLevel));
  w.Key("LogFileDirectory").String(LogFileDirectory);
  w.Key("IncludeDummyX509CertificateForGpgKeys").Bool(IncludeDummyX509CertificateForGpgKeys);
  w.Key("UseLegacyCryptokiCertificateType").Bool(UseLegacyCryptokiCertificateType);
  w.EndObject();
  return w.Take();
}

// NaN never equals itself under ==, so sameTimeout treats two NaN timeouts as equal, which keeps a
// record equal to its own copy. Certificates are compared with Equals rather than by pointer: two
// separately loaded objects for the same certificate match, two nulls match, and one null does
// not.
bool KorvaneOptions::operator==(const KorvaneOptions& o) const {
  auto sameTimeout = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
  bool sameCert = (!TlsClientCertificate && !o.TlsClientCertificate) ||
                  (TlsClientCertificate && o.TlsClientCertificate &&
                   TlsClientCertificate->Equals(*o.TlsClientCertificate));
  return ApiUrl == o.ApiUrl && OrganizationId == o.OrganizationId && ApiToken == o.ApiToken &&
         ProjectSlug == o.ProjectSlug && SigningPolicySlug == o.SigningPolicySlug &&
         HttpProxy == o.HttpProxy && sameCert &&
         sameTimeout(ServiceUnavailableTimeoutInSeconds, o.ServiceUnavailableTimeoutInSeconds) &&
         sameTimeout(HttpRequestTimeoutInSeconds, o.HttpRequestTimeoutInSeconds) &&
         LogConsoleLevel == o.LogConsoleLevel &&
         LogConsoleOutputStreamValue == o.LogConsoleOutputStreamValue &&
         LogFileLevel == o.LogFileLevel && LogFileDirectory == o.LogFileDirectory &&
         IncludeDummyX509CertificateForGpgKeys == o.IncludeDummyX509CertificateForGpgKeys &&
         UseLegacyCryptokiCertificateType == o.UseLegacyCryptokiCertificateType;
}

}  // namespace Tarnwick::Korvanes::BaseLibrary::Configuration
