/*
 * Creates RSA and EC keys, caches them as PEM files under a file lock, and issues X.509
 * certificates whose extensions follow a profile. It also converts keys and certificates to PEM
 * and DER, builds a certs-only PKCS#7 bag by hand, and signs precomputed digests. Each OpenSSL
 * result passes through Check or Checked, which turn a failure into an OpenSslError carrying the
 * drained OpenSSL error queue. Memory BIOs carry data between strings and OpenSSL's PEM routines.
 * Certificate issuance fills in the name, validity, key and extensions before signing, because the
 * signature covers everything set earlier.
 */
#include "tests/test_service/key_material.h"

#include <fcntl.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "tests/test_service/encoding.h"
#include "tests/test_service/files.h"

namespace Tarnwick::TestService {
namespace {

std::string DrainErrors() {
  std::string text;
  // Pops every queued error, so the next failure starts with an empty queue; the entries are
  // joined with "; " in the order OpenSSL queued them.
  while (unsigned long code = ERR_get_error()) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    if (!text.empty()) text += "; ";
    text += buffer;
  }
  return text.empty() ? "no OpenSSL error queued" : text;
}

std::string BioContents(BIO* bio) {
  char* data = nullptr;
  // Memory BIO data is not NUL-terminated, so the returned size bounds the copy, and the copy
  // outlives the BIO.
  long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(size));
}

BioPtr MemoryBio() { return BioPtr(Checked(BIO_new(BIO_s_mem()), "BIO_new")); }

// BIO_new_mem_buf reads the caller's bytes in place, so `data` must outlive the returned BIO; each
// caller here keeps both in one scope.
BioPtr ReadOnlyBio(std::string_view data) {
  return BioPtr(
      Checked(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())), "BIO_new_mem_buf"));
}

std::string BignumBytes(const BIGNUM* bn) {
  // BN_num_bytes gives the minimal unsigned length, so no leading zero bytes appear: the exponent
  // 65537 becomes the three bytes 01 00 01, and zero becomes an empty string.
  std::string bytes(static_cast<size_t>(BN_num_bytes(bn)), '\0');
  BN_bn2bin(bn, reinterpret_cast<unsigned char*>(bytes.data()));
  return bytes;
}

std::string BignumParam(EVP_PKEY* key, const char* name) {
  BIGNUM* raw = nullptr;
  int result = EVP_PKEY_get_bn_param(key, name, &raw);
  // Wrapped before Check, so the BIGNUM that the call may have allocated is already held by
  // BignumPtr when Check throws.
  BignumPtr bn(raw);
  Check(result, "EVP_PKEY_get_bn_param");
  return BignumBytes(bn.get());
}

std::string CurveGroupName(EVP_PKEY* key) {
  char name[80];
  size_t length = 0;
  Check(EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, name, sizeof name, &length),
        "EVP_PKEY_get_utf8_string_param(group)");
  return std::string(name, length);
}

// The digest a certificate authority signs with: as strong as its key.
const EVP_MD* CertificateSignatureDigest(EVP_PKEY* issuerKey) {
  // Only EC keys scale the digest: P-521 (521 bits) picks SHA-512, P-384 picks SHA-384, and P-256
  // and every RSA key use SHA-256.
  if (EVP_PKEY_get_base_id(issuerKey) == EVP_PKEY_EC) {
    int bits = EVP_PKEY_get_bits(issuerKey);
    if (bits > 384) return EVP_sha512();
    if (bits > 256) return EVP_sha384();
  }
  return EVP_sha256();
}

void AddExtension(X509* cert, X509V3_CTX* ctx, int nid, const std::string& value) {
  X509ExtensionPtr extension(
      Checked(X509V3_EXT_nconf_nid(nullptr, ctx, nid, value.c_str()), "X509V3_EXT_nconf_nid"));
  Check(X509_add_ext(cert, extension.get(), -1), "X509_add_ext");
}

