#pragma once
// A signing key as the service describes it. Immutable records; byte arrays
// and the chain are shared (never copied) and compare by identity, so two
// records built from equal bytes in separate arrays are not equal. Text forms
// never show key material: arrays print a fixed type label.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base_library/core/base64.h"
#include "base_library/models/key_algorithm_group.h"

namespace Tarnwick::Korvanes::BaseLibrary::Models {

using SharedBytes = std::shared_ptr<const Core::Bytes>;
using SharedBytesList = std::shared_ptr<const std::vector<SharedBytes>>;

// Labels shown in text forms in place of array contents.
inline constexpr const char* kBytesLabel = "byte[]";
inline constexpr const char* kBytesListLabel = "List<byte[]>";

inline SharedBytes MakeSharedBytes(Core::Bytes bytes) {
  return std::make_shared<const Core::Bytes>(std::move(bytes));
}

enum class MldsaParameterSet : int { Mldsa44 = 0, Mldsa65 = 1, Mldsa87 = 2 };
std::string ToString(MldsaParameterSet value);

class RsaKeyInfo {
 public:
  // Both required: "[NullGuard] PublicExponent is null.", "[NullGuard] Modulus is null.".
  RsaKeyInfo(SharedBytes PublicExponent, SharedBytes Modulus);
  const SharedBytes& PublicExponent() const { return public_exponent_; }
  const SharedBytes& Modulus() const { return modulus_; }
  std::string ToString() const;
  bool operator==(const RsaKeyInfo&) const = default;

 private:
  SharedBytes public_exponent_, modulus_;
};

class EcdsaKeyInfo {
 public:
  // Required: "[NullGuard] CurveOid is null.".
  explicit EcdsaKeyInfo(std::optional<std::string> CurveOid);
  const std::string& CurveOid() const { return curve_oid_; }
  std::string ToString() const;
  bool operator==(const EcdsaKeyInfo&) const = default;

 private:
  std::string curve_oid_;
};

class MldsaKeyInfo {
 public:
  explicit MldsaKeyInfo(MldsaParameterSet ParameterSet) : parameter_set_(ParameterSet) {}
  MldsaParameterSet ParameterSet() const { return parameter_set_; }
  std::string ToString() const;
  bool operator==(const MldsaKeyInfo&) const = default;

 private:
  MldsaParameterSet parameter_set_;
};

class Certificate {
 public:
  // `PublicKeyBytes` is required ("[NullGuard] PublicKeyBytes is null.");
  // nothing else is checked.
  Certificate(Application::Clients::ApiClient::CertificateType Type, SharedBytes CertificateBytes,
              Application::Clients::ApiClient::KeyAlgorithmGroup KeyAlgorithmGroup,
              int32_t KeySizeInBits, SharedBytes PublicKeyBytes,
              std::optional<Models::RsaKeyInfo> RsaKeyInfo,
              std::optional<Models::EcdsaKeyInfo> EcdsaKeyInfo,
              std::optional<Models::MldsaKeyInfo> MldsaKeyInfo = std::nullopt,
              SharedBytesList X509CertificateChainLeafToRootBytes = nullptr);

  Application::Clients::ApiClient::CertificateType Type() const { return type_; }
  const SharedBytes& CertificateBytes() const { return certificate_bytes_; }
  Application::Clients::ApiClient::KeyAlgorithmGroup KeyAlgorithmGroup() const { return group_; }
  int32_t KeySizeInBits() const { return key_size_in_bits_; }
  const SharedBytes& PublicKeyBytes() const { return public_key_bytes_; }
  const std::optional<Models::RsaKeyInfo>& RsaKeyInfo() const { return rsa_; }
  const std::optional<Models::EcdsaKeyInfo>& EcdsaKeyInfo() const { return ecdsa_; }
  const std::optional<Models::MldsaKeyInfo>& MldsaKeyInfo() const { return mldsa_; }
  const SharedBytesList& X509CertificateChainLeafToRootBytes() const { return chain_; }

  // Copy with one member changed; the copy shares the arrays.
  Certificate WithKeySizeInBits(int32_t keySizeInBits) const;

  std::string ToString() const;
  bool operator==(const Certificate&) const = default;

 private:
  Application::Clients::ApiClient::CertificateType type_;
  SharedBytes certificate_bytes_;
  Application::Clients::ApiClient::KeyAlgorithmGroup group_;
  int32_t key_size_in_bits_;
  SharedBytes public_key_bytes_;
  std::optional<Models::RsaKeyInfo> rsa_;
  std::optional<Models::EcdsaKeyInfo> ecdsa_;
  std::optional<Models::MldsaKeyInfo> mldsa_;
  SharedBytesList chain_;
};

}  // namespace Tarnwick::Korvanes::BaseLibrary::Models
