/*
 * Tests the Certificate model and its key records: their text forms, the null guards in their
 * constructors, equality, and copying with one changed field. Certificates hold shared byte
 * buffers (SharedBytes) and an optional shared chain list. ToString prints a type label such as
 * "byte[]" in place of the bytes. Equality compares buffer pointers, not contents, so a copy made
 * by WithKeySizeInBits stays equal to its source only when the size is unchanged.
 */
#include "base_library/models/certificate.h"

#include <gtest/gtest.h>

#include "base_library/core/exception.h"

namespace Tarnwick::Korvanes::BaseLibrary::Models {
namespace {

using Application::Clients::ApiClient::CertificateType;
using Application::Clients::ApiClient::KeyAlgorithmGroup;

// Wraps the items in one shared const vector, so several certificates can point at the same chain
// list.
SharedBytesList Chain(std::vector<SharedBytes> items) {
  return std::make_shared<const std::vector<SharedBytes>>(std::move(items));
}

TEST(CertificateTest, TextFormShowsLabelsInsteadOfKeyMaterial) {
  SharedBytes der = MakeSharedBytes({0x30, 0x82, 0x01});
  SharedBytes publicKey = MakeSharedBytes({0x04, 0x41});
  Certificate rsa(CertificateType::X509, der, KeyAlgorithmGroup::Rsa, 3072, publicKey,
                  RsaKeyInfo(MakeSharedBytes({1, 0, 1}), MakeSharedBytes({0xAB})), std::nullopt,
                  std::nullopt, Chain({der, MakeSharedBytes({0x30})}));
  // A present array prints only its type label, and the chain prints as "List<byte[]>", so no key
  // bytes appear in the expected text.
  EXPECT_EQ(rsa.ToString(),
            "Certificate { Type = X509, CertificateBytes = byte[], KeyAlgorithmGroup = Rsa, "
            "KeySizeInBits = 3072, PublicKeyBytes = byte[], RsaKeyInfo = RsaKeyInfo { "
            "PublicExponent = byte[], Modulus = byte[] }, EcdsaKeyInfo = , MldsaKeyInfo = , "
            "X509CertificateChainLeafToRootBytes = List<byte[]> }");
}

TEST(CertificateTest, NestedRecordsHaveTheirOwnTextForms) {
  EXPECT_EQ(EcdsaKeyInfo("1.3.132.0.34").ToString(), "EcdsaKeyInfo { CurveOid = 1.3.132.0.34 }");
  EXPECT_EQ(MldsaKeyInfo(MldsaParameterSet::Mldsa65).ToString(),
            "MldsaKeyInfo { ParameterSet = Mldsa65 }");
  Certificate gpg(CertificateType::GpgKey, nullptr, KeyAlgorithmGroup::Ecdsa, 256,
                  MakeSharedBytes({4}), std::nullopt, EcdsaKeyInfo("1.2.840.10045.3.1.7"));
  // Null buffers and absent optionals print as nothing after "= ".
  EXPECT_EQ(gpg.ToString(),
            "Certificate { Type = GpgKey, CertificateBytes = , KeyAlgorithmGroup = Ecdsa, "
            "KeySizeInBits = 256, PublicKeyBytes = byte[], RsaKeyInfo = , EcdsaKeyInfo = "
            "EcdsaKeyInfo { CurveOid = 1.2.840.10045.3.1.7 }, MldsaKeyInfo = , "
            "X509CertificateChainLeafToRootBytes =  }");
  // Members left out of the constructor read back as empty.
  EXPECT_FALSE(gpg.MldsaKeyInfo());
  EXPECT_FALSE(gpg.X509CertificateChainLeafToRootBytes());
  EXPECT_FALSE(gpg.CertificateBytes());
}

TEST(CertificateTest, EnumerationValuesWithoutMemberShowTheirNumber) {
  // A value with no named member falls back to its decimal number, here 9.
  EXPECT_EQ(Application::Clients::ApiClient::ToString(static_cast<KeyAlgorithmGroup>(9)), "9");
  EXPECT_EQ(Application::Clients::ApiClient::ToString(KeyAlgorithmGroup::Mldsa), "Mldsa");
  EXPECT_EQ(Application::Clients::ApiClient::ToString(CertificateType::GpgKey), "GpgKey");
}

TEST(CertificateTest, ConstructorsGuardTheirRequiredMembers) {
  struct Case {
    const char* expected;
    void (*construct)();
  } cases[] = {
      {"[NullGuard] PublicKeyBytes is null. (Parameter 'PublicKeyBytes')",
       [] {
         Certificate(CertificateType::X509, MakeSharedBytes({1}), KeyAlgorithmGroup::Rsa, 2048,
                     nullptr, RsaKeyInfo(MakeSharedBytes({1}), MakeSharedBytes({2})), std::nullopt);
       }},
      {"[NullGuard] PublicExponent is null. (Parameter 'PublicExponent')",
       [] { RsaKeyInfo(nullptr, nullptr); }},
      {"[NullGuard] Modulus is null. (Parameter 'Modulus')",
       [] { RsaKeyInfo(MakeSharedBytes({1}), nullptr); }},
      {"[NullGuard] CurveOid is null. (Parameter 'CurveOid')", [] { EcdsaKeyInfo{std::nullopt}; }},
  };
  // Each case must throw ArgumentNullException with the exact message; a constructor that returns
  // normally is recorded as a failure.
  for (const auto& c : cases) {
    try {
      c.construct();
      ADD_FAILURE() << "no failure for " << c.expected;
    } catch (const Core::ArgumentNullException& e) {
      EXPECT_EQ(e.Message(), c.expected);
    }
  }
}

TEST(CertificateTest, ArraysCompareByIdentityNotContent) {
  SharedBytes publicKey = MakeSharedBytes({1, 2, 3});
  auto make = [](SharedBytes key) {
    return Certificate(CertificateType::X509, nullptr, KeyAlgorithmGroup::Ecdsa, 384, key,
                       std::nullopt, EcdsaKeyInfo("1.3.132.0.34"));
  };
  // Both certificates hold the same publicKey pointer, so they compare equal.
  EXPECT_EQ(make(publicKey), make(publicKey));
  // An equal-content but separate buffer makes the certificates unequal.
  EXPECT_FALSE(make(publicKey) == make(MakeSharedBytes({1, 2, 3})));
}

TEST(CertificateTest, CopyWithChangedKeySizeSharesTheArrays) {
  SharedBytes der = MakeSharedBytes({0x30});
  Certificate source(CertificateType::X509, der, KeyAlgorithmGroup::Rsa, 2048, der, std::nullopt,
                     std::nullopt, std::nullopt, Chain({der}));
  Certificate changed = source.WithKeySizeInBits(4096);
  EXPECT_EQ(changed.KeySizeInBits(), 4096);
  // The copy leaves its source unchanged.
  EXPECT_EQ(source.KeySizeInBits(), 2048);
  EXPECT_EQ(changed.CertificateBytes().get(), source.CertificateBytes().get());
  EXPECT_EQ(changed.X509CertificateChainLeafToRootBytes().get(),
            source.X509CertificateChainLeafToRootBytes().get());
  EXPECT_FALSE(changed == source);
  // A copy with the same size shares every buffer, so it compares equal.
  EXPECT_EQ(source.WithKeySizeInBits(2048), source);
}

// Unlike byte arrays, the curve string and the parameter-set enum compare by value.
TEST(CertificateTest, KeyRecordsCompareByValue) {
  EXPECT_EQ(EcdsaKeyInfo("1.3.132.0.35"), EcdsaKeyInfo("1.3.132.0.35"));
  EXPECT_FALSE(EcdsaKeyInfo("1.3.132.0.35") == EcdsaKeyInfo("1.3.132.0.34"));
  EXPECT_EQ(MldsaKeyInfo(MldsaParameterSet::Mldsa87), MldsaKeyInfo(MldsaParameterSet::Mldsa87));
}

}  // namespace
}  // namespace Tarnwick::Korvanes::BaseLibrary::Models