std::string DerLength(size_t length) {
  // Below 128 the short form is a single byte. Otherwise 0x80 plus the count of big-endian length
  // bytes comes first, followed by those bytes. For example, 300 is 0x012C and gives 82 01 2C,
  // while 127 stays the single byte 7F.
  if (length < 0x80) return std::string(1, static_cast<char>(length));
  std::string bytes;
  for (size_t n = length; n > 0; n >>= 8) bytes.insert(bytes.begin(), static_cast<char>(n & 0xFF));
  return std::string(1, static_cast<char>(0x80 | bytes.size())) + bytes;
}

std::string Tlv(unsigned char tag, std::string_view content) {
  // The tag byte already carries the class and constructed bits, as in 0x30 for SEQUENCE or 0xA0
  // for context tag [0].
  return std::string(1, static_cast<char>(tag)) + DerLength(content.size()) + std::string(content);
}

}  // namespace

OpenSslError::OpenSslError(const std::string& step)
    : std::runtime_error(step + " failed: " + DrainErrors()) {}

void Check(int result, const char* step) {
  // OpenSSL reports success as a positive number, so zero and negative results both throw; because
  // callers also pass lengths here, a zero-length encoding counts as a failure.
  if (result <= 0) throw OpenSslError(step);
}

std::string KeySpec::Name() const {
  return (type == KeyType::Rsa ? "RSA-" : "EC-") + std::to_string(bits);
}

void KeySpec::Validate() const {
  // Accepts only the three RSA sizes and the three curve sizes; EC with 2048 bits or RSA with 256
  // bits is rejected.
  bool valid = type == KeyType::Rsa ? (bits == 2048 || bits == 3072 || bits == 4096)
                                    : (bits == 256 || bits == 384 || bits == 521);
  if (!valid) throw std::invalid_argument("unsupported key size " + Name());
}

KeySpec SpecOf(EVP_PKEY* key) {
  switch (EVP_PKEY_get_base_id(key)) {
    case EVP_PKEY_RSA:
      // RSA bits come from the key without Validate's check, so an RSA-1024 key yields {Rsa,
      // 1024}, and a cache lookup then treats it as a mismatch.
      return KeySpec{KeyType::Rsa, EVP_PKEY_get_bits(key)};
    case EVP_PKEY_EC: {
      std::string group = CurveGroupName(key);
      // Each curve is accepted under both its OpenSSL short name and its NIST name, since the
      // group name can come in either form.
      if (group == "prime256v1" || group == "P-256") return KeySpec{KeyType::Ecdsa, 256};
      if (group == "secp384r1" || group == "P-384") return KeySpec{KeyType::Ecdsa, 384};
      if (group == "secp521r1" || group == "P-521") return KeySpec{KeyType::Ecdsa, 521};
      throw std::invalid_argument("unsupported EC curve " + group);
    }
    default:
      throw std::invalid_argument("unsupported key type (only RSA and EC keys)");
  }
}

EvpPkeyPtr GenerateKey(const KeySpec& spec) {
  // Validate runs first, so the curve choice below sees only 256, 384 or 521, and any other size
  // throws before a key is generated.
  spec.Validate();
  EVP_PKEY* key = nullptr;
  if (spec.type == KeyType::Rsa) {
    key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(spec.bits));
  } else {
    const char* curve = spec.bits == 256 ? "P-256" : spec.bits == 384 ? "P-384" : "P-521";
    key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curve);
  }
  return EvpPkeyPtr(Checked(key, "EVP_PKEY_Q_keygen"));
}

