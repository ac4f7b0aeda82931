#pragma once
// Keys, certificates, certificate bags and signatures of the test service.
// Every function throws OpenSslError (or std::runtime_error for file
// problems) on failure.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/test_service/openssl_handles.h"

namespace Tarnwick::TestService {

enum class KeyType { Rsa, Ecdsa };

// An RSA key of 2048, 3072 or 4096 bits, or an EC key on P-256, P-384 or
// P-521 (`bits` 256, 384 or 521).
struct KeySpec {
  KeyType type = KeyType::Rsa;
  int bits = 2048;

  // "RSA-2048", "EC-256", ...
  std::string Name() const;
  // Throws std::invalid_argument for a size that the type does not offer.
  void Validate() const;
};

// The KeySpec of an existing key; throws std::invalid_argument for other keys.
KeySpec SpecOf(EVP_PKEY* key);

EvpPkeyPtr GenerateKey(const KeySpec& spec);

// Returns the key stored as `<cacheDir>/<name>.pem`, generating and storing it
// (mode 0600, written atomically) when the file is missing. Processes that
// share the directory serialise on a lock file, so that parallel cold starts
// generate each key once. A cached key of another type or size is replaced.
EvpPkeyPtr LoadOrGenerateCachedKey(const KeySpec& spec, const std::filesystem::path& cacheDir,
                                   const std::string& name);

EvpPkeyPtr PrivateKeyFromPem(std::string_view pem);
std::vector<X509Ptr> CertificatesFromPem(std::string_view pem);
std::string PrivateKeyPem(EVP_PKEY* key);  // PKCS#8, unencrypted
std::string CertificatePem(X509* cert);
std::string CertificateDer(X509* cert);
std::string SubjectPublicKeyInfoDer(EVP_PKEY* key);
std::string Sha1Thumbprint(X509* cert);  // 40 upper-case hex digits

// RSA public exponent and modulus as unsigned big-endian bytes.
std::string RsaPublicExponent(EVP_PKEY* key);
std::string RsaModulus(EVP_PKEY* key);
// The dotted OID of an EC key's curve, for example "1.2.840.10045.3.1.7".
std::string EcCurveOid(EVP_PKEY* key);

// What a certificate is for; decides its extensions.
enum class CertificateProfile {
  // basicConstraints critical cA=true; keyUsage critical keyCertSign, cRLSign.
  CertificateAuthority,
  // keyUsage critical digitalSignature only; extendedKeyUsage codeSigning.
  CodeSigning,
  // keyUsage critical digitalSignature; extendedKeyUsage serverAuth;
  // subjectAltName IP:127.0.0.1, DNS:localhost.
  TlsServer,
  // keyUsage critical digitalSignature; extendedKeyUsage clientAuth.
  TlsClient,
};

struct CertificateRequest {
  std::string commonName;
  CertificateProfile profile = CertificateProfile::CodeSigning;
  int validDays = 30;             // valid from one hour ago for this many days
  std::optional<int> pathLength;  // for certificate authorities
};

// Issues a certificate for `subjectKey`. Without an issuer it is self-signed
// with `subjectKey`; otherwise it is signed by `issuerKey` and names
// `issuer`'s subject as its issuer.
X509Ptr IssueCertificate(const CertificateRequest& request, EVP_PKEY* subjectKey,
                         X509* issuer = nullptr, EVP_PKEY* issuerKey = nullptr);

// A DER PKCS#7 SignedData structure without content and signers that holds
// `certs` in exactly the given order (a "certs-only" bag). The certificates
// are not sorted, so the stored order is the caller's.
std::string CertificatesOnlyPkcs7(const std::vector<X509*>& certs);

// The digest algorithm of a name ("Sha256", ...), an OID text
// ("2.16.840.1.101.3.4.2.1", ...) or a digest length (20, 32, 48, 64);
// nothing for anything else.
const EVP_MD* DigestByName(std::string_view name);
const EVP_MD* DigestByOid(std::string_view oid);
const EVP_MD* DigestByLength(size_t length);

enum class RsaPadding { Pss, Pkcs1 };
// Signs `digest` (which must be as long as `md`'s output) with RSA; PSS uses
// MGF1 with `md` and a salt as long as the digest.
std::string SignRsaDigest(EVP_PKEY* key, std::string_view digest, RsaPadding padding,
                          const EVP_MD* md);
// Signs `digest` with ECDSA; the result is r‖s (IEEE P1363, each half as long
// as the curve's order) or, with `asn1`, the DER ECDSA-Sig-Value.
std::string SignEcdsaDigest(EVP_PKEY* key, std::string_view digest, bool asn1 = false);

}  // namespace Tarnwick::TestService
