/*
 * Exercises the describe-key, generate-signature and plugin-metadata commands against a fake
 * console and a recording logger factory, with fake describers and fake signature generators
 * standing in for the two modes that each command owns. The fixtures build a command from a
 * request text and hand it ownership of a frontend fake and a backend fake, keeping raw pointers
 * to both. A test can then run ExecuteAsync and see which mode received the parsed input. The
 * tests check mode choice, standard output, the three log entries, the order of validation steps
 * and each constructor's null guards.
 */
#include <gtest/gtest.h>

#include "Tarnwick.Korvanes.Notation/commands/describe_key/describe_key_command.h"
#include "Tarnwick.Korvanes.Notation/commands/generate_signature/generate_signature_command.h"
#include "Tarnwick.Korvanes.Notation/commands/get_plugin_metadata/get_plugin_metadata_command.h"
#include "Tarnwick.Korvanes.Notation/error_handling/notation_exception.h"
#include "base_library/core/json_reader.h"
#include "tests/notation/test_doubles.h"
#include "tests/support/scratch_dir.h"

namespace Tarnwick::Korvanes::Notation::Commands {
namespace {

using DescribeKey::DescribeKeyCommand;
using DescribeKey::DescribeKeyCommandInputDto;
using DescribeKey::DescribeKeyCommandOutputDto;
using DescribeKey::IKeyDescriber;
using ErrorHandling::ErrorCodes;
using ErrorHandling::NotationException;
using GenerateSignature::GenerateSignatureCommand;
using GenerateSignature::GenerateSignatureCommandInputDto;
using GenerateSignature::ISignatureGenerator;
using GenerateSignature::SigningResult;
using Testing::FakeConsole;
using Testing::RecordingLoggerFactory;

// Records every input before it may throw, so a test can count calls even on the failing path.
// Otherwise it answers with the request's key id and the KeySpec it was built with.
class FakeKeyDescriber final : public IKeyDescriber {
 public:
  explicit FakeKeyDescriber(KeySpec keySpec) : key_spec_(keySpec) {}
  DescribeKeyCommandOutputDto ExecuteAsync(const DescribeKeyCommandInputDto& input) override {
    inputs.push_back(input);
    if (fail) throw NotationException("describer failed");
    return DescribeKeyCommandOutputDto(input.KeyId(), key_spec_);
  }
  // Public so a test can inspect the received inputs, and can switch on failure after the fixture
  // has already built the command.
  std::vector<DescribeKeyCommandInputDto> inputs;
  bool fail = false;