EvpPkeyPtr LoadOrGenerateCachedKey(const KeySpec& spec, const std::filesystem::path& cacheDir,
                                   const std::string& name) {
  // create_directories returns true only when it made a directory, so owner-only permissions go on
  // a fresh cache and an existing one keeps its mode.
  if (std::filesystem::create_directories(cacheDir)) {
    std::filesystem::permissions(cacheDir, std::filesystem::perms::owner_all);
  }
  std::filesystem::path file = cacheDir / (name + ".pem");
  std::filesystem::path lockFile = cacheDir / (name + ".lock");
  // The lock is a separate file because the key file is replaced by rename. `lock` stays open
  // until return, so the exclusive flock covers the check, the generation and the write.
  Fd lock(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (lock.get() < 0) throw std::runtime_error("cannot open " + lockFile.string());
  // flock blocks while another process holds the lock; an interruption by a signal retries the
  // wait, and any other error throws.
  while (flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) throw std::runtime_error("cannot lock " + lockFile.string());
  }
  if (std::filesystem::exists(file)) {
    // A cache file that cannot be read or parsed, or whose key type is unsupported, throws into
    // the catch and falls through to regeneration. A parsed key of another type or size also falls
    // through and is overwritten.
    try {
      EvpPkeyPtr key = PrivateKeyFromPem(ReadFile(file));
      KeySpec cached = SpecOf(key.get());
      if (cached.type == spec.type && cached.bits == spec.bits) return key;
    } catch (const std::exception&) {
      // An unreadable cache entry is replaced below.
    }
  }
  EvpPkeyPtr key = GenerateKey(spec);
  // Written atomically while the lock is held, so a process that was waiting on the flock then
  // finds the complete file.
  WriteFileAtomically(file, PrivateKeyPem(key.get()), 0600);
  return key;
}

EvpPkeyPtr PrivateKeyFromPem(std::string_view pem) {
  BioPtr bio = ReadOnlyBio(pem);
  // No password callback or passphrase is passed, so an encrypted PEM key fails here.
  return EvpPkeyPtr(Checked(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr),
                            "PEM_read_bio_PrivateKey"));
}

std::vector<X509Ptr> CertificatesFromPem(std::string_view pem) {
  BioPtr bio = ReadOnlyBio(pem);
  std::vector<X509Ptr> certs;
  // Reads certificates one at a time until the parser finds no more; text without any certificate
  // returns an empty vector rather than throwing.
  while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    certs.emplace_back(cert);
  }
  ERR_clear_error();  // the end of the text is reported as an error
  return certs;
}

std::string PrivateKeyPem(EVP_PKEY* key) {
  BioPtr bio = MemoryBio();
  // No cipher is given, so the key is written without encryption.
  Check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr),
        "PEM_write_bio_PrivateKey");
  return BioContents(bio.get());
}

std::string CertificatePem(X509* cert) {
  BioPtr bio = MemoryBio();
  Check(PEM_write_bio_X509(bio.get(), cert), "PEM_write_bio_X509");
  return BioContents(bio.get());
}

std::string CertificateDer(X509* cert) {
  // The encoding takes two passes: the first i2d call, with a null output, only measures it, and
  // the second writes into the sized string and advances `out`.
  int length = i2d_X509(cert, nullptr);
  Check(length, "i2d_X509");
  std::string der(static_cast<size_t>(length), '\0');
  auto* out = reinterpret_cast<unsigned char*>(der.data());
  Check(i2d_X509(cert, &out), "i2d_X509");
  return der;
}

std::string SubjectPublicKeyInfoDer(EVP_PKEY* key) {
  // Same measure-then-write pattern as CertificateDer, here for the public key together with its
  // algorithm identifier.
  int length = i2d_PUBKEY(key, nullptr);
  Check(length, "i2d_PUBKEY");
  std::string der(static_cast<size_t>(length), '\0');
  auto* out = reinterpret_cast<unsigned char*>(der.data());
  Check(i2d_PUBKEY(key, &out), "i2d_PUBKEY");
  return der;
}

std::string Sha1Thumbprint(X509* cert) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  Check(X509_digest(cert, EVP_sha1(), digest, &length), "X509_digest");
  return HexUpper(std::string_view(reinterpret_cast<char*>(digest), length));
}

std::string RsaPublicExponent(EVP_PKEY* key) { return BignumParam(key, OSSL_PKEY_PARAM_RSA_E); }

