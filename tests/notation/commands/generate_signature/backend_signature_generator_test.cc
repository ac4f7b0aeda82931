/*
 * Tests the generator that signs through a backend sign service. It reads a communication
 * channel's input file for connection data, certificate id, key algorithm group and certificate
 * chain. It hashes the decoded Base64 payload, asks a backend client for a signature and appends
 * one JSON result line, a success or an error, to the channel's output file. The fixture runs it
 * against a fake client and a recording logger and keeps any thrown failure. Tests cover the
 * algorithm mappings, which failures write which error line or none, the order of the steps, and
 * that the channel password never appears.
 */
#include "Tarnwick.Korvanes.Notation/commands/generate_signature/backend_signature_generator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iterator>
#include <stdexcept>

#include "Tarnwick.Korvanes.Notation/error_handling/notation_exception.h"
#include "base_library/clients/korvane_client_exception.h"
#include "base_library/communication_channels/communication_channel_exception.h"
#include "base_library/configuration/configuration_exception.h"
#include "tests/notation/commands/backend_channel_fixture.h"
#include "tests/notation/test_doubles.h"
#include "tests/support/crypto_check.h"

namespace Tarnwick::Korvanes::Notation::Commands::GenerateSignature {
namespace {

using Application::Clients::ApiClient::KeyAlgorithmGroup;
using Application::Clients::ApiClient::ProblemDetails;
using BaseLibrary::Clients::KorvaneClientConfigurationException;
using BaseLibrary::Clients::KorvaneClientException;
using BaseLibrary::Clients::KorvaneClientProblemDetailsException;
using BaseLibrary::Clients::KorvaneClientResponseException;
using BaseLibrary::Clients::Backend::BackendSignature;
using BaseLibrary::Clients::Backend::SignServiceHashAlgorithm;
using BaseLibrary::Clients::Backend::SignServiceSignatureAlgorithm;
using BaseLibrary::CommunicationChannels::CommunicationChannel;
using BaseLibrary::CommunicationChannels::CommunicationChannelException;
using ErrorHandling::ErrorCodes;
using ErrorHandling::NotationException;
using Testing::ChannelDirectory;
using Testing::ChannelSettings;
using Testing::FakeBackendClient;
using Testing::RecordingLoggerFactory;

constexpr const char* kPayload = "aGVsbG8gd29ybGQ=";  // "hello world"

// Whole seconds since the Unix epoch; each run is bracketed by two readings so WithoutTimestamp
// can accept any timestamp that falls between them.
uint64_t NowSeconds() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
}

// Expected success line once WithoutTimestamp has replaced the timestamp with T: Result OK, a null
// ErrorCode and the certificate id from the channel settings.
std::string SuccessLine() {
  return std::string(R"({"Result":"OK","FunctionName":"notation-plugin-signing","Timestamp":T,)") +
         R"("ErrorCode":null,"SignServiceCertificateId":")" + Testing::kChannelCertificateId +
         R"("})";
}

// Builds an expected error line. Code and name are inserted as given, but type and status are raw
// JSON fragments, so callers pass "null" or a quoted string. For example, ErrorLine(2,
// "AccessDenied", "\"NonSuccessStatusCode\"", "403") yields a SignServiceErrorType of
// "NonSuccessStatusCode" and a numeric SignServiceStatusCode of 403.
std::string ErrorLine(int code, const std::string& name, const std::string& type,
                      const std::string& status) {
  return std::string(
             R"({"Result":"ERROR","FunctionName":"notation-plugin-signing","Timestamp":T,)") +
         R"("ErrorCode":{"Code":)" + std::to_string(code) + R"(,"Name":")" + name +
         R"(","SignServiceErrorType":)" + type + R"(,"SignServiceStatusCode":)" + status +
         R"(},"SignServiceCertificateId":")" + Testing::kChannelCertificateId + R"("})";
}

// Builds a version 1.0 request with the optional third field empty; the keyId passed in is the
// channel directory path, which is where the generator reads its input from.
GenerateSignatureCommandInputDto Request(const std::string& keyId, KeySpec keySpec,
                                         HashAlgorithm hashAlgorithm,
                                         const std::string& payload = kPayload) {
  return GenerateSignatureCommandInputDto(std::string("1.0"), keyId, std::nullopt, keySpec,
                                          hashAlgorithm, payload);
}

class BackendSignatureGeneratorTest : public ::testing::Test {
 protected:
  BackendSignatureGeneratorTest() {
    // The default chain is leaf, intermediate, root, each a freshly made certificate, so success
    // tests can check that the chain comes back in the stored order.
    settings_.chain = nlohmann::json::array({leaf_, intermediate_, root_});
  }

