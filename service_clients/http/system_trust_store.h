#pragma once
// The system's CA store as libcurl was built to use it: a bundle file holding
// every trusted certificate, and a folder of the same certificates under
// OpenSSL's subject-hash names, in which a verifier looks up only the
// issuers a chain needs.
#include <mutex>
#include <string>

namespace Tarnwick::Commons::Http {

class SystemTrustStore {
 public:
  // The bundle file and folder compiled into libcurl (an empty text where it
  // has none). Looked up on the first call; initialises libcurl, so it is
  // called only when a request is about to be sent.
  static const SystemTrustStore& Default();

  SystemTrustStore(std::string bundleFile, std::string directory);
  SystemTrustStore(const SystemTrustStore&) = delete;
  SystemTrustStore& operator=(const SystemTrustStore&) = delete;

  const std::string& BundleFile() const { return bundleFile_; }
  const std::string& Directory() const { return directory_; }

  // Whether the folder holds at least one subject-hash name ("1a2b3c4d.0":
  // eight lower-case hex digits, a dot, a sequence number), the names
  // OpenSSL's folder lookup opens. A folder that cannot be read holds none.
  // The folder is read on the first call only, entry by entry up to the
  // first such name; every later call gives the same answer, so a process
  // pays for the check once.
  bool HoldsHashLinks() const;

 private:
  std::string bundleFile_;
  std::string directory_;
  mutable std::once_flag checked_;
  mutable bool holdsHashLinks_ = false;
};

// Whether a folder entry's name has the subject-hash form above.
bool IsSubjectHashName(const char* name);

}  // namespace Tarnwick::Commons::Http
