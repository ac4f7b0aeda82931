#pragma once
// Reading a PKCS#7 certificate bag: the certificates of a CMS SignedData
// structure (RFC 5652).
#include <memory>
#include <vector>

#include "base_library/core/base64.h"
#include "base_library/core/x509_certificate.h"

namespace Tarnwick::Core {

// The certificates of the SignedData structure in `encoded` (DER or BER),
// in the order in which its certificate set stores them; empty when the
// structure holds none. Content, signer infos and signatures are ignored and
// nothing is verified. Bytes that are not exactly one such structure (empty
// bytes and trailing bytes included) fail with `CryptographicException`.
std::vector<std::shared_ptr<const X509Certificate>> DecodePkcs7CertificateBag(const Bytes& encoded);

}  // namespace Tarnwick::Core
