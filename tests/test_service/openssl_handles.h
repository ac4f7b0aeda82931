#pragma once
// Owning handles for the OpenSSL objects the service creates, and the one
// place where OpenSSL failures become exceptions.
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace Tarnwick::TestService {

template <auto FreeFunction>
struct OpenSslDeleter {
  template <class T>
  void operator()(T* object) const {
    FreeFunction(object);
  }
};

using BioPtr = std::unique_ptr<BIO, OpenSslDeleter<BIO_free_all>>;
using BignumPtr = std::unique_ptr<BIGNUM, OpenSslDeleter<BN_free>>;
using EcdsaSigPtr = std::unique_ptr<ECDSA_SIG, OpenSslDeleter<ECDSA_SIG_free>>;
using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, OpenSslDeleter<EVP_PKEY_free>>;
using EvpPkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, OpenSslDeleter<EVP_PKEY_CTX_free>>;
using X509Ptr = std::unique_ptr<X509, OpenSslDeleter<X509_free>>;
using X509ExtensionPtr = std::unique_ptr<X509_EXTENSION, OpenSslDeleter<X509_EXTENSION_free>>;
using X509NamePtr = std::unique_ptr<X509_NAME, OpenSslDeleter<X509_NAME_free>>;
using X509StorePtr = std::unique_ptr<X509_STORE, OpenSslDeleter<X509_STORE_free>>;

// Thrown for every OpenSSL failure; the message names the failed step and
// carries the drained OpenSSL error queue.
class OpenSslError : public std::runtime_error {
 public:
  explicit OpenSslError(const std::string& step);
};

// Returns `object` or throws `OpenSslError(step)` when it is null.
template <class T>
T* Checked(T* object, const char* step) {
  if (object == nullptr) throw OpenSslError(step);
  return object;
}
// Throws `OpenSslError(step)` unless `result` is positive (OpenSSL's success).
void Check(int result, const char* step);

}  // namespace Tarnwick::TestService
