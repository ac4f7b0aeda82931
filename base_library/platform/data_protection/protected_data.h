#pragma once
// Protection of secrets (API tokens) for the current user, without extra
// entropy: AES-256-GCM (no associated data) under a per-user key file
// "<user config>/data-protection.key" of exactly 32 random bytes, created
// with mode 0600 the first time something is protected.
//
// A protected blob is the version byte 0x01, a 12-byte random nonce, the
// ciphertext and the 16-byte authentication tag.
#include <filesystem>
#include <optional>

#include "base_library/core/base64.h"
#include "base_library/core/exception.h"
#include "base_library/core/file_descriptor.h"
#include "base_library/platform/environment/environment_reader.h"

namespace Tarnwick::Platform::DataProtection {

// The key file is there but is not used, because it is not the user's alone:
// another user owns it, or its mode grants its group or others any access.
// The message names the file, says what is wrong and, for the mode, the
// command that puts it right: "the data-protection key file '<path>' is
// accessible by others (mode 0644); run chmod 600 '<path>'.".
class KeyFileRefusedException : public Core::CryptographicException {
 public:
  using CryptographicException::CryptographicException;
  const char* TypeName() const override {
    return "Tarnwick.Platform.DataProtection.KeyFileRefusedException";
  }
};

class ProtectedData {
 public:
  // `environment` locates the user folder; it must outlive this object.
  // A key file is used only when `isOwn` accepts it (by default: it belongs
  // to the effective user) and its mode grants nothing to its group or to
  // others, as ssh treats private keys: a key that someone else can replace
  // would let them read what is protected next, and one that they can read
  // lets them decrypt what was protected.
  explicit ProtectedData(const IEnvironmentReader& environment = ProcessEnvironment(),
                         Core::OwnerCheck isOwn = Core::OwnedByEffectiveUser);

  // Encrypts `userData` under the user's key, creating the key file (and its
  // folder, mode 0700) when there is none. Failures: `CryptographicException`
  // (no user folder, key file unusable or not creatable, cipher failure),
  // `KeyFileRefusedException` for a key file that is not the user's alone.
  Core::Bytes Protect(const Core::Bytes& userData) const;

  // Decrypts a blob made by `Protect` under the same key. Every failure —
  // no key, a short, damaged or empty blob, another key — is a
  // `CryptographicException` saying that the data could not be decrypted;
  // nothing about the data appears in its message. A key file that is not
  // the user's alone is the `KeyFileRefusedException` that says so.
  Core::Bytes Unprotect(const Core::Bytes& encryptedData) const;

  // The key file's path, or none when the user folder is unknown.
  std::optional<std::filesystem::path> KeyFilePath() const;

 private:
  const IEnvironmentReader& environment_;
  Core::OwnerCheck is_own_;
};

}  // namespace Tarnwick::Platform::DataProtection
