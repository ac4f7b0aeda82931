/*
 * Tests CommunicationChannel, which maps a directory to an input file,
 * KorvaneInputParameters.json, that it reads and parses into a CommunicationChannelInput. It also
 * maps the directory to an output file, KorvaneOutput.json, to which it appends one CR
 * LF-terminated JSON line per entry. An append takes a cross-process named mutex, whose lock file
 * lives in the session runtime directory (or TMPDIR), and also a lock on the output file itself;
 * reading takes neither. Many tests run the helper program kHelper as child processes to hold or
 * probe the mutex, append together, or write under a file size limit, each pointed at the test's
 * private runtime directory. Failures of the channel's files are wrapped in
 * CommunicationChannelException, while argument and lock-file failures propagate unwrapped.
 */
#include "base_library/communication_channels/communication_channel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base_library/communication_channels/communication_channel_exception.h"
#include "base_library/core/exception.h"
#include "base_library/core/file_descriptor.h"
#include "base_library/core/json_reader.h"
#include "base_library/core/unique_fd.h"
#include "base_library/platform/named_mutex/named_mutex.h"
#include "tests/support/child_process.h"
#include "tests/support/fifo.h"
#include "tests/support/file_lock_holder.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/scratch_dir.h"

namespace Tarnwick::Korvanes::BaseLibrary::CommunicationChannels {

// Makes a channel whose appends try a locked output file for another time
// limit than the plugin's.
class CommunicationChannelTestPeer {
 public:
  // Builds the channel through its public constructor and then overrides only the time limit for
  // retrying a locked output file; the last test uses it to wait three seconds or the longest
  // representable limit.
  static CommunicationChannel WithOutputFileLockTimeLimit(std::string directory,
                                                          std::chrono::milliseconds limit) {
    CommunicationChannel channel(std::move(directory));
    channel.output_file_lock_time_limit_ = limit;
    return channel;
  }
};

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

// Path of the helper executable, provided as a macro when the test is built.
constexpr const char* kHelper = TARNWICK_CHANNEL_TEST_HELPER;

// A complete input document with the certificate's byte arrays as Base64 text; the read test
// checks the chain's first element and the curve OID parsed from it.
constexpr const char* kValidInput =
    R"({"SignServiceCertificateId":"0f8fad5b-d9cb-469f-a165-70867728950e","TraceparentId":"t",)"
    R"("ApiUrl":"https://sign.example/","BasicAuthenticationUsername":"signer",)"
    R"("BasicAuthenticationPassword":"pw","Certificate":{"KeyAlgorithmGroup":"Ecdsa",)"
    R"("KeySizeInBits":256,"PublicKeyBytes":"AwQ=","EcdsaKeyInfo":{"CurveOid":"1.2.840.10045.3.1.7"},)"
    R"("X509CertificateChainLeafToRootBytes":["BQY="]}})";

// The default timestamp matches kSuccessLine, so appending SuccessEntry() must write exactly that
// line.
CommunicationChannelOutputEntry SuccessEntry(uint64_t timestamp = 1700000000) {
  return CommunicationChannelOutputEntry(
      ResultType::Ok, "notation-plugin-signing", timestamp, std::nullopt,
      *Core::Guid::TryParseExactD("0f8fad5b-d9cb-469f-a165-70867728950e"));
}

// The exact serialized form of SuccessEntry(): members in declaration order, Result as its JSON
// text "OK", the absent ErrorCode as null, and a CR LF terminator.
constexpr const char* kSuccessLine =
    R"({"Result":"OK","FunctionName":"notation-plugin-signing","Timestamp":1700000000,)"
    R"("ErrorCode":null,"SignServiceCertificateId":"0f8fad5b-d9cb-469f-a165-70867728950e"})"
    "\r\n";

// Splits the output file into lines, checking that it consists of whole
// CR LF-terminated lines only.
std::vector<std::string> Lines(const std::string& content) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Empty content gives no lines; any text after the last CR LF is reported as a failure, since a
  // torn append would leave exactly that.
  while (start < content.size()) {
    size_t end = content.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "unterminated last line: " << content.substr(start, 200);
      break;
    }
    lines.push_back(content.substr(start, end - start));
    // Skips the two terminator bytes so the next search starts at the following line.
    start = end + 2;
  }
  return lines;
}

// Each test gets its own channel directory and its own session runtime
// directory, so the append mutex is private to the test and its children.
class CommunicationChannelTest : public ::testing::Test {
 protected:
  // The runtime directory must exist before any append, because the append mutex creates its lock
  // file inside it.
  CommunicationChannelTest() { fs::create_directories(runtimeDir_); }

  ProcessOptions ChildOptions() const {
    ProcessOptions options;
    // Gives each child the same runtime directory as the test's own process, so both agree on one
    // lock file.
    options.environment["XDG_RUNTIME_DIR"] = runtimeDir_.string();
    return options;
  }