  // Runs the generator; the lines written, with their timestamps checked
  // against the time of the run.
  std::vector<std::string> Run(const GenerateSignatureCommandInputDto& request,
                               std::optional<SigningResult>* result = nullptr) {
    const uint64_t before = NowSeconds();
    BackendSignatureGenerator generator(
        client_, logs_->CreateLogger(BackendSignatureGenerator::kLoggerCategory));
    // Failures are caught and kept in failure_ instead of failing the test, so the test can still
    // inspect output lines, client calls and log entries afterwards.
    try {
      SigningResult r = generator.ExecuteAsync(request);
      if (result) result->emplace(r);
    } catch (...) {
      failure_ = std::current_exception();
    }
    std::vector<std::string> lines;
    // Output lines are read after the run; each has its timestamp checked against the two clock
    // readings and replaced, so it can be compared with SuccessLine or ErrorLine.
    for (const auto& line : channel_.OutputLines()) {
      lines.push_back(Testing::WithoutTimestamp(line, before, NowSeconds()));
    }
    return lines;
  }

  // The message of the failure of the last run, or "" after a success.
  std::string FailureMessage() const {
    // Only std::exception-derived failures yield a message; any other type thrown by the run would
    // escape from here.
    if (!failure_) return "";
    try {
      std::rethrow_exception(failure_);
    } catch (const std::exception& e) {
      return e.what();
    }
  }
  template <class E>
  const E* FailureAs() const {
    // Returns nullptr both when the last run succeeded and when its failure is of another type
    // than E.
    if (!failure_) return nullptr;
    try {
      std::rethrow_exception(failure_);
    } catch (const E& e) {
      return &e;
    } catch (...) {
    }
    return nullptr;
  }

  std::string leaf_ = Testing::FreshCertificateBase64("Leaf");
  std::string intermediate_ = Testing::FreshCertificateBase64("Intermediate");
  std::string root_ = Testing::FreshCertificateBase64("Root");
  ChannelSettings settings_;
  ChannelDirectory channel_;
  // Every generator in a test shares this fake client and logger factory, so calls and log entries
  // accumulate across loop iterations unless they are cleared.
  std::shared_ptr<FakeBackendClient> client_ = std::make_shared<FakeBackendClient>();
  std::shared_ptr<RecordingLoggerFactory> logs_ = std::make_shared<RecordingLoggerFactory>();
  std::exception_ptr failure_;
};

TEST_F(BackendSignatureGeneratorTest, RsaChannelWithRsa3072AndSha384) {
  channel_.WriteInput(settings_);
  std::optional<SigningResult> result;
  // An RSA channel with an Rsa3072 and Sha384 request: the sign service must get RSA-PSS, SHA-384,
  // the SHA-384 digest of the decoded payload, and the connection data and certificate id from the
  // channel.
  auto lines = Run(Request(channel_.Path(), KeySpec::Rsa3072, HashAlgorithm::Sha384), &result);
  ASSERT_EQ("", FailureMessage());
  EXPECT_EQ(std::vector<std::string>{SuccessLine()}, lines);

  ASSERT_EQ(1u, client_->calls.size());
  const auto& call = client_->calls[0];
  EXPECT_EQ("https://sign.example/base", call.connectionInfo.Url());
  EXPECT_EQ("channel-user", call.connectionInfo.BasicAuthenticationUsername());
  EXPECT_EQ(Testing::kChannelPassword, call.connectionInfo.BasicAuthenticationPassword());
  EXPECT_EQ(Testing::kChannelCertificateId, call.certificateId.ToString());
  EXPECT_EQ(Tarnwick::Testing::ShaDigest("hello world", 384),
            std::string(call.hash.begin(), call.hash.end()));
  EXPECT_EQ(SignServiceSignatureAlgorithm::RsaPss, call.signatureAlgorithm);
  EXPECT_EQ(SignServiceHashAlgorithm::Sha384, call.hashAlgorithm);

  ASSERT_TRUE(result);
  // The signature is exactly the fake client's reply bytes, and the chain is returned in the order
  // stored in the channel input.
  EXPECT_EQ((Core::Bytes{1, 2, 3}), *result->SignatureBytes());
  EXPECT_EQ((std::vector<std::string>{leaf_, intermediate_, root_}), *result->CertificateChain());

  // A successful run logs exactly one information entry in the generator's category, naming the
  // certificate id and nothing more.
  ASSERT_EQ(1u, logs_->entries.size());
  EXPECT_EQ(Core::LogLevel::kInformation, logs_->entries[0].level);
  EXPECT_EQ(BackendSignatureGenerator::kLoggerCategory, logs_->entries[0].category);
  EXPECT_EQ(std::string("Submitted backend signing request with certificate id '") +
                Testing::kChannelCertificateId + "'.",
            logs_->entries[0].message);
}

