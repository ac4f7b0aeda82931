/*
 * Tests three sign-service records: SignServiceConnectionInfo, BackendSignature and
 * HashSignResponse. Each constructor rejects a missing member with ArgumentNullException, and the
 * helper captures that exception's message for comparison. Equality is checked as exact content
 * for the text members but as pointer identity for the signature bytes. The text forms are checked
 * too, including that the connection info always masks the password.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "base_library/core/exception.h"
#include "service_clients/backend/backend_signature.h"
#include "service_clients/backend/hash_sign_response.h"
#include "service_clients/backend/sign_service_connection_info.h"

namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend {
namespace {

// Returns the message of an ArgumentNullException thrown by f. It returns a sentinel if f
// completes, so the comparison fails with readable text; other exception types propagate and fail
// the test.
template <class F>
std::string ArgumentNullMessage(F&& f) {
  try {
    f();
  } catch (const Core::ArgumentNullException& e) {
    return e.Message();
  }
  return "<no failure>";
}

TEST(SignServiceConnectionInfoTest, RejectsMissingMembersInMemberOrder) {
  EXPECT_EQ("[NullGuard] Url is null. (Parameter 'Url')", ArgumentNullMessage([] {
              // Although both Url and username are missing, only Url is reported, so the checks
              // run in member order and stop at the first failure.
              SignServiceConnectionInfo(std::nullopt, std::nullopt, "p");
            }));
  EXPECT_EQ(
      "[NullGuard] BasicAuthenticationUsername is null. (Parameter "
      "'BasicAuthenticationUsername')",
      ArgumentNullMessage([] { SignServiceConnectionInfo("u", std::nullopt, std::nullopt); }));
  EXPECT_EQ(
      "[NullGuard] BasicAuthenticationPassword is null. (Parameter "
      "'BasicAuthenticationPassword')",
      ArgumentNullMessage([] { SignServiceConnectionInfo("u", "n", std::nullopt); }));
}

TEST(SignServiceConnectionInfoTest, AcceptsEmptyTextsAndComparesByContent) {
  // Empty strings count as present; only std::nullopt is rejected.
  SignServiceConnectionInfo empty("", "", "");
  EXPECT_EQ("", empty.Url());
  EXPECT_EQ("", empty.BasicAuthenticationUsername());
  EXPECT_EQ("", empty.BasicAuthenticationPassword());

  SignServiceConnectionInfo a(std::string("https://sign.example/"), std::string("user"),
                              std::string("secret"));
  SignServiceConnectionInfo b(std::string("https://sign.example/"), std::string("user"),
                              std::string("secret"));
  EXPECT_EQ(a, b);
  // These three cases each differ in one member (the password, a trailing slash, the username's
  // case), so comparison is exact and case-sensitive.
  EXPECT_NE(a, SignServiceConnectionInfo("https://sign.example/", "user", "other"));
  EXPECT_NE(a, SignServiceConnectionInfo("https://sign.example", "user", "secret"));
  EXPECT_NE(a, SignServiceConnectionInfo("https://sign.example/", "User", "secret"));

  SignServiceConnectionInfo copy = a;
  EXPECT_EQ(a, copy);
}

TEST(SignServiceConnectionInfoTest, TextFormMasksThePasswordWhateverItIs) {
  EXPECT_EQ(
      "SignServiceConnectionInfo { Url = https://sign.example/, BasicAuthenticationUsername = "
      "user, BasicAuthenticationPassword = <RedactedPassword> }",
      SignServiceConnectionInfo("https://sign.example/", "user", "s3cr3t-Pa55").ToString());
  const std::string withoutPassword =
      SignServiceConnectionInfo("https://sign.example/", "user", "").ToString();
  // The list includes the mask text itself and a password equal to the username; every output must
  // match the empty-password form, proving the text never depends on the password.
  for (const char* password : {"s3cr3t-Pa55", "x", "<RedactedPassword>", "user", "\xC3\xBC"}) {
    const std::string text =
        SignServiceConnectionInfo("https://sign.example/", "user", password).ToString();
    EXPECT_EQ(withoutPassword, text) << password;
  }
  // Checks directly that the password text appears nowhere in the output.
  EXPECT_EQ(std::string::npos,
            SignServiceConnectionInfo("u", "n", "hunter2").ToString().find("hunter2"));
}

TEST(BackendSignatureTest, RequiresTheBytesAndComparesThemByIdentity) {
  EXPECT_EQ("[NullGuard] Signature is null. (Parameter 'Signature')",
            ArgumentNullMessage([] { BackendSignature(nullptr); }));

  auto bytes = std::make_shared<const Core::Bytes>(Core::Bytes{1, 2, 3});
  BackendSignature a(bytes);
  EXPECT_EQ(bytes, a.Signature());
  EXPECT_EQ(a, BackendSignature(bytes));
  // Equal contents in a separate allocation compare unequal, because equality compares the
  // shared_ptr rather than the bytes.
  EXPECT_NE(a, BackendSignature(std::make_shared<const Core::Bytes>(Core::Bytes{1, 2, 3})));
  // The text form names only the type byte[], not the contents.
  EXPECT_EQ("BackendSignature { Signature = byte[] }", a.ToString());
}

TEST(HashSignResponseTest, RequiresTheTextAndComparesByContent) {
  EXPECT_EQ("[NullGuard] Signature is null. (Parameter 'Signature')",
            ArgumentNullMessage([] { HashSignResponse{std::nullopt}; }));
  HashSignResponse a(std::string("AAEC"));
  EXPECT_EQ("AAEC", a.Signature());
  EXPECT_EQ(a, HashSignResponse(std::string("AAEC")));
  EXPECT_NE(a, HashSignResponse(std::string("AAED")));
  EXPECT_EQ("HashSignResponse { Signature = AAEC }", a.ToString());
  // An empty string is accepted and kept as is; only std::nullopt is refused.
  EXPECT_EQ("", HashSignResponse(std::string()).Signature());
}

}  // namespace
}  // namespace Tarnwick::Korvanes::BaseLibrary::Clients::Backend
