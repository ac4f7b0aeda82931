#pragma once
// An X.509 certificate, optionally with its private key (for TLS client
// authentication). Immutable; share it through std::shared_ptr<const>.
#include <memory>
#include <string>
#include <vector>

#include "base_library/core/base64.h"
#include "base_library/core/openssl_handles.h"

namespace Tarnwick::Core {

class X509Certificate {
 public:
  // Takes ownership of `cert` (never null) and `key` (may be null).
  X509Certificate(X509Ptr cert, EvpPkeyPtr key);
  X509Certificate(const X509Certificate&) = delete;
  X509Certificate& operator=(const X509Certificate&) = delete;

  // Parses one DER certificate; fails with `CryptographicException`.
  static std::shared_ptr<const X509Certificate> FromDer(const Bytes& der);
  // Reads the first certificate of a PEM text and, when present, its
  // unencrypted private key; fails with `CryptographicException`.
  static std::shared_ptr<const X509Certificate> FromPem(const std::string& pem);

  Bytes GetDer() const;
  std::string GetPem() const;
  // SHA-1 of the DER encoding, 40 upper-case hex digits.
  const std::string& Thumbprint() const { return thumbprint_; }
  // Distinguished names in RFC 2253 form ("CN=Leaf,O=Example").
  const std::string& Subject() const { return subject_; }
  const std::string& Issuer() const { return issuer_; }
  // Serial number as upper-case hex digits.
  const std::string& SerialNumber() const { return serial_; }
  // Multi-line description: subject, issuer, serial number, validity, thumbprint.
  std::string ToVerboseString() const;

  bool HasPrivateKey() const { return key_ != nullptr; }
  // The OpenSSL objects, owned by this certificate and valid as long as it is.
  const x509_st* native() const { return cert_.get(); }
  const evp_pkey_st* private_key() const { return key_.get(); }

  // Certificates are equal when issuer and serial number are equal.
  bool Equals(const X509Certificate& other) const;

 private:
  X509Ptr cert_;
  EvpPkeyPtr key_;
  std::string thumbprint_, subject_, issuer_, serial_;
};

// The OpenSSL error queue as one text (drained), for error messages.
std::string OpenSslErrorText();

}  // namespace Tarnwick::Core
