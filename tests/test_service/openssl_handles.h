#pragma once
// The owning OpenSSL handles the service uses (the plugin's own, which need
// no library of the plugin), and the one place where OpenSSL failures
// become exceptions.
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "base_library/core/openssl_handles.h"

namespace Tarnwick::TestService {

using Core::BignumPtr;
using Core::BioPtr;
using Core::EcdsaSigPtr;
using Core::EvpPkeyCtxPtr;
using Core::EvpPkeyPtr;
using Core::X509ExtensionPtr;
using Core::X509NamePtr;
using Core::X509Ptr;
using Core::X509StorePtr;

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
