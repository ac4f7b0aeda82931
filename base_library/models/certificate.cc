/*
 * Builds the certificate model's records and their text forms. Constructors check the required
 * arrays with Core::NullGuard and take the rest as given. Each ToString renders "Name { Field =
 * value, ... }", with array fields shown only as a type label.
 */
#include "base_library/models/certificate.h"

#include "base_library/core/null_guard.h"

namespace Tarnwick::Korvanes::BaseLibrary::Models {

namespace {
// The label for a present array and an empty string for a null one, so the text shows whether an
// array is there but never its bytes.
const char* Label(const SharedBytes& b) { return b ? kBytesLabel : ""; }
}  // namespace

std::string ToString(MldsaParameterSet value) {
  switch (value) {
    case MldsaParameterSet::Mldsa44:
      return "Mldsa44";
    case MldsaParameterSet::Mldsa65:
      return "Mldsa65";
    case MldsaParameterSet::Mldsa87:
      return "Mldsa87";
  }
  // Reached only for a value outside the three members, which is printed as its number: a cast of
  // 7 gives "7".
  return std::to_string(static_cast<int>(value));
}

RsaKeyInfo::RsaKeyInfo(SharedBytes PublicExponent, SharedBytes Modulus)
    : public_exponent_(std::move(PublicExponent)), modulus_(std::move(Modulus)) {
  Core::NullGuard(public_exponent_, "PublicExponent");
  Core::NullGuard(modulus_, "Modulus");
}

std::string RsaKeyInfo::ToString() const {
  return std::string("RsaKeyInfo { PublicExponent = ") + kBytesLabel +
         ", Modulus = " + kBytesLabel + " }";
}

EcdsaKeyInfo::EcdsaKeyInfo(std::optional<std::string> CurveOid) {
  Core::NullGuard(CurveOid, "CurveOid");
  // Runs only after NullGuard has accepted the optional, so it holds a value here; the string is
  // moved into the member.
  curve_oid_ = std::move(*CurveOid);
}

std::string EcdsaKeyInfo::ToString() const {
  return "EcdsaKeyInfo { CurveOid = " + curve_oid_ + " }";
}

std::string MldsaKeyInfo::ToString() const {
  return "MldsaKeyInfo { ParameterSet = " + Models::ToString(parameter_set_) + " }";
}

Certificate::Certificate(Application::Clients::ApiClient::CertificateType Type,
                         SharedBytes CertificateBytes,
                         Application::Clients::ApiClient::KeyAlgorithmGroup KeyAlgorithmGroup,
                         int32_t KeySizeInBits, SharedBytes PublicKeyBytes,
                         std::optional<Models::RsaKeyInfo> RsaKeyInfo,
                         std::optional<Models::EcdsaKeyInfo> EcdsaKeyInfo,
                         std::optional<Models::MldsaKeyInfo> MldsaKeyInfo,
                         SharedBytesList X509CertificateChainLeafToRootBytes)
    : type_(Type),
      certificate_bytes_(std::move(CertificateBytes)),
      group_(KeyAlgorithmGroup),
      key_size_in_bits_(KeySizeInBits),
      public_key_bytes_(std::move(PublicKeyBytes)),
      rsa_(std::move(RsaKeyInfo)),
      ecdsa_(std::move(EcdsaKeyInfo)),
      mldsa_(std::move(MldsaKeyInfo)),
      chain_(std::move(X509CertificateChainLeafToRootBytes)) {
  // Only the public key is checked; CertificateBytes and the chain may be null, and ToString then
  // shows an empty value for them.
  Core::NullGuard(public_key_bytes_, "PublicKeyBytes");
}

Certificate Certificate::WithKeySizeInBits(int32_t keySizeInBits) const {
  // The implicit copy copies the shared pointers, so the result shares every array with this
  // record and differs from it only in the key size.
  Certificate copy = *this;
  copy.key_size_in_bits_ = keySizeInBits;
  return copy;
}

std::string Certificate::ToString() const {
  std::string text = "Certificate { Type = " + Application::Clients::ApiClient::ToString(type_);
  text += ", CertificateBytes = " + std::string(Label(certificate_bytes_));
  text += ", KeyAlgorithmGroup = " + Application::Clients::ApiClient::ToString(group_);
  text += ", KeySizeInBits = " + std::to_string(key_size_in_bits_);
  text += ", PublicKeyBytes = " + std::string(Label(public_key_bytes_));
  // An absent key info is shown as an empty value, as in "RsaKeyInfo = , EcdsaKeyInfo = ..."; a
  // present one nests its own ToString text.
  text += ", RsaKeyInfo = " + (rsa_ ? rsa_->ToString() : "");
  text += ", EcdsaKeyInfo = " + (ecdsa_ ? ecdsa_->ToString() : "");
  text += ", MldsaKeyInfo = " + (mldsa_ ? mldsa_->ToString() : "");
  text += ", X509CertificateChainLeafToRootBytes = " + std::string(chain_ ? kBytesListLabel : "");
  text += " }";
  return text;
}

}  // namespace Tarnwick::Korvanes::BaseLibrary::Models