std::string RsaModulus(EVP_PKEY* key) { return BignumParam(key, OSSL_PKEY_PARAM_RSA_N); }

std::string EcCurveOid(EVP_PKEY* key) {
  std::string group = CurveGroupName(key);
  int nid = OBJ_txt2nid(group.c_str());
  // OBJ_txt2nid knows OpenSSL names such as "prime256v1"; NIST names such as "P-256" are resolved
  // by the second lookup.
  if (nid == NID_undef) nid = EC_curve_nist2nid(group.c_str());
  const ASN1_OBJECT* object = Checked(OBJ_nid2obj(nid), "OBJ_nid2obj");
  char oid[80];
  // The final 1 requests the numeric dotted form rather than a name.
  int length = OBJ_obj2txt(oid, sizeof oid, object, 1);
  Check(length, "OBJ_obj2txt");
  return std::string(oid, static_cast<size_t>(length));
}

X509Ptr IssueCertificate(const CertificateRequest& request, EVP_PKEY* subjectKey, X509* issuer,
                         EVP_PKEY* issuerKey) {
  // The issuer and its key must both be given or both be null; one without the other throws.
  if ((issuer == nullptr) != (issuerKey == nullptr)) {
    throw std::invalid_argument("an issuer needs its key");
  }
  X509Ptr cert(Checked(X509_new(), "X509_new"));
  Check(X509_set_version(cert.get(), X509_VERSION_3), "X509_set_version");

  // A positive 127-bit random serial number.
  unsigned char serial[16];
  Check(RAND_bytes(serial, sizeof serial), "RAND_bytes");
  // Clearing the top bit keeps the DER integer positive, and setting the low bit keeps the first
  // byte nonzero, so the serial always encodes as exactly 16 bytes.
  serial[0] = static_cast<unsigned char>((serial[0] & 0x7F) | 0x01);
  BignumPtr serialNumber(Checked(BN_bin2bn(serial, sizeof serial, nullptr), "BN_bin2bn"));
  Checked(BN_to_ASN1_INTEGER(serialNumber.get(), X509_get_serialNumber(cert.get())),
          "BN_to_ASN1_INTEGER");

  Checked(X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600), "X509_gmtime_adj");
  // notAfter is counted from now, not from notBefore, so a 30-day request spans 30 days plus the
  // hour of backdating.
  Checked(X509_time_adj_ex(X509_getm_notAfter(cert.get()), request.validDays, 0, nullptr),
          "X509_time_adj_ex");

  X509_NAME* subject = X509_get_subject_name(cert.get());
  Check(X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>("Tarnwick Test Service"),
                                   -1, -1, 0),
        "X509_NAME_add_entry_by_txt");
  Check(X509_NAME_add_entry_by_txt(
            subject, "CN", MBSTRING_UTF8,
            reinterpret_cast<const unsigned char*>(request.commonName.c_str()), -1, -1, 0),
        "X509_NAME_add_entry_by_txt");
  // For a self-signed certificate the issuer name is the subject just filled in, so both name
  // entries must be added before this copy.
  Check(X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : subject),
        "X509_set_issuer_name");
  // The public key is set before the extensions because the "hash" subject key identifier is
  // computed from it.
  Check(X509_set_pubkey(cert.get(), subjectKey), "X509_set_pubkey");

  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Without an issuer the certificate acts as its own issuer in the extension context.
  X509V3_set_ctx(&ctx, issuer ? issuer : cert.get(), cert.get(), nullptr, nullptr, 0);
  switch (request.profile) {
    case CertificateProfile::CertificateAuthority:
      AddExtension(cert.get(), &ctx, NID_basic_constraints,
                   "critical,CA:TRUE" + (request.pathLength
                                             ? ",pathlen:" + std::to_string(*request.pathLength)
                                             : std::string()));
      AddExtension(cert.get(), &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
      break;
    case CertificateProfile::CodeSigning:
      AddExtension(cert.get(), &ctx, NID_key_usage, "critical,digitalSignature");
      AddExtension(cert.get(), &ctx, NID_ext_key_usage, "codeSigning");
      break;
    case CertificateProfile::TlsServer:
      AddExtension(cert.get(), &ctx, NID_key_usage, "critical,digitalSignature");
      AddExtension(cert.get(), &ctx, NID_ext_key_usage, "serverAuth");
      AddExtension(cert.get(), &ctx, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
      break;
    case CertificateProfile::TlsClient:
      AddExtension(cert.get(), &ctx, NID_key_usage, "critical,digitalSignature");
      AddExtension(cert.get(), &ctx, NID_ext_key_usage, "clientAuth");
      break;
  }
  AddExtension(cert.get(), &ctx, NID_subject_key_identifier, "hash");
  if (issuer != nullptr) {
    // Taken from the issuer's key identifier; "always" makes a missing identifier an error instead
    // of silently leaving the field out.
    AddExtension(cert.get(), &ctx, NID_authority_key_identifier, "keyid:always");
  }

  // A self-signed certificate is signed with the subject's own key, and the digest follows the
  // size of whichever key signs.
  EVP_PKEY* signer = issuerKey ? issuerKey : subjectKey;
  Check(X509_sign(cert.get(), signer, CertificateSignatureDigest(signer)), "X509_sign");
  return cert;
}

std::string CertificatesOnlyPkcs7(const std::vector<X509*>& certs) {
  static const std::string kSignedDataOid("\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x07\x02", 11);
  static const std::string kDataOid("\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x07\x01", 11);
  std::string certificates;
  for (X509* cert : certs) certificates += CertificateDer(cert);
  std::string signedData = Tlv(0x02, std::string("\x01", 1))  // version 1
                           + Tlv(0x31, "")                    // digestAlgorithms: none
                           + Tlv(0x30, kDataOid)              // contentInfo without content
                           + Tlv(0xA0, certificates)          // [0] IMPLICIT certificates
                           + Tlv(0x31, "");                   // signerInfos: none
  // The outer ContentInfo nests as SEQUENCE { type OID, [0] { SEQUENCE { SignedData fields } } },
  // so the explicit [0] wraps the whole SignedData sequence.
  return Tlv(0x30, kSignedDataOid + Tlv(0xA0, Tlv(0x30, signedData)));
}

const EVP_MD* DigestByName(std::string_view name) {
  if (name == "Sha1") return EVP_sha1();
  if (name == "Sha256") return EVP_sha256();
  if (name == "Sha384") return EVP_sha384();
  if (name == "Sha512") return EVP_sha512();
  return nullptr;
}

const EVP_MD* DigestByOid(std::string_view oid) {
  if (oid == "1.3.14.3.2.26") return EVP_sha1();
  if (oid == "2.16.840.1.101.3.4.2.1") return EVP_sha256();
  if (oid == "2.16.840.1.101.3.4.2.2") return EVP_sha384();
  if (oid == "2.16.840.1.101.3.4.2.3") return EVP_sha512();
  return nullptr;
}

// A raw digest length selects its algorithm: 32 bytes gives SHA-256, and an unlisted length such
// as 28 gives null.
const EVP_MD* DigestByLength(size_t length) {
  switch (length) {
    case 20:
      return EVP_sha1();
    case 32:
      return EVP_sha256();
    case 48:
      return EVP_sha384();
    case 64:
      return EVP_sha512();
    default:
      return nullptr;
  }
}

std::string SignRsaDigest(EVP_PKEY* key, std::string_view digest, RsaPadding padding,
                          const EVP_MD* md) {
  if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) throw std::invalid_argument("not an RSA key");
  // The digest length must equal `md`'s output, so a 32-byte digest with SHA-384 (48 bytes) throws
  // before any signing.
  if (digest.size() != static_cast<size_t>(EVP_MD_get_size(md))) {
    throw std::invalid_argument("the digest has " + std::to_string(digest.size()) + " bytes, but " +
                                EVP_MD_get0_name(md) + " digests have " +
                                std::to_string(EVP_MD_get_size(md)));
  }
  EvpPkeyCtxPtr ctx(Checked(EVP_PKEY_CTX_new(key, nullptr), "EVP_PKEY_CTX_new"));
  Check(EVP_PKEY_sign_init(ctx.get()), "EVP_PKEY_sign_init");
  if (padding == RsaPadding::Pss) {
    Check(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PSS_PADDING), "set_rsa_padding");
    Check(EVP_PKEY_CTX_set_signature_md(ctx.get(), md), "set_signature_md");
    Check(EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), md), "set_rsa_mgf1_md");
    // RSA_PSS_SALTLEN_DIGEST makes the salt as long as the digest, which is 32 bytes for SHA-256.
    Check(EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx.get(), RSA_PSS_SALTLEN_DIGEST), "set_pss_saltlen");
  } else {
    Check(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING), "set_rsa_padding");
    // With a signature digest set, PKCS#1 v1.5 wraps the digest in its DigestInfo before padding.
    Check(EVP_PKEY_CTX_set_signature_md(ctx.get(), md), "set_signature_md");
  }
  const auto* in = reinterpret_cast<const unsigned char*>(digest.data());
  size_t length = 0;
  // The first call, with a null buffer, only reports the maximum signature size; the second writes
  // the signature and sets `length` to its actual size.
  Check(EVP_PKEY_sign(ctx.get(), nullptr, &length, in, digest.size()), "EVP_PKEY_sign");
  std::string signature(length, '\0');
  Check(EVP_PKEY_sign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, in,
                      digest.size()),
        "EVP_PKEY_sign");
  signature.resize(length);
  return signature;
}

