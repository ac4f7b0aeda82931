/*
 * Builds a one-level PKI in memory: a self-signed CA, plus a server certificate and a client
 * certificate that it signs, each with its own EC P-256 key. Everything is kept as PEM strings.
 * Issue makes and signs one certificate with the basic constraints, key usage and subject key
 * identifier its role needs. The constructor then adds role-specific extensions and signs again,
 * and WriteServerFiles puts the CA and server material on disk.
 */
#include "tests/support/test_pki.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <memory>
#include <stdexcept>

#include "base_library/core/openssl_handles.h"

namespace Tarnwick::Testing {
namespace {

using Core::BioPtr;
using Core::X509ExtensionPtr;
using Core::X509Ptr;
using KeyPtr = Core::EvpPkeyPtr;

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test PKI: ") + what);
}

KeyPtr NewKey() {
  KeyPtr key(EVP_EC_gen("P-256"));
  Check(key != nullptr, "key generation");
  return key;
}

void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context names both issuer and subject so that the "hash" key identifier can be taken from
  // the subject's public key. No configuration database is used.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509ExtensionPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  Check(ext != nullptr, "extension");
  // Index -1 appends the extension after those already present.
  X509_add_ext(cert, ext.get(), -1);
}

X509Ptr Issue(const char* commonName, EVP_PKEY* subjectKey, X509* issuer, EVP_PKEY* issuerKey,
              long serial) {
  X509Ptr cert(X509_new());
  Check(cert != nullptr, "certificate");
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  // Valid from one hour ago to seven days ahead.
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 24 * 3600);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  // Without an issuer, the certificate names itself as issuer and is signed with issuerKey, which
  // the CA's caller passes as its own key.
  X509_set_issuer_name(cert.get(), issuer != nullptr ? X509_get_subject_name(issuer) : name);
  // The public key is set before the extensions, because the subject key identifier hash is
  // computed from it.
  X509_set_pubkey(cert.get(), subjectKey);
  X509* issuerCert = issuer != nullptr ? issuer : cert.get();
  // A root gets CA:TRUE with certificate and CRL signing. An issued certificate gets CA:FALSE and
  // digital signature only.
  if (issuer == nullptr) {
    AddExtension(cert.get(), issuerCert, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert.get(), issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    AddExtension(cert.get(), issuerCert, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert.get(), issuerCert, NID_key_usage, "critical,digitalSignature");
  }
  AddExtension(cert.get(), issuerCert, NID_subject_key_identifier, "hash");
  Check(X509_sign(cert.get(), issuerKey, EVP_sha256()) > 0, "signing");
  return cert;
}

std::string CertificatePem(X509* cert) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  Check(PEM_write_bio_X509(bio.get(), cert) == 1, "PEM certificate");
  char* data = nullptr;
  long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(length));
}

std::string KeyPem(EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  Check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "PEM key");
  char* data = nullptr;
  long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(length));
}

void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  Check(static_cast<bool>(out), "writing a PEM file");
}

}  // namespace

TestPki::TestPki(const std::string& caCommonName) {
  KeyPtr caKey = NewKey();
  // Serial numbers 1, 2 and 3 keep the three certificates distinct under one issuer.
  X509Ptr ca = Issue(caCommonName.c_str(), caKey.get(), nullptr, caKey.get(), 1);

  KeyPtr serverKey = NewKey();
  X509Ptr server = Issue("127.0.0.1", serverKey.get(), ca.get(), caKey.get(), 2);
  AddExtension(server.get(), ca.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  AddExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  // Adding extensions after Issue invalidates its signature, so the certificate is signed again
  // with the CA key. The client certificate below is re-signed for the same reason.
  Check(X509_sign(server.get(), caKey.get(), EVP_sha256()) > 0, "signing");

  KeyPtr clientKey = NewKey();
  X509Ptr client = Issue("Tarnwick Test Client", clientKey.get(), ca.get(), caKey.get(), 3);
  AddExtension(client.get(), ca.get(), NID_ext_key_usage, "clientAuth");
  Check(X509_sign(client.get(), caKey.get(), EVP_sha256()) > 0, "signing");

  // The keys and certificates are freed when the constructor returns; only their PEM text is kept.
  caCertificatePem = CertificatePem(ca.get());
  serverCertificatePem = CertificatePem(server.get());
  serverKeyPem = KeyPem(serverKey.get());
  clientCertificatePem = CertificatePem(client.get());
  clientKeyPem = KeyPem(clientKey.get());
}

// dir must already exist, since a file that cannot be written throws. The client certificate and
// key are not written.
void TestPki::WriteServerFiles(const std::filesystem::path& dir) const {
  WriteText(dir / "ca.pem", caCertificatePem);
  WriteText(dir / "server.pem", serverCertificatePem);
  WriteText(dir / "server-key.pem", serverKeyPem);
}

}  // namespace Tarnwick::Testing
