/*
 * Loads a store from the folder that Directory derives for its name and location. The constructor
 * lists the folder, keeps the regular files ending in ".pem", sorts them by name and parses each
 * into the certificate list. A missing folder gives an empty store, a listing error throws, and a
 * file that fails to read or parse is logged and skipped.
 */
#include "base_library/platform/certificate_store/x509_store.h"

#include <fcntl.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "base_library/core/exception.h"
#include "base_library/core/file_descriptor.h"
#include "base_library/platform/environment/platform_directories.h"

namespace Tarnwick::Platform::CertificateStore {

std::optional<std::filesystem::path> X509Store::Directory(const std::string& storeName,
                                                          StoreLocation location,
                                                          const IEnvironmentReader& environment) {
  // The machine location always has a folder; only the user location can be unknown, when
  // UserConfigDirectory gives none.
  if (location == StoreLocation::kLocalMachine) {
    return SystemConfigDirectory(environment) / "certificates" / storeName;
  }
  std::optional<std::filesystem::path> user = UserConfigDirectory(environment);
  if (!user) return std::nullopt;
  return *user / "certificates" / storeName;
}

X509Store::X509Store(const std::string& storeName, StoreLocation location,
                     const IEnvironmentReader& environment, Core::ILogger& logger) {
  std::optional<std::filesystem::path> dir = Directory(storeName, location, environment);
  if (!dir) return;

  std::vector<std::filesystem::path> files;
  std::error_code ec;
  std::filesystem::directory_iterator it(*dir, ec);
  if (ec) {
    // Only a missing folder means an empty store; any other error, such as a denied listing, is
    // thrown.
    if (ec == std::errc::no_such_file_or_directory) return;
    throw Core::CryptographicException("The certificate store '" + dir->string() +
                                       "' cannot be opened: " + ec.message());
  }
  // An error from advancing or from the file type check stops the listing and is thrown below, so
  // a partly read folder never passes as the whole store.
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (it->path().extension() == ".pem" && it->is_regular_file(ec)) files.push_back(it->path());
    if (ec) break;
  }
  if (ec) {
    throw Core::CryptographicException("The certificate store '" + dir->string() +
                                       "' cannot be read: " + ec.message());
  }
  // Sorting by the raw file name bytes fixes the store order whatever order the listing returns:
  // "B.pem" comes before "a.pem".
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
    return a.filename().native() < b.filename().native();
  });

  for (const std::filesystem::path& file : files) {
    // One file that this user may not read (a key file kept for another
    // account, say) or that holds no certificate must not hide the other
    // certificates of the store: it is skipped and named in the log.
    std::string pem;
    try {
      pem = Core::ReadRegularFile(file, file.string());
    } catch (const Core::Exception&) {
      logger.LogWarning("Skipping certificate file '{CertificateFile}', which cannot be read",
                        file.string());
      continue;
    }
    // The file may hold a private key: wipe the copy once it is parsed.
    struct Wipe {
      std::string& text;
      ~Wipe() { OPENSSL_cleanse(text.data(), text.size()); }
    } wipe{pem};
    try {
      certificates_.push_back(Core::X509Certificate::FromPem(pem));
    } catch (const Core::CryptographicException&) {
      logger.LogWarning("Skipping certificate file '{CertificateFile}', which holds no certificate",
                        file.string());
    }
  }
}

}  // namespace Tarnwick::Platform::CertificateStore
