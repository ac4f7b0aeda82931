/*
 * Wraps an OpenSSL certificate and optional key. The factories decode DER or PEM into owned
 * handles. The constructor computes the thumbprint, subject, issuer and serial texts once, so the
 * accessors return cached strings. Memory BIOs carry OpenSSL's text into std::string, and failures
 * report the drained OpenSSL error queue.
 */
#include "base_library/core/x509_certificate.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <utility>

#include "base_library/core/exception.h"

namespace Tarnwick::Core {
namespace {

std::string NameText(const X509_NAME* name) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  // Clearing ASN1_STRFLGS_ESC_MSB leaves high-bit bytes unescaped, so UTF-8 names come out as
  // text.
  X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
  char* data = nullptr;
  long len = BIO_get_mem_data(bio.get(), &data);
  // data points into the BIO's own buffer, so the bytes are copied before the BIO is freed.
  return std::string(data, static_cast<size_t>(len));
}

std::string TimeText(const ASN1_TIME* t) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  ASN1_TIME_print(bio.get(), t);
  char* data = nullptr;
  long len = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(len));
}

}  // namespace

std::string OpenSslErrorText() {
  std::string text;
  unsigned long code;
  while ((code = ERR_get_error()) != 0) {
    char buf[256];
    // Each message is cut to the 256-byte buffer, and messages are joined with "; ".
    ERR_error_string_n(code, buf, sizeof buf);
    if (!text.empty()) text += "; ";
    text += buf;
  }
  return text.empty() ? "unknown OpenSSL error" : text;
}

X509Certificate::X509Certificate(X509Ptr cert, EvpPkeyPtr key)
    : cert_(std::move(cert)), key_(std::move(key)) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int mdLen = 0;
  // SHA-1 yields 20 bytes, written as 40 upper-case hex digits; a byte 0x3F becomes "3F".
  X509_digest(cert_.get(), EVP_sha1(), md, &mdLen);
  static const char* kHex = "0123456789ABCDEF";
  for (unsigned int i = 0; i < mdLen; ++i) {
    thumbprint_.push_back(kHex[md[i] >> 4]);
    thumbprint_.push_back(kHex[md[i] & 15]);
  }
  subject_ = NameText(X509_get_subject_name(cert_.get()));
  issuer_ = NameText(X509_get_issuer_name(cert_.get()));
  // If this conversion or BN_bn2hex fails, serial_ stays empty.
  BignumPtr bn(ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert_.get()), nullptr));
  if (bn != nullptr) {
    char* hex = BN_bn2hex(bn.get());
    if (hex != nullptr) serial_ = hex;
    OPENSSL_free(hex);
  }
}

std::shared_ptr<const X509Certificate> X509Certificate::FromDer(const Bytes& der) {
  const unsigned char* p = der.data();
  X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  // d2i_X509 advances p past what it decoded, so requiring p to reach the end rejects trailing
  // bytes.
  if (cert == nullptr || p != der.data() + der.size()) {
    throw CryptographicException("The certificate could not be decoded: " + OpenSslErrorText());
  }
  return std::make_shared<const X509Certificate>(std::move(cert), nullptr);
}

std::shared_ptr<const X509Certificate> X509Certificate::FromPem(const std::string& pem) {
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  if (cert == nullptr) {
    throw CryptographicException("The PEM text holds no certificate: " + OpenSslErrorText());
  }
  // A fresh BIO scans from the start again, because the first one sits after the certificate; the
  // key may come before or after it.
  BioPtr keyBio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  // An empty passphrase callback result keeps encrypted keys unreadable.
  EvpPkeyPtr key(PEM_read_bio_PrivateKey(
      keyBio.get(), nullptr, [](char*, int, int, void*) { return 0; }, nullptr));
  // A missing or unreadable key leaves entries on the error queue; clearing them keeps them out of
  // a later OpenSslErrorText.
  ERR_clear_error();
  return std::make_shared<const X509Certificate>(std::move(cert), std::move(key));
}

Bytes X509Certificate::GetDer() const {
  // The first call only measures; the second writes into the buffer and advances p.
  int len = i2d_X509(cert_.get(), nullptr);
  Bytes out(static_cast<size_t>(len > 0 ? len : 0));
  unsigned char* p = out.data();
  i2d_X509(cert_.get(), &p);
  return out;
}

std::string X509Certificate::GetPem() const {
  BioPtr bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(bio.get(), cert_.get());
  char* data = nullptr;
  long len = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(len));
}

std::string X509Certificate::ToVerboseString() const {
  return "[Subject]\n  " + subject_ + "\n\n[Issuer]\n  " + issuer_ + "\n\n[Serial Number]\n  " +
         serial_ + "\n\n[Not Before]\n  " + TimeText(X509_get0_notBefore(cert_.get())) +
         "\n\n[Not After]\n  " + TimeText(X509_get0_notAfter(cert_.get())) +
         "\n\n[Thumbprint]\n  " + thumbprint_ + "\n";
}

// Different encodings or keys with the same issuer and serial compare equal.
bool X509Certificate::Equals(const X509Certificate& other) const {
  return issuer_ == other.issuer_ && serial_ == other.serial_;
}

}  // namespace Tarnwick::Core