// With an ECDSA channel the signature algorithm is Ecdsa and no hash algorithm is sent, yet the
// payload is still hashed with the requested SHA-256.
TEST_F(BackendSignatureGeneratorTest, EcdsaChannelSendsNoHashAlgorithm) {
  settings_.keyAlgorithmGroup = "Ecdsa";
  settings_.keySizeInBits = 256;
  settings_.curveOid = "1.2.840.10045.3.1.7";
  channel_.WriteInput(settings_);
  auto lines = Run(Request(channel_.Path(), KeySpec::Ec256, HashAlgorithm::Sha256));
  ASSERT_EQ("", FailureMessage());
  EXPECT_EQ(std::vector<std::string>{SuccessLine()}, lines);
  ASSERT_EQ(1u, client_->calls.size());
  EXPECT_EQ(SignServiceSignatureAlgorithm::Ecdsa, client_->calls[0].signatureAlgorithm);
  EXPECT_EQ(std::nullopt, client_->calls[0].hashAlgorithm);
  EXPECT_EQ(Tarnwick::Testing::ShaDigest("hello world", 256),
            std::string(client_->calls[0].hash.begin(), client_->calls[0].hash.end()));
}

// An RSA channel with an EC key spec: the signature algorithm follows the channel's key group,
// while the hash algorithm follows the request's key spec, which for EC sends none.
TEST_F(BackendSignatureGeneratorTest, TheHashAlgorithmFollowsTheRequestNotTheChannelsKey) {
  channel_.WriteInput(settings_);  // an RSA key
  Run(Request(channel_.Path(), KeySpec::Ec384, HashAlgorithm::Sha512));
  ASSERT_EQ("", FailureMessage());
  ASSERT_EQ(1u, client_->calls.size());
  EXPECT_EQ(SignServiceSignatureAlgorithm::RsaPss, client_->calls[0].signatureAlgorithm);
  EXPECT_EQ(std::nullopt, client_->calls[0].hashAlgorithm);
}

// Only RSA key specs with a named hash map to a sign-service hash of the same size; EC specs, key
// specs or hashes that name no member give nullopt rather than a failure.
TEST(BackendSignatureGeneratorMappingTest, SignServiceHashAlgorithmForEachRequest) {
  using Hash = std::optional<SignServiceHashAlgorithm>;
  struct Case {
    KeySpec keySpec;
    HashAlgorithm hash;
    Hash expected;
  } cases[] = {
      {KeySpec::Rsa2048, HashAlgorithm::Sha256, SignServiceHashAlgorithm::Sha256},
      {KeySpec::Rsa2048, HashAlgorithm::Sha384, SignServiceHashAlgorithm::Sha384},
      {KeySpec::Rsa3072, HashAlgorithm::Sha512, SignServiceHashAlgorithm::Sha512},
      {KeySpec::Rsa4096, HashAlgorithm::Sha256, SignServiceHashAlgorithm::Sha256},
      {KeySpec::Rsa4096, static_cast<HashAlgorithm>(9), std::nullopt},
      {KeySpec::Ec256, HashAlgorithm::Sha256, std::nullopt},
      {KeySpec::Ec384, HashAlgorithm::Sha384, std::nullopt},
      {KeySpec::Ec521, HashAlgorithm::Sha512, std::nullopt},
      {static_cast<KeySpec>(6), HashAlgorithm::Sha256, std::nullopt},
      {static_cast<KeySpec>(-1), HashAlgorithm::Sha512, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, BackendSignatureGenerator::GetSignServiceHashAlgorithm(
                              Request("/k", c.keySpec, c.hash)))
        << static_cast<int>(c.keySpec) << " " << static_cast<int>(c.hash);
  }
}

TEST(BackendSignatureGeneratorMappingTest, SignServiceSignatureAlgorithmForEachKeyGroup) {
  EXPECT_EQ(SignServiceSignatureAlgorithm::RsaPss,
            BackendSignatureGenerator::GetSignServiceSignatureAlgorithm(KeyAlgorithmGroup::Rsa));
  EXPECT_EQ(SignServiceSignatureAlgorithm::Ecdsa,
            BackendSignatureGenerator::GetSignServiceSignatureAlgorithm(KeyAlgorithmGroup::Ecdsa));
  // Key groups other than RSA and ECDSA throw a validation NotationException. ML-DSA has its own
  // message, and a value that names no member is reported by its number.
  struct Case {
    KeyAlgorithmGroup group;
    const char* message;
  } failures[] = {
      {KeyAlgorithmGroup::Mldsa, "Notation doesn't support ML-DSA yet."},
      {static_cast<KeyAlgorithmGroup>(7), "Notation doesn't support algorithm '7'."},
  };
  for (const auto& c : failures) {
    try {
      BackendSignatureGenerator::GetSignServiceSignatureAlgorithm(c.group);
      ADD_FAILURE() << c.message;
    } catch (const NotationException& e) {
      EXPECT_EQ(c.message, e.Message());
      EXPECT_EQ(ErrorCodes::ValidationError, e.ErrorCode());
    }
  }
}

