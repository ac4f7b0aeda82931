/*
 * Tests the two records that pass through a communication channel and the enumeration helpers they
 * use. The input record carries the sign service credentials and certificate, and the output entry
 * describes the result of one call. Constructors must reject a missing member with
 * ArgumentNullException, naming the first missing member in declaration order. ToString renders
 * every member as "Type { Name = value, ... }", with the password redacted, byte arrays shown only
 * as "byte[]" and absent optionals as empty text. Equality compares every member, password
 * included, while the enumeration checks cover member names, JSON texts and the numeric fallback
 * for unnamed values.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base_library/communication_channels/communication_channel_input.h"
#include "base_library/communication_channels/communication_channel_output_entry.h"
#include "base_library/core/exception.h"

namespace Tarnwick::Korvanes::BaseLibrary::CommunicationChannels {
namespace {

namespace Api = Application::Clients::ApiClient;
using Models::Certificate;
using Models::MakeSharedBytes;
using ErrorType = CommunicationChannelOutputEntryErrorCodeSignServiceErrorType;
using ResultType = CommunicationChannelOutputEntryResultType;

// Shared by several tests; the text-form test searches for both the whole value and its first four
// characters to show that no piece of it leaks.
constexpr const char* kPassword = "pa55-W0rd:secret";

// Each call makes new byte arrays through MakeSharedBytes, so two results compare unequal even
// though their bytes match, as the equality test shows.
Certificate EcCertificate() {
  return Certificate(Api::CertificateType::X509, MakeSharedBytes({1, 2}),
                     Api::KeyAlgorithmGroup::Ecdsa, 384, MakeSharedBytes({3, 4}), std::nullopt,
                     Models::EcdsaKeyInfo(std::string("1.3.132.0.34")));
}

// Dereferences the parse result directly; the literal is a complete D-format GUID, so the optional
// is engaged.
Core::Guid CertificateId() {
  return *Core::Guid::TryParseExactD("0f8fad5b-d9cb-469f-a165-70867728950e");
}

TEST(CommunicationChannelInputTest, KeepsEveryMember) {
  Certificate certificate = EcCertificate();
  CommunicationChannelInput input(CertificateId(), "00-trace-01", "https://sign.example/", "user",
                                  kPassword, certificate);
  EXPECT_EQ(input.SignServiceCertificateId(), CertificateId());
  EXPECT_EQ(input.TraceparentId(), "00-trace-01");
  EXPECT_EQ(input.ApiUrl(), "https://sign.example/");
  EXPECT_EQ(input.BasicAuthenticationUsername(), "user");
  EXPECT_EQ(input.BasicAuthenticationPassword(), kPassword);
  EXPECT_EQ(input.Certificate(), certificate);
}

// Each case drops some members, and the expected name is the first missing one in the order
// TraceparentId, ApiUrl, username, password, Certificate. For example, with ApiUrl and Certificate
// both absent the check reports ApiUrl. The certificate ID is a plain GUID, so it can never be
// missing.
TEST(CommunicationChannelInputTest, RejectsTheFirstMissingMemberInMemberOrder) {
  struct Case {
    bool traceparent, apiUrl, username, password, certificate;
    const char* member;
  } cases[] = {
      {false, true, true, true, true, "TraceparentId"},
      {true, false, true, true, true, "ApiUrl"},
      {true, true, false, true, true, "BasicAuthenticationUsername"},
      {true, true, true, false, true, "BasicAuthenticationPassword"},
      {true, true, true, true, false, "Certificate"},
      {false, false, false, false, false, "TraceparentId"},
      {true, false, true, true, false, "ApiUrl"},
      {true, true, true, false, false, "BasicAuthenticationPassword"},
  };
  for (const auto& c : cases) {
    // Turns a flag into an engaged optional holding `value` or into an empty one.
    auto text = [](bool present, const char* value) {
      return present ? std::optional<std::string>(value) : std::nullopt;
    };
    try {
      CommunicationChannelInput(CertificateId(), text(c.traceparent, "t"), text(c.apiUrl, "u"),
                                text(c.username, "n"), text(c.password, "p"),
                                c.certificate ? std::optional(EcCertificate()) : std::nullopt);
      // ADD_FAILURE rather than FAIL, so one accepted case does not stop the remaining cases from
      // running.
      ADD_FAILURE() << "accepted without " << c.member;
    } catch (const Core::ArgumentNullException& e) {
      EXPECT_EQ(e.ParamName(), c.member);
      // The message format is "[NullGuard] <name> is null. (Parameter '<name>')", with the name
      // appearing twice.
      EXPECT_EQ(e.Message(), std::string("[NullGuard] ") + c.member + " is null. (Parameter '" +
                                 c.member + "')");
    }
  }
}

TEST(CommunicationChannelInputTest, TextFormMasksThePassword) {
  CommunicationChannelInput input(CertificateId(), "00-trace-01", "https://sign.example/", "user",
                                  kPassword, EcCertificate());
  // Absent optionals (RsaKeyInfo, MldsaKeyInfo, the chain) print nothing after "= ", and the
  // nested certificate and key info use the same brace form.
  EXPECT_EQ(input.ToString(),
            "CommunicationChannelInput { SignServiceCertificateId = "
            "0f8fad5b-d9cb-469f-a165-70867728950e, TraceparentId = 00-trace-01, ApiUrl = "
            "https://sign.example/, BasicAuthenticationUsername = user, "
            "BasicAuthenticationPassword = <RedactedPassword>, Certificate = Certificate { Type = "
            "X509, CertificateBytes = byte[], KeyAlgorithmGroup = Ecdsa, KeySizeInBits = 384, "
            "PublicKeyBytes = byte[], RsaKeyInfo = , EcdsaKeyInfo = EcdsaKeyInfo { CurveOid = "
            "1.3.132.0.34 }, MldsaKeyInfo = , X509CertificateChainLeafToRootBytes =  } }");
  // Searching the whole text for both the password and a fragment of it shows the redaction holds
  // at every position, not only in the password member.
  EXPECT_EQ(input.ToString().find(kPassword), std::string::npos);
  EXPECT_EQ(input.ToString().find("pa55"), std::string::npos);
}

TEST(CommunicationChannelInputTest, PasswordCountsForEqualityButNotForTheTextForm) {
  Certificate certificate = EcCertificate();
  CommunicationChannelInput a(CertificateId(), "t", "u", "n", "first-password", certificate);
  CommunicationChannelInput b(CertificateId(), "t", "u", "n", "second-password", certificate);
  CommunicationChannelInput c(CertificateId(), "t", "u", "n", "first-password", certificate);
  // a and b differ only in the password, so their texts match while their equality differs.
  EXPECT_EQ(a.ToString(), b.ToString());
  EXPECT_NE(a, b);
  EXPECT_EQ(a, c);
  // A certificate with equal bytes in other arrays is another certificate.
  CommunicationChannelInput d(CertificateId(), "t", "u", "n", "first-password", EcCertificate());
  EXPECT_NE(a, d);
  // The default Guid differs from CertificateId(), so the certificate ID takes part in equality.
  CommunicationChannelInput e(Core::Guid(), "t", "u", "n", "first-password", certificate);
  EXPECT_NE(a, e);
}

TEST(CommunicationChannelOutputEntryTest, RejectsAMissingFunctionName) {
  try {
    // Only FunctionName is required; a nullopt ErrorCode and certificate ID are allowed, as the
    // text-form cases show.
    CommunicationChannelOutputEntry(ResultType::Ok, std::nullopt, 0, std::nullopt, std::nullopt);
    FAIL() << "expected a failure";
  } catch (const Core::ArgumentNullException& e) {
    EXPECT_EQ(e.ParamName(), "FunctionName");
    EXPECT_EQ(e.Message(), "[NullGuard] FunctionName is null. (Parameter 'FunctionName')");
  }
}

// The cases cover the full uint64 maximum printed in decimal, unnamed enum values printed as their
// numbers (7 and 9), and an empty but present FunctionName, which is accepted. They also show a
// default Guid printed as all zeros, and absent optionals printed as nothing.
TEST(CommunicationChannelOutputEntryTest, TextForms) {
  struct Case {
    CommunicationChannelOutputEntry entry;
    const char* expected;
  } cases[] = {
      {{ResultType::Ok, "notation-plugin-signing", 1700000000, std::nullopt, CertificateId()},
       "CommunicationChannelOutputEntry { Result = Ok, FunctionName = notation-plugin-signing, "
       "Timestamp = 1700000000, ErrorCode = , SignServiceCertificateId = "
       "0f8fad5b-d9cb-469f-a165-70867728950e }"},
      {{ResultType::Error, "notation-plugin-signing", 1700000001,
        CommunicationChannelOutputEntryErrorCode(2, "AccessDenied", ErrorType::NonSuccessStatusCode,
                                                 403),
        CertificateId()},
       "CommunicationChannelOutputEntry { Result = Error, FunctionName = notation-plugin-signing, "
       "Timestamp = 1700000001, ErrorCode = CommunicationChannelOutputEntryErrorCode { Code = 2, "
       "Name = AccessDenied, SignServiceErrorType = NonSuccessStatusCode, SignServiceStatusCode = "
       "403 }, SignServiceCertificateId = 0f8fad5b-d9cb-469f-a165-70867728950e }"},
      {{ResultType::Error, "f", 18446744073709551615u,
        CommunicationChannelOutputEntryErrorCode(3, "Timeout", ErrorType::GeneralCommunicationError,
                                                 std::nullopt),
        std::nullopt},
       "CommunicationChannelOutputEntry { Result = Error, FunctionName = f, Timestamp = "
       "18446744073709551615, ErrorCode = CommunicationChannelOutputEntryErrorCode { Code = 3, "
       "Name = Timeout, SignServiceErrorType = GeneralCommunicationError, SignServiceStatusCode = "
       " }, SignServiceCertificateId =  }"},
      {{static_cast<ResultType>(7), "", 0,
        CommunicationChannelOutputEntryErrorCode(-1, std::nullopt, static_cast<ErrorType>(9), -5),
        Core::Guid()},
       "CommunicationChannelOutputEntry { Result = 7, FunctionName = , Timestamp = 0, ErrorCode = "
       "CommunicationChannelOutputEntryErrorCode { Code = -1, Name = , SignServiceErrorType = 9, "
       "SignServiceStatusCode = -5 }, SignServiceCertificateId = "
       "00000000-0000-0000-0000-000000000000 }"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.entry.ToString(), c.expected);
}

TEST(CommunicationChannelOutputEntryTest, ValueEquality) {
  // Builds error entries that differ only in the error code number and the optional status code.
  auto make = [](int32_t code, std::optional<int32_t> status) {
    return CommunicationChannelOutputEntry(
        ResultType::Error, "notation-plugin-signing", 5,
        CommunicationChannelOutputEntryErrorCode(code, "Error", ErrorType::NonSuccessStatusCode,
                                                 status),
        CertificateId());
  };
  EXPECT_EQ(make(5, 500), make(5, 500));
  // A status of 500 and no status make the entries unequal, so the optional's engagement counts.
  EXPECT_NE(make(5, 500), make(5, std::nullopt));
  EXPECT_NE(make(5, 500), make(4, 500));
  // An absent certificate ID is not equal to the all-zero Guid.
  EXPECT_NE(CommunicationChannelOutputEntry(ResultType::Ok, "a", 1, std::nullopt, std::nullopt),
            CommunicationChannelOutputEntry(ResultType::Ok, "a", 1, std::nullopt, Core::Guid()));
}

// ToString gives C++ member names, while JsonText gives the wire text, which is upper case for the
// result type. An unnamed result value has no JSON text (nullopt). An unnamed error type prints as
// its signed number, here "-3".
TEST(CommunicationChannelEnumerationsTest, MemberNamesAndJsonTexts) {
  EXPECT_EQ(ToString(ResultType::Ok), "Ok");
  EXPECT_EQ(ToString(ResultType::Error), "Error");
  EXPECT_EQ(JsonText(ResultType::Ok), "OK");
  EXPECT_EQ(JsonText(ResultType::Error), "ERROR");
  EXPECT_EQ(JsonText(static_cast<ResultType>(2)), std::nullopt);
  EXPECT_EQ(static_cast<int>(ErrorType::NonSuccessStatusCode), 0);
  EXPECT_EQ(static_cast<int>(ErrorType::GeneralCommunicationError), 1);
  EXPECT_EQ(ToString(ErrorType::NonSuccessStatusCode), "NonSuccessStatusCode");
  EXPECT_EQ(JsonText(ErrorType::GeneralCommunicationError), "GeneralCommunicationError");
  EXPECT_EQ(ToString(static_cast<ErrorType>(-3)), "-3");
}

}  // namespace
}  // namespace Tarnwick::Korvanes::BaseLibrary::CommunicationChannels
