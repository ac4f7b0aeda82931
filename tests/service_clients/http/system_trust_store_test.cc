// Whether a CA folder holds OpenSSL's subject-hash names, on real folders.
#include "service_clients/http/system_trust_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace Tarnwick::Commons::Http {
namespace {

// A name counts as a subject hash only when it is exactly eight lower-case hex digits, a dot and a
// decimal suffix. "1a2b3c4d.0" and "ffffffff.12" pass. Upper-case digits, a seven- or nine-digit
// stem, an "r" before the suffix, a missing suffix, a non-hex digit or any extension after the
// suffix all fail.
TEST(SystemTrustStoreTest, SubjectHashNames) {
  struct Case {
    const char* name;
    bool hashName;
  } cases[] = {
      {"1a2b3c4d.0", true},
      {"00000000.9", true},
      {"ffffffff.12", true},
      {"1A2B3C4D.0", false},
      {"1a2b3c4d.r0", false},
      {"1a2b3c4d.", false},
      {"1a2b3c4d", false},
      {"1a2b3c4.0", false},
      {"1a2b3c4d0.0", false},
      {"1a2b3c4d.0.pem", false},
      {"1a2b3c4g.0", false},
      {"ca-certificates.crt", false},
      {"GlobalSign_Root.pem", false},
      {".", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsSubjectHashName(c.name), c.hashName);
  }
}

// HoldsHashLinks is true as soon as any entry has a hash name, whatever the entry is. A plain copy
// and a dangling link both count; revocation-list names and upper-case names do not.
TEST(SystemTrustStoreTest, AFolderHoldsHashLinksWhenOneEntryHasAHashName) {
  struct Case {
    const char* what;
    std::vector<const char*> files;
    std::vector<const char*> links;  // to "ca.pem"
    bool holds;
  } cases[] = {
      {"empty", {}, {}, false},
      {"certificates without hash names", {"ca.pem", "other.crt", "README"}, {}, false},
      {"a hash link among certificates", {"ca.pem", "other.crt"}, {"5ed36f99.0"}, true},
      {"a hash-named copy", {"5ed36f99.0"}, {}, true},
      {"a dangling hash link counts by its name", {}, {"0123abcd.1"}, true},
      {"only revocation-list links", {"ca.pem"}, {"5ed36f99.r0"}, false},
      {"upper-case hash names are not OpenSSL's", {"ca.pem"}, {"5ED36F99.0"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Testing::ScratchDir dir;
    for (const char* file : c.files) dir.Write(file, "certificate text");
    // Every link points to "ca.pem", which exists only in the cases that list it among their
    // files.
    for (const char* link : c.links) std::filesystem::create_symlink("ca.pem", dir.path() / link);
    // The bundle path is never created, since these cases only look at the folder.
    SystemTrustStore store((dir.path() / "bundle.pem").string(), dir.path().string());
    EXPECT_EQ(store.HoldsHashLinks(), c.holds);
  }
}

// An empty path, a missing folder and a path to a regular file each yield false instead of an
// error.
TEST(SystemTrustStoreTest, AFolderThatCannotBeReadHoldsNone) {
  Testing::ScratchDir dir;
  dir.Write("5ed36f99.0", "certificate text");
  for (const auto& folder :
       {std::string(), (dir.path() / "missing").string(), (dir.path() / "5ed36f99.0").string()}) {
    SCOPED_TRACE(folder);
    SystemTrustStore store("bundle.pem", folder);
    EXPECT_FALSE(store.HoldsHashLinks());
  }
}

// A store keeps the answer it first found. A link added later does not change that store's result,
// while a store made afterwards sees the link.
TEST(SystemTrustStoreTest, TheFolderIsLookedAtOnce) {
  Testing::ScratchDir dir;
  SystemTrustStore before("bundle.pem", dir.path().string());
  EXPECT_FALSE(before.HoldsHashLinks());
  std::filesystem::create_symlink("ca.pem", dir.path() / "5ed36f99.0");
  EXPECT_FALSE(before.HoldsHashLinks());
  SystemTrustStore after("bundle.pem", dir.path().string());
  EXPECT_TRUE(after.HoldsHashLinks());
}

}  // namespace
}  // namespace Tarnwick::Commons::Http