TEST_F(BackendSignatureGeneratorTest, ValidationFailuresBeforeSigningWriteLine0) {
  struct Case {
    const char* name;
    std::function<void(ChannelSettings&)> adjust;
    KeySpec keySpec;
    HashAlgorithm hash;
    const char* message;
  } cases[] = {
      {"ML-DSA key", [](ChannelSettings& s) { s.keyAlgorithmGroup = "Mldsa"; }, KeySpec::Rsa2048,
       HashAlgorithm::Sha256, "Notation doesn't support ML-DSA yet."},
      {"key group without member", [](ChannelSettings& s) { s.keyAlgorithmGroup = 7; },
       KeySpec::Rsa2048, HashAlgorithm::Sha256, "Notation doesn't support algorithm '7'."},
      {"no chain", [](ChannelSettings& s) { s.chain.reset(); }, KeySpec::Rsa2048,
       HashAlgorithm::Sha256,
       "CommunicationChannel input does not contain required CertificateChainBytes"},
      {"hash without member", [](ChannelSettings&) {}, KeySpec::Rsa2048,
       static_cast<HashAlgorithm>(7), "Notation doesn't support hash algorithm '7'."},
  };
  // A fresh channel per case keeps each output file to that case's line. The client and logger
  // factory are shared, so the checks after the loop cover every case at once.
  for (const auto& c : cases) {
    ChannelDirectory channel;
    ChannelSettings settings = settings_;
    c.adjust(settings);
    channel.WriteInput(settings);
    BackendSignatureGenerator generator(client_, logs_->CreateLogger("x"));
    const uint64_t before = NowSeconds();
    try {
      generator.ExecuteAsync(Request(channel.Path(), c.keySpec, c.hash));
      ADD_FAILURE() << c.name;
    } catch (const NotationException& e) {
      EXPECT_EQ(c.message, e.Message()) << c.name;
      EXPECT_EQ(ErrorCodes::ValidationError, e.ErrorCode());
    }
    std::vector<std::string> lines;
    for (const auto& line : channel.OutputLines()) {
      lines.push_back(Testing::WithoutTimestamp(line, before, NowSeconds()));
    }
    EXPECT_EQ(std::vector<std::string>{ErrorLine(0, "ValidationError", "null", "null")}, lines)
        << c.name;
  }
  EXPECT_TRUE(client_->calls.empty());
  EXPECT_TRUE(logs_->entries.empty());
}

