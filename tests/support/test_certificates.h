#pragma once
#include <string>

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

}  // namespace Tarnwick::Testing
