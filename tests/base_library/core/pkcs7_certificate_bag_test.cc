#include "base_library/core/pkcs7_certificate_bag.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base_library/core/exception.h"
#include "tests/support/test_certificates.h"

namespace Tarnwick::Core {
namespace {

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string DerOf(const X509Certificate& certificate) {
  Bytes der = certificate.GetDer();
  return std::string(der.begin(), der.end());
}

// The length of the DER header (tag and length octets) at `at`.
size_t HeaderLength(const std::string& der, size_t at) {
  unsigned char first = static_cast<unsigned char>(der[at + 1]);
  return first < 0x80 ? 2 : 2 + (first & 0x7F);
}

// Re-encodes a DER ContentInfo in BER with indefinite lengths for the outer
// SEQUENCE and the explicit [0] around the SignedData.
std::string ToIndefiniteLengthBer(const std::string& der) {
  size_t outer = HeaderLength(der, 0);
  std::string inside = der.substr(outer);
  size_t oidLength = HeaderLength(inside, 0) + static_cast<unsigned char>(inside[1]);
  std::string oid = inside.substr(0, oidLength);
  std::string explicitContent = inside.substr(oidLength);
  std::string signedData = explicitContent.substr(HeaderLength(explicitContent, 0));
  std::string endOfContents(2, '\0');
  return std::string("\x30\x80", 2) + oid + std::string("\xA0\x80", 2) + signedData +
         endOfContents + endOfContents;
}

class Pkcs7CertificateBagTest : public ::testing::Test {
 protected:
  std::string root_ = Testing::MakeCertificateDer("Root", "Root", 1);
  std::string intermediate_ = Testing::MakeCertificateDer("Intermediate", "Root", 2);
  std::string leaf_ = Testing::MakeCertificateDer("Leaf", "Intermediate", 3);
};

TEST_F(Pkcs7CertificateBagTest, KeepsTheStoredOrderInDerAndBer) {
  const std::vector<std::vector<std::string>> orders = {
      {leaf_, intermediate_, root_},
      {root_, intermediate_, leaf_},
      {root_, leaf_, intermediate_},
      {leaf_},
      {leaf_, leaf_},
  };
  for (const auto& order : orders) {
    const std::string der = Testing::MakePkcs7CertificateBag(order);
    for (const std::string& encoded : {der, ToIndefiniteLengthBer(der)}) {
      auto certificates = DecodePkcs7CertificateBag(ToBytes(encoded));
      ASSERT_EQ(certificates.size(), order.size());
      for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(DerOf(*certificates[i]), order[i]) << i;
        EXPECT_FALSE(certificates[i]->HasPrivateKey());
      }
    }
  }
}

TEST_F(Pkcs7CertificateBagTest, ABagWithoutCertificatesIsEmpty) {
  EXPECT_TRUE(DecodePkcs7CertificateBag(ToBytes(Testing::MakePkcs7CertificateBag({}))).empty());
}

TEST_F(Pkcs7CertificateBagTest, BytesThatAreNoBagFail) {
  const std::string bag = Testing::MakePkcs7CertificateBag({leaf_});
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"text", "not a bag"},
      {"a certificate", leaf_},
      {"truncated", bag.substr(0, bag.size() - 10)},
      {"trailing bytes", bag + std::string("\0", 1)},
  };
  for (const auto& [name, bytes] : cases) {
    EXPECT_THROW(DecodePkcs7CertificateBag(ToBytes(bytes)), CryptographicException) << name;
  }
}

}  // namespace
}  // namespace Tarnwick::Core