// A key specification that names no member is signed (without a hash
// algorithm for the sign service), logged and its chain converted; the
// signing algorithm that the response needs is derived right before the
// success line, so the run ends with error line 0 instead of a success.
// Every failure of an earlier step ends the run as it always does.
TEST_F(BackendSignatureGeneratorTest, AKeySpecificationWithoutMemberFailsBeforeTheSuccessLine) {
  // Reply used when the sign service should succeed: three fixed signature bytes.
  const auto signs = [] {
    return BackendSignature(std::make_shared<const Core::Bytes>(Core::Bytes{1, 2, 3}));
  };
  struct Case {
    const char* name;
    std::function<void(ChannelSettings&)> adjust;
    HashAlgorithm hash;
    const char* payload;
    std::function<BackendSignature()> reply;
    bool outputFileIsADirectory;
    std::string message;  // of the failure that leaves the generator, "" unchecked
    std::string line;     // the one output line, "" for none
    size_t signRequests;
    bool signatureMade;  // the sign service answered with a signature
  };
  // Several outcomes show the order of steps. The hash that names no member fails before any sign
  // request. An invalid payload fails with no line at all. A 403 and a bad chain entry fail with
  // their own error lines after signing. Only the untouched case reaches the key-spec check right
  // before the success line.
  const Case cases[] = {
      {"nothing else", nullptr, HashAlgorithm::Sha256, kPayload, signs, false,
       "Notation doesn't support key spec '9'.", ErrorLine(0, "ValidationError", "null", "null"), 1,
       true},
      {"the sign service answers 403", nullptr, HashAlgorithm::Sha256, kPayload,
       []() -> BackendSignature {
         throw KorvaneClientResponseException("Forbidden", 403, Core::HeaderMap());
       },
       false, "Forbidden (StatusCode=403, Headers=[])",
       ErrorLine(2, "AccessDenied", "\"NonSuccessStatusCode\"", "403"), 1, false},
      {"a chain entry that is no certificate",
       [](ChannelSettings& s) { s.chain = nlohmann::json::array({"AQID"}); }, HashAlgorithm::Sha256,
       kPayload, signs, false, "", ErrorLine(5, "Error", "null", "null"), 1, true},
      {"hash algorithm 7", nullptr, static_cast<HashAlgorithm>(7), kPayload, signs, false,
       "Notation doesn't support hash algorithm '7'.",
       ErrorLine(0, "ValidationError", "null", "null"), 0, false},
      {"payload not Base64", nullptr, HashAlgorithm::Sha256, "not*base64", signs, false,
       "The input is not a valid Base-64 string as it contains a non-base 64 character, more "
       "than two padding characters, or an illegal character among the padding characters.",
       "", 0, false},
      {"output file is a directory", nullptr, HashAlgorithm::Sha256, kPayload, signs, true, "", "",
       1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChannelDirectory channel;
    ChannelSettings settings = settings_;
    if (c.adjust) c.adjust(settings);
    channel.WriteInput(settings);
    // Making the output file path a directory forces the append of any line to fail.
    if (c.outputFileIsADirectory) std::filesystem::create_directory(channel.OutputFile());
    // Shared fixture state is reset so the call and log counts checked below belong to this case
    // alone.
    client_->calls.clear();
    client_->reply = c.reply;
    logs_->entries.clear();
    failure_ = nullptr;
    const uint64_t before = NowSeconds();
    BackendSignatureGenerator generator(client_, logs_->CreateLogger("x"));
    try {
      // Key spec 9 names no member, so every case uses a key spec the generator can only reject at
      // its last step.
      generator.ExecuteAsync(Request(channel.Path(), static_cast<KeySpec>(9), c.hash, c.payload));
      ADD_FAILURE() << "no failure";
    } catch (...) {
      failure_ = std::current_exception();
    }
    // When the append fails, that failure leaves the generator in place of the one being handled,
    // and the directory stays empty.
    if (c.outputFileIsADirectory) {
      EXPECT_EQ("Could not append to output file '" + channel.OutputFile().string() + "'.",
                FailureMessage());
      EXPECT_TRUE(std::filesystem::is_empty(channel.OutputFile()));
    } else {
      if (!c.message.empty()) {
        EXPECT_EQ(c.message, FailureMessage());
      }
      std::vector<std::string> lines;
      for (const auto& line : channel.OutputLines()) {
        lines.push_back(Testing::WithoutTimestamp(line, before, NowSeconds()));
      }
      EXPECT_EQ(c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line},
                lines);
      // An output file exists only when a line was written, so failures that write no line also
      // create no file.
      EXPECT_EQ(!c.line.empty(), channel.HasOutputFile());
    }
    EXPECT_EQ(c.signRequests, client_->calls.size());
    for (const FakeBackendClient::Call& call : client_->calls) {
      // Even with a key spec that names no member, the channel's RSA group gives RsaPss, and no
      // hash algorithm is sent.
      EXPECT_EQ(SignServiceSignatureAlgorithm::RsaPss, call.signatureAlgorithm);
      EXPECT_EQ(std::nullopt, call.hashAlgorithm);
    }
    // The one log line is written once the sign service has signed.
    EXPECT_EQ(c.signatureMade ? 1u : 0u, logs_->entries.size());
  }
}

// Decoding the payload fails with a FormatException before any sign request is made and before the
// output file is created.
TEST_F(BackendSignatureGeneratorTest, AnInvalidBase64PayloadWritesNoLine) {
  channel_.WriteInput(settings_);
  Run(Request(channel_.Path(), KeySpec::Rsa2048, HashAlgorithm::Sha256, "not*base64"));
  EXPECT_NE(nullptr, FailureAs<Core::FormatException>());
  EXPECT_FALSE(channel_.HasOutputFile());
  EXPECT_TRUE(client_->calls.empty());
}

TEST_F(BackendSignatureGeneratorTest, AnUnreadableInputWritesNoLine) {
  // A null entry means no input file at all; the others are JSON that is null, empty, truncated,
  // or lacks the expected fields. Each becomes a validation NotationException that keeps the parse
  // failure as its inner exception and writes no output file.
  for (const char* input : {static_cast<const char*>(nullptr), "null", "{}", "[", "{\"x\":1}"}) {
    ChannelDirectory channel;
    if (input != nullptr) channel.WriteRawInput(input);
    BackendSignatureGenerator generator(client_, logs_->CreateLogger("x"));
    try {
      generator.ExecuteAsync(Request(channel.Path(), KeySpec::Rsa2048, HashAlgorithm::Sha256));
      ADD_FAILURE();
    } catch (const NotationException& e) {
      EXPECT_EQ("CommunicationChannel input could not be parsed", e.Message());
      EXPECT_EQ(ErrorCodes::ValidationError, e.ErrorCode());
      EXPECT_NE(nullptr, e.InnerException());
    }
    EXPECT_FALSE(channel.HasOutputFile()) << (input ? input : "<no input file>");
  }
  EXPECT_TRUE(client_->calls.empty());
}

