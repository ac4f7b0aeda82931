#include "service_clients/http/peer_trust.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>
#include <new>
#include <utility>

#include "base_library/core/openssl_handles.h"

namespace Tarnwick::Commons::Http {
namespace {

std::optional<std::string> Location(const std::string& path) {
  if (path.empty()) return std::nullopt;
  return path;
}

extern "C" void FreeBundlePath(void*, void* path, CRYPTO_EX_DATA*, int, long, void*) {
  delete static_cast<std::string*>(path);
}

// The TLS context's slot for the bundle path it owns (freed with the context).
int BundlePathIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, &FreeBundlePath);
  return index;
}

// Verifies the chain of `failed` afresh after adding the bundle to its store
// (the folder lookup stays in it), with the same parameters (purpose, depth,
// flags, security level). The result and the chain then stand for the first
// verification's. Null when the second verification could not be made.
std::optional<int> VerifyAgainWithBundle(X509_STORE_CTX* failed, const std::string& bundle) {
  X509_STORE* store = X509_STORE_CTX_get0_store(failed);
  if (store == nullptr || X509_STORE_load_file(store, bundle.c_str()) != 1) return std::nullopt;
  Core::X509StoreCtxPtr again(X509_STORE_CTX_new());
  if (!again ||
      X509_STORE_CTX_init(again.get(), store, X509_STORE_CTX_get0_cert(failed),
                          X509_STORE_CTX_get0_untrusted(failed)) != 1 ||
      X509_VERIFY_PARAM_set1(X509_STORE_CTX_get0_param(again.get()),
                             X509_STORE_CTX_get0_param(failed)) != 1) {
    return std::nullopt;
  }
  X509_STORE_CTX_set_verify_cb(again.get(), X509_STORE_CTX_get_verify_cb(failed));
  const int sslIndex = SSL_get_ex_data_X509_STORE_CTX_idx();
  auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(failed, sslIndex));
  if (ssl != nullptr) {
    X509_STORE_CTX_set_ex_data(again.get(), sslIndex, ssl);
    X509_STORE_CTX_set0_dane(again.get(), SSL_get0_dane(ssl));
  }
  const int result = X509_verify_cert(again.get());
  X509_STORE_CTX_set_error(failed, X509_STORE_CTX_get_error(again.get()));
  X509_STORE_CTX_set_error_depth(failed, X509_STORE_CTX_get_error_depth(again.get()));
  // The first chain's certificates stay referenced by the handshake and the
  // store, so the context's current certificate stays valid.
  X509_STORE_CTX_set0_verified_chain(failed, X509_STORE_CTX_get1_chain(again.get()));
  return result;
}

// Takes the place of X509_verify_cert in the handshake. The store belongs to
// this one connection's TLS context, so adding the bundle to it changes no
// other connection's trust.
extern "C" int VerifyWithBundleAfterFailure(X509_STORE_CTX* ctx, void* bundlePath) {
  const int verified = X509_verify_cert(ctx);
  if (verified > 0) return verified;
  // What the second verification leaves in OpenSSL's error queue is dropped:
  // libcurl words a failed handshake after the queue's first entry, which
  // must stay the handshake's own.
  ERR_set_mark();
  std::optional<int> again =
      VerifyAgainWithBundle(ctx, *static_cast<const std::string*>(bundlePath));
  ERR_pop_to_mark();
  return again.value_or(verified);
}

}  // namespace

PeerTrust PeerTrust::Select(const SystemTrustStore& system, const char* certificateFile,
                            const char* certificateDirectory) {
  PeerTrust trust;
  trust.caFile_ =
      certificateFile != nullptr ? std::string(certificateFile) : Location(system.BundleFile());
  trust.caPath_ = certificateDirectory != nullptr ? std::string(certificateDirectory)
                                                  : Location(system.Directory());
  if (certificateFile == nullptr && certificateDirectory == nullptr && trust.caPath_ &&
      system.HoldsHashLinks()) {
    trust.bundleAfterFailure_ = std::exchange(trust.caFile_, std::nullopt);
  }
  return trust;
}

bool PeerTrust::InstallOn(ssl_ctx_st* context) const noexcept {
  return InstallOn(context, &SSL_CTX_set_ex_data);
}

bool PeerTrust::InstallOn(ssl_ctx_st* context, SetExData setExData) const noexcept {
  if (!bundleAfterFailure_) return true;
  const int index = BundlePathIndex();
  if (index < 0) return false;
  std::unique_ptr<std::string> path;
  try {
    path = std::make_unique<std::string>(*bundleAfterFailure_);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // A context set up twice keeps one path. The old one is freed only once
  // the new one holds the slot and the callback, so that a failed set leaves
  // the context as it was.
  auto* old = static_cast<std::string*>(SSL_CTX_get_ex_data(context, index));
  if (setExData(context, index, path.get()) != 1) return false;
  SSL_CTX_set_cert_verify_callback(context, &VerifyWithBundleAfterFailure, path.release());
  delete old;
  return true;
}

}  // namespace Tarnwick::Commons::Http
