#include "base_library/communication_channels/communication_channel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base_library/communication_channels/communication_channel_exception.h"
#include "base_library/core/exception.h"
#include "base_library/core/json_reader.h"
#include "base_library/core/unique_fd.h"
#include "tests/support/child_process.h"
#include "tests/support/fifo.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/scratch_dir.h"

namespace Tarnwick::Korvanes::BaseLibrary::CommunicationChannels {
namespace {

namespace fs = std::filesystem;
using Testing::FinishesWithin;
using Testing::MakeFifo;
using Testing::ProcessOptions;
using Testing::ProcessResult;
using Testing::ReadFile;
using Testing::RunProcess;
using Testing::ScopedEnvironmentVariable;
using Testing::ScratchDir;
using ResultType = CommunicationChannelOutputEntryResultType;
using ErrorType = CommunicationChannelOutputEntryErrorCodeSignServiceErrorType;
using Clock = std::chrono::steady_clock;

constexpr const char* kHelper = TARNWICK_CHANNEL_TEST_HELPER;

constexpr const char* kValidInput =
    R"({"SignServiceCertificateId":"0f8fad5b-d9cb-469f-a165-70867728950e","TraceparentId":"t",)"
    R"("ApiUrl":"https://sign.example/","BasicAuthenticationUsername":"signer",)"
    R"("BasicAuthenticationPassword":"pw","Certificate":{"KeyAlgorithmGroup":"Ecdsa",)"
    R"("KeySizeInBits":256,"PublicKeyBytes":"AwQ=","EcdsaKeyInfo":{"CurveOid":"1.2.840.10045.3.1.7"},)"
    R"("X509CertificateChainLeafToRootBytes":["BQY="]}})";

CommunicationChannelOutputEntry SuccessEntry(uint64_t timestamp = 1700000000) {
  return CommunicationChannelOutputEntry(
      ResultType::Ok, "notation-plugin-signing", timestamp, std::nullopt,
      *Core::Guid::TryParseExactD("0f8fad5b-d9cb-469f-a165-70867728950e"));
}

constexpr const char* kSuccessLine =
    R"({"Result":"OK","FunctionName":"notation-plugin-signing","Timestamp":1700000000,)"
    R"("ErrorCode":null,"SignServiceCertificateId":"0f8fad5b-d9cb-469f-a165-70867728950e"})"
    "\r\n";

// Splits the output file into lines, checking that it consists of whole
// CR LF-terminated lines only.
std::vector<std::string> Lines(const std::string& content) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "unterminated last line: " << content.substr(start, 200);
      break;
    }
    lines.push_back(content.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Each test gets its own channel directory and its own session runtime
// directory, so the append mutex is private to the test and its children.
class CommunicationChannelTest : public ::testing::Test {
 protected:
  CommunicationChannelTest() { fs::create_directories(runtimeDir_); }

  ProcessOptions ChildOptions() const {
    ProcessOptions options;
    options.environment["XDG_RUNTIME_DIR"] = runtimeDir_.string();
    return options;
  }

  // 0 when the append mutex is free, 3 while another process holds it.
  int ProbeLock() const { return RunProcess({kHelper, "probe-lock"}, ChildOptions()).exitCode; }

  // Starts a child that takes the append mutex and keeps it until
  // `releaseFile` exists (forever when it is empty); returns once the child
  // holds the mutex, with its process ID and its eventual result.
  std::pair<pid_t, std::future<ProcessResult>> StartHolder(const std::string& releaseFile) {
    const std::string readyFile = (scratch_.path() / "holder-ready").string();
    std::vector<std::string> argv = {kHelper, "hold-lock", readyFile};
    if (!releaseFile.empty()) argv.push_back(releaseFile);
    auto result = std::async(
        std::launch::async, [argv, options = ChildOptions()] { return RunProcess(argv, options); });
    auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!fs::exists(readyFile) && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!fs::exists(readyFile)) {
      ADD_FAILURE() << "the holder did not take the mutex: " << result.get().stderrText;
      return {-1, std::future<ProcessResult>()};
    }
    return {static_cast<pid_t>(std::stol(ReadFile(readyFile))), std::move(result)};
  }

  ScratchDir scratch_;
  fs::path channelDir_ = scratch_.path() / "channel";
  fs::path runtimeDir_ = scratch_.path() / "runtime";
  ScopedEnvironmentVariable runtimeVariable_{"XDG_RUNTIME_DIR", runtimeDir_.string()};
};

TEST_F(CommunicationChannelTest, RejectsAMissingDirectory) {
  try {
    CommunicationChannel channel(std::nullopt);
    FAIL() << "expected a failure";
  } catch (const Core::ArgumentNullException& e) {
    EXPECT_EQ(e.ParamName(), "communicationChannelDirectory");
    EXPECT_EQ(e.Message(),
              "[NullGuard] communicationChannelDirectory is null. (Parameter "
              "'communicationChannelDirectory')");
  }
}

TEST_F(CommunicationChannelTest, JoinsTheFileNamesWithOneSeparator) {
  struct Case {
    const char* directory;
    const char* input;
    const char* output;
  } cases[] = {
      {"/srv/channel", "/srv/channel/KorvaneInputParameters.json",
       "/srv/channel/KorvaneOutput.json"},
      {"/srv/channel/", "/srv/channel/KorvaneInputParameters.json",
       "/srv/channel/KorvaneOutput.json"},
      {"/", "/KorvaneInputParameters.json", "/KorvaneOutput.json"},
  };
  for (const auto& c : cases) {
    CommunicationChannel channel(std::string(c.directory));
    EXPECT_EQ(channel.InputFilePath(), c.input);
    EXPECT_EQ(channel.OutputFilePath(), c.output);
  }
}

TEST_F(CommunicationChannelTest, ReadsTheInputFile) {
  scratch_.Write("channel/KorvaneInputParameters.json", kValidInput);
  for (std::string directory : {channelDir_.string(), channelDir_.string() + "/"}) {
    CommunicationChannelInput input = CommunicationChannel(directory).ReadInputFileAsync();
    EXPECT_EQ(input.SignServiceCertificateId().ToString(), "0f8fad5b-d9cb-469f-a165-70867728950e");
    EXPECT_EQ(input.ApiUrl(), "https://sign.example/");
    EXPECT_EQ(input.Certificate().EcdsaKeyInfo()->CurveOid(), "1.2.840.10045.3.1.7");
    EXPECT_EQ(*input.Certificate().X509CertificateChainLeafToRootBytes()->at(0),
              (Core::Bytes{5, 6}));
  }
  // Reading changes nothing in the channel.
  EXPECT_EQ(ReadFile(channelDir_ / "KorvaneInputParameters.json"), kValidInput);
  EXPECT_FALSE(fs::exists(channelDir_ / "KorvaneOutput.json"));
}

TEST_F(CommunicationChannelTest, WrapsFailuresToReadTheInputFile) {
  fs::create_directories(channelDir_);
  fs::create_directories(scratch_.path() / "dir-as-input" / "KorvaneInputParameters.json");
  scratch_.Write("empty/KorvaneInputParameters.json", "");
  scratch_.Write("malformed/KorvaneInputParameters.json", "{\"TraceparentId\":");
  scratch_.Write("bad-base64/KorvaneInputParameters.json",
                 R"({"Certificate":{"PublicKeyBytes":"A"}})");
  struct Case {
    fs::path directory;
    std::function<bool(const std::exception*)> innerIs;
    const char* innerKind;
  } cases[] = {
      {channelDir_,
       [](const std::exception* e) {
         return dynamic_cast<const Core::FileNotFoundException*>(e) != nullptr;
       },
       "FileNotFoundException"},
      {scratch_.path() / "absent",
       [](const std::exception* e) {
         return dynamic_cast<const Core::DirectoryNotFoundException*>(e) != nullptr;
       },
       "DirectoryNotFoundException"},
      {scratch_.path() / "dir-as-input",
       [](const std::exception* e) { return dynamic_cast<const Core::IOException*>(e) != nullptr; },
       "IOException"},
      {scratch_.path() / "empty",
       [](const std::exception* e) {
         return dynamic_cast<const Core::JsonException*>(e) != nullptr;
       },
       "JsonException"},
      {scratch_.path() / "malformed",
       [](const std::exception* e) {
         return dynamic_cast<const Core::JsonException*>(e) != nullptr;
       },
       "JsonException"},
      {scratch_.path() / "bad-base64",
       [](const std::exception* e) {
         return dynamic_cast<const Core::JsonException*>(e) != nullptr;
       },
       "JsonException"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.directory.string());
    CommunicationChannel channel(c.directory.string());
    try {
      channel.ReadInputFileAsync();
      ADD_FAILURE() << "read succeeded";
    } catch (const CommunicationChannelException& e) {
      EXPECT_EQ(e.Message(), "Could not read input file '" +
                                 (c.directory / "KorvaneInputParameters.json").string() + "'.");
      EXPECT_TRUE(c.innerIs(e.InnerException()))
          << "inner failure is not a " << c.innerKind << ": " << e.ToString();
    }
  }
}

TEST_F(CommunicationChannelTest, NullLiteralHasItsOwnFailure) {
  scratch_.Write("channel/KorvaneInputParameters.json", "\xEF\xBB\xBF null\r\n");
  try {
    CommunicationChannel(channelDir_.string()).ReadInputFileAsync();
    FAIL() << "read succeeded";
  } catch (const CommunicationChannelException& e) {
    EXPECT_EQ(e.Message(), "Input file contains JSON null literal.");
    EXPECT_EQ(e.InnerException(), nullptr);
    EXPECT_STREQ(
        e.TypeName(),
        "Tarnwick.Korvanes.BaseLibrary.CommunicationChannels.CommunicationChannelException");
  }
}

TEST_F(CommunicationChannelTest, MissingRequiredMemberPassesUnwrapped) {
  scratch_.Write("channel/KorvaneInputParameters.json",
                 R"({"ApiUrl":"u","BasicAuthenticationUsername":"n",)"
                 R"("BasicAuthenticationPassword":"p","Certificate":{"PublicKeyBytes":""}})");
  try {
    CommunicationChannel(channelDir_.string()).ReadInputFileAsync();
    FAIL() << "read succeeded";
  } catch (const Core::ArgumentNullException& e) {
    EXPECT_EQ(e.Message(), "[NullGuard] TraceparentId is null. (Parameter 'TraceparentId')");
  }
}

TEST_F(CommunicationChannelTest, FirstAppendCreatesTheFileAndLaterOnesAddLines) {
  fs::create_directories(channelDir_);
  CommunicationChannel channel(channelDir_.string());
  channel.AppendToOutputFile(SuccessEntry());
  EXPECT_EQ(ReadFile(channelDir_ / "KorvaneOutput.json"), kSuccessLine);

  CommunicationChannelOutputEntry error(
      ResultType::Error, "notation-plugin-signing", 1700000001,
      CommunicationChannelOutputEntryErrorCode(2, "AccessDenied", ErrorType::NonSuccessStatusCode,
                                               403),
      Core::Guid());
  CommunicationChannel(channelDir_.string() + "/").AppendToOutputFile(&error);
  EXPECT_EQ(ReadFile(channelDir_ / "KorvaneOutput.json"),
            std::string(kSuccessLine) +
                R"({"Result":"ERROR","FunctionName":"notation-plugin-signing",)"
                R"("Timestamp":1700000001,"ErrorCode":{"Code":2,"Name":"AccessDenied",)"
                R"("SignServiceErrorType":"NonSuccessStatusCode","SignServiceStatusCode":403},)"
                R"("SignServiceCertificateId":"00000000-0000-0000-0000-000000000000"})"
                "\r\n");
  // The append mutex is the named lock file in the session's runtime directory.
  struct stat st {};
  ASSERT_EQ(::lstat((runtimeDir_ / CommunicationChannel::kAppendMutexName).c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(CommunicationChannelTest, AppendsToAnExistingFileWithoutTouchingIt) {
  scratch_.Write("channel/KorvaneOutput.json", "earlier content without line ending");
  CommunicationChannel(channelDir_.string()).AppendToOutputFile(SuccessEntry());
  EXPECT_EQ(ReadFile(channelDir_ / "KorvaneOutput.json"),
            std::string("earlier content without line ending") + kSuccessLine);
}

TEST_F(CommunicationChannelTest, RejectsAMissingEntry) {
  fs::create_directories(channelDir_);
  try {
    CommunicationChannel(channelDir_.string()).AppendToOutputFile(nullptr);
    FAIL() << "expected a failure";
  } catch (const Core::ArgumentNullException& e) {
    EXPECT_EQ(e.Message(), "[NullGuard] entry is null. (Parameter 'entry')");
  }
  EXPECT_FALSE(fs::exists(channelDir_ / "KorvaneOutput.json"));
}

TEST_F(CommunicationChannelTest, AppendToAMissingDirectoryFailsAndFreesTheMutex) {
  const fs::path missing = scratch_.path() / "vanished";
  try {
    CommunicationChannel(missing.string()).AppendToOutputFile(SuccessEntry());
    FAIL() << "append succeeded";
  } catch (const CommunicationChannelException& e) {
    EXPECT_EQ(e.Message(), "Could not append to output file '" +
                               (missing / "KorvaneOutput.json").string() + "'.");
    EXPECT_NE(dynamic_cast<const Core::DirectoryNotFoundException*>(e.InnerException()), nullptr)
        << e.ToString();
  }
  EXPECT_FALSE(fs::exists(missing)) << "the channel directory must never be created";
  EXPECT_EQ(ProbeLock(), 0);
  fs::create_directories(channelDir_);
  CommunicationChannel(channelDir_.string()).AppendToOutputFile(SuccessEntry());
  EXPECT_EQ(ReadFile(channelDir_ / "KorvaneOutput.json"), kSuccessLine);
}

TEST_F(CommunicationChannelTest, AppendToAnOutputPathThatIsADirectoryIsWrapped) {
  fs::create_directories(channelDir_ / "KorvaneOutput.json");
  try {
    CommunicationChannel(channelDir_.string()).AppendToOutputFile(SuccessEntry());
    FAIL() << "append succeeded";
  } catch (const CommunicationChannelException& e) {
    EXPECT_NE(dynamic_cast<const Core::IOException*>(e.InnerException()), nullptr);
  }
  EXPECT_EQ(ProbeLock(), 0);
}

TEST_F(CommunicationChannelTest, AnOutputFileThatIsASymbolicLinkIsNotFollowed) {
  fs::create_directories(channelDir_);
  const fs::path output = channelDir_ / "KorvaneOutput.json";
  const fs::path existing = scratch_.Write("victim/existing", "kept\n");
  const fs::path absent = scratch_.path() / "victim" / "absent";
  for (const fs::path& target : {existing, absent}) {
    SCOPED_TRACE(target.string());
    fs::remove(output);
    fs::create_symlink(target, output);
    try {
      CommunicationChannel(channelDir_.string()).AppendToOutputFile(SuccessEntry());
      ADD_FAILURE() << "append succeeded";
    } catch (const CommunicationChannelException& e) {
      EXPECT_EQ(e.Message(), "Could not append to output file '" + output.string() + "'.");
      EXPECT_NE(dynamic_cast<const Core::IOException*>(e.InnerException()), nullptr)
          << e.ToString();
    }
    EXPECT_EQ(ProbeLock(), 0);
  }
  EXPECT_EQ(ReadFile(existing), "kept\n");
  EXPECT_FALSE(fs::exists(absent));
}

TEST_F(CommunicationChannelTest, ALockFileThatIsNotOursFailsUnwrappedAndWritesNothing) {
  fs::create_directories(channelDir_);
  const fs::path target = scratch_.Write("elsewhere", "");
  fs::create_symlink(target, runtimeDir_ / CommunicationChannel::kAppendMutexName);
  EXPECT_THROW(CommunicationChannel(channelDir_.string()).AppendToOutputFile(SuccessEntry()),
               Core::UnauthorizedAccessException);
  EXPECT_FALSE(fs::exists(channelDir_ / "KorvaneOutput.json"));
}

TEST_F(CommunicationChannelTest, AMutexThatCannotBeOpenedFailsUnwrapped) {
  fs::create_directories(channelDir_);
  ScopedEnvironmentVariable gone("XDG_RUNTIME_DIR", (scratch_.path() / "no-runtime").string());
  try {
    CommunicationChannel(channelDir_.string()).AppendToOutputFile(SuccessEntry());
    FAIL() << "append succeeded";
  } catch (const CommunicationChannelException& e) {
    FAIL() << "a lock failure is not a failure of the output file: " << e.ToString();
  } catch (const Core::IOException&) {
  }
  EXPECT_FALSE(fs::exists(channelDir_ / "KorvaneOutput.json"));
}

// A line that meets the file size limit part-way is cut off again: the
// file keeps its whole lines, and the next line that fits starts cleanly.
TEST_F(CommunicationChannelTest, AFailedWriteLeavesNoTornLine) {
  fs::create_directories(channelDir_);
  ProcessResult result = RunProcess(
      {kHelper, "fsize", channelDir_.string(), "4096", "100", "8000", "200", "50"}, ChildOptions());
  ASSERT_EQ(result.exitCode, 0) << result.stderrText;
  EXPECT_EQ(result.stdoutText, "ok\nfailed\nok\nok\n");
  std::vector<std::string> lines = Lines(ReadFile(channelDir_ / "KorvaneOutput.json"));
  ASSERT_EQ(lines.size(), 3u);
  const size_t paddings[] = {100, 200, 50};
  const int indexes[] = {0, 2, 3};
  for (size_t i = 0; i < lines.size(); ++i) {
    Core::JsonValue json = Core::ParseJson(lines[i]);
    EXPECT_EQ(json.Find("FunctionName")->Text(),
              "f" + std::to_string(indexes[i]) + "-" + std::string(paddings[i], 'x'));
  }
  EXPECT_EQ(ProbeLock(), 0);
}

TEST_F(CommunicationChannelTest, AFifoInPlaceOfTheInputFileIsRefusedAtOnce) {
  const fs::path input = channelDir_ / "KorvaneInputParameters.json";
  MakeFifo(input);
  EXPECT_TRUE(FinishesWithin(std::chrono::seconds(1),
                             [&] {
                               try {
                                 CommunicationChannel(channelDir_.string()).ReadInputFileAsync();
                                 ADD_FAILURE() << "read succeeded";
                               } catch (const CommunicationChannelException& e) {
                                 EXPECT_EQ(e.Message(),
                                           "Could not read input file '" + input.string() + "'.");
                                 EXPECT_NE(e.InnerException(), nullptr);
                               }
                             },
                             {input}));
}

// A FIFO as the output file: without a reader the old blocking open waited
// for one while holding the append mutex, stopping every other channel's
// appends; with a reader the line went into the pipe. Both are refused now,
// at once, and the mutex stays free for the next append of another channel.
TEST_F(CommunicationChannelTest, AFifoInPlaceOfTheOutputFileIsRefusedAtOnce) {
  const fs::path output = channelDir_ / "KorvaneOutput.json";
  MakeFifo(output);
  for (bool withReader : {false, true}) {
    SCOPED_TRACE(withReader ? "with a reader" : "without a reader");
    Core::UniqueFd reader;
    if (withReader) reader.Reset(::open(output.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    EXPECT_TRUE(FinishesWithin(
        std::chrono::seconds(1),
        [&] {
          try {
            CommunicationChannel(channelDir_.string()).AppendToOutputFile(SuccessEntry());
            ADD_FAILURE() << "append succeeded";
          } catch (const CommunicationChannelException& e) {
            EXPECT_EQ(e.Message(), "Could not append to output file '" + output.string() + "'.");
          }
        },
        {output}));
    if (withReader) {
      char byte;
      EXPECT_LE(::read(reader.Get(), &byte, 1), 0) << "the line went into the FIFO";
    }
    EXPECT_EQ(ProbeLock(), 0);
  }
  const fs::path other = scratch_.path() / "other-channel";
  fs::create_directories(other);
  CommunicationChannel(other.string()).AppendToOutputFile(SuccessEntry());
  EXPECT_EQ(ReadFile(other / "KorvaneOutput.json"), kSuccessLine);
}

TEST_F(CommunicationChannelTest, AFifoInPlaceOfTheLockFileIsRefusedAtOnce) {
  fs::create_directories(channelDir_);
  const fs::path lockFile = runtimeDir_ / CommunicationChannel::kAppendMutexName;
  MakeFifo(lockFile);
  EXPECT_TRUE(FinishesWithin(
      std::chrono::seconds(1),
      [&] {
        EXPECT_THROW(CommunicationChannel(channelDir_.string()).AppendToOutputFile(SuccessEntry()),
                     Core::UnauthorizedAccessException);
      },
      {lockFile}));
  EXPECT_FALSE(fs::exists(channelDir_ / "KorvaneOutput.json"));
}

TEST_F(CommunicationChannelTest, AppendWaitsForTheHolderAndReadingTakesNoLock) {
  scratch_.Write("channel/KorvaneInputParameters.json", kValidInput);
  CommunicationChannel channel(channelDir_.string());
  const std::string releaseFile = (scratch_.path() / "release").string();
  auto [pid, holder] = StartHolder(releaseFile);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(ProbeLock(), 3);

  auto read = std::async(std::launch::async, [&] { return channel.ReadInputFileAsync(); });
  ASSERT_EQ(read.wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "reading waited for the append mutex";
  EXPECT_EQ(read.get().ApiUrl(), "https://sign.example/");

  auto append = std::async(std::launch::async, [&] { channel.AppendToOutputFile(SuccessEntry()); });
  EXPECT_EQ(append.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  EXPECT_FALSE(fs::exists(channelDir_ / "KorvaneOutput.json"));

  scratch_.Write("release", "");
  ProcessResult held = holder.get();
  EXPECT_EQ(held.exitCode, 0) << held.stderrText;
  ASSERT_EQ(append.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  append.get();
  EXPECT_EQ(ReadFile(channelDir_ / "KorvaneOutput.json"), kSuccessLine);
}

TEST_F(CommunicationChannelTest, AKilledHolderDoesNotBlockTheNextAppend) {
  fs::create_directories(channelDir_);
  CommunicationChannel channel(channelDir_.string());
  auto [pid, holder] = StartHolder("");
  ASSERT_GT(pid, 0);

  auto append = std::async(std::launch::async, [&] { channel.AppendToOutputFile(SuccessEntry()); });
  EXPECT_EQ(append.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
      << "the append did not wait for the holder";

  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  auto killedAt = Clock::now();
  ProcessResult killed = holder.get();
  EXPECT_EQ(killed.exitCode, 128 + SIGKILL);

  ASSERT_EQ(append.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  append.get();
  EXPECT_LT(Clock::now() - killedAt, std::chrono::seconds(5));
  EXPECT_EQ(ReadFile(channelDir_ / "KorvaneOutput.json"), kSuccessLine);
  EXPECT_EQ(ProbeLock(), 0);
}

// A helper child that appends `lines` lines.
struct Appender {
  ProcessOptions options;
  int lines = 0;
};

// Runs one helper child per appender, which wait at a common start line and
// then each append their lines with `padding` extra bytes; returns the lines
// of the output file after all have ended. Each child's "<appended>
// <failed>" report goes to `reports`; without it, every append must have
// succeeded.
std::vector<std::string> AppendConcurrently(const ScratchDir& scratch, const fs::path& channelDir,
                                            const std::vector<Appender>& children, size_t padding,
                                            std::vector<std::string>* reports = nullptr) {
  const fs::path gate = scratch.path() / "gate";
  fs::create_directories(gate);
  const std::string goFile = (gate / "go").string();
  const int processes = static_cast<int>(children.size());
  std::vector<std::future<ProcessResult>> results;
  for (int id = 0; id < processes; ++id) {
    results.push_back(std::async(std::launch::async, [=, child = children[id]] {
      return RunProcess({kHelper, "append", channelDir.string(),
                         (gate / ("ready-" + std::to_string(id))).string(), goFile,
                         std::to_string(id), std::to_string(child.lines), std::to_string(padding)},
                        child.options);
    }));
  }
  auto deadline = Clock::now() + std::chrono::seconds(60);
  for (int id = 0; id < processes; ++id) {
    while (!fs::exists(gate / ("ready-" + std::to_string(id))) && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  scratch.Write("gate/go", "");
  for (int id = 0; id < processes; ++id) {
    ProcessResult result = results[id].get();
    EXPECT_EQ(result.exitCode, 0) << "child " << id << ": " << result.stderrText;
    if (reports) {
      reports->push_back(result.stdoutText);
    } else {
      EXPECT_EQ(result.stdoutText, std::to_string(children[id].lines) + " 0\n") << "child " << id;
    }
  }
  return Lines(ReadFile(channelDir / "KorvaneOutput.json"));
}

// Parses one line written by the helper; returns (process id, line index).
std::pair<int, int> ParseHelperLine(const std::string& line, size_t padding) {
  Core::JsonValue json = Core::ParseJson(line);
  EXPECT_TRUE(json.IsObject());
  std::vector<std::string> names;
  for (const auto& member : json.Members()) names.push_back(member.first);
  EXPECT_EQ(names, (std::vector<std::string>{"Result", "FunctionName", "Timestamp", "ErrorCode",
                                             "SignServiceCertificateId"}));
  const std::string& functionName = json.Find("FunctionName")->Text();
  int id = -1, k = -1;
  EXPECT_EQ(std::sscanf(functionName.c_str(), "p%d-%d-", &id, &k), 2) << functionName;
  const std::string prefix = "p" + std::to_string(id) + "-" + std::to_string(k) + "-";
  EXPECT_EQ(functionName, prefix + std::string(padding, 'x'));
  EXPECT_EQ(json.Find("Timestamp")->AsUInt64(), static_cast<uint64_t>(k));
  return {id, k};
}

TEST_F(CommunicationChannelTest, ThirtyTwoProcessesLeaveThirtyTwoWholeLines) {
  fs::create_directories(channelDir_);
  constexpr int kProcesses = 32;
  std::vector<std::string> lines = AppendConcurrently(
      scratch_, channelDir_, std::vector(kProcesses, Appender{ChildOptions(), 1}), 0);
  ASSERT_EQ(lines.size(), static_cast<size_t>(kProcesses));
  std::set<int> writers;
  for (const auto& line : lines) {
    auto [id, k] = ParseHelperLine(line, 0);
    EXPECT_EQ(k, 0);
    writers.insert(id);
  }
  EXPECT_EQ(writers.size(), static_cast<size_t>(kProcesses));
}

TEST_F(CommunicationChannelTest, ManyLongLinesFromManyProcessesNeverInterleave) {
  fs::create_directories(channelDir_);
  constexpr int kProcesses = 32, kLinesEach = 25;
  constexpr size_t kPadding = 16 * 1024;
  std::vector<std::string> lines =
      AppendConcurrently(scratch_, channelDir_,
                         std::vector(kProcesses, Appender{ChildOptions(), kLinesEach}), kPadding);
  ASSERT_EQ(lines.size(), static_cast<size_t>(kProcesses * kLinesEach));
  // Every line is whole, and each process's lines appear once, in its order.
  std::map<int, int> nextIndex;
  for (const auto& line : lines) {
    ASSERT_EQ(line.find('\n'), std::string::npos);
    ASSERT_EQ(line.find('\r'), std::string::npos);
    auto [id, k] = ParseHelperLine(line, kPadding);
    EXPECT_EQ(k, nextIndex[id]) << "process " << id;
    nextIndex[id] = k + 1;
  }
  EXPECT_EQ(nextIndex.size(), static_cast<size_t>(kProcesses));
}

// The append mutex serialises only the processes that share its lock file,
// whose path follows XDG_RUNTIME_DIR (or TMPDIR and the user). Processes
// that append to one output file under different ones are serialised by the
// lock on the file itself: a process whose writes fail under its file size
// limit cuts back only its own bytes, never a line another process has just
// appended, and lines never interleave.
TEST_F(CommunicationChannelTest, AppendsUnderDifferentAppendMutexesNeverCutEachOthersLines) {
  fs::create_directories(channelDir_);
  constexpr int kLinesEach = 400;
  // Each failing append is quick: enough of them to last while the others
  // append.
  constexpr int kFailingLines = 3000;
  constexpr size_t kPadding = 3000;
  std::vector<Appender> children;
  for (int id = 0; id < 3; ++id) {
    const fs::path runtime = scratch_.path() / ("runtime-" + std::to_string(id));
    fs::create_directories(runtime);
    Appender child{ProcessOptions(), kLinesEach};
    child.options.environment["XDG_RUNTIME_DIR"] = runtime.string();
    // The last one writes at most a byte: each of its lines fails and is
    // cut back while the others append.
    if (id == 2) {
      child.options.fileSizeLimitBytes = 1;
      child.lines = kFailingLines;
    }
    children.push_back(child);
  }
  std::vector<std::string> reports;
  std::vector<std::string> lines =
      AppendConcurrently(scratch_, channelDir_, children, kPadding, &reports);
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0], std::to_string(kLinesEach) + " 0\n");
  EXPECT_EQ(reports[1], std::to_string(kLinesEach) + " 0\n");
  EXPECT_EQ(reports[2], "0 " + std::to_string(kFailingLines) + "\n");
  // Both appenders' lines, each whole and once, in each one's order.
  std::map<int, int> nextIndex;
  for (const auto& line : lines) {
    auto [id, k] = ParseHelperLine(line, kPadding);
    ASSERT_TRUE(id == 0 || id == 1) << line.substr(0, 100);
    EXPECT_EQ(k, nextIndex[id]) << "process " << id;
    nextIndex[id] = k + 1;
  }
  EXPECT_EQ(nextIndex[0], kLinesEach);
  EXPECT_EQ(nextIndex[1], kLinesEach);
}

// The lock on the output file is awaited like the append mutex: an append
// waits while another process holds it (whatever that process's append
// mutex), and completes once it is released or its holder has died.
TEST_F(CommunicationChannelTest, AnAppendWaitsForAnotherProcessHoldingTheOutputFile) {
  struct Case {
    const char* what;
    bool kill;  // the holder is killed rather than releasing the lock
  } cases[] = {{"released", false}, {"holder killed", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(channelDir_);
    fs::create_directories(channelDir_);
    const fs::path output = channelDir_ / "KorvaneOutput.json";
    const std::string readyFile = (scratch_.path() / "file-holder-ready").string();
    const std::string releaseFile = (scratch_.path() / "file-holder-release").string();
    fs::remove(readyFile);
    fs::remove(releaseFile);
    std::vector<std::string> argv = {kHelper, "hold-file-lock", output.string(), readyFile};
    if (!c.kill) argv.push_back(releaseFile);
    ProcessOptions holderOptions = ChildOptions();
    holderOptions.environment["XDG_RUNTIME_DIR"] = (scratch_.path() / "other-runtime").string();
    auto holder = std::async(std::launch::async,
                             [argv, holderOptions] { return RunProcess(argv, holderOptions); });
    auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!fs::exists(readyFile) && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(fs::exists(readyFile)) << holder.get().stderrText;

    CommunicationChannel channel(channelDir_.string());
    auto append =
        std::async(std::launch::async, [&] { channel.AppendToOutputFile(SuccessEntry()); });
    EXPECT_EQ(append.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "the append did not wait for the lock on the file";
    EXPECT_EQ(ReadFile(output), "");

    if (c.kill) {
      ASSERT_EQ(::kill(static_cast<pid_t>(std::stol(ReadFile(readyFile))), SIGKILL), 0);
    } else {
      scratch_.Write("file-holder-release", "");
    }
    ProcessResult held = holder.get();
    EXPECT_EQ(held.exitCode, c.kill ? 128 + SIGKILL : 0) << held.stderrText;
    ASSERT_EQ(append.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    append.get();
    EXPECT_EQ(ReadFile(output), kSuccessLine);
    EXPECT_EQ(ProbeLock(), 0);
  }
}

}  // namespace
}  // namespace Tarnwick::Korvanes::BaseLibrary::CommunicationChannels