  // 0 when the append mutex is free, 3 while another process holds it.
  int ProbeLock() const { return RunProcess({kHelper, "probe-lock"}, ChildOptions()).exitCode; }

  // Starts a child that takes the append mutex and keeps it until
  // `releaseFile` exists (forever when it is empty); returns once the child
  // holds the mutex, with its process ID and its eventual result.
  std::pair<pid_t, std::future<ProcessResult>> StartHolder(const std::string& releaseFile) {
    // The child writes this file, containing its process ID, only once it holds the mutex; it is
    // polled every 5 ms for up to 30 seconds.
    const std::string readyFile = (scratch_.path() / "holder-ready").string();
    std::vector<std::string> argv = {kHelper, "hold-lock", readyFile};
    if (!releaseFile.empty()) argv.push_back(releaseFile);
    // RunProcess blocks until the child ends, so it runs on its own thread while this thread waits
    // for the ready file.
    auto result = std::async(
        std::launch::async, [argv, options = ChildOptions()] { return RunProcess(argv, options); });
    auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!fs::exists(readyFile) && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!fs::exists(readyFile)) {
      // result.get() waits for the child to finish so that its error text can be reported. Callers
      // detect this path through the returned -1 and ASSERT_GT(pid, 0).
      ADD_FAILURE() << "the holder did not take the mutex: " << result.get().stderrText;
      return {-1, std::future<ProcessResult>()};
    }
    return {static_cast<pid_t>(std::stol(ReadFile(readyFile))), std::move(result)};
  }

  // Members initialize in declaration order: scratch_ must come first because the paths below are
  // built from it, and the environment variable is set from runtimeDir_.
  ScratchDir scratch_;
  fs::path channelDir_ = scratch_.path() / "channel";
  fs::path runtimeDir_ = scratch_.path() / "runtime";
  // Points the test process's own runtime directory at the private one, so channels built in the
  // test share the children's lock file.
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

// A trailing separator is not doubled, and the root directory yields "/KorvaneOutput.json", not
// "//KorvaneOutput.json".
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
  // Both spellings of the directory must read the same file with identical results.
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
  // A read must not create the output file or alter the input.
  EXPECT_FALSE(fs::exists(channelDir_ / "KorvaneOutput.json"));
}

// Each case sets up a different way to fail: no input file in an existing directory, a missing
// directory, an input path that is a directory, an empty file, truncated JSON, and a one-character
// Base64 text. Every case must surface as the same wrapped exception with a distinct inner type.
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
      // The message always names the full input path, whatever the inner cause.
      EXPECT_EQ(e.Message(), "Could not read input file '" +
                                 (c.directory / "KorvaneInputParameters.json").string() + "'.");
      EXPECT_TRUE(c.innerIs(e.InnerException()))
          << "inner failure is not a " << c.innerKind << ": " << e.ToString();
    }
  }
}

TEST_F(CommunicationChannelTest, NullLiteralHasItsOwnFailure) {
  // Leading bytes, a space and a trailing CR LF around the literal do not hide it; a top-level
  // null gets its own message and no inner exception.
  scratch_.Write("channel/KorvaneInputParameters.json", "\xEF\xBB\xBF null\r\n");
  try {
    CommunicationChannel(channelDir_.string()).ReadInputFileAsync();
    FAIL() << "read succeeded";
  } catch (const CommunicationChannelException& e) {
    EXPECT_EQ(e.Message(), "Input file contains JSON null literal.");
    EXPECT_EQ(e.InnerException(), nullptr);
    // TypeName reports the dotted, fully qualified type name.
    EXPECT_STREQ(
        e.TypeName(),
        "Tarnwick.Korvanes.BaseLibrary.CommunicationChannels.CommunicationChannelException");
  }
}

