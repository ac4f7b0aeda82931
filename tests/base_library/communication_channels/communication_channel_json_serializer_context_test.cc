/*
 * Tests the JSON reader and writer of the communication channel. DeserializeInput turns a document
 * into an input record holding a certificate and its key details, and SerializeOutputEntry writes
 * an output entry as text. Helpers build a valid document into which each case splices extra
 * members, relying on later duplicates replacing earlier ones. The reading tests fix several
 * things: which variations are accepted, which raise JsonException with a path, and which raise
 * ArgumentNullException from a record's required-member check. They also fix the order in which
 * these checks happen as the text is read. The writing test fixes member order, nulls, enumeration
 * names and escaping.
 */
#include "base_library/communication_channels/communication_channel_json_serializer_context.h"

#include <gtest/gtest.h>

#include <string>

#include "base_library/core/exception.h"

namespace Tarnwick::Korvanes::BaseLibrary::CommunicationChannels {
namespace {

namespace Api = Application::Clients::ApiClient;
using Context = CommunicationChannelJsonSerializerContext;
using ErrorType = CommunicationChannelOutputEntryErrorCodeSignServiceErrorType;
using ResultType = CommunicationChannelOutputEntryResultType;

// Lower-case hyphenated form, which is also how a parsed identifier prints back, so upper-case
// input still compares equal to it after ToString.
constexpr const char* kGuid = "0f8fad5b-d9cb-469f-a165-70867728950e";

// A complete, valid certificate object; `extra` is spliced in as further
// members (later duplicates replace earlier ones).
std::string CertificateJson(const std::string& extra = "") {
  // The last built-in member has no trailing comma, so every non-empty `extra` must begin with
  // one. The Base64 texts decode to the small byte arrays the read tests expect, such as AQI= to
  // {1, 2}.
  return R"({"Type":"X509","CertificateBytes":"AQI=","KeyAlgorithmGroup":"Rsa",)"
         R"("KeySizeInBits":3072,"PublicKeyBytes":"AwQ=",)"
         R"("RsaKeyInfo":{"PublicExponent":"AQAB","Modulus":"AAEC"},)"
         R"("X509CertificateChainLeafToRootBytes":["BQY=","Bwg="])" +
         extra + "}";
}

// A complete, valid input document with `extra` spliced in as further
// members of the outer object.
std::string InputJson(const std::string& extra = "",
                      const std::string& certificate = CertificateJson()) {
  // Splicing `extra` after the certificate lets a case override any outer member, Certificate
  // included, because later duplicates win.
  return std::string(R"({"SignServiceCertificateId":")") + kGuid +
         R"(","TraceparentId":"00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01",)"
         R"("ApiUrl":"https://sign.example/","BasicAuthenticationUsername":"signer",)"
         R"("BasicAuthenticationPassword":"pw","Certificate":)" +
         certificate + extra + "}";
}

// Wraps DeserializeInput for cases that expect a record. The nullopt it returns for the null
// literal becomes an exception, so the dereference below never sees an empty optional and a wrong
// null shows up as a rejection.
CommunicationChannelInput Read(const std::string& json) {
  auto input = Context::DeserializeInput(json);
  if (!input) throw std::runtime_error("read the null literal");
  return *input;
}

// Every member is present and valid, so each accessor is checked against the value the helpers
// wrote, with Base64 texts coming back as decoded bytes.
TEST(CommunicationChannelJsonReadTest, ReadsEveryMember) {
  CommunicationChannelInput input = Read(InputJson());
  EXPECT_EQ(input.SignServiceCertificateId().ToString(), kGuid);
  EXPECT_EQ(input.TraceparentId(), "00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01");
  EXPECT_EQ(input.ApiUrl(), "https://sign.example/");
  EXPECT_EQ(input.BasicAuthenticationUsername(), "signer");
  EXPECT_EQ(input.BasicAuthenticationPassword(), "pw");
  const Models::Certificate& c = input.Certificate();
  EXPECT_EQ(c.Type(), Api::CertificateType::X509);
  // Byte arrays come back through pointers, hence the dereference; a null pointer would mean the
  // member was absent.
  EXPECT_EQ(*c.CertificateBytes(), (Core::Bytes{1, 2}));
  EXPECT_EQ(c.KeyAlgorithmGroup(), Api::KeyAlgorithmGroup::Rsa);
  EXPECT_EQ(c.KeySizeInBits(), 3072);
  EXPECT_EQ(*c.PublicKeyBytes(), (Core::Bytes{3, 4}));
  ASSERT_TRUE(c.RsaKeyInfo());
  // AQAB decodes to the three bytes 1, 0, 1, and AAEC keeps its leading zero byte.
  EXPECT_EQ(*c.RsaKeyInfo()->PublicExponent(), (Core::Bytes{1, 0, 1}));
  EXPECT_EQ(*c.RsaKeyInfo()->Modulus(), (Core::Bytes{0, 1, 2}));
  // Key details missing from the document are left empty rather than filled with defaults.
  EXPECT_FALSE(c.EcdsaKeyInfo());
  EXPECT_FALSE(c.MldsaKeyInfo());
  ASSERT_TRUE(c.X509CertificateChainLeafToRootBytes());
  const auto& chain = *c.X509CertificateChainLeafToRootBytes();
  // The chain keeps the written order and count, leaf entry first.
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(*chain[0], (Core::Bytes{5, 6}));
  EXPECT_EQ(*chain[1], (Core::Bytes{7, 8}));
}

TEST(CommunicationChannelJsonReadTest, ReadsEcdsaAndMldsaKeyDetails) {
  // The spliced RsaKeyInfo null replaces the base object's RSA details. ECDSA and ML-DSA details
  // are both read next to an Ecdsa group, so the reader does not check that the details fit the
  // group.
  CommunicationChannelInput input =
      Read(InputJson("", CertificateJson(R"(,"KeyAlgorithmGroup":"Ecdsa","RsaKeyInfo":null,)"
                                         R"("EcdsaKeyInfo":{"CurveOid":"1.2.840.10045.3.1.7"},)"
                                         R"("MldsaKeyInfo":{"ParameterSet":"Mldsa87"})")));
  const Models::Certificate& c = input.Certificate();
  EXPECT_EQ(c.KeyAlgorithmGroup(), Api::KeyAlgorithmGroup::Ecdsa);
  EXPECT_FALSE(c.RsaKeyInfo());
  ASSERT_TRUE(c.EcdsaKeyInfo());
  EXPECT_EQ(c.EcdsaKeyInfo()->CurveOid(), "1.2.840.10045.3.1.7");
  ASSERT_TRUE(c.MldsaKeyInfo());
  EXPECT_EQ(c.MldsaKeyInfo()->ParameterSet(), Models::MldsaParameterSet::Mldsa87);
}

TEST(CommunicationChannelJsonReadTest, AbsentMembersTakeTheirDefaults) {
  // Only the members the records require are given. PublicKeyBytes is an empty text rather than
  // null, and MldsaKeyInfo is an empty object.
  CommunicationChannelInput input =
      Read(R"({"TraceparentId":"t","ApiUrl":"u","BasicAuthenticationUsername":"n",)"
           R"("BasicAuthenticationPassword":"p","Certificate":{"PublicKeyBytes":"",)"
           R"("MldsaKeyInfo":{}}})");
  // An absent identifier is not an error; it reads as the default GUID.
  EXPECT_EQ(input.SignServiceCertificateId().ToString(), "00000000-0000-0000-0000-000000000000");
  const Models::Certificate& c = input.Certificate();
  // Absent enumerations take the values X509 and Rsa, and an absent key size is 0.
  EXPECT_EQ(c.Type(), Api::CertificateType::X509);
  // An absent optional byte array is a null pointer.
  EXPECT_EQ(c.CertificateBytes(), nullptr);
  EXPECT_EQ(c.KeyAlgorithmGroup(), Api::KeyAlgorithmGroup::Rsa);
  EXPECT_EQ(c.KeySizeInBits(), 0);
  // An empty Base64 text is present and decodes to zero bytes, which satisfies the required-member
  // check that null would fail.
  EXPECT_TRUE(c.PublicKeyBytes()->empty());
  EXPECT_FALSE(c.RsaKeyInfo());
  EXPECT_FALSE(c.EcdsaKeyInfo());
  ASSERT_TRUE(c.MldsaKeyInfo());
  // An empty MldsaKeyInfo object still yields a record, with the parameter set Mldsa44 when none
  // is given.
  EXPECT_EQ(c.MldsaKeyInfo()->ParameterSet(), Models::MldsaParameterSet::Mldsa44);
  EXPECT_EQ(c.X509CertificateChainLeafToRootBytes(), nullptr);
}

TEST(CommunicationChannelJsonReadTest, NullForTextArrayOrObjectIsAbsent) {
  // Null for an optional byte array, object or array clears it, replacing what the base
  // certificate gave it.
  CommunicationChannelInput input = Read(InputJson(
      "", CertificateJson(R"(,"CertificateBytes":null,"RsaKeyInfo":null,"EcdsaKeyInfo":null,)"
                          R"("MldsaKeyInfo":null,"X509CertificateChainLeafToRootBytes":null)")));
  const Models::Certificate& c = input.Certificate();
  EXPECT_EQ(c.CertificateBytes(), nullptr);
  EXPECT_FALSE(c.RsaKeyInfo());
  EXPECT_FALSE(c.EcdsaKeyInfo());
  EXPECT_FALSE(c.MldsaKeyInfo());
  EXPECT_EQ(c.X509CertificateChainLeafToRootBytes(), nullptr);
}

TEST(CommunicationChannelJsonReadTest, NullChainElementIsKeptAsAnAbsentEntry) {
  // A null inside the chain is not dropped but kept as a null entry, so the length stays 3 and
  // readers of the chain must check each element.
  CommunicationChannelInput input = Read(InputJson(
      "", CertificateJson(R"(,"X509CertificateChainLeafToRootBytes":["BQY=",null,"Bwg="])")));
  const auto& chain = *input.Certificate().X509CertificateChainLeafToRootBytes();
  ASSERT_EQ(chain.size(), 3u);
  EXPECT_EQ(*chain[0], (Core::Bytes{5, 6}));
  EXPECT_EQ(chain[1], nullptr);
  EXPECT_EQ(*chain[2], (Core::Bytes{7, 8}));
}

TEST(CommunicationChannelJsonReadTest, TheNullLiteralIsNoInput) {
  // Surrounding white space and one leading byte-order mark are skipped, so each text is still
  // just the null literal, which gives nullopt rather than an exception.
  for (const char* json : {"null", " \r\n\tnull \n", "\xEF\xBB\xBFnull"}) {
    EXPECT_EQ(Context::DeserializeInput(json), std::nullopt) << json;
  }
}

// Each document differs from the valid one only in the members a case splices in, so any exception
// while reading counts against that variation.
TEST(CommunicationChannelJsonReadTest, AcceptedVariations) {
  struct Case {
    const char* name;
    std::string json;
    std::function<void(const CommunicationChannelInput&)> check;
  } cases[] = {
      {"leading BOM", "\xEF\xBB\xBF" + InputJson(),
       [](const auto& i) { EXPECT_EQ(i.ApiUrl(), "https://sign.example/"); }},
      {"upper-case GUID digits",
       InputJson(R"(,"SignServiceCertificateId":"0F8FAD5B-D9CB-469F-A165-70867728950E")"),
       [](const auto& i) { EXPECT_EQ(i.SignServiceCertificateId().ToString(), kGuid); }},
      {"group in lower case", InputJson("", CertificateJson(R"(,"KeyAlgorithmGroup":"ecdsa")")),
       [](const auto& i) {
         // Enumeration names match regardless of letter case, as "ecdsa", "MLDSA" and "gPgKeY"
         // show.
         EXPECT_EQ(i.Certificate().KeyAlgorithmGroup(), Api::KeyAlgorithmGroup::Ecdsa);
       }},
      {"group in upper case", InputJson("", CertificateJson(R"(,"KeyAlgorithmGroup":"MLDSA")")),
       [](const auto& i) {
         EXPECT_EQ(i.Certificate().KeyAlgorithmGroup(), Api::KeyAlgorithmGroup::Mldsa);
       }},
      {"group as integer", InputJson("", CertificateJson(R"(,"KeyAlgorithmGroup":1)")),
       [](const auto& i) {
         // Integers map straight to enumeration values: 1 is Ecdsa for the group, GpgKey for the
         // type and Mldsa65 for the parameter set.
         EXPECT_EQ(i.Certificate().KeyAlgorithmGroup(), Api::KeyAlgorithmGroup::Ecdsa);
       }},
      {"group as undefined integer", InputJson("", CertificateJson(R"(,"KeyAlgorithmGroup":7)")),
       [](const auto& i) { EXPECT_EQ(static_cast<int>(i.Certificate().KeyAlgorithmGroup()), 7); }},
      {"group as negative integer",
       InputJson("", CertificateJson(R"(,"KeyAlgorithmGroup":-2147483648)")),
       [](const auto& i) {
         // Integers that name no member are kept rather than rejected, such as 7 or the smallest
         // 32-bit value. Key sizes likewise pass unchecked from -1 up to 2147483647.
         EXPECT_EQ(static_cast<int>(i.Certificate().KeyAlgorithmGroup()), -2147483648);
       }},
      {"type by name in mixed case", InputJson("", CertificateJson(R"(,"Type":"gPgKeY")")),
       [](const auto& i) { EXPECT_EQ(i.Certificate().Type(), Api::CertificateType::GpgKey); }},
      {"type as integer", InputJson("", CertificateJson(R"(,"Type":1)")),
       [](const auto& i) { EXPECT_EQ(i.Certificate().Type(), Api::CertificateType::GpgKey); }},
      {"parameter set as integer",
       InputJson("", CertificateJson(R"(,"MldsaKeyInfo":{"ParameterSet":1})")),
       [](const auto& i) {
         EXPECT_EQ(i.Certificate().MldsaKeyInfo()->ParameterSet(),
                   Models::MldsaParameterSet::Mldsa65);
       }},
      {"largest key size", InputJson("", CertificateJson(R"(,"KeySizeInBits":2147483647)")),
       [](const auto& i) { EXPECT_EQ(i.Certificate().KeySizeInBits(), 2147483647); }},
      {"negative key size", InputJson("", CertificateJson(R"(,"KeySizeInBits":-1)")),
       [](const auto& i) { EXPECT_EQ(i.Certificate().KeySizeInBits(), -1); }},
      {"undeclared members anywhere",
       InputJson(R"(,"Extra":{"deep":[1,2,{"x":null}]},"SignServiceCertificateID":5)",
                 CertificateJson(R"(,"Unknown":true,"RsaKeyInfo":{"PublicExponent":"AQAB",)"
                                 R"("Modulus":"AAEC","Other":"x"})")),
       [](const auto& i) {
         // Unknown members are skipped at any depth. Names match case-sensitively, so
         // SignServiceCertificateID with a number is ignored and the base GUID survives.
         EXPECT_EQ(i.SignServiceCertificateId().ToString(), kGuid);
         EXPECT_EQ(*i.Certificate().RsaKeyInfo()->Modulus(), (Core::Bytes{0, 1, 2}));
       }},
      {"member name with a lower-case first letter is not the member",
       InputJson(R"(,"signServiceCertificateId":"11111111-1111-1111-1111-111111111111")"),
       [](const auto& i) { EXPECT_EQ(i.SignServiceCertificateId().ToString(), kGuid); }},
      {"later duplicate wins", InputJson(R"(,"ApiUrl":"https://second.example/")"),
       [](const auto& i) { EXPECT_EQ(i.ApiUrl(), "https://second.example/"); }},
      {"escaped text is unescaped", InputJson(R"(,"BasicAuthenticationPassword":"a\u002Bb\"c\\")"),
       [](const auto& i) { EXPECT_EQ(i.BasicAuthenticationPassword(), "a+b\"c\\"); }},
      {"white space between tokens",
       "\n  " + InputJson(R"( ,  "TraceparentId" :	"spaced" )") + " \r\n",
       [](const auto& i) { EXPECT_EQ(i.TraceparentId(), "spaced"); }},
      {"64 levels of nesting",
       InputJson(R"(,"Extra":)" + std::string(63, '[') + std::string(63, ']')),
       [](const auto& i) { EXPECT_EQ(i.BasicAuthenticationUsername(), "signer"); }},
      {"empty chain",
       InputJson("", CertificateJson(R"(,"X509CertificateChainLeafToRootBytes":[])")),
       [](const auto& i) {
         // An empty array gives a present, empty chain, unlike null, which leaves the chain
         // pointer null.
         EXPECT_TRUE(i.Certificate().X509CertificateChainLeafToRootBytes()->empty());
       }},
  };
  // Nesting counts the outer object as a level, so 63 brackets inside it reach 64 levels, the most
  // accepted; the 64 brackets among the failures below exceed it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Catching inside the loop reports a rejected case under its name and lets the remaining cases
    // still run.
    try {
      c.check(Read(c.json));
    } catch (const std::exception& e) {
      ADD_FAILURE() << "rejected: " << Core::ExceptionToString(e);
    }
  }
}

// All of these must raise JsonException: syntax errors, a JSON type that does not fit the member,
// and numbers out of the 32-bit range or with a fraction or exponent. So must enumeration texts
// that match no name or carry blanks, malformed GUIDs and malformed Base64.
TEST(CommunicationChannelJsonReadTest, FormatFailuresAreJsonExceptions) {
  struct Case {
    const char* name;
    // Most documents are the valid helpers plus one spliced defect, so a failure can only come
    // from that defect. A GUID is accepted only in the bare hyphenated form, and Base64 only in
    // the standard alphabet with padding at the end and no white space.
    std::string json;
  } cases[] = {
      {"empty document", ""},
      {"only white space", " \n "},
      {"only a BOM", "\xEF\xBB\xBF"},
      {"two BOMs", "\xEF\xBB\xBF\xEF\xBB\xBF" + InputJson()},
      {"array at the root", "[]"},
      {"text at the root", R"("x")"},
      {"number at the root", "1"},
      {"unterminated object", InputJson().substr(0, 40)},
      {"content after the object", InputJson() + "{}"},
      {"word after the object", InputJson() + " null"},
      {"comment", "/* c */" + InputJson()},
      {"line comment inside", InputJson("", CertificateJson("//x\n"))},
      {"trailing comma", InputJson(",")},
      {"trailing comma in the chain",
       InputJson("", CertificateJson(R"(,"X509CertificateChainLeafToRootBytes":["BQY=",])"))},
      {"single quotes", InputJson(R"(,'ApiUrl':'x')")},
      {"invalid UTF-8 in text", InputJson(",\"TraceparentId\":\"\xC3\x28\"")},
      {"65 levels of nesting",
       InputJson(R"(,"Extra":)" + std::string(64, '[') + std::string(64, ']'))},
      {"GUID without hyphens",
       InputJson(R"(,"SignServiceCertificateId":"0f8fad5bd9cb469fa16570867728950e")")},
      {"GUID in braces",
       InputJson(R"(,"SignServiceCertificateId":"{0f8fad5b-d9cb-469f-a165-70867728950e}")")},
      {"GUID in parentheses",
       InputJson(R"j(,"SignServiceCertificateId":"(0f8fad5b-d9cb-469f-a165-70867728950e)")j")},
      {"GUID with white space",
       InputJson(R"(,"SignServiceCertificateId":" 0f8fad5b-d9cb-469f-a165-70867728950e")")},
      {"GUID too short",
       InputJson(R"(,"SignServiceCertificateId":"0f8fad5b-d9cb-469f-a165-70867728950")")},
      {"GUID with a non-hex digit",
       InputJson(R"(,"SignServiceCertificateId":"0f8fad5b-d9cb-469f-a165-70867728950g")")},
      {"GUID null", InputJson(R"(,"SignServiceCertificateId":null)")},
      {"GUID as number", InputJson(R"(,"SignServiceCertificateId":0)")},
      {"GUID empty", InputJson(R"(,"SignServiceCertificateId":"")")},
      {"text as number", InputJson(R"(,"TraceparentId":1)")},
      {"text as boolean", InputJson(R"(,"ApiUrl":true)")},
      {"text as object", InputJson(R"(,"BasicAuthenticationUsername":{})")},
      {"text as array", InputJson(R"(,"BasicAuthenticationPassword":["pw"])")},
      {"certificate as text", InputJson(R"(,"Certificate":"x")")},
      {"certificate as array", InputJson(R"(,"Certificate":[])")},
      {"key details as array", InputJson("", CertificateJson(R"(,"RsaKeyInfo":[])"))},
      {"curve OID as number",
       InputJson("", CertificateJson(R"(,"EcdsaKeyInfo":{"CurveOid":1.2})"))},
      {"key size as text", InputJson("", CertificateJson(R"(,"KeySizeInBits":"3072")"))},
      {"key size with fraction", InputJson("", CertificateJson(R"(,"KeySizeInBits":3072.0)"))},
      {"key size with exponent", InputJson("", CertificateJson(R"(,"KeySizeInBits":3e3)"))},
      {"key size too large", InputJson("", CertificateJson(R"(,"KeySizeInBits":2147483648)"))},
      {"key size too small", InputJson("", CertificateJson(R"(,"KeySizeInBits":-2147483649)"))},
      {"key size far too large",
       InputJson("", CertificateJson(R"(,"KeySizeInBits":123456789012345678901234567890)"))},
      {"key size null", InputJson("", CertificateJson(R"(,"KeySizeInBits":null)"))},
      {"key size as boolean", InputJson("", CertificateJson(R"(,"KeySizeInBits":true)"))},
      {"leading zero", InputJson("", CertificateJson(R"(,"KeySizeInBits":03072)"))},
      {"enumeration null", InputJson("", CertificateJson(R"(,"KeyAlgorithmGroup":null)"))},
      {"type null", InputJson("", CertificateJson(R"(,"Type":null)"))},
      {"parameter set null",
       InputJson("", CertificateJson(R"(,"MldsaKeyInfo":{"ParameterSet":null})"))},
      {"unknown member name", InputJson("", CertificateJson(R"(,"KeyAlgorithmGroup":"Dsa")"))},
      {"member name with blanks", InputJson("", CertificateJson(R"(,"KeyAlgorithmGroup":" Rsa")"))},
      {"number written as text", InputJson("", CertificateJson(R"(,"KeyAlgorithmGroup":"1")"))},
      {"enumeration with fraction", InputJson("", CertificateJson(R"(,"KeyAlgorithmGroup":1.5)"))},
      {"enumeration beyond 32 bits",
       InputJson("", CertificateJson(R"(,"KeyAlgorithmGroup":4294967296)"))},
      {"enumeration as boolean", InputJson("", CertificateJson(R"(,"Type":false)"))},
      {"enumeration as object", InputJson("", CertificateJson(R"(,"Type":{})"))},
      {"Base64 with bad length", InputJson("", CertificateJson(R"(,"PublicKeyBytes":"AwQ")"))},
      {"Base64 with a blank", InputJson("", CertificateJson(R"(,"PublicKeyBytes":"AQID BAUG")"))},
      {"Base64 with a line break",
       InputJson("", CertificateJson(R"(,"PublicKeyBytes":"AQID\nBAUG")"))},
      {"Base64 URL alphabet", InputJson("", CertificateJson(R"(,"PublicKeyBytes":"-_-_")"))},
      {"Base64 with padding inside",
       InputJson("", CertificateJson(R"(,"PublicKeyBytes":"AQ==AQ==")"))},
      {"Base64 as number", InputJson("", CertificateJson(R"(,"CertificateBytes":12)"))},
      {"bad Base64 in key details",
       InputJson("", CertificateJson(R"(,"RsaKeyInfo":{"PublicExponent":"A","Modulus":"AAEC"})"))},
      {"bad Base64 in the chain",
       InputJson("", CertificateJson(R"(,"X509CertificateChainLeafToRootBytes":["BQY=","*"])"))},
      {"chain as text",
       InputJson("", CertificateJson(R"(,"X509CertificateChainLeafToRootBytes":"BQY=")"))},
      {"chain element as number",
       InputJson("", CertificateJson(R"(,"X509CertificateChainLeafToRootBytes":[5])"))},
      {"chain element as array",
       InputJson("", CertificateJson(R"(,"X509CertificateChainLeafToRootBytes":[["BQY="]])"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // The result is ignored because only whether and how the call throws matters.
      Context::DeserializeInput(c.json);
      ADD_FAILURE() << "accepted";
    } catch (const Core::JsonException&) {
    } catch (const std::exception& e) {
      // Catching std::exception after JsonException marks any other exception type, such as a
      // record's null check, as the wrong failure.
      ADD_FAILURE() << "wrong failure: " << Core::ExceptionToString(e);
    }
  }
}

// The message names the target type and a path from the root $, with array indexes, so the second
// chain element reads as [1].
TEST(CommunicationChannelJsonReadTest, FormatFailureNamesThePathAndKeepsTheCause) {
  try {
    Context::DeserializeInput(
        InputJson("", CertificateJson(R"(,"X509CertificateChainLeafToRootBytes":["BQY=","*"])")));
    FAIL() << "accepted";
  } catch (const Core::JsonException& e) {
    EXPECT_EQ(e.Message(),
              "The JSON value could not be converted to byte[]. Path: "
              "$.Certificate.X509CertificateChainLeafToRootBytes[1].");
    // The Base64 decoding error is kept as the inner exception.
    EXPECT_NE(dynamic_cast<const Core::FormatException*>(e.InnerException()), nullptr);
  }
  try {
    Context::DeserializeInput(InputJson("", CertificateJson(R"(,"KeySizeInBits":"3072")")));
    FAIL() << "accepted";
  } catch (const Core::JsonException& e) {
    // The type in the message is the member's declared type, Int32, even though the JSON held
    // text.
    EXPECT_EQ(e.Message(),
              "The JSON value could not be converted to Int32. Path: $.Certificate.KeySizeInBits.");
  }
}

// Null or absent required members get past the JSON checks and are caught by each record's own
// null guard, which names the member. Names match case-sensitively, so apiUrl does not supply
// ApiUrl. When several members are missing, the first checked is reported, TraceparentId for an
// empty object.
TEST(CommunicationChannelJsonReadTest, MissingRequiredMembersAreTheRecordsFailures) {
  struct Case {
    const char* name;
    std::string json;
    const char* member;
  } cases[] = {
      {"no TraceparentId",
       R"({"ApiUrl":"u","BasicAuthenticationUsername":"n","BasicAuthenticationPassword":"p",)"
       R"("Certificate":)" +
           CertificateJson() + "}",
       "TraceparentId"},
      {"URL under a lower-case name", InputJson(R"(,"ApiUrl":null,"apiUrl":"https://x.example/")"),
       "ApiUrl"},
      {"null user name", InputJson(R"(,"BasicAuthenticationUsername":null)"),
       "BasicAuthenticationUsername"},
      {"null password", InputJson(R"(,"BasicAuthenticationPassword":null)"),
       "BasicAuthenticationPassword"},
      {"null certificate", InputJson(R"(,"Certificate":null)"), "Certificate"},
      {"empty object", "{}", "TraceparentId"},
      {"no public key", InputJson("", CertificateJson(R"(,"PublicKeyBytes":null)")),
       "PublicKeyBytes"},
      {"no modulus", InputJson("", CertificateJson(R"(,"RsaKeyInfo":{"PublicExponent":"AQAB"})")),
       "Modulus"},
      {"no public exponent", InputJson("", CertificateJson(R"(,"RsaKeyInfo":{"Modulus":null})")),
       "PublicExponent"},
      {"no curve OID", InputJson("", CertificateJson(R"(,"EcdsaKeyInfo":{"CurveOid":null})")),
       "CurveOid"},
      // The certificate becomes its record when its object ends, before the
      // outer record is built, wherever it stands in the file.
      {"no public key and no outer members, certificate last",
       R"({"ApiUrl":null,"Certificate":{"Type":"X509"}})", "PublicKeyBytes"},
      {"no modulus and no outer members", R"({"Certificate":{"RsaKeyInfo":{}}})", "PublicExponent"},
      // ...and before members that follow it are read.
      {"no public key before a later bad GUID",
       R"({"Certificate":{"Type":"X509"},"SignServiceCertificateId":"bad"})", "PublicKeyBytes"},
      {"key details before a later bad certificate member",
       R"({"Certificate":{"EcdsaKeyInfo":{},"KeySizeInBits":"x"}})", "CurveOid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      Context::DeserializeInput(c.json);
      ADD_FAILURE() << "accepted";
    } catch (const Core::ArgumentNullException& e) {
      // The parameter name and message both carry the member, so the expected text is built from
      // it.
      EXPECT_EQ(e.ParamName(), c.member);
      EXPECT_EQ(e.Message(), std::string("[NullGuard] ") + c.member + " is null. (Parameter '" +
                                 c.member + "')");
    } catch (const std::exception& e) {
      ADD_FAILURE() << "wrong failure: " << Core::ExceptionToString(e);
    }
  }
}

// A JSON error is thrown as soon as it is met, so the bad GUID wins even though the empty
// certificate would later fail its null check.
TEST(CommunicationChannelJsonReadTest, EarlierFormatFailureWinsOverALaterMissingMember) {
  EXPECT_THROW(Context::DeserializeInput(R"({"SignServiceCertificateId":"bad","Certificate":{}})"),
               Core::JsonException);
}

// Each value is checked as it is read, so the first of two values of a
// repeated member fails even though the later one is valid; and a record is
// built when its object ends, before malformed text that follows it.
TEST(CommunicationChannelJsonReadTest, ValuesAndRecordsAreCheckedAsTheyAreRead) {
  // Messages are compared in full, and one handler catches both kinds, since JsonException and the
  // records' null-guard failures share the Core::Exception base.
  struct Case {
    const char* name;
    std::string json;
    std::string expected;  // the failure's message
  } cases[] = {
      {"invalid first GUID",
       InputJson(R"(,"SignServiceCertificateId":"bad","SignServiceCertificateId":")" +
                 std::string(kGuid) + "\""),
       "The JSON value could not be converted to Guid. Path: $.SignServiceCertificateId."},
      {"invalid first key size",
       InputJson("", CertificateJson(R"(,"KeySizeInBits":"x","KeySizeInBits":1)")),
       "The JSON value could not be converted to Int32. Path: $.Certificate.KeySizeInBits."},
      {"invalid first certificate",
       InputJson(R"(,"Certificate":"x","Certificate":)" + CertificateJson()),
       "The JSON value could not be converted to Certificate. Path: $.Certificate."},
      {"first certificate without public key",
       InputJson(R"(,"Certificate":{},"Certificate":)" + CertificateJson()),
       "[NullGuard] PublicKeyBytes is null. (Parameter 'PublicKeyBytes')"},
      {"first key details without modulus",
       InputJson("", CertificateJson(R"(,"RsaKeyInfo":{"PublicExponent":"AQAB"},)"
                                     R"("RsaKeyInfo":{"PublicExponent":"AQAB","Modulus":"AAEC"})")),
       "[NullGuard] Modulus is null. (Parameter 'Modulus')"},
      {"invalid first chain element",
       InputJson("", CertificateJson(R"(,"X509CertificateChainLeafToRootBytes":[1],)"
                                     R"("X509CertificateChainLeafToRootBytes":[])")),
       "The JSON value could not be converted to byte[]. Path: "
       "$.Certificate.X509CertificateChainLeafToRootBytes[0]."},
      {"first text as number", InputJson(R"(,"TraceparentId":7,"TraceparentId":"t")"),
       "The JSON value could not be converted to String. Path: $.TraceparentId."},
      {"certificate record before later malformed text",
       R"({"Certificate":{"Type":"X509"},"ApiUrl":)",
       "[NullGuard] PublicKeyBytes is null. "
       "(Parameter 'PublicKeyBytes')"},
      {"outer record before trailing text", R"({"TraceparentId":"t"} x)",
       "[NullGuard] ApiUrl is null. (Parameter 'ApiUrl')"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      Context::DeserializeInput(c.json);
      ADD_FAILURE() << "accepted";
    } catch (const Core::Exception& e) {
      EXPECT_EQ(e.Message(), c.expected);
    }
  }
  // A valid first value is replaced by the later one; a later null empties
  // a nested record.
  CommunicationChannelInput input = Read(InputJson(
      R"(,"ApiUrl":"https://second.example/")",
      CertificateJson(R"(,"KeySizeInBits":1,"RsaKeyInfo":null,"EcdsaKeyInfo":{"CurveOid":"1"})")));
  // The later ApiUrl replaces the valid first one, and the later RsaKeyInfo null empties the RSA
  // details the base certificate supplied.
  EXPECT_EQ(input.ApiUrl(), "https://second.example/");
  EXPECT_EQ(input.Certificate().KeySizeInBits(), 1);
  EXPECT_FALSE(input.Certificate().RsaKeyInfo());
  EXPECT_EQ(input.Certificate().EcdsaKeyInfo()->CurveOid(), "1");
}

TEST(CommunicationChannelJsonReadTest, OneByteOrderMarkIsSkippedAndASecondIsAFormatFailure) {
  const std::string bom = "\xEF\xBB\xBF";
  EXPECT_EQ(Read(bom + InputJson()).ApiUrl(), "https://sign.example/");
  // A second mark is not skipped but read as the start of a value, so the message names its first
  // byte whatever follows it, even nothing.
  for (const std::string& json : {bom + bom + InputJson(), bom + bom + "null", bom + bom}) {
    try {
      Context::DeserializeInput(json);
      ADD_FAILURE() << "accepted";
    } catch (const Core::JsonException& e) {
      EXPECT_EQ(e.Message(), "'0xEF' is an invalid start of a value.");
    }
  }
}

// Members are written in one fixed order, with null for each absent optional. The result is
// written as OK or ERROR and the error type by its member name. Enumeration values that name no
// member are written as plain integers.
TEST(CommunicationChannelJsonWriteTest, WritesEveryMemberInFixedOrder) {
  // Parsed from upper case, the identifier is still written in lower case.
  const Core::Guid id = *Core::Guid::TryParseExactD("0F8FAD5B-D9CB-469F-A165-70867728950E");
  struct Case {
    const char* name;
    CommunicationChannelOutputEntry entry;
    const char* expected;
  } cases[] = {
      {"success",
       {ResultType::Ok, "notation-plugin-signing", 1700000000, std::nullopt, id},
       R"({"Result":"OK","FunctionName":"notation-plugin-signing","Timestamp":1700000000,)"
       R"("ErrorCode":null,"SignServiceCertificateId":"0f8fad5b-d9cb-469f-a165-70867728950e"})"},
      {"sign service answered 403",
       {ResultType::Error, "notation-plugin-signing", 1700000001,
        CommunicationChannelOutputEntryErrorCode(2, "AccessDenied", ErrorType::NonSuccessStatusCode,
                                                 403),
        id},
       R"({"Result":"ERROR","FunctionName":"notation-plugin-signing","Timestamp":1700000001,)"
       R"("ErrorCode":{"Code":2,"Name":"AccessDenied","SignServiceErrorType":)"
       R"("NonSuccessStatusCode","SignServiceStatusCode":403},)"
       R"("SignServiceCertificateId":"0f8fad5b-d9cb-469f-a165-70867728950e"})"},
      {"communication error without status",
       {ResultType::Error, "notation-plugin-signing", 0,
        CommunicationChannelOutputEntryErrorCode(3, "Timeout", ErrorType::GeneralCommunicationError,
                                                 std::nullopt),
        Core::Guid()},
       R"({"Result":"ERROR","FunctionName":"notation-plugin-signing","Timestamp":0,)"
       R"("ErrorCode":{"Code":3,"Name":"Timeout","SignServiceErrorType":)"
       R"("GeneralCommunicationError","SignServiceStatusCode":null},)"
       R"("SignServiceCertificateId":"00000000-0000-0000-0000-000000000000"})"},
      {"every optional absent",
       {ResultType::Error, "f", 18446744073709551615u,
        CommunicationChannelOutputEntryErrorCode(5, std::nullopt, std::nullopt, std::nullopt),
        std::nullopt},
       R"({"Result":"ERROR","FunctionName":"f","Timestamp":18446744073709551615,)"
       R"("ErrorCode":{"Code":5,"Name":null,"SignServiceErrorType":null,)"
       R"("SignServiceStatusCode":null},"SignServiceCertificateId":null})"},
      {"values that name no member",
       {static_cast<ResultType>(4), "f", 1,
        CommunicationChannelOutputEntryErrorCode(-7, "X", static_cast<ErrorType>(9), -1),
        std::nullopt},
       R"({"Result":4,"FunctionName":"f","Timestamp":1,"ErrorCode":{"Code":-7,"Name":"X",)"
       R"("SignServiceErrorType":9,"SignServiceStatusCode":-1},"SignServiceCertificateId":null})"},
      {"default escaping",
       {ResultType::Ok, "a+b<c>&'\"\\\n\xC3\xA9\xF0\x9F\x98\x80", 2, std::nullopt, std::nullopt},
       R"({"Result":"OK","FunctionName":"a\u002Bb\u003Cc\u003E\u0026\u0027\u0022\\\n\u00E9)"
       R"(\uD83D\uDE00","Timestamp":2,"ErrorCode":null,"SignServiceCertificateId":null})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Context::SerializeOutputEntry(c.entry), c.expected);
  }
}

}  // namespace
}  // namespace Tarnwick::Korvanes::BaseLibrary::CommunicationChannels