 private:
  KeySpec key_spec_;
};

// Always returns the same two signature bytes and a two-entry chain whose first entry contains a
// '+'. This lets the tests see how the response writer escapes that character.
class FakeSignatureGenerator final : public ISignatureGenerator {
 public:
  SigningResult ExecuteAsync(const GenerateSignatureCommandInputDto& input) override {
    inputs.push_back(input);
    return SigningResult(std::make_shared<const Core::Bytes>(Core::Bytes{0xFB, 0xFF}),
                         std::make_shared<const std::vector<std::string>>(
                             std::vector<std::string>{"TUlJ+leaf", "TUlJroot"}));
  }
  std::vector<GenerateSignatureCommandInputDto> inputs;
};

// The command owns its modes; `frontend` and `backend` point at them.
struct DescribeKeyFixture {
  // The frontend answers EC-256 and the backend RSA-4096, so the keySpec in the written response
  // shows which mode served the request.
  explicit DescribeKeyFixture(std::string request)
      : DescribeKeyFixture(std::move(request), std::make_unique<FakeKeyDescriber>(KeySpec::Ec256),
                           std::make_unique<FakeKeyDescriber>(KeySpec::Rsa4096)) {}
  // Members initialize in declaration order. Because frontend and backend are declared before
  // command, get() reads the pointers before the unique_ptrs are moved into the command;
  // reordering the members would leave both pointers null. console and logs are likewise built
  // before the command that receives them.
  DescribeKeyFixture(std::string request, std::unique_ptr<FakeKeyDescriber> frontendMode,
                     std::unique_ptr<FakeKeyDescriber> backendMode)
      : console(std::make_shared<FakeConsole>(std::move(request))),
        logs(std::make_shared<RecordingLoggerFactory>()),
        frontend(frontendMode.get()),
        backend(backendMode.get()),
        command(std::move(frontendMode), std::move(backendMode),
                logs->CreateLogger(DescribeKeyCommand::kLoggerCategory), console) {}
  std::shared_ptr<FakeConsole> console;
  std::shared_ptr<RecordingLoggerFactory> logs;
  // Non-owning; valid only while command is alive.
  FakeKeyDescriber* frontend;
  FakeKeyDescriber* backend;
  DescribeKeyCommand command;
};

struct GenerateSignatureFixture {
  explicit GenerateSignatureFixture(std::string request)
      : GenerateSignatureFixture(std::move(request), std::make_unique<FakeSignatureGenerator>(),
                                 std::make_unique<FakeSignatureGenerator>()) {}
  // Same layout as DescribeKeyFixture, so the same declaration-order rule keeps frontend and
  // backend pointing at the generators the command owns.
  GenerateSignatureFixture(std::string request,
                           std::unique_ptr<FakeSignatureGenerator> frontendMode,
                           std::unique_ptr<FakeSignatureGenerator> backendMode)
      : console(std::make_shared<FakeConsole>(std::move(request))),
        logs(std::make_shared<RecordingLoggerFactory>()),
        frontend(frontendMode.get()),
        backend(backendMode.get()),
        command(std::move(frontendMode), std::move(backendMode),
                logs->CreateLogger(GenerateSignatureCommand::kLoggerCategory), console) {}
  std::shared_ptr<FakeConsole> console;
  std::shared_ptr<RecordingLoggerFactory> logs;
  FakeSignatureGenerator* frontend;
  FakeSignatureGenerator* backend;
  GenerateSignatureCommand command;
};

// Reads are set to fail and the read count must stay zero, which shows the metadata answer needs
// no request. The last character being '}' shows that no newline follows the document.
TEST(GetPluginMetadataCommandTest, AnswersWithoutReadingStandardInput) {
  auto console = std::make_shared<FakeConsole>();
  console->fail_reads = true;
  auto logs = std::make_shared<RecordingLoggerFactory>();
  GetPluginMetadata::GetPluginMetadataCommand command(logs->CreateLogger("c"), console);
  command.ExecuteAsync();
  EXPECT_EQ(console->stdin_reads, 0);
  EXPECT_EQ(console->stdout_writes, 1);
  Core::JsonValue metadata = Core::ParseJson(console->stdout_text);
  EXPECT_EQ(metadata.Find("name")->Text(), "tarnwick");
  EXPECT_EQ(metadata.Find("url")->Text(),
            "https://about.tarnwick.example/redirects/notation-plugin");
  EXPECT_EQ(console->stdout_text.back(), '}');
}

// In these cases only an existing directory path sends the request to the backend. A slug, a path
// under the scratch directory that does not exist, and a relative path all go to the frontend.
// Each case expects exactly one read and one write, with two-space indentation and no trailing
// newline.
TEST(DescribeKeyCommandTest, ChoosesTheModeFromTheKeyId) {
  Tarnwick::Testing::ScratchDir channel;
  const std::string dir = channel.path().string();
  struct Case {
    std::string keyId;
    bool backend;
    const char* keySpec;
  } cases[] = {
      {dir, true, "RSA-4096"},
      {"project/policy", false, "EC-256"},
      {dir + "/missing", false, "EC-256"},
      {"relative/dir", false, "EC-256"},
  };
  for (const auto& c : cases) {
    DescribeKeyFixture f(R"({"contractVersion":"1.0","keyId":")" + c.keyId + "\"}");
    f.command.ExecuteAsync();
    EXPECT_EQ(f.backend->inputs.size(), c.backend ? 1u : 0u) << c.keyId;
    EXPECT_EQ(f.frontend->inputs.size(), c.backend ? 0u : 1u) << c.keyId;
    EXPECT_EQ(f.console->stdout_text,
              "{\n  \"keyId\": \"" + c.keyId + "\",\n  \"keySpec\": \"" + c.keySpec + "\"\n}");
    EXPECT_EQ(f.console->stdout_writes, 1);
    EXPECT_EQ(f.console->stdin_reads, 1);
  }
}

TEST(DescribeKeyCommandTest, LogsTheMaskedRequestTheVersionAndTheResponse) {
  DescribeKeyFixture f(
      R"({"contractVersion":"1.0","keyId":"p/s","pluginConfig":{"apitoken":"s3cr3t"}})");
  f.command.ExecuteAsync();
  ASSERT_EQ(f.logs->entries.size(), 3u);
  EXPECT_EQ(f.logs->entries[0].level, Core::LogLevel::kTrace);
  EXPECT_EQ(
      f.logs->entries[0].message,
      R"(Input JSON: {"contractVersion":"1.0","keyId":"p/s","pluginConfig":{"apitoken":"\u003CRedactedApiToken\u003E"}})");
  EXPECT_EQ(f.logs->entries[1].level, Core::LogLevel::kDebug);
  EXPECT_EQ(f.logs->entries[1].message, "Using contract version '1.0'");
  EXPECT_EQ(f.logs->entries[2].message, "Output JSON: " + f.console->stdout_text);
  for (const auto& e : f.logs->entries) {
    EXPECT_EQ(e.category, "Tarnwick.Korvanes.Notation.Commands.DescribeKey.DescribeKeyCommand");
    EXPECT_EQ(e.message.find("s3cr3t"), std::string::npos);
  }
  ASSERT_EQ(f.frontend->inputs.size(), 1u);
  EXPECT_EQ(f.frontend->inputs[0].PluginConfig(), (Utilities::TextMap{{"apitoken", "s3cr3t"}}));
}

// Covers failures at each stage: the contract version check, a JSON null request, the key id null
// guard and the describer itself. In every case the exception propagates and nothing reaches
// standard output.
TEST(DescribeKeyCommandTest, FailuresWriteNothingToStandardOutput) {
  struct Case {
    const char* request;
    bool describerFails;
    const char* expected;
  } cases[] = {
      {R"({"contractVersion":"2.0"})", false, "Contract version '2.0' not supported."},
      {"null", false, "Input JSON empty."},
      {R"({"contractVersion":"1.0"})", false, "[NullGuard] KeyId is null. (Parameter 'KeyId')"},
      {R"({"contractVersion":"1.0","keyId":"p/s"})", true, "describer failed"},
  };
  for (const auto& c : cases) {
    DescribeKeyFixture f(c.request);
    f.frontend->fail = c.describerFails;
    try {
      f.command.ExecuteAsync();
      ADD_FAILURE() << c.request;
    } catch (const Core::Exception& e) {
      EXPECT_EQ(e.Message(), c.expected);
    }
    EXPECT_EQ(f.console->stdout_writes, 0) << c.request;
  }
}

TEST(GenerateSignatureCommandTest, WritesTheSignatureTheAlgorithmAndTheChain) {
  GenerateSignatureFixture f(
      R"({"contractVersion":"1.0","keyId":"p/s","keySpec":"EC-384","hashAlgorithm":"SHA-256","payload":"YWJj"})");
  f.command.ExecuteAsync();
  ASSERT_EQ(f.frontend->inputs.size(), 1u);
  EXPECT_EQ(f.frontend->inputs[0].Payload(), "YWJj");
  EXPECT_EQ(f.console->stdout_text,
            "{\n"
            "  \"keyId\": \"p/s\",\n"
            "  \"signature\": \"\\u002B/8=\",\n"
            "  \"signingAlgorithm\": \"ECDSA-SHA-256\",\n"
            "  \"certificateChain\": [\n"
            "    \"TUlJ\\u002Bleaf\",\n"
            "    \"TUlJroot\"\n"
            "  ]\n"
            "}");
  EXPECT_EQ(f.console->stdout_writes, 1);
  ASSERT_EQ(f.logs->entries.size(), 3u);
  // rfind at position 0 returns 0 only when the message starts with the prefix.
  EXPECT_EQ(f.logs->entries[0].message.rfind("Input JSON: ", 0), 0u);
  EXPECT_EQ(f.logs->entries[2].message, "Output JSON: " + f.console->stdout_text);
}

// The key id is an existing directory, so the backend runs and is called once before the key spec
// 9 or the hash 7 is refused. The request reader accepts those numbers, and only the mapping to a
// signing algorithm rejects them. Nothing is written to standard output.
TEST(GenerateSignatureCommandTest, UnknownKeySpecFailsAfterTheSignatureWasObtained) {
  Tarnwick::Testing::ScratchDir channel;
  struct Case {
    std::string request;
    const char* expected;
  } cases[] = {
      {R"({"contractVersion":"1.0","keyId":")" + channel.path().string() +
           R"(","keySpec":9,"payload":""})",
       "Notation doesn't support key spec '9'."},
      {R"({"contractVersion":"1.0","keyId":")" + channel.path().string() +
           R"(","keySpec":"RSA-2048","hashAlgorithm":7,"payload":""})",
       "Notation doesn't support hash algorithm '7'."},
  };
  for (const auto& c : cases) {
    GenerateSignatureFixture f(c.request);
    try {
      f.command.ExecuteAsync();
      ADD_FAILURE() << c.request;
    } catch (const NotationException& e) {
      EXPECT_EQ(e.Message(), c.expected);
      EXPECT_EQ(e.ErrorCode(), ErrorCodes::ValidationError);
    }
    EXPECT_EQ(f.backend->inputs.size(), 1u);
    EXPECT_EQ(f.console->stdout_writes, 0);
  }
}

