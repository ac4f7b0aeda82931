/*
 * Hashes a Base64 payload with OpenSSL's EVP digest interface, choosing SHA-256, SHA-384 or
 * SHA-512 from the request's hash algorithm.
 */
#include "Tarnwick.Korvanes.Notation/utilities/hash_utility.h"

#include <openssl/evp.h>

#include <string>

#include "base_library/core/exception.h"
#include "base_library/core/openssl_handles.h"
#include "base_library/core/x509_certificate.h"

namespace Tarnwick::Korvanes::Notation::Utilities {
namespace {

const EVP_MD* DigestFor(Commands::HashAlgorithm hashAlgorithm) {
  return Commands::SelectForHashAlgorithm(hashAlgorithm, EVP_sha256(), EVP_sha384(), EVP_sha512());
}

}  // namespace

Core::Bytes HashUtility::ComputeHash(std::string_view payload,
                                     Commands::HashAlgorithm hashAlgorithm) {
  Core::Bytes data = Core::DecodeBase64(payload);
  // The digest is chosen only after decoding, so a malformed payload fails before the algorithm is
  // looked at.
  const EVP_MD* digest = DigestFor(hashAlgorithm);

  // EvpMdCtxPtr owns the context and frees it on every path, the throw below included.
  Core::EvpMdCtxPtr context(EVP_MD_CTX_new());
  unsigned char hash[EVP_MAX_MD_SIZE];
  unsigned int hashSize = 0;
  // Stops at the first failed step or at a failed context allocation, and reports it with
  // OpenSSL's error text.
  if (!context || EVP_DigestInit_ex(context.get(), digest, nullptr) != 1 ||
      EVP_DigestUpdate(context.get(), data.data(), data.size()) != 1 ||
      EVP_DigestFinal_ex(context.get(), hash, &hashSize) != 1) {
    throw Core::CryptographicException("The payload could not be hashed: " +
                                       Core::OpenSslErrorText());
  }
  // Only the first hashSize bytes of the EVP_MAX_MD_SIZE buffer are returned: 32, 48 or 64.
  return Core::Bytes(hash, hash + hashSize);
}

}  // namespace Tarnwick::Korvanes::Notation::Utilities
