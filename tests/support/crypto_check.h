#pragma once
// Independent checks of cryptographic results for tests: OpenSSL directly,
// none of the plugin's own code, so that a fault there cannot hide itself.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Tarnwick::Testing {

// Standard Base64 with padding; decoding is strict and gives nothing for
// any other text.
std::string Base64Encode(std::string_view bytes);
std::optional<std::string> Base64Decode(std::string_view text);

// SHA-256, SHA-384 or SHA-512 (`bits` 256, 384, 512) of `data`.
std::string ShaDigest(std::string_view data, int bits);

// Verifies a raw signature over `digest` with the public key of the DER
// certificate `certificateDer`, as Notation expects it: RSA-PSS with MGF1
// and the hash given by the digest's length and a salt as long as the
// digest; ECDSA as r‖s (IEEE P1363), each half as long as the curve order.
// An empty text means success; otherwise it says what failed.
std::string CheckRawSignature(std::string_view certificateDer, std::string_view digest,
                              std::string_view signature);

// The DER certificates of a DER or BER PKCS#7 SignedData bag in stored order;
// throws std::runtime_error when the bytes are no such bag.
std::vector<std::string> CertificatesInPkcs7(std::string_view der);

// The DER form of each certificate in a PEM text, in order.
std::vector<std::string> CertificatesInPem(std::string_view pem);

}  // namespace Tarnwick::Testing
