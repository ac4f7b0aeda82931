#pragma once
// The certificate stores a TLS client certificate is looked up in by its
// thumbprint: a store is a folder of PEM files, each holding one certificate
// and, for TLS client use, its unencrypted private key. "LocalMachine/<name>"
// is the folder "<system config>/certificates/<name>", "CurrentUser/<name>" is
// "<user config>/certificates/<name>". The store only reads.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base_library/core/logging.h"
#include "base_library/core/x509_certificate.h"
#include "base_library/platform/environment/environment_reader.h"

namespace Tarnwick::Platform::CertificateStore {

enum class StoreLocation { kCurrentUser, kLocalMachine };

class X509Store {
 public:
  // Opens the store read-only: reads every "*.pem" file of its folder in
  // file-name order. A missing folder (or an unknown user folder) is an
  // empty store. A folder that cannot be listed is a
  // `CryptographicException`. A file that cannot be read or holds no
  // certificate is left out, with a Warning to `logger` that names the file
  // (never its contents).
  X509Store(const std::string& storeName, StoreLocation location,
            const IEnvironmentReader& environment = ProcessEnvironment(),
            Core::ILogger& logger = *Core::NullLogger::Instance());

  // The certificates in store order. They stay valid after the store is gone.
  const std::vector<std::shared_ptr<const Core::X509Certificate>>& Certificates() const {
    return certificates_;
  }

  // The store's folder, or none when the user folder is unknown.
  static std::optional<std::filesystem::path> Directory(const std::string& storeName,
                                                        StoreLocation location,
                                                        const IEnvironmentReader& environment);

 private:
  std::vector<std::shared_ptr<const Core::X509Certificate>> certificates_;
};

}  // namespace Tarnwick::Platform::CertificateStore