// The payload is a number, which the request reader would reject, yet the error is the unsupported
// version. So the version is read and checked before the full request, and no generator runs.
TEST(GenerateSignatureCommandTest, VersionIsCheckedBeforeTheRequestIsRead) {
  GenerateSignatureFixture f(R"({"contractVersion":"3.1","payload":7})");
  try {
    f.command.ExecuteAsync();
    ADD_FAILURE();
  } catch (const NotationException& e) {
    EXPECT_EQ(e.ErrorCode(), ErrorCodes::UnsupportedContractVersion);
    EXPECT_EQ(e.Message(), "Contract version '3.1' not supported.");
  }
  EXPECT_TRUE(f.frontend->inputs.empty());
}

// Every RSA size maps to RSASSA-PSS and every EC size to ECDSA, with the hash alone choosing the
// digest variant; the key size never changes the result.
TEST(GetSigningAlgorithmTest, FollowsKeyFamilyAndHash) {
  struct Case {
    KeySpec keySpec;
    HashAlgorithm hash;
    SigningAlgorithm expected;
  } cases[] = {
      {KeySpec::Rsa2048, HashAlgorithm::Sha256, SigningAlgorithm::RsaSsaPssSha256},
      {KeySpec::Rsa2048, HashAlgorithm::Sha384, SigningAlgorithm::RsaSsaPssSha384},
      {KeySpec::Rsa2048, HashAlgorithm::Sha512, SigningAlgorithm::RsaSsaPssSha512},
      {KeySpec::Rsa3072, HashAlgorithm::Sha256, SigningAlgorithm::RsaSsaPssSha256},
      {KeySpec::Rsa3072, HashAlgorithm::Sha384, SigningAlgorithm::RsaSsaPssSha384},
      {KeySpec::Rsa3072, HashAlgorithm::Sha512, SigningAlgorithm::RsaSsaPssSha512},
      {KeySpec::Rsa4096, HashAlgorithm::Sha256, SigningAlgorithm::RsaSsaPssSha256},
      {KeySpec::Rsa4096, HashAlgorithm::Sha384, SigningAlgorithm::RsaSsaPssSha384},
      {KeySpec::Rsa4096, HashAlgorithm::Sha512, SigningAlgorithm::RsaSsaPssSha512},
      {KeySpec::Ec256, HashAlgorithm::Sha256, SigningAlgorithm::EcdsaSha256},
      {KeySpec::Ec256, HashAlgorithm::Sha384, SigningAlgorithm::EcdsaSha384},
      {KeySpec::Ec256, HashAlgorithm::Sha512, SigningAlgorithm::EcdsaSha512},
      {KeySpec::Ec384, HashAlgorithm::Sha256, SigningAlgorithm::EcdsaSha256},
      {KeySpec::Ec384, HashAlgorithm::Sha384, SigningAlgorithm::EcdsaSha384},
      {KeySpec::Ec384, HashAlgorithm::Sha512, SigningAlgorithm::EcdsaSha512},
      {KeySpec::Ec521, HashAlgorithm::Sha256, SigningAlgorithm::EcdsaSha256},
      {KeySpec::Ec521, HashAlgorithm::Sha384, SigningAlgorithm::EcdsaSha384},
      {KeySpec::Ec521, HashAlgorithm::Sha512, SigningAlgorithm::EcdsaSha512},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GenerateSignatureCommand::GetSigningAlgorithm(c.keySpec, c.hash), c.expected)
        << ToString(c.keySpec) << " " << ToString(c.hash);
  }
}

