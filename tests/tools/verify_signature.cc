// tarnwick-verify-signature REQUEST.json RESPONSE.json
//
// Checks a generate-signature response the way a verifier of the signed
// artefact would, with OpenSSL alone and none of the plugin's code: the key
// ID is the request's, the signing algorithm follows the request's key
// specification and hash, the raw signature verifies over the hash of the
// request's payload with the first certificate's key (RSA-PSS with a salt as
// long as the hash, or ECDSA as r||s), and the chain links leaf first up to
// a self-signed root, each certificate issued and signed by the next.
// Prints one line saying what was verified; exit code 0 when everything
// holds, 1 with the reason on standard error otherwise, 2 for a wrong
// command line.
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/crypto_check.h"

namespace {

using Tarnwick::Testing::Base64Decode;

struct X509Deleter {
  void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;

nlohmann::json ReadJson(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(std::string("cannot read ") + path);
  std::ostringstream text;
  text << in.rdbuf();
  return nlohmann::json::parse(text.str());
}

std::string Member(const nlohmann::json& document, const char* name) {
  if (!document.contains(name) || !document[name].is_string()) {
    throw std::runtime_error(std::string("no text member \"") + name + "\"");
  }
  return document[name].get<std::string>();
}

std::string Decode(const std::string& base64, const std::string& what) {
  std::optional<std::string> bytes = Base64Decode(base64);
  if (!bytes) throw std::runtime_error(what + " is not Base64");
  return *bytes;
}

X509Ptr ParseCertificate(const std::string& der, size_t index) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  if (!cert) throw std::runtime_error("certificate " + std::to_string(index) + " is no X.509");
  return cert;
}

std::string Subject(X509* cert) {
  char buffer[512];
  X509_NAME_oneline(X509_get_subject_name(cert), buffer, sizeof buffer);
  return buffer;
}

// Leaf first: each certificate issued and signed by the next; the last one
// self-signed. Returns the root's subject.
std::string CheckChain(const std::vector<X509Ptr>& chain) {
  if (chain.empty()) throw std::runtime_error("the certificate chain is empty");
  for (size_t i = 0; i < chain.size(); ++i) {
    X509* issuer = i + 1 < chain.size() ? chain[i + 1].get() : chain[i].get();
    if (X509_check_issued(issuer, chain[i].get()) != X509_V_OK) {
      throw std::runtime_error("certificate " + std::to_string(i) + " (" + Subject(chain[i].get()) +
                               ") is not issued by " + Subject(issuer));
    }
    EVP_PKEY* key = X509_get0_pubkey(issuer);
    if (key == nullptr || X509_verify(chain[i].get(), key) != 1) {
      throw std::runtime_error("the signature of certificate " + std::to_string(i) +
                               " does not verify");
    }
  }
  return Subject(chain.back().get());
}

int HashBits(const std::string& hashAlgorithm) {
  if (hashAlgorithm == "SHA-256") return 256;
  if (hashAlgorithm == "SHA-384") return 384;
  if (hashAlgorithm == "SHA-512") return 512;
  throw std::runtime_error("unknown hash algorithm " + hashAlgorithm);
}

std::string ExpectedSigningAlgorithm(const std::string& keySpec, const std::string& hash) {
  if (keySpec.starts_with("RSA-")) return "RSASSA-PSS-" + hash;
  if (keySpec.starts_with("EC-")) return "ECDSA-" + hash;
  throw std::runtime_error("unknown key specification " + keySpec);
}

std::string Verify(const nlohmann::json& request, const nlohmann::json& response) {
  const std::string keyId = Member(request, "keyId");
  if (Member(response, "keyId") != keyId) throw std::runtime_error("the key ID differs");
  const std::string hash = Member(request, "hashAlgorithm");
  const std::string algorithm = ExpectedSigningAlgorithm(Member(request, "keySpec"), hash);
  if (Member(response, "signingAlgorithm") != algorithm) {
    throw std::runtime_error("the signing algorithm is " + Member(response, "signingAlgorithm") +
                             ", expected " + algorithm);
  }
  if (!response.contains("certificateChain") || !response["certificateChain"].is_array()) {
    throw std::runtime_error("no certificate chain");
  }
  std::vector<std::string> ders;
  std::vector<X509Ptr> chain;
  for (const auto& entry : response["certificateChain"]) {
    if (!entry.is_string()) throw std::runtime_error("a chain entry is not text");
    ders.push_back(Decode(entry.get<std::string>(), "a chain entry"));
    chain.push_back(ParseCertificate(ders.back(), chain.size()));
  }
  const std::string root = CheckChain(chain);
  const std::string digest = Tarnwick::Testing::ShaDigest(
      Decode(Member(request, "payload"), "the payload"), HashBits(hash));
  const std::string problem = Tarnwick::Testing::CheckRawSignature(
      ders.front(), digest, Decode(Member(response, "signature"), "the signature"));
  if (!problem.empty()) throw std::runtime_error("the signature does not verify: " + problem);
  return "verified: " + algorithm + " signature of " + keyId + " by " + Subject(chain[0].get()) +
         ", chain of " + std::to_string(chain.size()) + " up to the root " + root;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: tarnwick-verify-signature REQUEST.json RESPONSE.json\n";
    return 2;
  }
  try {
    std::cout << Verify(ReadJson(argv[1]), ReadJson(argv[2])) << "\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "NOT verified: " << e.what() << "\n";
    return 1;
  }
}
