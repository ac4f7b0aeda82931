// The plugin started with odd standard streams, as a careless or hurried
// caller may leave them: a descriptor closed at start, or a pipe whose
// reader has already gone. Every case ends with an exit code (never a
// signal), and no document lands in a file the plugin opened itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/plugin_sandbox.h"

extern char** environ;

namespace Tarnwick::Korvanes::Notation {
namespace {

using Tarnwick::Testing::PluginSandbox;

// What a standard descriptor of the child is.
enum class Stream {
  kClosed,      // not open at all
  kBrokenPipe,  // a pipe whose reading end is closed
  kCaptured,    // a pipe the test reads (standard input: fed the input text)
};

struct RawResult {
  int status = 0;  // as waitpid gives it
  std::string stdoutText;
  std::string stderrText;
};

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<size_t>(got));
  return text;
}

// Runs the plugin with `streams` as its descriptors 0, 1 and 2 and the
// sandbox's environment. Input and output stay small, within a pipe's buffer.
RawResult RunWithStreams(const PluginSandbox& sandbox, const std::string& command,
                         const Stream (&streams)[3], const std::string& stdinText = {}) {
  std::map<std::string, std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    const size_t eq = text.find('=');
    if (eq != std::string::npos) environment[text.substr(0, eq)] = text.substr(eq + 1);
  }
  for (const auto& [name, value] : sandbox.environment) {
    if (value) {
      environment[name] = *value;
    } else {
      environment.erase(name);
    }
  }
  std::vector<std::string> envText;
  for (const auto& [name, value] : environment) envText.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& text : envText) envp.push_back(text.data());
  envp.push_back(nullptr);
  const std::string program = Tarnwick::Testing::PluginExecutable();
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(command.c_str()),
                             nullptr};

  // pipes[fd] = {read end, write end}; the child's end is the read end for
  // standard input and the write end for the outputs.
  int pipes[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
  for (int fd = 0; fd < 3; ++fd) {
    if (streams[fd] == Stream::kClosed) continue;
    EXPECT_EQ(::pipe2(pipes[fd], O_CLOEXEC), 0);
  }
  if (streams[0] == Stream::kCaptured) {
    EXPECT_EQ(::write(pipes[0][1], stdinText.data(), stdinText.size()),
              static_cast<ssize_t>(stdinText.size()));
  }
  for (int fd = 0; fd < 3; ++fd) {
    if (streams[fd] == Stream::kClosed) continue;
    const bool brokenOutput = streams[fd] == Stream::kBrokenPipe && fd != 0;
    const bool brokenInput = streams[fd] == Stream::kBrokenPipe && fd == 0;
    if (brokenOutput) ::close(std::exchange(pipes[fd][0], -1));
    if (brokenInput) ::close(std::exchange(pipes[fd][1], -1));
    if (fd == 0 && streams[fd] == Stream::kCaptured) ::close(std::exchange(pipes[fd][1], -1));
  }

  const pid_t pid = ::fork();
  if (pid == 0) {
    // Move the child's ends out of the way of 0..2 first, then into place.
    int ends[3] = {-1, -1, -1};
    for (int fd = 0; fd < 3; ++fd) {
      if (streams[fd] == Stream::kClosed) continue;
      ends[fd] = ::fcntl(fd == 0 ? pipes[fd][0] : pipes[fd][1], F_DUPFD, 10);
    }
    for (int fd = 0; fd < 3; ++fd) {
      if (ends[fd] < 0) {
        ::close(fd);
      } else {
        ::dup2(ends[fd], fd);
        ::close(ends[fd]);
      }
    }
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  for (int fd = 0; fd < 3; ++fd) {
    const int childEnd = fd == 0 ? 0 : 1;
    if (pipes[fd][childEnd] >= 0) ::close(pipes[fd][childEnd]);
  }
  RawResult result;
  EXPECT_EQ(::waitpid(pid, &result.status, 0), pid);
  if (streams[1] == Stream::kCaptured) result.stdoutText = ReadAll(pipes[1][0]);
  if (streams[2] == Stream::kCaptured) result.stderrText = ReadAll(pipes[2][0]);
  for (auto& pair : pipes) {
    for (int end : pair) {
      if (end >= 0) ::close(end);
    }
  }
  return result;
}

constexpr const char* kMetadataStart = "{\n  \"name\": \"tarnwick\",";

void ExpectExitCode(const RawResult& r, int code, const std::string& name) {
  ASSERT_TRUE(WIFEXITED(r.status))
      << name << ": ended by signal " << (WIFSIGNALED(r.status) ? WTERMSIG(r.status) : 0);
  EXPECT_EQ(WEXITSTATUS(r.status), code) << name;
}

TEST(StandardStreamsTest, AReaderThatHasGoneEndsWithExitCodeOne) {
  struct Case {
    const char* name;
    const char* command;
    Stream streams[3];
    const char* stderrStart;  // nullptr: standard error is not read
  } cases[] = {
      // The response cannot be written; the error document says why.
      {"standard output",
       "get-plugin-metadata",
       {Stream::kCaptured, Stream::kBrokenPipe, Stream::kCaptured},
       "{\n  \"errorCode\": \"ERROR\",\n  \"errorMessage\": \"Writing to standard output failed"},
      // The error document cannot be written either.
      {"both outputs",
       "get-plugin-metadata",
       {Stream::kCaptured, Stream::kBrokenPipe, Stream::kBrokenPipe},
       nullptr},
      {"standard error of a failing command",
       "describe-key",
       {Stream::kCaptured, Stream::kCaptured, Stream::kBrokenPipe},
       nullptr},
  };
  for (const auto& c : cases) {
    PluginSandbox sandbox;
    RawResult r = RunWithStreams(sandbox, c.command, c.streams, "{}");
    ExpectExitCode(r, 1, c.name);
    EXPECT_EQ(r.stdoutText, "") << c.name;
    if (c.stderrStart != nullptr) {
      EXPECT_TRUE(r.stderrText.starts_with(c.stderrStart)) << r.stderrText;
    }
  }
}

TEST(StandardStreamsTest, ClosedDescriptorsAreNeverTakenByTheLogFile) {
  // At the default level the log never shows the documents themselves.
  PluginSandbox sandbox;
  // Standard input and output closed: the response has no reader, so the
  // run fails, and the document reaches neither the log nor anything else.
  RawResult metadata = RunWithStreams(sandbox, "get-plugin-metadata",
                                      {Stream::kClosed, Stream::kClosed, Stream::kCaptured});
  ExpectExitCode(metadata, 1, "get-plugin-metadata <&- >&-");
  EXPECT_TRUE(metadata.stderrText.starts_with(
      "{\n  \"errorCode\": \"ERROR\",\n  \"errorMessage\": \"Writing to standard output failed"))
      << metadata.stderrText;
  std::string log = sandbox.LogText();
  EXPECT_NE(log.find("Executing command 'GetPluginMetadataCommand'"), std::string::npos) << log;
  EXPECT_EQ(log.find("\"supportedContractVersions\""), std::string::npos) << log;

  // Standard input and error closed: the error document of the failing
  // request is not written into the log.
  RawResult describe = RunWithStreams(sandbox, "describe-key",
                                      {Stream::kClosed, Stream::kCaptured, Stream::kClosed});
  ExpectExitCode(describe, 1, "describe-key <&- 2>&-");
  EXPECT_EQ(describe.stdoutText, "");
  log = sandbox.LogText();
  EXPECT_EQ(log.find("\"errorCode\""), std::string::npos) << log;
  EXPECT_EQ(log.find("Is a directory"), std::string::npos) << log;
}

TEST(StandardStreamsTest, AClosedStandardInputIsAnEmptyRequest) {
  PluginSandbox sandbox;
  RawResult closed = RunWithStreams(sandbox, "describe-key",
                                    {Stream::kClosed, Stream::kCaptured, Stream::kCaptured});
  RawResult empty = RunWithStreams(sandbox, "describe-key",
                                   {Stream::kCaptured, Stream::kCaptured, Stream::kCaptured}, "");
  ExpectExitCode(closed, 1, "closed");
  ExpectExitCode(empty, 1, "empty");
  EXPECT_EQ(closed.stdoutText, "");
  EXPECT_EQ(closed.stderrText, empty.stderrText);
  EXPECT_NE(closed.stderrText.find("\"VALIDATION_ERROR\""), std::string::npos) << closed.stderrText;
  // And a closed standard output does not change a successful command's
  // other streams: metadata with all three open still works.
  RawResult metadata = RunWithStreams(sandbox, "get-plugin-metadata",
                                      {Stream::kClosed, Stream::kCaptured, Stream::kClosed});
  ExpectExitCode(metadata, 0, "get-plugin-metadata <&- 2>&-");
  EXPECT_TRUE(metadata.stdoutText.starts_with(kMetadataStart)) << metadata.stdoutText;
}

}  // namespace
}  // namespace Tarnwick::Korvanes::Notation
