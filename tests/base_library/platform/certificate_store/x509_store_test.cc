/*
 * Tests X509Store, which reads the certificates of a named store from a folder chosen by
 * StoreLocation and environment variables. The fixture points XDG_CONFIG_HOME and
 * TARNWICK_SYSTEM_CONFIG_DIR into a scratch directory. Each test writes PEM files there and then
 * constructs a store, whose constructor does the reading. The permission cases run the store in an
 * unprivileged process, because modes set with chmod only bind a non-superuser. A skipped file
 * yields one warning through the logger, while a folder that cannot be listed throws
 * CryptographicException.
 */
#include "base_library/platform/certificate_store/x509_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base_library/core/exception.h"
#include "tests/support/capturing_logger.h"
#include "tests/support/fifo.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_certificates.h"
#include "tests/support/unprivileged.h"

namespace Tarnwick::Platform::CertificateStore {
namespace {

class X509StoreTest : public ::testing::Test {
 protected:
  X509StoreTest()
      : env_({{"XDG_CONFIG_HOME", (dir_.path() / "user").string()},
              {"TARNWICK_SYSTEM_CONFIG_DIR", (dir_.path() / "system").string()}}) {}

  std::filesystem::path MachineMy() const { return dir_.path() / "system/certificates/My"; }
  std::filesystem::path UserMy() const { return dir_.path() / "user/tarnwick/certificates/My"; }

