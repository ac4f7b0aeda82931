#include <gtest/gtest.h>

#include "Tarnwick.Korvanes.Notation/commands/describe_key/describe_key_command_input_dto.h"
#include "Tarnwick.Korvanes.Notation/commands/describe_key/describe_key_command_output_dto.h"
#include "Tarnwick.Korvanes.Notation/commands/generate_signature/generate_signature_command_input_dto.h"
#include "Tarnwick.Korvanes.Notation/commands/generate_signature/generate_signature_command_output_dto.h"
#include "Tarnwick.Korvanes.Notation/commands/generate_signature/signing_result.h"
#include "Tarnwick.Korvanes.Notation/commands/get_plugin_metadata/get_plugin_metadata_command_output_dto.h"
#include "Tarnwick.Korvanes.Notation/error_handling/error_dto.h"
#include "Tarnwick.Korvanes.Notation/error_handling/notation_exception.h"
#include "Tarnwick.Korvanes.Notation/utilities/contract_version_dto.h"
#include "base_library/core/exception.h"
#include "base_library/core/json_reader.h"

namespace Tarnwick::Korvanes::Notation {
namespace {

using Commands::HashAlgorithm;
using Commands::KeySpec;
using Commands::SigningAlgorithm;
using Commands::DescribeKey::DescribeKeyCommandInputDto;
using Commands::DescribeKey::DescribeKeyCommandInputSourceGenerationContext;
using Commands::DescribeKey::DescribeKeyCommandOutputDto;
using Commands::DescribeKey::DescribeKeyCommandOutputSourceGenerationContext;
using Commands::GenerateSignature::GenerateSignatureCommandInputDto;
using Commands::GenerateSignature::GenerateSignatureCommandInputSourceGenerationContext;
using Commands::GenerateSignature::GenerateSignatureCommandOutputDto;
using Commands::GenerateSignature::GenerateSignatureCommandOutputSourceGenerationContext;
using Commands::GenerateSignature::SigningResult;
using Commands::GetPluginMetadata::GetPluginMetadataCommandOutputDto;
using Commands::GetPluginMetadata::GetPluginMetadataCommandOutputSourceGenerationContext;
using ErrorHandling::ErrorCodes;
using ErrorHandling::ErrorCodeSourceGenerationContext;
using ErrorHandling::ErrorDto;
using Utilities::TextMap;

// Builds depth opening brackets followed by as many closing ones; for example, Nested(3) is
// "[[[]]]". Inside the request object, Nested(63) gives 64 open levels and still reads, while
// Nested(64) gives 65 and fails.
std::string Nested(int depth) {
  return std::string(static_cast<size_t>(depth), '[') +
         std::string(static_cast<size_t>(depth), ']');
}

// Turns the empty result that Deserialize gives for a JSON null into an exception. A case that
// reads no record then fails instead of dereferencing an empty optional.
DescribeKeyCommandInputDto ReadDescribeKey(const std::string& json) {
  auto dto = DescribeKeyCommandInputSourceGenerationContext::Deserialize(json);
  if (!dto) throw std::runtime_error("read no record");
  return *dto;
}

// Same as ReadDescribeKey, for the generate-signature request.
GenerateSignatureCommandInputDto ReadGenerateSignature(const std::string& json) {
  auto dto = GenerateSignatureCommandInputSourceGenerationContext::Deserialize(json);
  if (!dto) throw std::runtime_error("read no record");
  return *dto;
}

TEST(DescribeKeyCommandInputDtoTest, ReadsItsMembers) {
  struct Case {
    const char* name;
    std::string json;
    std::string keyId;
    std::optional<TextMap> pluginConfig;
  } cases[] = {
      {"only the required members", R"({"contractVersion":"1.0","keyId":"p/s"})", "p/s",
       std::nullopt},
      {"pluginConfig null", R"({"contractVersion":"1.0","keyId":"p/s","pluginConfig":null})", "p/s",
       std::nullopt},
      {"pluginConfig entries as written",
       R"({"pluginConfig":{"ApiUrl":"https://x/","apiToken":null,"ApiUrl":"https://y/","b":""},"keyId":"k","contractVersion":"1.0"})",
       "k", TextMap{{"ApiUrl", "https://y/"}, {"apiToken", std::nullopt}, {"b", ""}}},
      {"later keyId wins", R"({"contractVersion":"1.0","keyId":"first","keyId":"second"})",
       "second", std::nullopt},
      {"escapes decoded", R"({"contractVersion":"1.0","keyId":"a\u002Bb\/c\u00e9"})",
       "a+b/c\xC3\xA9", std::nullopt},
      {"unknown members skipped whatever their value",
       R"({"x":{"y":[1,{"z":null}],"keyId":1},"contractVersion":"1.0","KEYID":5,"keyId":"k","keySpec":{}})",
       "k", std::nullopt},
      {"white space around", " \r\n\t{\"contractVersion\":\"1.0\",\"keyId\":\"k\"}\n ", "k",
       std::nullopt},
      {"deep skipped member within the limit",
       R"({"contractVersion":"1.0","keyId":"k","x":)" + Nested(63) + "}", "k", std::nullopt},
  };
  for (const auto& c : cases) {
    DescribeKeyCommandInputDto dto = ReadDescribeKey(c.json);
    EXPECT_EQ(dto.ContractVersion(), "1.0") << c.name;
    EXPECT_EQ(dto.KeyId(), c.keyId) << c.name;
    EXPECT_EQ(dto.PluginConfig(), c.pluginConfig) << c.name;
  }
}

// A top-level null, even with surrounding spaces, yields no record from all three readers rather
// than an exception. The describe-key command reports that case as "Input JSON empty.".
TEST(DescribeKeyCommandInputDtoTest, JsonLiteralNullReadsAsNoRecord) {
  EXPECT_FALSE(DescribeKeyCommandInputSourceGenerationContext::Deserialize(" null "));
  EXPECT_FALSE(GenerateSignatureCommandInputSourceGenerationContext::Deserialize("null"));
  EXPECT_FALSE(Utilities::ContractVersionSourceGenerationContext::Deserialize("null"));
}

// Cases with a null path are syntax failures: empty or blank text, comments of either kind, a
// trailing comma, two top-level values and nesting past the limit. The rest parse but hold the
// wrong kind of value. Their message names the JSON path followed by a period, using bracket form
// for a name with a hyphen, as in ['a-b'].
TEST(DescribeKeyCommandInputDtoTest, RejectsMalformedTextAndWrongKinds) {
  struct Case {
    const char* name;
    std::string json;
    const char* path;  // expected in the message, or null for parser failures
  } cases[] = {
      {"empty", "", nullptr},
      {"white space only", " \n ", nullptr},
      {"not JSON", "contractVersion=1.0", nullptr},
      {"comment", "{\"contractVersion\":\"1.0\", /* c */ \"keyId\":\"k\"}", nullptr},
      {"line comment", "{\"contractVersion\":\"1.0\",\"keyId\":\"k\" // c\n}", nullptr},
      {"trailing comma", "{\"contractVersion\":\"1.0\",\"keyId\":\"k\",}", nullptr},
      {"two values", "{} {}", nullptr},
      {"nesting over 64 in a skipped member",
       "{\"contractVersion\":\"1.0\",\"keyId\":\"k\",\"x\":" + Nested(64) + "}", nullptr},
      {"top level array", "[]", "Path: $."},
      {"top level string", "\"1.0\"", "Path: $."},
      {"keyId a number", R"({"contractVersion":"1.0","keyId":1})", "Path: $.keyId."},
      {"keyId an object", R"({"contractVersion":"1.0","keyId":{}})", "Path: $.keyId."},
      {"contractVersion a number", R"({"contractVersion":1.0,"keyId":"k"})",
       "Path: $.contractVersion."},
      {"pluginConfig an array", R"({"contractVersion":"1.0","keyId":"k","pluginConfig":[]})",
       "Path: $.pluginConfig."},
      {"pluginConfig value a number",
       R"({"contractVersion":"1.0","keyId":"k","pluginConfig":{"ApiUrl":1}})",
       "Path: $.pluginConfig.ApiUrl."},
      {"pluginConfig value an object",
       R"({"contractVersion":"1.0","keyId":"k","pluginConfig":{"a-b":{}}})",
       "Path: $.pluginConfig['a-b']."},
  };
  for (const auto& c : cases) {
    try {
      DescribeKeyCommandInputSourceGenerationContext::Deserialize(c.json);
      ADD_FAILURE() << "no failure for " << c.name;
    } catch (const Core::JsonException& e) {
      // Syntax failures are checked only for the exception type, since their message carries no
      // path.
      if (c.path != nullptr) {
        EXPECT_NE(e.Message().find(c.path), std::string::npos) << c.name << ": " << e.Message();
      }
    }
  }
}

// A member set to null fails like an absent one, and names that differ only in case leave keyId
// unset. When both required members are missing, ContractVersion is reported, so the guards run in
// member order.
TEST(DescribeKeyCommandInputDtoTest, MissingRequiredMembersFailWithTheNullGuard) {
  struct Case {
    const char* json;
    const char* expected;
  } cases[] = {
      {R"({"contractVersion":"1.0"})", "[NullGuard] KeyId is null. (Parameter 'KeyId')"},
      {R"({"contractVersion":"1.0","keyId":null})",
       "[NullGuard] KeyId is null. (Parameter 'KeyId')"},
      {R"({"contractVersion":"1.0","KeyId":"k"})",
       "[NullGuard] KeyId is null. (Parameter 'KeyId')"},
      {R"({"contractVersion":"1.0","keyid":"k"})",
       "[NullGuard] KeyId is null. (Parameter 'KeyId')"},
      {R"({})", "[NullGuard] ContractVersion is null. (Parameter 'ContractVersion')"},
      {R"({"keyId":"k","contractVersion":null})",
       "[NullGuard] ContractVersion is null. (Parameter 'ContractVersion')"},
  };
  for (const auto& c : cases) {
    try {
      DescribeKeyCommandInputSourceGenerationContext::Deserialize(c.json);
      ADD_FAILURE() << "no failure for " << c.json;
    } catch (const Core::ArgumentNullException& e) {
      EXPECT_EQ(e.Message(), c.expected) << c.json;
    }
  }
}

// An absent keySpec or hashAlgorithm reads as the value 0, which is Rsa2048 and Sha256. Numbers
// and numeric strings both read, so 4 is Ec384 and "1" is Sha384. Values with no member, such as
// 17 and "7", are kept as they are for later checks. With two keySpec members the later one, in
// comma form, is used and reads as Ec256.
TEST(GenerateSignatureCommandInputDtoTest, ReadsItsMembers) {
  struct Case {
    const char* name;
    std::string json;
    KeySpec keySpec;
    HashAlgorithm hashAlgorithm;
    std::string payload;
  } cases[] = {
      {"absent enumerations read as 0", R"({"contractVersion":"1.0","keyId":"k","payload":"AAEC"})",
       KeySpec::Rsa2048, HashAlgorithm::Sha256, "AAEC"},
      {"contract strings",
       R"({"contractVersion":"1.0","keyId":"k","keySpec":"EC-521","hashAlgorithm":"SHA-512","payload":""})",
       KeySpec::Ec521, HashAlgorithm::Sha512, ""},
      {"numbers and strings of numbers",
       R"({"contractVersion":"1.0","keyId":"k","keySpec":4,"hashAlgorithm":"1","payload":"a+b/"})",
       KeySpec::Ec384, HashAlgorithm::Sha384, "a+b/"},
      {"values without member",
       R"({"contractVersion":"1.0","keyId":"k","keySpec":17,"hashAlgorithm":"7","payload":"x"})",
       static_cast<KeySpec>(17), static_cast<HashAlgorithm>(7), "x"},
      {"comma form and later duplicate",
       R"({"contractVersion":"1.0","keyId":"k","keySpec":"RSA-2048","keySpec":"RSA-3072, EC-256","payload":"x"})",
       KeySpec::Ec256, HashAlgorithm::Sha256, "x"},
  };
  for (const auto& c : cases) {
    GenerateSignatureCommandInputDto dto = ReadGenerateSignature(c.json);
    EXPECT_EQ(dto.KeyId(), "k") << c.name;
    EXPECT_EQ(dto.KeySpec(), c.keySpec) << c.name;
    EXPECT_EQ(dto.HashAlgorithm(), c.hashAlgorithm) << c.name;
    EXPECT_EQ(dto.Payload(), c.payload) << c.name;
    // pluginConfig is optional and absent in every case here.
    EXPECT_FALSE(dto.PluginConfig()) << c.name;
  }
}

// The reader rejects null, boolean, array and fractional keySpec values, names in another case
// such as "ec-384", the member spelling "Ec384", an object hashAlgorithm and a numeric payload. A
// null payload passes the reader and is refused by the constructor's null guard instead, so it
// throws ArgumentNullException.
TEST(GenerateSignatureCommandInputDtoTest, RejectsBadEnumerationsAndMissingPayload) {
  const char* jsonErrors[] = {
      R"({"contractVersion":"1.0","keyId":"k","keySpec":null,"payload":"x"})",
      R"({"contractVersion":"1.0","keyId":"k","keySpec":true,"payload":"x"})",
      R"({"contractVersion":"1.0","keyId":"k","keySpec":[],"payload":"x"})",
      R"({"contractVersion":"1.0","keyId":"k","keySpec":4.5,"payload":"x"})",
      R"({"contractVersion":"1.0","keyId":"k","keySpec":"ec-384","payload":"x"})",
      R"({"contractVersion":"1.0","keyId":"k","keySpec":"Ec384","payload":"x"})",
      R"({"contractVersion":"1.0","keyId":"k","hashAlgorithm":{},"payload":"x"})",
      R"({"contractVersion":"1.0","keyId":"k","payload":42})",
  };
  for (const char* json : jsonErrors) {
    EXPECT_THROW(GenerateSignatureCommandInputSourceGenerationContext::Deserialize(json),
                 Core::JsonException)
        << json;
  }
  try {
    GenerateSignatureCommandInputSourceGenerationContext::Deserialize(
        R"({"contractVersion":"1.0","keyId":"k","payload":null})");
    ADD_FAILURE();
  } catch (const Core::ArgumentNullException& e) {
    EXPECT_EQ(e.Message(), "[NullGuard] Payload is null. (Parameter 'Payload')");
  }
}

// Each constructor checks its required members in declaration order and reports the first null,
// even when later ones are null too. The message has the form "[NullGuard] X is null. (Parameter
// 'X')". An absent plugin configuration passes. An empty byte buffer satisfies SigningResult; only
// a null pointer fails.
TEST(ContractDocumentsTest, ConstructorsGuardInMemberOrder) {
  struct Case {
    const char* expected;
    // A plain function pointer works because none of the lambdas capture anything.
    void (*construct)();
  } cases[] = {
      {"ContractVersion", [] { Utilities::ContractVersionDto{std::nullopt}; }},
      {"ContractVersion", [] { DescribeKeyCommandInputDto(std::nullopt, std::nullopt, {}); }},
      {"KeyId", [] { DescribeKeyCommandInputDto("1.0", std::nullopt, {}); }},
      {"KeyId", [] { DescribeKeyCommandOutputDto(std::nullopt, KeySpec::Ec256); }},
      {"ContractVersion",
       [] {
         GenerateSignatureCommandInputDto(std::nullopt, std::nullopt, {}, KeySpec::Rsa2048,
                                          HashAlgorithm::Sha256, std::nullopt);
       }},
      {"KeyId",
       [] {
         GenerateSignatureCommandInputDto("1.0", std::nullopt, {}, KeySpec::Rsa2048,
                                          HashAlgorithm::Sha256, std::nullopt);
       }},
      {"Payload",
       [] {
         GenerateSignatureCommandInputDto("1.0", "k", {}, KeySpec::Rsa2048, HashAlgorithm::Sha256,
                                          std::nullopt);
       }},
      {"KeyId",
       [] {
         GenerateSignatureCommandOutputDto(std::nullopt, std::nullopt,
                                           SigningAlgorithm::EcdsaSha256, std::nullopt);
       }},
      {"Signature",
       [] {
         GenerateSignatureCommandOutputDto("k", std::nullopt, SigningAlgorithm::EcdsaSha256,
                                           std::nullopt);
       }},
      {"CertificateChain",
       [] {
         GenerateSignatureCommandOutputDto("k", "s", SigningAlgorithm::EcdsaSha256, std::nullopt);
       }},
      {"Name",
       [] {
         GetPluginMetadataCommandOutputDto(std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                           std::nullopt, std::nullopt);
       }},
      {"Url",
       [] {
         GetPluginMetadataCommandOutputDto("n", "d", "v", std::nullopt, std::nullopt, std::nullopt);
       }},
      {"SupportedContractVersions",
       [] { GetPluginMetadataCommandOutputDto("n", "d", "v", "u", std::nullopt, std::nullopt); }},
      {"Capabilities",
       [] {
         GetPluginMetadataCommandOutputDto("n", "d", "v", "u", std::vector<std::string>{},
                                           std::nullopt);
       }},
      {"ErrorMessage", [] { ErrorDto(ErrorCodes::Error, std::nullopt); }},
      {"SignatureBytes", [] { SigningResult(nullptr, nullptr); }},
      {"CertificateChain", [] { SigningResult(std::make_shared<const Core::Bytes>(), nullptr); }},
  };
  for (const auto& c : cases) {
    try {
      c.construct();
      ADD_FAILURE() << "no failure, expected " << c.expected;
    } catch (const Core::ArgumentNullException& e) {
      EXPECT_EQ(e.ParamName(), c.expected);
      EXPECT_EQ(e.Message(), std::string("[NullGuard] ") + c.expected + " is null. (Parameter '" +
                                 c.expected + "')");
    }
  }
}

TEST(ContractDocumentsTest, WritesTheDescribeKeyResponse) {
  EXPECT_EQ(DescribeKeyCommandOutputSourceGenerationContext::Serialize(
                DescribeKeyCommandOutputDto("proj/policy", KeySpec::Rsa3072)),
            "{\n  \"keyId\": \"proj/policy\",\n  \"keySpec\": \"RSA-3072\"\n}");
  EXPECT_EQ(DescribeKeyCommandOutputSourceGenerationContext::Serialize(
                DescribeKeyCommandOutputDto("<k>", static_cast<KeySpec>(42))),
            "{\n  \"keyId\": \"\\u003Ck\\u003E\",\n  \"keySpec\": 42\n}");
}

TEST(ContractDocumentsTest, WritesTheGenerateSignatureResponse) {
  GenerateSignatureCommandOutputDto dto("/channel", "ab+/==", SigningAlgorithm::EcdsaSha512,
                                        std::vector<std::string>{"MII+leaf", "MIIroot"});
  EXPECT_EQ(GenerateSignatureCommandOutputSourceGenerationContext::Serialize(dto),
            "{\n"
            "  \"keyId\": \"/channel\",\n"
            "  \"signature\": \"ab\\u002B/==\",\n"
            "  \"signingAlgorithm\": \"ECDSA-SHA-512\",\n"
            "  \"certificateChain\": [\n"
            "    \"MII\\u002Bleaf\",\n"
            "    \"MIIroot\"\n"
            "  ]\n"
            "}");
  GenerateSignatureCommandOutputDto empty("k", "", SigningAlgorithm::RsaSsaPssSha256,
                                          std::vector<std::string>{});
  EXPECT_EQ(GenerateSignatureCommandOutputSourceGenerationContext::Serialize(empty),
            "{\n  \"keyId\": \"k\",\n  \"signature\": \"\",\n  \"signingAlgorithm\": "
            "\"RSASSA-PSS-SHA-256\",\n  \"certificateChain\": []\n}");
}

// The escaped text parses back to the original bytes, including a four-byte UTF-8 character and an
// apostrophe.
TEST(ContractDocumentsTest, WrittenTextReadsBackToTheSameValues) {
  GenerateSignatureCommandOutputDto dto("k\xF0\x9F\x98\x80'", "a+b", SigningAlgorithm::EcdsaSha256,
                                        std::vector<std::string>{"c+d"});
  Core::JsonValue back =
      Core::ParseJson(GenerateSignatureCommandOutputSourceGenerationContext::Serialize(dto));
  EXPECT_EQ(back.Find("keyId")->Text(), "k\xF0\x9F\x98\x80'");
  EXPECT_EQ(back.Find("signature")->Text(), "a+b");
  EXPECT_EQ(back.Find("certificateChain")->Items()[0].Text(), "c+d");
}

// Members appear in the order name, description, version, url, then the two lists. Each list entry
// sits on its own line, indented four spaces.
TEST(ContractDocumentsTest, WritesTheMetadataResponse) {
  GetPluginMetadataCommandOutputDto dto("tarnwick", "d", "6.2.0", "https://x/y",
                                        std::vector<std::string>{"1.0"},
                                        std::vector<std::string>{"SIGNATURE_GENERATOR.RAW"});
  EXPECT_EQ(GetPluginMetadataCommandOutputSourceGenerationContext::Serialize(dto),
            "{\n"
            "  \"name\": \"tarnwick\",\n"
            "  \"description\": \"d\",\n"
            "  \"version\": \"6.2.0\",\n"
            "  \"url\": \"https://x/y\",\n"
            "  \"supportedContractVersions\": [\n"
            "    \"1.0\"\n"
            "  ],\n"
            "  \"capabilities\": [\n"
            "    \"SIGNATURE_GENERATOR.RAW\"\n"
            "  ]\n"
            "}");
}

TEST(ContractDocumentsTest, WritesTheErrorDocumentInFourLines) {
  struct Case {
    ErrorCodes code;
    const char* message;
    const char* expected;
  } cases[] = {
      {ErrorCodes::UnsupportedContractVersion, "Contract version '2.0' not supported.",
       "{\n  \"errorCode\": \"UNSUPPORTED_CONTRACT_VERSION\",\n  \"errorMessage\": \"Contract "
       "version \\u00272.0\\u0027 not supported.\"\n}"},
      {ErrorCodes::ValidationError, "Expected <ProjectSlug>/<SigningPolicySlug> & more",
       "{\n  \"errorCode\": \"VALIDATION_ERROR\",\n  \"errorMessage\": \"Expected "
       "\\u003CProjectSlug\\u003E/\\u003CSigningPolicySlug\\u003E \\u0026 more\"\n}"},
      {ErrorCodes::Error, "line\nbreak \"quoted\" \\ `tick`",
       "{\n  \"errorCode\": \"ERROR\",\n  \"errorMessage\": \"line\\nbreak \\u0022quoted\\u0022 "
       "\\\\ \\u0060tick\\u0060\"\n}"},
      {ErrorCodes::Throttled, "\xC3\xA9\xF0\x9F\x98\x80",
       "{\n  \"errorCode\": \"THROTTLED\",\n  \"errorMessage\": \"\\u00E9\\uD83D\\uDE00\"\n}"},
      {static_cast<ErrorCodes>(9), "", "{\n  \"errorCode\": 9,\n  \"errorMessage\": \"\"\n}"},
  };
  for (const auto& c : cases) {
    std::string json = ErrorCodeSourceGenerationContext::Serialize(ErrorDto(c.code, c.message));
    EXPECT_EQ(json, c.expected);
    EXPECT_EQ(std::count(json.begin(), json.end(), '\n'), 3);
    EXPECT_EQ(json.back(), '}');
  }
}

// Maps print only as Dictionary<string, string>, lists as List<string>, and bytes and chains as
// byte[] and string[]. So the plugin configuration values and chain entries in these records do
// not appear, and an absent map prints nothing after the equals sign. Enumerations print by member
// name, or by number when there is none, as with the hash value 7. Payload and signature print as
// text.
TEST(ContractDocumentsTest, TextFormsNeverShowMapsOrLists) {
  DescribeKeyCommandInputDto describe("1.0", "p/s", TextMap{{"apitoken", "s3cr3t"}});
  EXPECT_EQ(describe.ToString(),
            "DescribeKeyCommandInputDto { ContractVersion = 1.0, KeyId = p/s, PluginConfig = "
            "Dictionary<string, string> }");
  EXPECT_EQ(DescribeKeyCommandInputDto("1.0", "p/s", std::nullopt).ToString(),
            "DescribeKeyCommandInputDto { ContractVersion = 1.0, KeyId = p/s, PluginConfig =  }");
  GenerateSignatureCommandInputDto generate("1.0", "k", TextMap{{"ApiToken", "s3cr3t"}},
                                            KeySpec::Ec384, static_cast<HashAlgorithm>(7), "AA==");
  EXPECT_EQ(generate.ToString(),
            "GenerateSignatureCommandInputDto { ContractVersion = 1.0, KeyId = k, PluginConfig = "
            "Dictionary<string, string>, KeySpec = Ec384, HashAlgorithm = 7, Payload = AA== }");
  EXPECT_EQ(DescribeKeyCommandOutputDto("k", KeySpec::Ec521).ToString(),
            "DescribeKeyCommandOutputDto { KeyId = k, KeySpec = Ec521 }");
  EXPECT_EQ(GenerateSignatureCommandOutputDto("k", "c2ln", SigningAlgorithm::RsaSsaPssSha384,
                                              std::vector<std::string>{"MIIsecret"})
                .ToString(),
            "GenerateSignatureCommandOutputDto { KeyId = k, Signature = c2ln, SigningAlgorithm = "
            "RsaSsaPssSha384, CertificateChain = List<string> }");
  EXPECT_EQ(GetPluginMetadataCommandOutputDto("n", "d", "v", "u", std::vector<std::string>{"1.0"},
                                              std::vector<std::string>{"c"})
                .ToString(),
            "GetPluginMetadataCommandOutputDto { Name = n, Description = d, Version = v, Url = u, "
            "SupportedContractVersions = List<string>, Capabilities = List<string> }");
  EXPECT_EQ(ErrorDto(ErrorCodes::AccessDenied, "m").ToString(),
            "ErrorDto { ErrorCode = AccessDenied, ErrorMessage = m }");
  EXPECT_EQ(Utilities::ContractVersionDto("1.0").ToString(),
            "ContractVersionDto { ContractVersion = 1.0 }");
  SigningResult result(std::make_shared<const Core::Bytes>(Core::Bytes{1, 2}),
                       std::make_shared<const std::vector<std::string>>());
  EXPECT_EQ(result.ToString(),
            "SigningResult { SignatureBytes = byte[], CertificateChain = string[] }");
}

// Records compare by value, and an empty pluginConfig map is not equal to an absent one. A
// SigningResult is equal only when both hold the same shared pointers, so equal bytes in a
// separate allocation compare unequal.
TEST(ContractDocumentsTest, RecordsCompareByValueAndSigningResultByIdentity) {
  EXPECT_EQ(ReadDescribeKey(R"({"contractVersion":"1.0","keyId":"k"})"),
            DescribeKeyCommandInputDto("1.0", "k", std::nullopt));
  EXPECT_FALSE(ReadDescribeKey(R"({"contractVersion":"1.0","keyId":"k","pluginConfig":{}})") ==
               DescribeKeyCommandInputDto("1.0", "k", std::nullopt));
  auto bytes = std::make_shared<const Core::Bytes>(Core::Bytes{1});
  auto chain = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"a"});
  EXPECT_EQ(SigningResult(bytes, chain), SigningResult(bytes, chain));
  EXPECT_FALSE(SigningResult(bytes, chain) ==
               SigningResult(std::make_shared<const Core::Bytes>(Core::Bytes{1}), chain));
}

// The one-argument constructor defaults to ValidationError. The coded constructor keeps the inner
// exception, whose what() returns its message, and TypeName gives the full dotted type name.
TEST(NotationExceptionTest, CarriesItsErrorCode) {
  ErrorHandling::NotationException plain("m");
  EXPECT_EQ(plain.ErrorCode(), ErrorCodes::ValidationError);
  EXPECT_EQ(plain.Message(), "m");
  ErrorHandling::NotationException coded("n", ErrorCodes::UnsupportedContractVersion,
                                         std::make_exception_ptr(Core::FormatException("inner")));
  EXPECT_EQ(coded.ErrorCode(), ErrorCodes::UnsupportedContractVersion);
  ASSERT_NE(coded.InnerException(), nullptr);
  EXPECT_STREQ(coded.InnerException()->what(), "inner");
  EXPECT_STREQ(coded.TypeName(), "Tarnwick.Korvanes.Notation.ErrorHandling.NotationException");
}

}  // namespace
}  // namespace Tarnwick::Korvanes::Notation
