/*
 * Encrypts and decrypts data with AES-256-GCM under a per-user 32-byte key kept in the user config
 * folder. Protect loads the key, or on first use creates it through a private temporary file
 * linked into place. It returns a blob of a version byte, a random nonce, the ciphertext and a
 * tag. Unprotect only loads the key, never creates one, and throws when the key is missing,
 * refused or does not authenticate the blob.
 */
#include "base_library/platform/data_protection/protected_data.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "base_library/core/exception.h"
#include "base_library/core/file_descriptor.h"
#include "base_library/platform/environment/platform_directories.h"

namespace Tarnwick::Platform::DataProtection {
namespace {

// The first byte of every blob; Unprotect refuses any other value.
constexpr uint8_t kVersion = 0x01;
constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr const char* kKeyFileName = "data-protection.key";

// Key bytes that are wiped when they go out of scope.
struct Key {
  std::array<uint8_t, kKeySize> bytes{};
  Key() = default;
  // Copying is deleted so the key bytes exist only in this object, whose destructor wipes them.
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

struct CipherCtxDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

[[noreturn]] void ThrowCannotDecrypt(const char* reason) {
  throw Core::CryptographicException(std::string("The data could not be decrypted: ") + reason);
}

[[noreturn]] void ThrowKeyProblem(const std::filesystem::path& file, const std::string& reason) {
  throw Core::CryptographicException("The data-protection key file '" + file.string() + "' " +
                                     reason);
}

// `text` as one word for a POSIX shell, in single quotes.
std::string ShellQuoted(const std::string& text) {
  // Each single quote becomes '\'' (end the quote, an escaped quote, reopen), so it's becomes
  // 'it'\''s'.
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// Reads the key; false when the file does not exist.
bool TryLoadKey(const std::filesystem::path& file, Key& key, const Core::OwnerCheck& isOwn) {
  Core::UniqueFd fd = Core::OpenRegularFile(file, O_RDONLY | O_NOFOLLOW);
  if (!fd) {
    int err = errno;
    // A missing file is not an error here: Protect then creates the key and Unprotect reports that
    // there is none.
    if (err == ENOENT) return false;
    if (err == EISDIR || err == EPERM) ThrowKeyProblem(file, "is not a file of exactly 32 bytes.");
    ThrowKeyProblem(file, std::string("cannot be opened: ") + std::strerror(err));
  }
  struct stat st {};
  // Checked on the open descriptor, so type, size and owner are those of the file that is read,
  // not of whatever the name may refer to later.
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_size != static_cast<off_t>(kKeySize)) {
    ThrowKeyProblem(file, "is not a file of exactly 32 bytes.");
  }
  // The owner is checked before the mode, so another user's file is refused as such whatever its
  // mode.
  if (!isOwn(st)) {
    throw KeyFileRefusedException("the data-protection key file '" + file.string() +
                                  "' belongs to another user, so it is not used.");
  }
  // Any group or other permission bit refuses the file; the message shows the mode as four octal
  // digits, such as "mode 0644", and a quoted chmod command.
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    throw KeyFileRefusedException("the data-protection key file '" + file.string() +
                                  "' is accessible by others (mode " + mode + "); run chmod 600 " +
                                  ShellQuoted(file.string()) + ".");
  }
  size_t done = 0;
  // Loops over short reads and EINTR; a read that returns 0 before 32 bytes, as when the file
  // shrank after fstat, throws.
  while (done < kKeySize) {
    ssize_t n = ::read(fd.Get(), key.bytes.data() + done, kKeySize - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ThrowKeyProblem(file, "cannot be read.");
    done += static_cast<size_t>(n);
  }
  return true;
}

// Creates every missing folder of `dir` with mode 0700.
void CreatePrivateDirectories(const std::filesystem::path& dir) {
  std::filesystem::path current;
  for (const auto& part : dir) {
    current /= part;
    // EEXIST is accepted for any existing entry, so folders already there keep their modes and the
    // root of an absolute path passes; an existing non-folder shows up as a failure to create the
    // temporary file.
    if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST) {
      throw Core::CryptographicException(
          "The folder '" + current.string() +
          "' for the data-protection key cannot be created: " + std::strerror(errno));
    }
  }
}

// Creates the key file or, when another process created it first, loads
// that one. The key is written to a private temporary file and linked into
// place, so a reader never sees a partial key and two creators agree.
void CreateOrLoadKey(const std::filesystem::path& file, Key& key, const Core::OwnerCheck& isOwn) {
  CreatePrivateDirectories(file.parent_path());
  if (RAND_bytes(key.bytes.data(), static_cast<int>(kKeySize)) != 1) {
    throw Core::CryptographicException(
        "No random bytes are available for the data-protection key.");
  }
  std::array<uint8_t, 8> suffix{};
  if (RAND_bytes(suffix.data(), static_cast<int>(suffix.size())) != 1) {
    throw Core::CryptographicException(
        "No random bytes are available for the data-protection key.");
  }
  // A hidden name with 16 random hex digits, so concurrent creators each get their own temporary
  // file; O_EXCL makes a clash fail instead of sharing a file.
  std::string tempName = "." + std::string(kKeyFileName) + ".";
  for (uint8_t b : suffix) {
    tempName.push_back("0123456789abcdef"[b >> 4]);
    tempName.push_back("0123456789abcdef"[b & 15]);
  }
  std::filesystem::path temp = file.parent_path() / tempName;

  Core::UniqueFd fd = Core::OpenFile(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (!fd) ThrowKeyProblem(file, std::string("cannot be created: ") + std::strerror(errno));
  bool written = true;
  try {
    Core::WriteAll(fd, std::string_view(reinterpret_cast<const char*>(key.bytes.data()), kKeySize),
                   temp.string());
  } catch (const Core::Exception&) {
    written = false;
  }
  if (written && ::fsync(fd.Get()) != 0) written = false;
  fd.Reset();
  int linkError = 0;
  // link fails with EEXIST when the name exists, where rename would replace it, so the first
  // creator's key stays; the temporary name is then unlinked whether or not linking worked.
  if (written && ::link(temp.c_str(), file.c_str()) != 0) linkError = errno;
  ::unlink(temp.c_str());
  if (!written) ThrowKeyProblem(file, "cannot be written.");
  if (linkError == EEXIST) {
    // The loaded key overwrites the generated one, so every creator ends up using the bytes that
    // are in the file.
    if (!TryLoadKey(file, key, isOwn))
      ThrowKeyProblem(file, "disappeared while it was being created.");
    return;
  }
  if (linkError != 0)
    ThrowKeyProblem(file, std::string("cannot be created: ") + std::strerror(linkError));
}

}  // namespace

ProtectedData::ProtectedData(const IEnvironmentReader& environment, Core::OwnerCheck isOwn)
    : environment_(environment), is_own_(std::move(isOwn)) {}

std::optional<std::filesystem::path> ProtectedData::KeyFilePath() const {
  std::optional<std::filesystem::path> dir = UserConfigDirectory(environment_);
  if (!dir) return std::nullopt;
  return *dir / kKeyFileName;
}

Core::Bytes ProtectedData::Protect(const Core::Bytes& userData) const {
  std::optional<std::filesystem::path> file = KeyFilePath();
  if (!file) {
    throw Core::CryptographicException(
        "The data cannot be protected: the current user has no home folder for the key.");
  }
  Key key;
  if (!TryLoadKey(*file, key, is_own_)) CreateOrLoadKey(*file, key, is_own_);

  // Blob layout: 1 version byte, 12 nonce bytes, ciphertext as long as the data, 16 tag bytes; 5
  // bytes of data give 34.
  Core::Bytes blob(1 + kNonceSize + userData.size() + kTagSize);
  blob[0] = kVersion;
  uint8_t* nonce = blob.data() + 1;
  uint8_t* cipherText = nonce + kNonceSize;
  // A fresh nonce per call, so the same data protected twice gives different blobs under the same
  // key.
  if (RAND_bytes(nonce, static_cast<int>(kNonceSize)) != 1) {
    throw Core::CryptographicException("No random bytes are available for the nonce.");
  }
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  int len = 0, finalLen = 0;
  if (!ctx ||
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce) != 1 ||
      EVP_EncryptUpdate(ctx.get(), cipherText, &len, userData.data(),
                        static_cast<int>(userData.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), cipherText + len, &finalLen) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                          cipherText + userData.size()) != 1) {
    throw Core::CryptographicException("The data cannot be protected: the cipher failed.");
  }
  return blob;
}

