/*
 * Tests how the entry point wires and runs the program. One part checks the service registrations
 * and their lifetimes. Others check that a resolved Program writes to the given console and logs
 * to the options' directory, that the directory appears only with the first log line, and that the
 * frontend-client factory is built once even when two containers resolve it on two threads at
 * once. The rest covers argument checks, how `Main` survives console writes that throw in several
 * ways, and the user-agent data Program reports.
 */
#include "Tarnwick.Korvanes.Notation/entry_point.h"

#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Tarnwick.Korvanes.Notation/commands/command_provider.h"
#include "Tarnwick.Korvanes.Notation/commands/frontend_client_factory.h"
#include "Tarnwick.Korvanes.Notation/program.h"
#include "base_library/core/logging.h"
#include "base_library/platform/environment/environment_utility.h"
#include "tests/notation/test_doubles.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/scratch_dir.h"

namespace Tarnwick::Korvanes::Notation {
namespace {

using BaseLibrary::Configuration::KorvaneOptions;
using Testing::FakeConsole;

// The options are made here and aimed at the given log directory; the provider is built only after
// `ConfigureServices` has filled the collection.
struct Container {
  explicit Container(const std::filesystem::path& logDirectory)
      : options(std::make_shared<KorvaneOptions>()), console(std::make_shared<FakeConsole>()) {
    options->LogFileDirectory = logDirectory.string();
    EntryPoint::ConfigureServices(services, options, console);
    provider = services.BuildServiceProvider();
  }
  std::shared_ptr<KorvaneOptions> options;
  std::shared_ptr<FakeConsole> console;
  Core::ServiceCollection services;
  std::unique_ptr<Core::ServiceProvider> provider;
};

// Lifetimes are read from pointer identity: equal pointers mean one shared instance, different
// ones a new object per resolution.
TEST(EntryPointTest, TheContainerBuildsTheProgramFromTransientServices) {
  Tarnwick::Testing::ScratchDir logs;
  Container c(logs.path());
  // The options record is always the loaded one itself.
  EXPECT_EQ(c.provider->GetRequiredService<KorvaneOptions>(), c.options);
  EXPECT_EQ(c.provider->GetRequiredService<KorvaneOptions>(), c.options);
  // One frontend-client factory serves the whole run.
  auto factory = c.provider->GetRequiredService<Commands::FrontendClientFactory>();
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(c.provider->GetRequiredService<Commands::FrontendClientFactory>(), factory);
  // The backend client lives in the main container.
  EXPECT_NE(c.provider->GetService<BaseLibrary::Clients::Backend::IKorvaneBackendClient>(),
            nullptr);
  // Program and command provider are made anew for every resolution.
  auto program = c.provider->GetRequiredService<Program>();
  EXPECT_NE(program, c.provider->GetRequiredService<Program>());
  EXPECT_NE(c.provider->GetRequiredService<Commands::CommandProvider>(),
            c.provider->GetRequiredService<Commands::CommandProvider>());
  // The logger factory is the container's one logging pipeline.
  EXPECT_EQ(c.provider->GetRequiredService<Core::ILoggerFactory>(),
            c.provider->GetRequiredService<Core::ILoggerFactory>());
}

TEST(EntryPointTest, TheResolvedProgramRunsOnTheGivenConsoleAndLogsToTheOptionsDirectory) {
  Tarnwick::Testing::ScratchDir logs;
  Container c(logs.path());
  // The command writes its JSON to the fake console's standard output and nothing to standard
  // error.
  EXPECT_EQ(c.provider->GetRequiredService<Program>()->RunAsync({"get-plugin-metadata"}), 0);
  EXPECT_TRUE(c.console->stdout_text.starts_with("{\n  \"name\": \"tarnwick\","));
  EXPECT_EQ(c.console->stderr_text, "");
  // The file is read only after the provider is disposed, the point at which the test expects its
  // lines to be there.
  c.provider->Dispose();
  const std::string log = Tarnwick::Testing::ReadFile(logs.path() / Program::kLogFileName);
  // Only parts of each line are checked: the level tag, then the category and the message after
  // the timestamp's closing bracket.
  EXPECT_NE(log.find("INF <"), std::string::npos) << log;
  EXPECT_NE(log.find("> Tarnwick.Korvanes.Notation.Program - Executing command "
                     "'GetPluginMetadataCommand'"),
            std::string::npos)
      << log;
}

// Resolving Program and disposing, with nothing logged, leaves no log directory behind.
TEST(EntryPointTest, NothingIsWrittenBeforeTheFirstLogLine) {
  Tarnwick::Testing::ScratchDir scratch;
  Container c(scratch.path() / "logs");
  c.provider->GetRequiredService<Program>();
  c.provider->Dispose();
  EXPECT_FALSE(std::filesystem::exists(scratch.path() / "logs"));
}

// The registration makes its one factory once, also when resolutions meet:
// two containers built from copies of one filled collection share the
// registration, and resolving the factory in both at the same moment on two
// threads gives both the same object. (A container itself serves one thread
// at a time.)
TEST(EntryPointTest, ResolutionsThatMeetOnTwoThreadsGetTheOneFactory) {
  Tarnwick::Testing::ScratchDir logs;
  auto options = std::make_shared<KorvaneOptions>();
  options->LogFileDirectory = logs.path().string();
  // Many rounds raise the chance that the two resolutions really overlap.
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    Core::ServiceCollection services;
    EntryPoint::ConfigureServices(services, options, std::make_shared<FakeConsole>());
    Core::ServiceCollection copy = services;
    std::unique_ptr<Core::ServiceProvider> providers[] = {services.BuildServiceProvider(),
                                                          copy.BuildServiceProvider()};
    std::shared_ptr<Commands::FrontendClientFactory> factories[2];
    {
      // The latch lets both threads go at once, so the two resolutions start together.
      std::latch start(2);
      // Each `jthread` joins when the block ends, so both results are set before the assertions
      // below read them.
      std::jthread threads[2];
      for (int i = 0; i < 2; ++i) {
        threads[i] = std::jthread([&, i] {
          start.arrive_and_wait();
          factories[i] = providers[i]->GetRequiredService<Commands::FrontendClientFactory>();
        });
      }
    }
    ASSERT_NE(factories[0], nullptr);
    ASSERT_EQ(factories[0], factories[1]);
    // A later resolution in the same container still returns that object.
    EXPECT_EQ(providers[0]->GetRequiredService<Commands::FrontendClientFactory>(), factories[0]);
  }
}

TEST(EntryPointTest, ConfigureServicesRequiresItsArguments) {
  Core::ServiceCollection services;
  auto console = std::make_shared<FakeConsole>();
  try {
    // Null options throw an argument-null exception whose message names the parameter; a null
    // console also throws.
    EntryPoint::ConfigureServices(services, nullptr, console);
    ADD_FAILURE() << "no failure";
  } catch (const Core::ArgumentNullException& e) {
    EXPECT_EQ(e.Message(), "[NullGuard] options is null. (Parameter 'options')");
  }
  EXPECT_THROW(EntryPoint::ConfigureServices(services, std::make_shared<KorvaneOptions>(), nullptr),
               Core::ArgumentNullException);
}

// A console whose writes fail in set ways: the n-th write to a stream
// throws what its entry says (nothing for an empty entry or past the list).
class ThrowingConsole final : public IConsole {
 public:
  // kNone lets the write through; the others throw an I/O exception, a logic error, an allocation
  // failure, or an int that is not a standard exception.
  enum class Failure { kNone, kIo, kLogic, kBadAlloc, kNonStandard };
  std::vector<Failure> stdoutFailures;
  std::vector<Failure> stderrFailures;
  std::string stdoutText;
  std::string stderrText;

