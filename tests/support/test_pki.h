#pragma once
// A throw-away PKI for TLS tests: a CA, a server certificate for 127.0.0.1
// and a client certificate, all issued by the CA, with EC P-256 keys.
#include <filesystem>
#include <string>

namespace Tarnwick::Testing {

struct TestPki {
  // Generates a fresh CA and both certificates. CAs of different names have
  // different subject hashes, so they can share a hashed CA folder.
  explicit TestPki(const std::string& caCommonName = "Tarnwick Test CA");

  std::string caCertificatePem;
  // Subject alternative names IP:127.0.0.1 and DNS:localhost.
  std::string serverCertificatePem;
  std::string serverKeyPem;
  // Extended key usage clientAuth; CN "Tarnwick Test Client".
  std::string clientCertificatePem;
  std::string clientKeyPem;

  // Writes ca.pem, server.pem and server-key.pem into `dir`.
  void WriteServerFiles(const std::filesystem::path& dir) const;
};

}  // namespace Tarnwick::Testing