// Each sign-service failure gets its error line and then leaves as the same object. 401 and 403
// map to AccessDenied and other statuses to Error, all with their status. Failures without a
// status map to GeneralCommunicationError, client configuration to ValidationError, and a
// UriFormatException writes no line.
TEST_F(BackendSignatureGeneratorTest, SignServiceFailuresAreRecordedAndRethrownUnchanged) {
  struct Case {
    const char* name;
    std::function<std::exception_ptr()> make;
    std::string line;
  } cases[] = {
      {"403",
       [] {
         return std::make_exception_ptr(KorvaneClientProblemDetailsException(
             "Forbidden", 403, Core::HeaderMap(), ProblemDetails()));
       },
       ErrorLine(2, "AccessDenied", "\"NonSuccessStatusCode\"", "403")},
      {"401 without problem details",
       [] {
         return std::make_exception_ptr(KorvaneClientResponseException(
             "Response was not a 'problem details'-object represented with JSON.", 401,
             Core::HeaderMap()));
       },
       ErrorLine(2, "AccessDenied", "\"NonSuccessStatusCode\"", "401")},
      {"500",
       [] {
         return std::make_exception_ptr(KorvaneClientProblemDetailsException(
             "InternalServerError", 500, Core::HeaderMap(), ProblemDetails()));
       },
       ErrorLine(5, "Error", "\"NonSuccessStatusCode\"", "500")},
      {"418",
       [] {
         return std::make_exception_ptr(
             KorvaneClientProblemDetailsException("418", 418, Core::HeaderMap(), ProblemDetails()));
       },
       ErrorLine(5, "Error", "\"NonSuccessStatusCode\"", "418")},
      {"transport",
       [] { return std::make_exception_ptr(KorvaneClientException("Connection refused")); },
       ErrorLine(5, "Error", "\"GeneralCommunicationError\"", "null")},
      {"total timeout after 429",
       [] {
         // The last HTTP status 429 is stored in the timeout's data, yet the expected line has a
         // null status code, so that data is not used for the line.
         Core::TimeoutRejectedException e("The operation didn't complete in time.");
         e.Data().Set("LastHttpStatusCode", int64_t{429});
         return std::make_exception_ptr(e);
       },
       ErrorLine(5, "Error", "\"GeneralCommunicationError\"", "null")},
      {"client configuration",
       [] { return std::make_exception_ptr(KorvaneClientConfigurationException("missing")); },
       ErrorLine(0, "ValidationError", "null", "null")},
      {"URI format", [] { return std::make_exception_ptr(Core::UriFormatException("bad URI")); },
       ""},
      {"other", [] { return std::make_exception_ptr(std::runtime_error("boom")); },
       ErrorLine(5, "Error", "null", "null")},
  };
  for (const auto& c : cases) {
    ChannelDirectory channel;
    channel.WriteInput(settings_);
    std::exception_ptr thrown = c.make();
    // The fake rethrows the prepared exception_ptr, so the generator sees the object whose address
    // is taken below.
    client_->reply = [thrown]() -> BackendSignature { std::rethrow_exception(thrown); };
    BackendSignatureGenerator generator(client_, logs_->CreateLogger("x"));
    const uint64_t before = NowSeconds();
    // Address of the prepared exception, compared with the caught one to show the generator
    // rethrows it rather than wrapping it in another exception.
    const std::exception* expected = nullptr;
    try {
      std::rethrow_exception(thrown);
    } catch (const std::exception& e) {
      expected = &e;
    }
    try {
      generator.ExecuteAsync(Request(channel.Path(), KeySpec::Rsa2048, HashAlgorithm::Sha256));
      ADD_FAILURE() << c.name;
    } catch (const std::exception& e) {
      EXPECT_EQ(expected, &e) << c.name << ": not the same failure object";
    }
    std::vector<std::string> lines;
    for (const auto& line : channel.OutputLines()) {
      lines.push_back(Testing::WithoutTimestamp(line, before, NowSeconds()));
    }
    std::vector<std::string> expectedLines;
    if (!c.line.empty()) expectedLines.push_back(c.line);
    EXPECT_EQ(expectedLines, lines) << c.name;
  }
  // Nothing is logged when the sign service did not answer with a signature.
  EXPECT_TRUE(logs_->entries.empty());
}