  std::string ReadStandardInputToEnd() override { return {}; }
  // `Fail` runs before the text is added, so a write that throws leaves nothing behind.
  void WriteStandardOutput(std::string_view text) override {
    Fail(stdoutFailures, stdoutWrites_++, "standard output");
    stdoutText += text;
  }
  void WriteStandardError(std::string_view text) override {
    Fail(stderrFailures, stderrWrites_++, "standard error");
    stderrText += text;
  }

 private:
  // An index past the list means no failure, so later writes succeed.
  static void Fail(const std::vector<Failure>& failures, size_t index, const std::string& name) {
    switch (index < failures.size() ? failures[index] : Failure::kNone) {
      case Failure::kNone:
        return;
      case Failure::kIo:
        throw Core::IOException("Writing to " + name + " failed: test");
      case Failure::kLogic:
        throw std::logic_error("writing to " + name + " broke");
      case Failure::kBadAlloc:
        throw std::bad_alloc();
      case Failure::kNonStandard:
        throw 42;
    }
  }
  size_t stdoutWrites_ = 0;
  size_t stderrWrites_ = 0;
};

TEST(EntryPointTest, NoFailureOfTheWritePathsEscapesMain) {
  using Failure = ThrowingConsole::Failure;
  Tarnwick::Testing::ScratchDir scratch;
  // These variables point logs and config lookups into the scratch directory and unset the config
  // file, so `Main` runs on empty configuration.
  Tarnwick::Testing::ScopedEnvironmentVariable logs("TARNWICK_LOG_FILE_DIRECTORY",
                                                    (scratch.path() / "logs").string());
  Tarnwick::Testing::ScopedEnvironmentVariable config("XDG_CONFIG_HOME",
                                                      (scratch.path() / "config").string());
  Tarnwick::Testing::ScopedEnvironmentVariable system("TARNWICK_SYSTEM_CONFIG_DIR",
                                                      (scratch.path() / "system").string());
  Tarnwick::Testing::ScopedEnvironmentVariable file("TARNWICK_CONFIG_FILE", std::nullopt);
  const std::string unexpected = EntryPoint::kFallbackErrorDocument;
  struct Case {
    const char* name;
    std::vector<Failure> stdoutFailures;
    std::vector<Failure> stderrFailures;
    std::string expectedStderr;
  } cases[] = {
      {"the response cannot be written",
       {Failure::kIo},
       {},
       "{\n  \"errorCode\": \"ERROR\",\n  \"errorMessage\": \"Writing to standard output failed: "
       "test\"\n}"},
      // The program's own error report fails in a way it does not expect;
      // the entry point reports that failure.
      {"the program's error report fails",
       {Failure::kIo},
       {Failure::kLogic},
       "{\n  \"errorCode\": \"ERROR\",\n  \"errorMessage\": \"writing to standard error "
       "broke\"\n}"},
      {"an unknown failure on the last report",
       {Failure::kIo},
       {Failure::kNonStandard, Failure::kLogic},
       unexpected},
      {"no memory for the last report",
       {Failure::kIo},
       {Failure::kIo, Failure::kBadAlloc},
       unexpected},
      {"standard error is gone", {Failure::kIo}, {Failure::kIo, Failure::kIo}, ""},
      {"every write fails",
       {Failure::kLogic},
       {Failure::kLogic, Failure::kBadAlloc, Failure::kNonStandard},
       ""},
  };
  // In each case the first write to standard output throws, so standard output stays empty and
  // `Main` returns 1. Standard error holds only the text of a write that did not throw: in the
  // cases giving the fallback document, the first two writes to standard error throw and a third,
  // past the list, succeeds.
  for (const auto& c : cases) {
    auto console = std::make_shared<ThrowingConsole>();
    console->stdoutFailures = c.stdoutFailures;
    console->stderrFailures = c.stderrFailures;
    EXPECT_EQ(EntryPoint::Main({"get-plugin-metadata"}, console), 1) << c.name;
    EXPECT_EQ(console->stdoutText, "") << c.name;
    EXPECT_EQ(console->stderrText, c.expectedStderr) << c.name;
  }
  // And the same run without failures completes.
  auto console = std::make_shared<ThrowingConsole>();
  // The same command with no failures returns 0 and writes its metadata.
  EXPECT_EQ(EntryPoint::Main({"get-plugin-metadata"}, console), 0);
  EXPECT_TRUE(console->stdoutText.starts_with("{\n  \"name\": \"tarnwick\","));
}

// The user-agent header is "name/version (OS version)", and the list of extra libraries is present
// but empty.
TEST(ProgramUserAgentTest, AnnouncesTheAssemblyNameAndTheFourPartVersion) {
  BaseLibrary::Clients::UserAgentInformation info = Program::GetUserAgentInformation();
  EXPECT_EQ(info.ProductName(), "notation-tarnwick");
  EXPECT_EQ(info.ProductVersion(), "6.2.0.0");
  ASSERT_NE(info.NoteworthyAdditionalLibraries(), nullptr);
  EXPECT_TRUE(info.NoteworthyAdditionalLibraries()->empty());
  EXPECT_EQ(info.CalculateUserAgentHeaderValue(),
            "notation-tarnwick/6.2.0.0 (" +
                BaseLibrary::Utilities::EnvironmentUtility::GetOSVersion() + ")");
}

// A missing or empty name falls back to "Notation"; a missing or empty version falls back to the
// pre-release version in the table. Each part falls back on its own.
TEST(ProgramUserAgentTest, FallsBackWhenNameOrVersionIsUnknown) {
  struct Case {
    std::optional<std::string> name;
    std::optional<std::string> version;
    const char* productName;
    const char* productVersion;
  } cases[] = {
      {"notation-tarnwick", "6.2.0.0", "notation-tarnwick", "6.2.0.0"},
      {std::nullopt, "6.2.0.0", "Notation", "6.2.0.0"},
      {"", "1.2.3.4", "Notation", "1.2.3.4"},
      {"notation-tarnwick", std::nullopt, "notation-tarnwick", "0.0.0-pre.0"},
      {"x", "", "x", "0.0.0-pre.0"},
      {std::nullopt, std::nullopt, "Notation", "0.0.0-pre.0"},
  };
  for (const auto& c : cases) {
    auto info = Program::GetUserAgentInformation(c.name, c.version);
    EXPECT_EQ(info.ProductName(), c.productName);
    EXPECT_EQ(info.ProductVersion(), c.productVersion);
    EXPECT_TRUE(info.NoteworthyAdditionalLibraries()->empty());
  }
}

}  // namespace
}  // namespace Tarnwick::Korvanes::Notation