// When both values have no member, as with 9 and 7, the key spec is reported. In the last case 3
// passes as a key spec, so the hash 3 is what fails. Both errors carry ValidationError.
TEST(GetSigningAlgorithmTest, RefusesValuesWithoutMemberKeySpecFirst) {
  struct Case {
    int32_t keySpec;
    int32_t hash;
    const char* expected;
  } cases[] = {
      {9, 0, "Notation doesn't support key spec '9'."},
      {9, 7, "Notation doesn't support key spec '9'."},
      {-1, 0, "Notation doesn't support key spec '-1'."},
      {0, 7, "Notation doesn't support hash algorithm '7'."},
      {3, 3, "Notation doesn't support hash algorithm '3'."},
  };
  for (const auto& c : cases) {
    try {
      GenerateSignatureCommand::GetSigningAlgorithm(static_cast<KeySpec>(c.keySpec),
                                                    static_cast<HashAlgorithm>(c.hash));
      ADD_FAILURE() << c.expected;
    } catch (const NotationException& e) {
      EXPECT_EQ(e.Message(), c.expected);
      EXPECT_EQ(e.ErrorCode(), ErrorCodes::ValidationError);
    }
  }
}

// Each case passes null for one collaborator and expects an ArgumentNullException naming that
// constructor parameter. The factory lambdas make a fresh unique_ptr for each use, because one
// owned mode can't fill two slots or serve two cases.
TEST(CommandsTest, ConstructorsGuardTheirCollaborators) {
  auto console = std::make_shared<FakeConsole>();
  auto log = Core::NullLogger::Instance();
  auto describer = [] { return std::make_unique<FakeKeyDescriber>(KeySpec::Ec256); };
  auto generator = [] { return std::make_unique<FakeSignatureGenerator>(); };
  struct Case {
    const char* expected;
    std::function<void()> construct;
  } cases[] = {
      {"frontendKeyDescriber", [&] { DescribeKeyCommand(nullptr, describer(), log, console); }},
      {"backendKeyDescriber", [&] { DescribeKeyCommand(describer(), nullptr, log, console); }},
      {"log", [&] { DescribeKeyCommand(describer(), describer(), nullptr, console); }},
      {"console", [&] { DescribeKeyCommand(describer(), describer(), log, nullptr); }},
      {"frontendSignatureGenerator",
       [&] { GenerateSignatureCommand(nullptr, generator(), log, console); }},
      {"backendSignatureGenerator",
       [&] { GenerateSignatureCommand(generator(), nullptr, log, console); }},
      {"log", [&] { GetPluginMetadata::GetPluginMetadataCommand(nullptr, console); }},
  };
  for (const auto& c : cases) {
    try {
      c.construct();
      ADD_FAILURE() << c.expected;
    } catch (const Core::ArgumentNullException& e) {
      EXPECT_EQ(e.ParamName(), c.expected);
    }
  }
}

}  // namespace
}  // namespace Tarnwick::Korvanes::Notation::Commands