// Calls HandleException directly with one channel and one input. Cases that write a line append
// one more each, so the expected count grows only for them, and cases without a line must leave
// the count unchanged.
TEST(BackendSignatureGeneratorHandleExceptionTest, TheErrorLineOfEachFailureClass) {
  ChannelDirectory channel;
  ChannelSettings settings;
  channel.WriteInput(settings);
  const CommunicationChannel communicationChannel(channel.Path());
  const auto input = communicationChannel.ReadInputFileAsync();

  struct Case {
    const char* name;
    std::function<void()> raise;
    std::string line;  // "" for none
  } cases[] = {
      {"configuration",
       [] { throw BaseLibrary::Configuration::ConfigurationException("bad setting"); }, ""},
      {"format", [] { throw Core::FormatException("bad Base64"); }, ""},
      {"JSON", [] { throw Core::JsonException("bad JSON"); }, ""},
      {"notation validation", [] { throw NotationException("no"); },
       ErrorLine(0, "ValidationError", "null", "null")},
      {"notation error", [] { throw NotationException("no", ErrorCodes::Error); },
       ErrorLine(5, "Error", "null", "null")},
      {"client configuration", [] { throw KorvaneClientConfigurationException("missing"); },
       ErrorLine(0, "ValidationError", "null", "null")},
      {"response 403",
       [] { throw KorvaneClientResponseException("Forbidden", 403, Core::HeaderMap()); },
       ErrorLine(2, "AccessDenied", "\"NonSuccessStatusCode\"", "403")},
      {"response 404",
       [] { throw KorvaneClientResponseException("NotFound", 404, Core::HeaderMap()); },
       ErrorLine(5, "Error", "\"NonSuccessStatusCode\"", "404")},
      {"client without status", [] { throw KorvaneClientException("refused"); },
       ErrorLine(5, "Error", "\"GeneralCommunicationError\"", "null")},
      {"total timeout", [] { throw Core::TimeoutRejectedException("late"); },
       ErrorLine(5, "Error", "\"GeneralCommunicationError\"", "null")},
      {"cryptographic", [] { throw Core::CryptographicException("not a certificate"); },
       ErrorLine(5, "Error", "null", "null")},
      {"append", [] { throw CommunicationChannelException("Could not append"); },
       ErrorLine(5, "Error", "null", "null")},
  };
  size_t expectedCount = 0;
  for (const auto& c : cases) {
    const uint64_t before = NowSeconds();
    try {
      c.raise();
    } catch (const std::exception& e) {
      // HandleException only appends the error line; it does not rethrow, so the loop continues
      // with the next case.
      BackendSignatureGenerator::HandleException(&e, &communicationChannel, &input);
    }
    auto lines = channel.OutputLines();
    if (c.line.empty()) {
      EXPECT_EQ(expectedCount, lines.size()) << c.name;
      continue;
    }
    ++expectedCount;
    ASSERT_EQ(expectedCount, lines.size()) << c.name;
    EXPECT_EQ(c.line, Testing::WithoutTimestamp(lines.back(), before, NowSeconds())) << c.name;
  }
}

// Each null guard names its parameter. HandleException checks ex, then communicationChannel, then
// communicationChannelInput, and none of the failing calls creates an output file.
TEST(BackendSignatureGeneratorHandleExceptionTest, RequiresItsArguments) {
  ChannelDirectory channel;
  channel.WriteInput(ChannelSettings());
  const CommunicationChannel communicationChannel(channel.Path());
  const auto input = communicationChannel.ReadInputFileAsync();
  const std::runtime_error failure("x");
  auto message = [](const std::function<void()>& f) {
    try {
      f();
    } catch (const Core::ArgumentNullException& e) {
      return e.Message();
    }
    return std::string("<no failure>");
  };
  EXPECT_EQ("[NullGuard] ex is null. (Parameter 'ex')", message([&] {
              BackendSignatureGenerator::HandleException(nullptr, &communicationChannel, &input);
            }));
  EXPECT_EQ(
      "[NullGuard] communicationChannel is null. (Parameter 'communicationChannel')",
      message([&] { BackendSignatureGenerator::HandleException(&failure, nullptr, &input); }));
  EXPECT_EQ(
      "[NullGuard] communicationChannelInput is null. (Parameter 'communicationChannelInput')",
      message([&] {
        BackendSignatureGenerator::HandleException(&failure, &communicationChannel, nullptr);
      }));
  EXPECT_EQ(
      "[NullGuard] communicationChannel is null. (Parameter 'communicationChannel')",
      message([&] { BackendSignatureGenerator::CreateKorvaneOutputSuccess(nullptr, &input); }));
  EXPECT_FALSE(channel.HasOutputFile());

  auto logs = std::make_shared<RecordingLoggerFactory>();
  EXPECT_EQ("[NullGuard] backendClient is null. (Parameter 'backendClient')",
            message([&] { BackendSignatureGenerator(nullptr, logs->CreateLogger("x")); }));
  EXPECT_EQ("[NullGuard] log is null. (Parameter 'log')", message([&] {
              BackendSignatureGenerator(std::make_shared<FakeBackendClient>(), nullptr);
            }));
}

// The chain is returned exactly as stored: no reordering to leaf first, no removal of duplicates,
// and an empty chain still succeeds with one output line.
TEST_F(BackendSignatureGeneratorTest, KeepsTheStoredChainOrder) {
  struct Case {
    nlohmann::json chain;
    std::vector<std::string> expected;
  } cases[] = {
      {nlohmann::json::array({root_, intermediate_, leaf_}), {root_, intermediate_, leaf_}},
      {nlohmann::json::array({leaf_, leaf_}), {leaf_, leaf_}},
      {nlohmann::json::array(), {}},
  };
  for (const auto& c : cases) {
    ChannelDirectory channel;
    ChannelSettings settings = settings_;
    settings.chain = c.chain;
    channel.WriteInput(settings);
    BackendSignatureGenerator generator(client_, logs_->CreateLogger("x"));
    SigningResult result =
        generator.ExecuteAsync(Request(channel.Path(), KeySpec::Rsa2048, HashAlgorithm::Sha256));
    EXPECT_EQ(c.expected, *result.CertificateChain());
    EXPECT_EQ(1u, channel.OutputLines().size());
  }
}

