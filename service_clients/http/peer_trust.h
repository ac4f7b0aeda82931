#pragma once
// The CA certificates one send trusts, for the server and for an HTTPS proxy
// alike.
#include <optional>
#include <string>

#include "service_clients/http/system_trust_store.h"

struct ssl_ctx_st;

namespace Tarnwick::Commons::Http {

// As in OpenSSL, SSL_CERT_FILE takes the place of the system's bundle file
// and SSL_CERT_DIR that of its folder; the other one stays in use.
//
// With neither set, and a system folder that holds subject-hash names, the
// bundle is left out: verifying then reads from the folder only the
// certificates the peer's chain needs, instead of decoding every trusted
// certificate in each process. A chain the folder alone does not verify is
// verified once more with the bundle added, so a peer is trusted exactly when
// the bundle and the folder together trust it (the bundle's cost returns only
// for such a peer). A folder without hash names would find nothing: the
// bundle is then used as with either variable set.
class PeerTrust {
 public:
  // `certificateFile` and `certificateDirectory` are the values of
  // SSL_CERT_FILE and SSL_CERT_DIR, null where unset or empty.
  static PeerTrust Select(const SystemTrustStore& system, const char* certificateFile,
                          const char* certificateDirectory);

  // For CURLOPT_CAINFO and CURLOPT_CAPATH and their proxy twins; null where
  // none is to be used.
  const char* CaFile() const { return caFile_ ? caFile_->c_str() : nullptr; }
  const char* CaPath() const { return caPath_ ? caPath_->c_str() : nullptr; }

  // Whether each connection's TLS context needs `InstallOn`.
  bool NeedsContextSetUp() const { return bundleAfterFailure_.has_value(); }
  // Arranges for the second verification with the bundle in a connection's
  // TLS context. The context keeps what it needs (it may verify again on a
  // renegotiation after this object is gone). False when out of memory; the
  // context is then as it was.
  bool InstallOn(ssl_ctx_st* context) const noexcept;

 private:
  // Calls the second `InstallOn`, so that a test can make the set fail.
  friend class PeerTrustTestPeer;

  // `InstallOn` with `setExData` in the place of SSL_CTX_set_ex_data, which
  // OpenSSL fails only when out of memory.
  using SetExData = int (*)(ssl_ctx_st*, int, void*);
  bool InstallOn(ssl_ctx_st* context, SetExData setExData) const noexcept;

  std::optional<std::string> caFile_;
  std::optional<std::string> caPath_;
  std::optional<std::string> bundleAfterFailure_;
};

}  // namespace Tarnwick::Commons::Http