Core::Bytes ProtectedData::Unprotect(const Core::Bytes& encryptedData) const {
  // 29 bytes is the smallest blob, that of empty data; anything shorter, or with another version
  // byte, is rejected before the key is read.
  if (encryptedData.size() < 1 + kNonceSize + kTagSize || encryptedData[0] != kVersion) {
    ThrowCannotDecrypt("it is not protected data.");
  }
  std::optional<std::filesystem::path> file = KeyFilePath();
  Key key;
  bool haveKey = false;
  // A refused key file is rethrown unchanged so its hint about the owner or the chmod command
  // reaches the caller; any other key error becomes the generic cannot-decrypt message.
  try {
    haveKey = file && TryLoadKey(*file, key, is_own_);
  } catch (const KeyFileRefusedException&) {
    throw;
  } catch (const Core::CryptographicException&) {
    ThrowCannotDecrypt("the current user's data-protection key cannot be read.");
  }
  // No key is created here: a new key could not decrypt a blob made under another one.
  if (!haveKey) ThrowCannotDecrypt("the current user has no data-protection key.");

  const uint8_t* nonce = encryptedData.data() + 1;
  const uint8_t* cipherText = nonce + kNonceSize;
  size_t cipherSize = encryptedData.size() - 1 - kNonceSize - kTagSize;
  std::array<uint8_t, kTagSize> tag{};
  std::memcpy(tag.data(), cipherText + cipherSize, kTagSize);

  // One spare byte keeps the output pointer valid for an empty plaintext.
  Core::Bytes plain(cipherSize + 1);
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  int len = 0, finalLen = 0;
  // The tag is set before DecryptFinal, which is where GCM checks it; a wrong key, nonce or any
  // changed byte makes it fail.
  bool ok =
      ctx &&
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce) == 1 &&
      EVP_DecryptUpdate(ctx.get(), plain.data(), &len, cipherText, static_cast<int>(cipherSize)) ==
          1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize),
                          tag.data()) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), plain.data() + len, &finalLen) == 1;
  if (!ok) {
    // The output is unauthenticated at this point, so it is wiped before the error is thrown.
    OPENSSL_cleanse(plain.data(), plain.size());
    ThrowCannotDecrypt("it was not protected with the current user's key, or it is damaged.");
  }
  plain.resize(cipherSize);
  return plain;
}

}  // namespace Tarnwick::Platform::DataProtection
