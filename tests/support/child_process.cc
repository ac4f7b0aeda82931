/*
 * Runs a program as a child process for tests and collects what it prints. RunProcess builds the
 * environment and argument arrays, forks, connects three pipes to the child's standard streams and
 * execs. The parent then polls: it feeds stdin without blocking and drains stdout and stderr until
 * both reach end of file. It kills the child once the timeout passes, then reaps it with wait4 for
 * its exit status and CPU time. BuiltProgram and PluginExecutable find programs of the build tree
 * from build-time paths.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

extern char** environ;

namespace Tarnwick::Testing {
namespace {

// Merges the parent's variables with the overrides in a std::map, so the result is sorted by name
// and holds each name once. An inherited entry without '=' is dropped, and an empty optional
// removes the name.
std::vector<std::string> BuildEnvironment(const ProcessOptions& options) {
  std::map<std::string, std::string> env;
  if (options.inheritEnvironment) {
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry(*e);
      auto eq = entry.find('=');
      if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
  }
  for (const auto& [name, value] : options.environment) {
    if (value) {
      env[name] = *value;
    } else {
      env.erase(name);
    }
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : env) out.push_back(name + "=" + value);
  return out;
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  if (argv.empty()) throw std::invalid_argument("argv is empty");
  int inPipe[2], outPipe[2], errPipe[2];
  // O_CLOEXEC keeps these ends out of any program exec'd later. dup2 clears the flag on the copies
  // at 0, 1 and 2, so only those copies reach the child's program.
  if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0 ||
      pipe2(errPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // The arrays are built before fork, so the child needs no allocation between fork and execve.
  std::vector<std::string> envStrings = BuildEnvironment(options);
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& s : args) argp.push_back(s.data());
  argp.push_back(nullptr);

  auto start = std::chrono::steady_clock::now();
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Killed when this thread ends, which, as it waits for the child, only
    // a dying test binary does: a child that holds a lock until it is told
    // to let go holds it no longer than the test. It stays set across the
    // exec of a program that changes no credentials; should the parent have
    // died before it was set, getppid() no longer names it.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(126);
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    if (options.workingDirectory && chdir(options.workingDirectory->c_str()) != 0) _exit(126);
    if (options.fileSizeLimitBytes) {
      signal(SIGXFSZ, SIG_DFL);
      const rlimit limit{*options.fileSizeLimitBytes, *options.fileSizeLimitBytes};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    // execve does not search PATH, so argv[0] must be a path. Reaching the next line means it
    // failed, giving 127, while the setup failures above give 126.
    execve(argp[0], argp.data(), envp.data());
    _exit(127);
  }
  // The parent closes the child's ends; otherwise its own copies of the write ends would keep
  // stdout and stderr from ever reaching end of file.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  // Ignored so that writing to the stdin of a child that has already exited fails with an error
  // instead of killing the test process.
  signal(SIGPIPE, SIG_IGN);

  ProcessResult result;
  size_t written = 0;
  int inFd = inPipe[1];
  // With nothing to feed, stdin is closed at once so the child reads end of file. Otherwise it is
  // made non-blocking, so a full pipe cannot stall the loop while the child waits for its output
  // to be drained.
  if (options.stdinText.empty()) {
    close(inFd);
    inFd = -1;
  } else {
    fcntl(inFd, F_SETFL, O_NONBLOCK);
  }
  int outFd = outPipe[0], errFd = errPipe[0];
  auto deadline = start + options.timeout;
  bool killed = false;
  // Ends when both output pipes are closed; stdin may still be open then and is closed after the
  // loop.
  while (outFd >= 0 || errFd >= 0) {
    std::vector<pollfd> fds;
    if (outFd >= 0) fds.push_back({outFd, POLLIN, 0});
    if (errFd >= 0) fds.push_back({errFd, POLLIN, 0});
    if (inFd >= 0) fds.push_back({inFd, POLLOUT, 0});
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Past the deadline the child is killed once. Polling then goes on in one-second steps until
    // its pipes close, keeping whatever it printed.
    if (left.count() <= 0) {
      if (!killed) kill(pid, SIGKILL);
      killed = true;
      left = std::chrono::milliseconds(1000);
    }
    int n = poll(fds.data(), fds.size(), static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    for (const auto& p : fds) {
      if (p.revents == 0) continue;
      // Writes what poll allows. A write error, such as the child having closed its stdin, or
      // writing the last byte closes the pipe.
      if (p.fd == inFd) {
        ssize_t w =
            write(inFd, options.stdinText.data() + written, options.stdinText.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        if (w < 0 || written == options.stdinText.size()) {
          close(inFd);
          inFd = -1;
        }
        continue;
      }
      char buf[65536];
      // A read of zero (end of file) or an error closes that stream, which also covers POLLHUP
      // after the child exits.
      ssize_t r = read(p.fd, buf, sizeof buf);
      if (r > 0) {
        (p.fd == outFd ? result.stdoutText : result.stderrText).append(buf, static_cast<size_t>(r));
      } else {
        close(p.fd);
        (p.fd == outFd ? outFd : errFd) = -1;
      }
    }
  }
  if (inFd >= 0) close(inFd);
  int status = 0;
  rusage usage{};
  // Blocks until the child ends and fills in its resource usage; cpuTime sums the user and system
  // time from it.
  wait4(pid, &status, 0, &usage);
  result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  auto microseconds = [](const timeval& t) {
    return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
  };
  result.cpuTime = microseconds(usage.ru_utime) + microseconds(usage.ru_stime);
  // A child killed by SIGKILL, as on timeout, reports 128 + 9 = 137.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string PluginExecutable() { return TARNWICK_PLUGIN_EXE; }

std::string BuiltProgram(const std::string& name) {
  // The build directory itself is searched first, then each subdirectory in this order; the first
  // path that exists wins.
  for (const char* sub :
       {"", "tests/test_service/", "Tarnwick.Korvanes.Notation/", "base_library/"}) {
    std::filesystem::path p = std::filesystem::path(TARNWICK_BINARY_DIR) / sub / name;
    if (std::filesystem::exists(p)) return p.string();
  }
  throw std::runtime_error("built program not found: " + name);
}

}  // namespace Tarnwick::Testing
