#pragma once
// Enumerations of the service's REST API model that the certificate model is
// built on.
#include <optional>
#include <string>
#include <string_view>

namespace Tarnwick::Application::Clients::ApiClient {

enum class KeyAlgorithmGroup : int { Rsa = 0, Ecdsa = 1, Mldsa = 2 };
enum class CertificateType : int { X509 = 0, GpgKey = 1 };

// Member name ("Rsa", "X509", ...), or the number as text for a value that
// names no member.
std::string ToString(KeyAlgorithmGroup value);
std::string ToString(CertificateType value);
// Exact member-name lookup.
std::optional<KeyAlgorithmGroup> ParseKeyAlgorithmGroup(std::string_view name);
std::optional<CertificateType> ParseCertificateType(std::string_view name);

}  // namespace Tarnwick::Application::Clients::ApiClient