// The document has no TraceparentId, and the record constructor's ArgumentNullException passes
// through the read unwrapped; an empty PublicKeyBytes text is accepted.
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

  // The second entry has a nested error code and the all-zero Guid, so its line shows the object
  // form of ErrorCode, the enum as its name, and zeros as the certificate ID.
  CommunicationChannelOutputEntry error(
      ResultType::Error, "notation-plugin-signing", 1700000001,
      CommunicationChannelOutputEntryErrorCode(2, "AccessDenied", ErrorType::NonSuccessStatusCode,
                                               403),
      Core::Guid());
  // A fresh channel spelled with a trailing slash appends to the same file; here the entry is
  // passed by pointer.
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
  // lstat, so a symbolic link in place of the lock file would not pass as a regular file; the mode
  // must be exactly 0600.
  ASSERT_EQ(::lstat((runtimeDir_ / CommunicationChannel::kAppendMutexName).c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(CommunicationChannelTest, AppendsToAnExistingFileWithoutTouchingIt) {
  // The earlier content has no line ending, and the append adds none before its own line: existing
  // bytes are never inspected or changed.
  scratch_.Write("channel/KorvaneOutput.json", "earlier content without line ending");
  CommunicationChannel(channelDir_.string()).AppendToOutputFile(SuccessEntry());
  EXPECT_EQ(ReadFile(channelDir_ / "KorvaneOutput.json"),
            std::string("earlier content without line ending") + kSuccessLine);
}

TEST_F(CommunicationChannelTest, RejectsAMissingEntry) {
  fs::create_directories(channelDir_);
  try {
    // The null entry is rejected before anything opens the output file, so the file is not
    // created.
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
    // The inner exception is the DirectoryNotFoundException from opening the output file.
    EXPECT_NE(dynamic_cast<const Core::DirectoryNotFoundException*>(e.InnerException()), nullptr)
        << e.ToString();
  }
  // The output file is opened without creating parent directories.
  EXPECT_FALSE(fs::exists(missing)) << "the channel directory must never be created";
  // 0 shows the mutex was released on the failure path; the append that follows proves the same in
  // practice.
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
    // An output path that is a directory cannot be opened for appending, and the failure is
    // wrapped like any other output-file failure.
    EXPECT_NE(dynamic_cast<const Core::IOException*>(e.InnerException()), nullptr);
  }
  EXPECT_EQ(ProbeLock(), 0);
}

TEST_F(CommunicationChannelTest, AnOutputFileThatIsASymbolicLinkIsNotFollowed) {
  fs::create_directories(channelDir_);
  const fs::path output = channelDir_ / "KorvaneOutput.json";
  const fs::path existing = scratch_.Write("victim/existing", "kept\n");
  const fs::path absent = scratch_.path() / "victim" / "absent";
  // Covers a link to an existing file, which must stay unchanged, and a link to a missing file,
  // which must not be created.
  for (const fs::path& target : {existing, absent}) {
    SCOPED_TRACE(target.string());
    // create_symlink fails if the path exists, so the previous case's link is removed first.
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
  // A symbolic link in place of the lock file is refused with UnauthorizedAccessException,
  // unwrapped. The output file stays absent, so the lock is checked before the output file is
  // touched.
  EXPECT_THROW(CommunicationChannel(channelDir_.string()).AppendToOutputFile(SuccessEntry()),
               Core::UnauthorizedAccessException);
  EXPECT_FALSE(fs::exists(channelDir_ / "KorvaneOutput.json"));
}

TEST_F(CommunicationChannelTest, AMutexThatCannotBeOpenedFailsUnwrapped) {
  fs::create_directories(channelDir_);
  // Points the runtime directory at a path that does not exist, so the mutex cannot be opened at
  // all.
  ScopedEnvironmentVariable gone("XDG_RUNTIME_DIR", (scratch_.path() / "no-runtime").string());
  try {
    CommunicationChannel(channelDir_.string()).AppendToOutputFile(SuccessEntry());
    FAIL() << "append succeeded";
  } catch (const CommunicationChannelException& e) {
    // The channel exception is caught first; if it derived from IOException, a wrapped failure
    // would otherwise satisfy the second handler and pass unnoticed.
    FAIL() << "a lock failure is not a failure of the output file: " << e.ToString();
  } catch (const Core::IOException&) {
  }
  EXPECT_FALSE(fs::exists(channelDir_ / "KorvaneOutput.json"));
}

// A line that meets the file size limit part-way is cut off again: the
// file keeps its whole lines, and the next line that fits starts cleanly.
TEST_F(CommunicationChannelTest, AFailedWriteLeavesNoTornLine) {
  fs::create_directories(channelDir_);
  // The helper appends under a 4096-byte file size limit, with four lines padded by 100, 8000, 200
  // and 50 bytes. Only the 8000-byte line cannot fit, so the child reports ok, failed, ok, ok.
  ProcessResult result = RunProcess(
      {kHelper, "fsize", channelDir_.string(), "4096", "100", "8000", "200", "50"}, ChildOptions());
  ASSERT_EQ(result.exitCode, 0) << result.stderrText;
  EXPECT_EQ(result.stdoutText, "ok\nfailed\nok\nok\n");
  std::vector<std::string> lines = Lines(ReadFile(channelDir_ / "KorvaneOutput.json"));
  ASSERT_EQ(lines.size(), 3u);
  // The surviving lines are those with indexes 0, 2 and 3, whose FunctionName is "f<index>-"
  // followed by that many x characters.
  const size_t paddings[] = {100, 200, 50};
  const int indexes[] = {0, 2, 3};
  for (size_t i = 0; i < lines.size(); ++i) {
    Core::JsonValue json = Core::ParseJson(lines[i]);
    EXPECT_EQ(json.Find("FunctionName")->Text(),
              "f" + std::to_string(indexes[i]) + "-" + std::string(paddings[i], 'x'));
  }
  // The failed write inside the child must not leave the mutex held.
  EXPECT_EQ(ProbeLock(), 0);
}

TEST_F(CommunicationChannelTest, AFifoInPlaceOfTheInputFileIsRefusedAtOnce) {
  const fs::path input = channelDir_ / "KorvaneInputParameters.json";
  MakeFifo(input);
  // A blocking open of a FIFO would wait for a writer that never comes; the read must fail within
  // one second instead.
  EXPECT_TRUE(FinishesWithin(std::chrono::seconds(1),
                             [&] {
                               try {
                                 CommunicationChannel(channelDir_.string()).ReadInputFileAsync();
                                 ADD_FAILURE() << "read succeeded";
                               } catch (const CommunicationChannelException& e) {
                                 EXPECT_EQ(e.Message(),
                                           "Could not read input file '" + input.string() + "'.");
                                 // The wrapped cause is present, whatever its exact type.
                                 EXPECT_NE(e.InnerException(), nullptr);
                               }
                             },
                             {input}));
}

// A FIFO as the output file: a blocking open would wait for a reader while
// holding the append mutex, stopping every other channel's appends, and with
// a reader the line would go into the pipe. Both are refused at once, and the
// mutex stays free for the next append of another channel.
TEST_F(CommunicationChannelTest, AFifoInPlaceOfTheOutputFileIsRefusedAtOnce) {
  const fs::path output = channelDir_ / "KorvaneOutput.json";
  MakeFifo(output);
  for (bool withReader : {false, true}) {
    SCOPED_TRACE(withReader ? "with a reader" : "without a reader");
    Core::UniqueFd reader;
    // A non-blocking reader lets a write-side open of the FIFO succeed, so only the channel's own
    // refusal can stop the line from entering the pipe.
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
      // A result of 0 (no writer) or -1 (nothing to read) both mean no byte of the line reached
      // the FIFO.
      EXPECT_LE(::read(reader.Get(), &byte, 1), 0) << "the line went into the FIFO";
    }
    // The refusal happened while the mutex was held, and it must be released before the next case.
    EXPECT_EQ(ProbeLock(), 0);
  }
  const fs::path other = scratch_.path() / "other-channel";
  fs::create_directories(other);
  // Another channel's append succeeding shows the refused FIFO left nothing blocked.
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
        // A FIFO in place of the lock file is refused as not the mutex's own file, without waiting
        // for a writer.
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
  // 3 confirms the holder child owns the mutex before the reads and appends below.
  EXPECT_EQ(ProbeLock(), 3);

  // Reading takes no mutex, so it must finish while the holder still owns it.
  auto read = std::async(std::launch::async, [&] { return channel.ReadInputFileAsync(); });
  ASSERT_EQ(read.wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "reading waited for the append mutex";
  EXPECT_EQ(read.get().ApiUrl(), "https://sign.example/");

  auto append = std::async(std::launch::async, [&] { channel.AppendToOutputFile(SuccessEntry()); });
  // The append must still be waiting after 300 ms, and it must not have created the output file
  // while waiting.
  EXPECT_EQ(append.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  EXPECT_FALSE(fs::exists(channelDir_ / "KorvaneOutput.json"));

  // Creating the release file lets the holder exit normally, and with it the mutex is freed.
  scratch_.Write("release", "");
  ProcessResult held = holder.get();
  EXPECT_EQ(held.exitCode, 0) << held.stderrText;
  // Once the holder ends, the waiting append must complete and write exactly one line.
  ASSERT_EQ(append.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  append.get();
  EXPECT_EQ(ReadFile(channelDir_ / "KorvaneOutput.json"), kSuccessLine);
}

TEST_F(CommunicationChannelTest, AKilledHolderDoesNotBlockTheNextAppend) {
  fs::create_directories(channelDir_);
  CommunicationChannel channel(channelDir_.string());
  // With no release file, the holder keeps the mutex until it is killed.
  auto [pid, holder] = StartHolder("");
  ASSERT_GT(pid, 0);

  auto append = std::async(std::launch::async, [&] { channel.AppendToOutputFile(SuccessEntry()); });
  EXPECT_EQ(append.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
      << "the append did not wait for the holder";

  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  auto killedAt = Clock::now();
  ProcessResult killed = holder.get();
  // RunProcess reports a child killed by a signal as 128 plus the signal number.
  EXPECT_EQ(killed.exitCode, 128 + SIGKILL);

  // The mutex frees when its holder dies, so the waiting append must go through within five
  // seconds of the kill, with no stale lock to clear.
  ASSERT_EQ(append.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  append.get();
  EXPECT_LT(Clock::now() - killedAt, std::chrono::seconds(5));
  EXPECT_EQ(ReadFile(channelDir_ / "KorvaneOutput.json"), kSuccessLine);
  EXPECT_EQ(ProbeLock(), 0);
}

// A helper child that appends `lines` lines.
struct Appender {
  // Per-child environment and limits, passed on to RunProcess.
  ProcessOptions options;
  // Number of lines this child appends.
  int lines = 0;
};

// Runs one helper child per appender, which wait at a common start line and
// then each append their lines with `padding` extra bytes; returns the lines
// of the output file after all have ended. Each child's report (see the
// helper's "append") goes to `reports`; without it, every append must have
// succeeded.
std::vector<std::string> AppendConcurrently(const ScratchDir& scratch, const fs::path& channelDir,
                                            const std::vector<Appender>& children, size_t padding,
                                            std::vector<std::string>* reports = nullptr) {
  // Each child writes ready-<id> into the gate directory and then waits for gate/go, so the
  // appends start as nearly together as possible.
  const fs::path gate = scratch.path() / "gate";
  fs::create_directories(gate);
  const std::string goFile = (gate / "go").string();
  const int processes = static_cast<int>(children.size());
  std::vector<std::future<ProcessResult>> results;
  for (int id = 0; id < processes; ++id) {
    // The lambda copies its captures, so each thread owns its own id and Appender even after the
    // loop moves on.
    results.push_back(std::async(std::launch::async, [=, child = children[id]] {
      return RunProcess({kHelper, "append", channelDir.string(),
                         (gate / ("ready-" + std::to_string(id))).string(), goFile,
                         std::to_string(id), std::to_string(child.lines), std::to_string(padding)},
                        child.options);
    }));
  }
  // A single 60-second deadline covers the waits for all ready files, not each one separately.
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
      // A child's report begins "<appended> <failed>", so every append succeeding gives "<lines>
      // 0".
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
  // Collects member names in file order, so the expected list checks both the set of names and
  // their order.
  for (const auto& member : json.Members()) names.push_back(member.first);
  EXPECT_EQ(names, (std::vector<std::string>{"Result", "FunctionName", "Timestamp", "ErrorCode",
                                             "SignServiceCertificateId"}));
  const std::string& functionName = json.Find("FunctionName")->Text();
  int id = -1, k = -1;
  // The helper names each line "p<id>-<k>-" plus the padding. sscanf reads the two numbers, and
  // the prefix is then rebuilt to check the whole name exactly.
  EXPECT_EQ(std::sscanf(functionName.c_str(), "p%d-%d-", &id, &k), 2) << functionName;
  const std::string prefix = "p" + std::to_string(id) + "-" + std::to_string(k) + "-";
  EXPECT_EQ(functionName, prefix + std::string(padding, 'x'));
  // The helper writes the line index as the timestamp, which ties the two fields together.
  EXPECT_EQ(json.Find("Timestamp")->AsUInt64(), static_cast<uint64_t>(k));
  return {id, k};
}

TEST_F(CommunicationChannelTest, ThirtyTwoProcessesLeaveThirtyTwoWholeLines) {
  fs::create_directories(channelDir_);
  constexpr int kProcesses = 32;
  // 32 children, one line each, no padding, all under the test's one append mutex.
  std::vector<std::string> lines = AppendConcurrently(
      scratch_, channelDir_, std::vector(kProcesses, Appender{ChildOptions(), 1}), 0);
  ASSERT_EQ(lines.size(), static_cast<size_t>(kProcesses));
  std::set<int> writers;
  for (const auto& line : lines) {
    auto [id, k] = ParseHelperLine(line, 0);
    EXPECT_EQ(k, 0);
    writers.insert(id);
  }
  // 32 distinct IDs show that no line was lost or duplicated.
  EXPECT_EQ(writers.size(), static_cast<size_t>(kProcesses));
}

TEST_F(CommunicationChannelTest, ManyLongLinesFromManyProcessesNeverInterleave) {
  fs::create_directories(channelDir_);
  constexpr int kProcesses = 32, kLinesEach = 25;
  // Each line carries 16 KiB of padding, so an interleaving would show as a broken JSON line or a
  // stray CR or LF inside one.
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
    // nextIndex[id] starts at 0 for a new process, so each process's lines must appear as 0, 1, 2
    // and so on with no gaps.
    EXPECT_EQ(k, nextIndex[id]) << "process " << id;
    nextIndex[id] = k + 1;
  }
  EXPECT_EQ(nextIndex.size(), static_cast<size_t>(kProcesses));
}

// What a helper child reported: how many appends succeeded, and for each
// that failed its index, message and inner failure's message.
struct AppendReport {
  int appended = -1;
  std::map<int, std::pair<std::string, std::string>> failures;
};

// A report is a first line "<appended> <failed>", then one "<index>\t<message>\t<inner message>"
// line per failed append. If the summary is missing, the returned report keeps appended at -1.
AppendReport ParseReport(const std::string& text) {
  AppendReport report;
  std::istringstream in(text);
  int failed = -1;
  std::string line;
  if (!std::getline(in, line) ||
      std::sscanf(line.c_str(), "%d %d", &report.appended, &failed) != 2) {
    ADD_FAILURE() << "no summary in the report: " << text.substr(0, 200);
    return report;
  }
  while (std::getline(in, line)) {
    const size_t tab = line.find('\t'), secondTab = line.find('\t', tab + 1);
    if (secondTab == std::string::npos) {
      ADD_FAILURE() << "malformed report line: " << line;
      continue;
    }
    // Splits each failure line at its first two tabs into the index, the channel message and the
    // inner message.
    report.failures[std::stoi(line.substr(0, tab))] = {line.substr(tab + 1, secondTab - tab - 1),
                                                       line.substr(secondTab + 1)};
  }
  // The summary's failure count must equal the number of failure lines that parsed.
  EXPECT_EQ(static_cast<size_t>(failed), report.failures.size()) << text.substr(0, 200);
  return report;
}

// The append mutex serialises only the processes that share its lock file,
// whose path follows XDG_RUNTIME_DIR (or, without it, TMPDIR and the user).
// Processes that append to one output file under different ones meet at the
// lock on the file itself, which an append that finds it taken tries again:
// every append succeeds, and every line is there once and whole, in its
// process's order. A process whose writes fail part-way under its file size
// limit meanwhile cuts back only its own bytes.
TEST_F(CommunicationChannelTest, AppendsUnderDifferentAppendMutexesAllLeaveTheirWholeLine) {
  constexpr int kProcessesEach = 4, kLinesEach = 100;
  // The failing writer attempts 2000 lines, so its failures overlap the other appenders' work.
  constexpr int kFailingLines = 2000;
  constexpr size_t kPadding = 3000;
  using Environment = std::map<std::string, std::optional<std::string>>;
  // The lock file follows XDG_RUNTIME_DIR when it is set.
  auto runtime = [&](const std::string& name) -> Environment {
    fs::create_directories(scratch_.path() / name);
    return {{"XDG_RUNTIME_DIR", (scratch_.path() / name).string()}};
  };
  auto temporary = [&](const std::string& name) -> Environment {
    fs::create_directories(scratch_.path() / name);
    // An empty optional removes XDG_RUNTIME_DIR from the child's environment, so the lock file
    // falls back to TMPDIR.
    return {{"XDG_RUNTIME_DIR", std::nullopt}, {"TMPDIR", (scratch_.path() / name).string()}};
  };
  struct Case {
    const char* what;
    std::vector<Environment> environments;  // one append mutex each
    bool withFailingWriter;  // a process whose writes fail part-way, under a mutex of its own
  } cases[] = {
      {"two runtime directories", {runtime("runtime-0"), runtime("runtime-1")}, false},
      {"two temporary directories", {temporary("tmp-0"), temporary("tmp-1")}, false},
      {"a runtime and a temporary directory", {runtime("runtime-0"), temporary("tmp-1")}, false},
      {"two runtime directories and a failing writer",
       {runtime("runtime-0"), runtime("runtime-1")},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with an empty channel and a fresh gate, so files left by the previous case
    // cannot be mistaken for this case's.
    fs::remove_all(channelDir_);
    fs::remove_all(scratch_.path() / "gate");
    fs::create_directories(channelDir_);
    const std::string output = (channelDir_ / "KorvaneOutput.json").string();
    std::vector<Appender> children;
    for (const Environment& environment : c.environments) {
      // Four children share each environment, so appends within a group contend for the same
      // mutex, and appends across groups meet only at the output file's lock.
      for (int k = 0; k < kProcessesEach; ++k) {
        Appender child{ProcessOptions(), kLinesEach};
        child.options.environment = environment;
        children.push_back(child);
      }
    }
    // Appender IDs run from 0 to appenders - 1; the failing writer, if present, gets the ID
    // `appenders`.
    const int appenders = static_cast<int>(children.size());
    if (c.withFailingWriter) {
      // It writes at most a byte: each of its lines fails and is cut back
      // while the others append.
      Appender child{ProcessOptions(), kFailingLines};
      child.options.environment = runtime("runtime-2");
      child.options.fileSizeLimitBytes = 1;
      children.push_back(child);
    }
    std::vector<std::string> texts;
    std::vector<std::string> lines =
        AppendConcurrently(scratch_, channelDir_, children, kPadding, &texts);
    ASSERT_EQ(texts.size(), children.size());

    // The environments did give the appenders different append mutexes.
    std::set<std::string> lockFiles;
    for (const Environment& environment : c.environments) {
      auto value = [&](const char* name) {
        auto it = environment.find(name);
        return it != environment.end() && it->second ? it->second->c_str() : nullptr;
      };
      // Computes each environment's lock file path the way the mutex does, from the runtime
      // directory, TMPDIR and effective user ID. Distinct paths prove the groups used different
      // mutexes, and an existing regular file proves each was taken.
      const std::string lockFile =
          Platform::NamedMutexLockFilePath(CommunicationChannel::kAppendMutexName,
                                           value("XDG_RUNTIME_DIR"), value("TMPDIR"), ::geteuid());
      EXPECT_TRUE(fs::is_regular_file(lockFile)) << lockFile;
      lockFiles.insert(lockFile);
    }
    EXPECT_EQ(lockFiles.size(), c.environments.size());

    std::map<int, std::vector<int>> written;
    for (const auto& line : lines) {
      auto [id, k] = ParseHelperLine(line, kPadding);
      // No line may come from the failing writer or carry an unknown ID.
      ASSERT_TRUE(id >= 0 && id < appenders) << line.substr(0, 100);
      written[id].push_back(k);
    }
    std::vector<int> all(kLinesEach);
    for (int k = 0; k < kLinesEach; ++k) all[k] = k;
    for (int id = 0; id < appenders; ++id) {
      SCOPED_TRACE("appender " + std::to_string(id));
      const AppendReport report = ParseReport(texts[id]);
      EXPECT_EQ(report.appended, kLinesEach);
      for (const auto& [k, failure] : report.failures) {
        ADD_FAILURE() << "append " << k << " failed: " << failure.first << ": " << failure.second;
      }
      // Each appender's indexes must be exactly 0 to 99, each once and in order.
      EXPECT_EQ(written[id], all);
    }
    if (c.withFailingWriter) {
      const AppendReport report = ParseReport(texts[appenders]);
      EXPECT_EQ(report.appended, 0);
      // Every one of the failing writer's lines must fail, each reported with its own index.
      EXPECT_EQ(report.failures.size(), static_cast<size_t>(kFailingLines));
      for (const auto& [k, failure] : report.failures) {
        EXPECT_EQ(failure.first, "Could not append to output file '" + output + "'.") << k;
        // The inner message carries the system's text for the write error.
        EXPECT_EQ(failure.second, "Could not write '" + output + "': File too large") << k;
      }
    }
  }
}

// A consumer of the user's that reads the output file under a shared lock,
// briefly and often, while the plugin's processes append: an append that
// meets the consumer's lock tries again, so none fails, and the consumer
// only ever reads whole lines.
TEST_F(CommunicationChannelTest, AConsumerReadingUnderASharedLockFailsNoAppend) {
  constexpr int kProcesses = 8, kLinesEach = 40;
  const fs::path output = channelDir_ / "KorvaneOutput.json";
  // The output file is created empty first, so the consumer can open it before the first append.
  scratch_.Write("channel/KorvaneOutput.json", "");
  std::atomic<bool> appending{true};
  std::atomic<int> reads{0};
  std::thread consumer([&] {
    while (appending) {
      {
        // The shared lock is held for about 2 ms and released when fd closes at the end of this
        // block; the 8 ms pause that follows leaves room for appends.
        Core::UniqueFd fd(::open(output.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd || ::flock(fd.Get(), LOCK_SH) != 0) {
          ADD_FAILURE() << "the consumer could not lock " << output << ": " << errno;
          return;
        }
        const std::string content = Core::ReadToEnd(fd, "consumer");
        // Content that is empty or ends with CR LF shows that no append was part-way through while
        // the shared lock was held.
        EXPECT_TRUE(content.empty() || content.ends_with("\r\n")) << content.size();
        ++reads;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(8));
    }
  });
  std::vector<std::string> lines = AppendConcurrently(
      scratch_, channelDir_, std::vector(kProcesses, Appender{ChildOptions(), kLinesEach}), 0);
  // Set only after AppendConcurrently has returned, so the consumer keeps reading for as long as
  // appends run.
  appending = false;
  consumer.join();
  // At least one read must have happened, or the test would prove nothing about meeting the lock.
  EXPECT_GT(reads, 0);
  ASSERT_EQ(lines.size(), static_cast<size_t>(kProcesses * kLinesEach));
  std::map<int, int> nextIndex;
  for (const auto& line : lines) {
    auto [id, k] = ParseHelperLine(line, 0);
    EXPECT_EQ(k, nextIndex[id]) << "process " << id;
    nextIndex[id] = k + 1;
  }
  EXPECT_EQ(nextIndex.size(), static_cast<size_t>(kProcesses));
}

// Any local user who may read the output file can lock it. An append that
// finds it locked by such a user, shared or exclusive, tries again for its
// time limit, holding neither the file nor the append mutex in between: it
// goes through when the lock ends in time, and otherwise fails as the
// channel's append failure with the file as it was. A limit longer than the
// clock can count never ends. Meanwhile appends to the user's other channels
// go on.
TEST_F(CommunicationChannelTest, AnotherUsersLockOnTheOutputFileIsTriedAgainForTheTimeLimit) {
  using Testing::FileLockHolder;
  constexpr std::chrono::milliseconds kTimeLimit = std::chrono::seconds(3);
  const fs::path output = channelDir_ / "KorvaneOutput.json";
  // Two existing lines that a failed append must leave exactly as they were.
  const std::string earlier = std::string(kSuccessLine) + kSuccessLine;
  // The holder runs as another user: it must reach the file, which has the
  // mode of a new output file.
  fs::create_directories(channelDir_);
  for (const fs::path& folder : {scratch_.path(), channelDir_}) {
    // Adds search permission for group and others on both directories, so a process running as
    // another user can reach the output file.
    fs::permissions(folder, fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::add);
  }
  const fs::path other = scratch_.path() / "other-channel";
  fs::create_directories(other);
  struct Case {
    const char* what;
    FileLockHolder::Mode mode;
    std::chrono::milliseconds limit;
    bool releasedInTime;
  } cases[] = {
      {"shared, kept", FileLockHolder::Mode::kShared, kTimeLimit, false},
      {"exclusive, kept", FileLockHolder::Mode::kExclusive, kTimeLimit, false},
      {"exclusive, released in time", FileLockHolder::Mode::kExclusive, kTimeLimit, true},
      {"exclusive, released, the longest limit", FileLockHolder::Mode::kExclusive,
       std::chrono::milliseconds::max(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_.Write("channel/KorvaneOutput.json", earlier);
    // Mode 0644 lets the other user open the file for reading, which is all it needs to lock it.
    fs::permissions(output, fs::perms(0644));
    // The other channel's file is removed so each case's check sees exactly one new line.
    fs::remove(other / "KorvaneOutput.json");
    std::optional<FileLockHolder> holder(std::in_place, output, c.mode,
                                         FileLockHolder::Owner::kUnprivilegedUser);
    ASSERT_TRUE(holder->Holding());
    const auto started = Clock::now();
    auto append = std::async(std::launch::async, [&] {
      CommunicationChannelTestPeer::WithOutputFileLockTimeLimit(channelDir_.string(), c.limit)
          .AppendToOutputFile(SuccessEntry());
    });

    // While the append tries again, another channel's append goes through.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // While the first append retries, another channel's append must complete, showing the retry
    // holds neither the append mutex nor the first file between attempts.
    CommunicationChannel(other.string()).AppendToOutputFile(SuccessEntry());
    EXPECT_EQ(ReadFile(other / "KorvaneOutput.json"), kSuccessLine);
    // The first append must still be pending after the other channel's append has finished.
    EXPECT_EQ(append.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "the other channel's append waited until the first one ended";
    // Releasing the lock partway through the limit lets the retrying append succeed.
    if (c.releasedInTime) holder.reset();

    // The future's destructor would wait for the append, so on overrun the holder is released to
    // let the append end.
    if (append.wait_for(kTimeLimit + std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << "the append went on trying past its time limit";
      holder.reset();
    }
    // Measured after the append ends, so a failed append must have tried for at least the whole
    // limit.
    const auto elapsed = Clock::now() - started;
    // The released cases, including the longest limit, must end by succeeding; the maximum limit
    // must not overflow into an immediate failure.
    if (c.releasedInTime) {
      append.get();
      EXPECT_EQ(ReadFile(output), earlier + kSuccessLine);
      continue;
    }
    try {
      append.get();
      ADD_FAILURE() << "append succeeded";
    } catch (const CommunicationChannelException& e) {
      EXPECT_EQ(e.Message(), "Could not append to output file '" + output.string() + "'.");
      const auto* inner = dynamic_cast<const Core::IOException*>(e.InnerException());
      ASSERT_NE(inner, nullptr) << e.ToString();
      // The inner message names the file and says that another process holds a lock on it.
      EXPECT_EQ(inner->Message(),
                "Could not lock '" + output.string() + "': another process holds a lock on it");
    }
    EXPECT_GE(elapsed, kTimeLimit);
    EXPECT_EQ(ReadFile(output), earlier);
    // After the failed retries, the append mutex must be free.
    EXPECT_EQ(ProbeLock(), 0);
  }
}

}  // namespace
}  // namespace Tarnwick::Korvanes::BaseLibrary::CommunicationChannels
