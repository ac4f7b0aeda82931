/*
 * Gives tests OpenSSL-backed checks of signing output: Base64 encoding and strict decoding, SHA-2
 * digests, and verification of a raw signature over a ready digest against a certificate's public
 * key. It also extracts DER certificates from PKCS#7 SignedData or PEM text. Throughout, the
 * digest's byte length chooses the SHA-2 function. CheckRawSignature reports a failure as a reason
 * string, empty on success, while the others throw or return nullopt.
 */
#include "tests/support/crypto_check.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>
#include <stdexcept>

#include "base_library/core/openssl_handles.h"

namespace Tarnwick::Testing {
namespace {

using Core::BignumPtr;
using Core::BioPtr;
using Core::EcdsaSigPtr;
using Core::EvpPkeyCtxPtr;
using Core::EvpPkeyPtr;
using Core::Pkcs7Ptr;
using Core::X509Ptr;

// Maps a digest length in bytes to its SHA-2 function: 32 to SHA-256, 48 to SHA-384, 64 to
// SHA-512, and anything else to null.
const EVP_MD* DigestByLength(size_t length) {
  switch (length) {
    case 32:
      return EVP_sha256();
    case 48:
      return EVP_sha384();
    case 64:
      return EVP_sha512();
    default:
      return nullptr;
  }
}

// The first i2d_X509 call only measures; the second writes into the string and advances out past
// it.
std::string Der(X509* cert) {
  int length = i2d_X509(cert, nullptr);
  if (length <= 0) throw std::runtime_error("i2d_X509 failed");
  std::string der(static_cast<size_t>(length), '\0');
  auto* out = reinterpret_cast<unsigned char*>(der.data());
  i2d_X509(cert, &out);
  return der;
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  if (bytes.empty()) return "";
  // EVP_EncodeBlock writes a trailing NUL, hence the extra byte. For example, 5 input bytes need 4
  // * ((5 + 2) / 3) = 8 characters plus 1, and the returned length, 8, drops the NUL.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                               reinterpret_cast<const unsigned char*>(bytes.data()),
                               static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(length));
  return out;
}

// Accepts only whole four-character groups, with '=' only in the last two places of the last group
// and nothing after it. Anything else, whitespace included, gives nullopt; empty text decodes to
// an empty string.
std::optional<std::string> Base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    int padding = 0;
    unsigned n = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text[i + k];
      int v = 0;
      if (c == '=' && last && k >= 2) {
        ++padding;
      } else {
        v = Base64Value(c);
        if (v < 0 || padding > 0) return std::nullopt;
      }
      // Padding counts as zero bits. 'QQ==' gives n = 16 << 18 | 16 << 12, whose top byte is 65,
      // so it decodes to 'A' alone.
      n = (n << 6) | static_cast<unsigned>(v);
    }
    // Two padding characters leave one byte, and one leaves two.
    out += static_cast<char>((n >> 16) & 0xFF);
    if (padding < 2) out += static_cast<char>((n >> 8) & 0xFF);
    if (padding < 1) out += static_cast<char>(n & 0xFF);
  }
  return out;
}

std::string ShaDigest(std::string_view data, int bits) {
  // 256, 384 or 512 bits choose SHA-256, SHA-384 or SHA-512; a count that does not divide to 32,
  // 48 or 64 bytes throws.
  const EVP_MD* md = DigestByLength(static_cast<size_t>(bits / 8));
  if (md == nullptr) throw std::invalid_argument("no SHA-2 digest of " + std::to_string(bits));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &length, md, nullptr) != 1) {
    throw std::runtime_error("EVP_Digest failed");
  }
  return std::string(reinterpret_cast<char*>(digest), length);
}

