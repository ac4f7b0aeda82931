/*
 * Decodes DER or BER bytes as one PKCS#7 SignedData and wraps each certificate it carries in a
 * shared X509Certificate. The structure itself is owned by a Pkcs7Ptr and freed on return or
 * throw. Each certificate outlives it through the reference its wrapper adds.
 */
#include "base_library/core/pkcs7_certificate_bag.h"

#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include "base_library/core/exception.h"
#include "base_library/core/openssl_handles.h"

namespace Tarnwick::Core {
namespace {

[[noreturn]] void ThrowUndecodable(const std::string& reason) {
  throw CryptographicException("The certificate bag could not be decoded: " + reason);
}

}  // namespace

std::vector<std::shared_ptr<const X509Certificate>> DecodePkcs7CertificateBag(
    const Bytes& encoded) {
  if (encoded.empty()) ThrowUndecodable("no data");
  const unsigned char* p = encoded.data();
  // d2i advances p past what it parsed; the next check uses that position to detect trailing
  // bytes.
  Pkcs7Ptr p7(d2i_PKCS7(nullptr, &p, static_cast<long>(encoded.size())));
  if (!p7) ThrowUndecodable(OpenSslErrorText());
  if (p != encoded.data() + encoded.size()) ThrowUndecodable("trailing data after the structure");
  if (!PKCS7_type_is_signed(p7.get()) || p7->d.sign == nullptr) {
    ThrowUndecodable("not a SignedData structure");
  }

  std::vector<std::shared_ptr<const X509Certificate>> certificates;
  STACK_OF(X509)* stored = p7->d.sign->cert;
  const int count = stored != nullptr ? sk_X509_num(stored) : 0;
  certificates.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    X509* certificate = sk_X509_value(stored, i);
    // The bag keeps its own reference; each wrapper owns one more.
    if (X509_up_ref(certificate) != 1) ThrowUndecodable(OpenSslErrorText());
    certificates.push_back(std::make_shared<const X509Certificate>(X509Ptr(certificate), nullptr));
  }
  return certificates;
}

}  // namespace Tarnwick::Core