std::string SignEcdsaDigest(EVP_PKEY* key, std::string_view digest, bool asn1) {
  if (EVP_PKEY_get_base_id(key) != EVP_PKEY_EC) throw std::invalid_argument("not an EC key");
  // Only emptiness is checked; unlike the RSA path, any digest length is accepted.
  if (digest.empty()) throw std::invalid_argument("the digest is empty");
  EvpPkeyCtxPtr ctx(Checked(EVP_PKEY_CTX_new(key, nullptr), "EVP_PKEY_CTX_new"));
  Check(EVP_PKEY_sign_init(ctx.get()), "EVP_PKEY_sign_init");
  const auto* in = reinterpret_cast<const unsigned char*>(digest.data());
  size_t length = 0;
  Check(EVP_PKEY_sign(ctx.get(), nullptr, &length, in, digest.size()), "EVP_PKEY_sign");
  std::string der(length, '\0');
  Check(EVP_PKEY_sign(ctx.get(), reinterpret_cast<unsigned char*>(der.data()), &length, in,
                      digest.size()),
        "EVP_PKEY_sign");
  der.resize(length);
  // OpenSSL produces the DER ECDSA-Sig-Value; the raw form below is derived from it.
  if (asn1) return der;

  const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
  EcdsaSigPtr sig(
      Checked(d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(der.size())), "d2i_ECDSA_SIG"));
  const BIGNUM* r = nullptr;
  const BIGNUM* s = nullptr;
  ECDSA_SIG_get0(sig.get(), &r, &s);
  // Each half is the key size rounded up to whole bytes: P-256 gives 32, P-384 gives 48, and P-521
  // gives (521+7)/8 = 66, so a P-521 signature is 132 bytes.
  size_t half = static_cast<size_t>(EVP_PKEY_get_bits(key) + 7) / 8;
  std::string p1363(2 * half, '\0');
  auto* out = reinterpret_cast<unsigned char*>(p1363.data());
  // binpad left-pads r and s with zeros to the fixed half length, since either value can be
  // shorter than the order.
  Check(BN_bn2binpad(r, out, static_cast<int>(half)), "BN_bn2binpad");
  Check(BN_bn2binpad(s, out + half, static_cast<int>(half)), "BN_bn2binpad");
  return p1363;
}

}  // namespace Tarnwick::TestService
