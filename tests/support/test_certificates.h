#pragma once
#include <string>
#include <vector>

namespace Tarnwick::Testing {

// A freshly generated self-signed certificate (EC P-256) for tests.
struct TestCertificate {
  std::string certificatePem;
  std::string privateKeyPem;  // unencrypted PKCS#8
  std::string thumbprint;     // SHA-1 of the DER form, 40 upper-case hex digits
};

// Each call makes a new key and a certificate with the given common name and
// serial number.
TestCertificate MakeSelfSignedCertificate(const std::string& commonName, long serialNumber = 1);

// The DER form of a certificate whose subject is CN=`subjectCommonName` and
// whose issuer is CN=`issuerCommonName`, signed with a fresh key of its own:
// only the names tell who issued it (for tests of name-based chain
// ordering, which never check signatures).
std::string MakeCertificateDer(const std::string& subjectCommonName,
                               const std::string& issuerCommonName, long serialNumber = 1);

// A DER PKCS#7 SignedData certificate bag holding `certificatesDer` in this
// order, with no content and no signer.
std::string MakePkcs7CertificateBag(const std::vector<std::string>& certificatesDer);

}  // namespace Tarnwick::Testing