// The chain is converted after the sign service has signed: an entry that is
// no certificate fails the run with its error line, and the signature is
// discarded.
TEST_F(BackendSignatureGeneratorTest, AChainEntryThatIsNoCertificateFailsAfterSigning) {
  const nlohmann::json entries[] = {nlohmann::json("AQID"), nlohmann::json(nullptr)};
  for (const nlohmann::json& entry : entries) {
    SCOPED_TRACE(entry.dump());
    ChannelDirectory channel;
    ChannelSettings settings = settings_;
    settings.chain = nlohmann::json::array({leaf_, entry});
    channel.WriteInput(settings);
    BackendSignatureGenerator generator(client_, logs_->CreateLogger("x"));
    const uint64_t before = NowSeconds();
    EXPECT_ANY_THROW(
        generator.ExecuteAsync(Request(channel.Path(), KeySpec::Rsa2048, HashAlgorithm::Sha256)));
    auto lines = channel.OutputLines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(ErrorLine(5, "Error", "null", "null"),
              Testing::WithoutTimestamp(lines[0], before, NowSeconds()));
  }
  EXPECT_EQ(std::size(entries), client_->calls.size());
  EXPECT_EQ(std::size(entries), logs_->entries.size());
}

// An output file that cannot be appended to is found by the append itself,
// after the sign service has been asked: the error line fails too, and that
// failure leaves instead of the one being handled.
TEST_F(BackendSignatureGeneratorTest, AFailedAppendLeavesInsteadOfTheFailureBeingHandled) {
  // A successful signing, a bad chain entry and a 403 each end with the append's
  // CommunicationChannelException, each after one sign request, and each leaves the output
  // directory empty.
  struct Case {
    const char* name;
    std::function<BackendSignature()> reply;
    nlohmann::json chain;
  } cases[] = {
      {"signed",
       [] {
         return BackendSignature(std::make_shared<const Core::Bytes>(Core::Bytes{1, 2, 3}));
       },
       nlohmann::json::array({leaf_})},
      {"signed, a chain entry that is no certificate",
       [] {
         return BackendSignature(std::make_shared<const Core::Bytes>(Core::Bytes{1, 2, 3}));
       },
       nlohmann::json::array({"AQID"})},
      {"403",
       []() -> BackendSignature {
         throw KorvaneClientResponseException("Forbidden", 403, Core::HeaderMap());
       },
       nlohmann::json::array({leaf_})},
  };
  size_t calls = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChannelDirectory channel;
    ChannelSettings settings = settings_;
    settings.chain = c.chain;
    channel.WriteInput(settings);
    std::filesystem::create_directory(channel.OutputFile());
    client_->reply = c.reply;
    Run(Request(channel.Path(), KeySpec::Rsa2048, HashAlgorithm::Sha256));
    ASSERT_NE(nullptr, FailureAs<CommunicationChannelException>());
    EXPECT_EQ("Could not append to output file '" + channel.OutputFile().string() + "'.",
              FailureMessage());
    // The shared fake keeps its calls, so the count grows by one per case.
    EXPECT_EQ(++calls, client_->calls.size());
    EXPECT_TRUE(std::filesystem::is_empty(channel.OutputFile()));
  }
}

// One successful run and one 403 run on the same channel; the success leaves a log entry and each
// run an output line, and none of them may contain the channel password.
TEST_F(BackendSignatureGeneratorTest, ThePasswordIsNeverLogged) {
  channel_.WriteInput(settings_);
  Run(Request(channel_.Path(), KeySpec::Rsa2048, HashAlgorithm::Sha256));
  client_->reply = []() -> BackendSignature {
    throw KorvaneClientResponseException("Forbidden", 403, Core::HeaderMap());
  };
  Run(Request(channel_.Path(), KeySpec::Rsa2048, HashAlgorithm::Sha256));
  ASSERT_FALSE(logs_->entries.empty());
  for (const auto& entry : logs_->entries) {
    EXPECT_EQ(std::string::npos, entry.message.find(Testing::kChannelPassword)) << entry.message;
    EXPECT_EQ(std::string::npos, entry.exceptionMessage.find(Testing::kChannelPassword));
  }
  for (const auto& line : channel_.OutputLines()) {
    EXPECT_EQ(std::string::npos, line.find(Testing::kChannelPassword)) << line;
  }
}

}  // namespace
}  // namespace Tarnwick::Korvanes::Notation::Commands::GenerateSignature