  // Must stay declared before env_, because members initialize in declaration order and env_'s
  // initializer reads dir_.path().
  Testing::ScratchDir dir_;
  MapEnvironmentReader env_;
};

TEST_F(X509StoreTest, StoreFoldersFollowTheLocation) {
  EXPECT_EQ(X509Store::Directory("My", StoreLocation::kLocalMachine, env_), MachineMy());
  EXPECT_EQ(X509Store::Directory("My", StoreLocation::kCurrentUser, env_), UserMy());
  // With no override variables, the machine store falls back to /etc/tarnwick and the user store
  // to $HOME/.config/tarnwick.
  MapEnvironmentReader defaults({{"HOME", "/home/u"}});
  EXPECT_EQ(X509Store::Directory("My", StoreLocation::kLocalMachine, defaults),
            "/etc/tarnwick/certificates/My");
  EXPECT_EQ(X509Store::Directory("My", StoreLocation::kCurrentUser, defaults),
            "/home/u/.config/tarnwick/certificates/My");
}

// Files are written in the order b, a, c but read back as a, b, c. A private key counts whether it
// comes before or after the certificate.
TEST_F(X509StoreTest, ReadsPemFilesInFileNameOrderKeepingTheirKeys) {
  auto b = Testing::MakeSelfSignedCertificate("B", 2);
  auto a = Testing::MakeSelfSignedCertificate("A", 1);
  auto c = Testing::MakeSelfSignedCertificate("C", 3);
  dir_.Write("user/tarnwick/certificates/My/b.pem", b.certificatePem + b.privateKeyPem);
  dir_.Write("user/tarnwick/certificates/My/a.pem", a.privateKeyPem + a.certificatePem);
  dir_.Write("user/tarnwick/certificates/My/c.pem", c.certificatePem);
  // Neither a .crt file nor a directory named .pem is an entry, which is why only three
  // certificates are expected.
  dir_.Write("user/tarnwick/certificates/My/ignored.crt", "not a store entry");
  dir_.Write("user/tarnwick/certificates/My/folder.pem/inner.pem", c.certificatePem);

  X509Store store("My", StoreLocation::kCurrentUser, env_);
  ASSERT_EQ(store.Certificates().size(), 3u);
  EXPECT_EQ(store.Certificates()[0]->Thumbprint(), a.thumbprint);
  EXPECT_EQ(store.Certificates()[1]->Thumbprint(), b.thumbprint);
  EXPECT_EQ(store.Certificates()[2]->Thumbprint(), c.thumbprint);
  EXPECT_TRUE(store.Certificates()[0]->HasPrivateKey());
  EXPECT_TRUE(store.Certificates()[1]->HasPrivateKey());
  EXPECT_FALSE(store.Certificates()[2]->HasPrivateKey());
}

// No folders exist in this test, and a missing folder yields an empty store rather than an error.
TEST_F(X509StoreTest, AMissingFolderIsAnEmptyStore) {
  EXPECT_TRUE(X509Store("My", StoreLocation::kLocalMachine, env_).Certificates().empty());
  EXPECT_TRUE(X509Store("My", StoreLocation::kCurrentUser, env_).Certificates().empty());
}

TEST_F(X509StoreTest, SkipsAFileThatCannotBeReadOrHoldsNoCertificateWithAWarning) {
  auto wanted = Testing::MakeSelfSignedCertificate("Wanted", 1);
  auto other = Testing::MakeSelfSignedCertificate("Other", 2);
  struct Case {
    const char* fileName;
    std::string contents;
    mode_t mode;
    const char* why;
  } cases[] = {
      {"a-key-of-another-user.pem", other.certificatePem + other.privateKeyPem, 0600,
       "cannot be read"},
      {"a-unreadable.pem", other.certificatePem, 0000, "cannot be read"},
      {"a-key-only.pem", other.privateKeyPem, 0644, "holds no certificate"},
      {"a-text.pem", "not a certificate\n", 0644, "holds no certificate"},
      {"a-empty.pem", "", 0644, "holds no certificate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileName);
    // Rebuilds the folder for each case, so that no file from an earlier case remains.
    std::filesystem::remove_all(MachineMy());
    dir_.Write("system/certificates/My/b-wanted.pem", wanted.certificatePem);
    const std::filesystem::path file = MachineMy() / c.fileName;
    dir_.Write("system/certificates/My/" + std::string(c.fileName), c.contents);
    // Opens every directory from the store folder up to and including the scratch root, so the
    // unprivileged child can reach the files.
    for (auto p = MachineMy(); p != dir_.path().parent_path(); p = p.parent_path()) {
      ASSERT_EQ(::chmod(p.c_str(), 0755), 0);
    }
    ASSERT_EQ(::chmod((MachineMy() / "b-wanted.pem").c_str(), 0644), 0);
    // Applied last, so the case's mode is not overwritten. A mode of 0600 leaves a file readable
    // only by its owner, which is not the unprivileged child.
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    const std::string expected =
        "Skipping certificate file '" + file.string() + "', which " + c.why;
    // As another user, so that file permissions bind even when the tests run
    // as the superuser (whose own key files are then the unreadable ones).
    int status = Testing::RunUnprivileged([&] {
      Testing::CapturingLogger logger;
      X509Store store("My", StoreLocation::kLocalMachine, env_, logger);
      // Each failed check returns its own code, so a nonzero status shows which check failed.
      if (store.Certificates().size() != 1) return 1;
      if (store.Certificates()[0]->Thumbprint() != wanted.thumbprint) return 2;
      std::vector<Testing::CapturingLogger::Line> lines = logger.Lines();
      // Exactly one warning is expected: b-wanted.pem produces none, and the case file produces
      // one.
      if (lines.size() != 1 || lines[0].level != Core::LogLevel::kWarning) return 3;
      if (lines[0].message != expected) return 4;
      return 0;
    });
    EXPECT_EQ(status, 0);
  }
}

// Opening a FIFO for reading would wait for a writer. The store must finish within one second,
// both for the FIFO itself and for a symlink that points at it.
TEST_F(X509StoreTest, AFifoAmongTheFilesIsPassedOverAtOnce) {
  auto wanted = Testing::MakeSelfSignedCertificate("Wanted", 1);
  dir_.Write("system/certificates/My/b-wanted.pem", wanted.certificatePem);
  const auto fifo = MachineMy() / "a-fifo.pem";
  Testing::MakeFifo(fifo);
  std::filesystem::create_symlink(fifo, MachineMy() / "a-link-to-a-fifo.pem");
  EXPECT_TRUE(
      Testing::FinishesWithin(std::chrono::seconds(1),
                              [&] {
                                Testing::CapturingLogger logger;
                                X509Store store("My", StoreLocation::kLocalMachine, env_, logger);
                                // An ASSERT failure here returns only from the lambda.
                                ASSERT_EQ(store.Certificates().size(), 1u);
                                EXPECT_EQ(store.Certificates()[0]->Thumbprint(), wanted.thumbprint);
                              },
                              {fifo}));
}

TEST_F(X509StoreTest, AFolderThatCannotBeReadIsACryptographicError) {
  auto a = Testing::MakeSelfSignedCertificate("A");
  dir_.Write("system/certificates/My/a.pem", a.certificatePem);
  for (auto p = MachineMy(); p != dir_.path().parent_path(); p = p.parent_path()) {
    ASSERT_EQ(::chmod(p.c_str(), 0755), 0);
  }
  // A folder that exists but cannot be listed is an error, unlike a missing folder, which gives an
  // empty store.
  ASSERT_EQ(::chmod(MachineMy().c_str(), 0), 0);
  int status = Testing::RunUnprivileged([&] {
    try {
      X509Store store("My", StoreLocation::kLocalMachine, env_);
    } catch (const Core::CryptographicException&) {
      return 0;
    }
    // Reached only if construction did not throw, and status 1 makes the test fail.
    return 1;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace Tarnwick::Platform::CertificateStore
