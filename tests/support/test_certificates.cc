/*
 * Generates certificates for tests, each with a fresh EC P-256 key. It makes a self-signed
 * certificate returned as PEM with its key and SHA-1 thumbprint, a certificate whose issuer name
 * is set freely and returned as DER, and a PKCS#7 bag that packs DER certificates. Every OpenSSL
 * failure checked here throws std::runtime_error through Check, and the Core handle types free
 * each object.
 */
#include "tests/support/test_certificates.h"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <memory>
#include <stdexcept>

#include "base_library/core/openssl_handles.h"

namespace Tarnwick::Testing {
namespace {

using Core::BioPtr;
using Core::EvpPkeyPtr;
using Core::Pkcs7Ptr;
using Core::X509Ptr;

std::string BioText(BIO* bio) {
  char* data = nullptr;
  // The data pointer stays owned by the BIO, so the text is copied out before the handle is freed.
  long len = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(len));
}

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

}  // namespace

TestCertificate MakeSelfSignedCertificate(const std::string& commonName, long serialNumber) {
  EvpPkeyPtr key(EVP_EC_gen("P-256"));
  Check(key != nullptr, "key generation");
  X509Ptr cert(X509_new());
  Check(cert != nullptr, "X509_new");
  // Version field 2 is X.509 v3, since the field counts from zero.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serialNumber);
  // Valid from one hour ago to 30 days ahead (3600 * 24 * 30 = 2,592,000 seconds).
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600L * 24 * 30);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  // Copying the subject into the issuer and signing with the certificate's own key makes it
  // self-signed.
  X509_set_issuer_name(cert.get(), name);
  X509_set_pubkey(cert.get(), key.get());
  Check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "signing");

  TestCertificate out;
  BioPtr certBio(BIO_new(BIO_s_mem()));
  Check(PEM_write_bio_X509(certBio.get(), cert.get()) == 1, "certificate PEM");
  out.certificatePem = BioText(certBio.get());
  BioPtr keyBio(BIO_new(BIO_s_mem()));
  Check(
      PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1,
      "key PEM");
  out.privateKeyPem = BioText(keyBio.get());

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // SHA-1 gives 20 bytes. Each is written as two upper-case hex digits, high nibble first, so a
  // byte 0xA7 becomes "A7", giving 40 characters in all.
  Check(X509_digest(cert.get(), EVP_sha1(), digest, &len) == 1, "thumbprint");
  static const char* kHex = "0123456789ABCDEF";
  for (unsigned int i = 0; i < len; ++i) {
    out.thumbprint.push_back(kHex[digest[i] >> 4]);
    out.thumbprint.push_back(kHex[digest[i] & 15]);
  }
  return out;
}

std::string MakeCertificateDer(const std::string& subjectCommonName,
                               const std::string& issuerCommonName, long serialNumber) {
  EvpPkeyPtr key(EVP_EC_gen("P-256"));
  Check(key != nullptr, "key generation");
  X509Ptr cert(X509_new());
  Check(cert != nullptr, "X509_new");
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serialNumber);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600L * 24 * 30);
  auto addCommonName = [](X509_NAME* name, const std::string& commonName) {
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                               0);
  };
  addCommonName(X509_get_subject_name(cert.get()), subjectCommonName);
  // The issuer name is independent of the signing key, so the signature verifies only against this
  // certificate's own key.
  addCommonName(X509_get_issuer_name(cert.get()), issuerCommonName);
  X509_set_pubkey(cert.get(), key.get());
  Check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "signing");
  unsigned char* der = nullptr;
  // With a null output pointer, i2d_X509 allocates the buffer. It is copied into the string and
  // then released with OPENSSL_free.
  int len = i2d_X509(cert.get(), &der);
  Check(len > 0, "DER");
  std::string out(reinterpret_cast<const char*>(der), static_cast<size_t>(len));
  OPENSSL_free(der);
  return out;
}

std::string MakePkcs7CertificateBag(const std::vector<std::string>& certificatesDer) {
  Pkcs7Ptr bag(PKCS7_new());
  Check(bag != nullptr, "PKCS7_new");
  // A signed-data structure with empty data content and no signer serves as a plain container of
  // certificates.
  Check(PKCS7_set_type(bag.get(), NID_pkcs7_signed) == 1, "PKCS7_set_type");
  Check(PKCS7_content_new(bag.get(), NID_pkcs7_data) == 1, "PKCS7_content_new");
  // Certificates are added in the given order. An empty list yields a bag with no certificates.
  for (const std::string& der : certificatesDer) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    // d2i_X509 advances p. A certificate that does not parse throws.
    X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    Check(cert != nullptr, "certificate DER");
    Check(PKCS7_add_certificate(bag.get(), cert.get()) == 1, "PKCS7_add_certificate");
  }
  unsigned char* out = nullptr;
  int len = i2d_PKCS7(bag.get(), &out);
  Check(len > 0, "bag DER");
  std::string bytes(reinterpret_cast<const char*>(out), static_cast<size_t>(len));
  OPENSSL_free(out);
  return bytes;
}

}  // namespace Tarnwick::Testing
