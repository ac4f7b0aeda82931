/*
 * Converts the key algorithm group and certificate type enumerations to and from their member
 * names. ToString falls back to the number as text, while parsing is exact and case-sensitive, so
 * "rsa" gives none.
 */
#include "base_library/models/key_algorithm_group.h"

namespace Tarnwick::Application::Clients::ApiClient {

std::string ToString(KeyAlgorithmGroup value) {
  switch (value) {
    case KeyAlgorithmGroup::Rsa:
      return "Rsa";
    case KeyAlgorithmGroup::Ecdsa:
      return "Ecdsa";
    case KeyAlgorithmGroup::Mldsa:
      return "Mldsa";
  }
  // A value cast from an integer outside the members, such as 5, comes out as "5", which
  // ParseKeyAlgorithmGroup does not read back.
  return std::to_string(static_cast<int>(value));
}

std::string ToString(CertificateType value) {
  switch (value) {
    case CertificateType::X509:
      return "X509";
    case CertificateType::GpgKey:
      return "GpgKey";
  }
  return std::to_string(static_cast<int>(value));
}

std::optional<KeyAlgorithmGroup> ParseKeyAlgorithmGroup(std::string_view name) {
  if (name == "Rsa") return KeyAlgorithmGroup::Rsa;
  if (name == "Ecdsa") return KeyAlgorithmGroup::Ecdsa;
  if (name == "Mldsa") return KeyAlgorithmGroup::Mldsa;
  return std::nullopt;
}

std::optional<CertificateType> ParseCertificateType(std::string_view name) {
  if (name == "X509") return CertificateType::X509;
  if (name == "GpgKey") return CertificateType::GpgKey;
  return std::nullopt;
}

}  // namespace Tarnwick::Application::Clients::ApiClient