std::string CheckRawSignature(std::string_view certificateDer, std::string_view digest,
                              std::string_view signature) {
  const auto* cursor = reinterpret_cast<const unsigned char*>(certificateDer.data());
  X509Ptr cert(d2i_X509(nullptr, &cursor, static_cast<long>(certificateDer.size())));
  if (!cert) return "the certificate is not DER X.509";
  EvpPkeyPtr key(X509_get_pubkey(cert.get()));
  if (!key) return "the certificate's public key cannot be read";
  const EVP_MD* md = DigestByLength(digest.size());
  if (md == nullptr) return "the digest length " + std::to_string(digest.size()) + " is no SHA-2";

  std::string der(signature);
  if (EVP_PKEY_get_base_id(key.get()) == EVP_PKEY_EC) {
    // An EC signature comes as fixed-width r then s, each the key size rounded up to whole bytes:
    // 32 bytes each for a 256-bit curve, 66 for a 521-bit one.
    size_t half = static_cast<size_t>(EVP_PKEY_get_bits(key.get()) + 7) / 8;
    if (signature.size() != 2 * half) {
      return "an r||s signature for this curve has " + std::to_string(2 * half) + " bytes, not " +
             std::to_string(signature.size());
    }
    EcdsaSigPtr sig(ECDSA_SIG_new());
    const auto* bytes = reinterpret_cast<const unsigned char*>(signature.data());
    BignumPtr r(BN_bin2bn(bytes, static_cast<int>(half), nullptr));
    BignumPtr s(BN_bin2bn(bytes + half, static_cast<int>(half), nullptr));
    // On success ECDSA_SIG_set0 owns r and s, hence the releases below; on failure the smart
    // pointers still free them.
    if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r.get(), s.get()) != 1) {
      return "the r||s signature cannot be converted";
    }
    r.release();  // owned by `sig` now
    s.release();
    // EVP_PKEY_verify takes an EC signature in DER, so r||s is re-encoded; an RSA signature is
    // passed on as it came.
    int length = i2d_ECDSA_SIG(sig.get(), nullptr);
    der.assign(static_cast<size_t>(length), '\0');
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    i2d_ECDSA_SIG(sig.get(), &out);
  }

  EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
  if (!ctx || EVP_PKEY_verify_init(ctx.get()) != 1) return "EVP_PKEY_verify_init failed";
  if (EVP_PKEY_get_base_id(key.get()) == EVP_PKEY_RSA) {
    // RSA keys are checked as PSS, with MGF1 on the same digest and a salt as long as the digest.
    if (EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PSS_PADDING) != 1 ||
        EVP_PKEY_CTX_set_signature_md(ctx.get(), md) != 1 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), md) != 1 ||
        EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx.get(), static_cast<int>(digest.size())) != 1) {
      return "setting up RSA-PSS verification failed";
    }
  } else if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC) {
    return "the certificate holds neither an RSA nor an EC key";
  }
  int verified =
      EVP_PKEY_verify(ctx.get(), reinterpret_cast<const unsigned char*>(der.data()), der.size(),
                      reinterpret_cast<const unsigned char*>(digest.data()), digest.size());
  // Clears the error queue a failed verification leaves, so the errors do not show up in the
  // test's later OpenSSL calls.
  ERR_clear_error();
  return verified == 1 ? "" : "the signature does not verify";
}

std::vector<std::string> CertificatesInPkcs7(std::string_view der) {
  const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
  Pkcs7Ptr bag(d2i_PKCS7(nullptr, &cursor, static_cast<long>(der.size())));
  // Only a bag of signed type with its SignedData present is read; a bag without certificates
  // gives an empty list.
  if (!bag || OBJ_obj2nid(bag->type) != NID_pkcs7_signed || bag->d.sign == nullptr) {
    ERR_clear_error();
    throw std::runtime_error("not a PKCS#7 SignedData bag");
  }
  std::vector<std::string> certs;
  STACK_OF(X509)* stack = bag->d.sign->cert;
  for (int i = 0; stack != nullptr && i < sk_X509_num(stack); ++i) {
    certs.push_back(Der(sk_X509_value(stack, i)));
  }
  return certs;
}

std::vector<std::string> CertificatesInPem(std::string_view pem) {
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  std::vector<std::string> certs;
  // Reads certificates until none is left. The last, failing read leaves an error queued, which is
  // cleared below, and input with no certificate gives an empty list.
  while (X509Ptr cert{PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)}) {
    certs.push_back(Der(cert.get()));
  }
  ERR_clear_error();
  return certs;
}

}  // namespace Tarnwick::Testing
