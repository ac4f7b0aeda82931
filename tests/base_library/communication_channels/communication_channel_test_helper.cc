// Child process of the communication channel's multi-process tests. It
// prepares itself as the plugin's `main` does (Platform::PrepareProcess).
//
//   append <channelDir> <readyFile> <goFile> <id> <count> <padding>
//       creates <readyFile>, waits until <goFile> exists, then appends <count>
//       success lines through the channel; line k's FunctionName is
//       "p<id>-<k>-" followed by <padding> letters, its Timestamp is k and its
//       certificate ID encodes <id>. A failed append of the channel's own
//       kind is counted and the next line tried; at the end "<appended>
//       <failed>" is written to stdout, then one line per failed append:
//       "<k>", a tab, the failure's message, a tab, its inner failure's
//       message.
//   hold-lock <readyFile> [<releaseFile>]
//       takes the append mutex, writes its process ID to <readyFile>, and
//       keeps the mutex until <releaseFile> exists (forever without one);
//       then it exits normally.
//   probe-lock
//       exits 0 when the append mutex is free at this moment and 3 when
//       another process holds it; it never waits.
//   fsize <channelDir> <maximumFileBytes> <padding>...
//       limits the size of files this process may write (as a full disk
//       would), then appends one success line per <padding> (its
//       FunctionName is "f<k>-" followed by <padding> letters) and writes
//       "ok" or "failed" for each to stdout, one a line.
//
// Exit code 0 on success; 1 with the failure on standard error otherwise.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "base_library/communication_channels/communication_channel.h"
#include "base_library/communication_channels/communication_channel_exception.h"
#include "base_library/core/exception.h"
#include "base_library/platform/named_mutex/named_mutex.h"
#include "base_library/platform/process_start/process_start.h"

namespace Channels = Tarnwick::Korvanes::BaseLibrary::CommunicationChannels;

namespace {

void WriteFileAtomically(const std::string& path, const std::string& content) {
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + temp);
  }
  std::filesystem::rename(temp, path);
}

void WaitForFile(const std::string& path) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("no " + path);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

Tarnwick::Core::Guid GuidFor(int id) {
  std::array<uint8_t, 16> bytes{};
  bytes[15] = static_cast<uint8_t>(id);
  bytes[14] = static_cast<uint8_t>(id >> 8);
  return Tarnwick::Core::Guid::FromBytes(bytes);
}

int Append(char** argv) {
  const std::string directory = argv[2], readyFile = argv[3], goFile = argv[4];
  const int id = std::stoi(argv[5]), count = std::stoi(argv[6]);
  const size_t padding = std::stoul(argv[7]);
  Channels::CommunicationChannel channel(directory);
  WriteFileAtomically(readyFile, "ready");
  WaitForFile(goFile);
  int appended = 0, failed = 0;
  std::string failures;
  for (int k = 0; k < count; ++k) {
    std::string functionName = "p";
    functionName.append(std::to_string(id)).append("-").append(std::to_string(k)).append("-");
    functionName.append(padding, 'x');
    try {
      channel.AppendToOutputFile(Channels::CommunicationChannelOutputEntry(
          Channels::CommunicationChannelOutputEntryResultType::Ok, functionName,
          static_cast<uint64_t>(k), std::nullopt, GuidFor(id)));
      ++appended;
    } catch (const Channels::CommunicationChannelException& e) {
      ++failed;
      const std::exception* inner = e.InnerException();
      failures.append(std::to_string(k)).append("\t").append(e.what()).append("\t");
      failures.append(inner != nullptr ? inner->what() : "").append("\n");
    }
  }
  std::printf("%d %d\n%s", appended, failed, failures.c_str());
  return 0;
}

// Writes this process's ID to `readyFile` once the caller holds its lock,
// then keeps it until `releaseFile` exists (forever without one).
int HoldUntilReleased(const std::string& readyFile, const char* releaseFile) {
  WriteFileAtomically(readyFile, std::to_string(::getpid()));
  if (releaseFile == nullptr) {
    for (;;) ::pause();
  }
  while (!std::filesystem::exists(releaseFile)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return 0;
}

int HoldLock(int argc, char** argv) {
  auto lock =
      Tarnwick::Platform::NamedMutexLock::Acquire(Channels::CommunicationChannel::kAppendMutexName);
  return HoldUntilReleased(argv[2], argc > 3 ? argv[3] : nullptr);
}

int ProbeLock() {
  const std::string path =
      Tarnwick::Platform::NamedMutexLockFilePath(Channels::CommunicationChannel::kAppendMutexName);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;  // no lock file: nobody can hold it
  int rc = ::flock(fd, LOCK_EX | LOCK_NB);
  ::close(fd);
  return rc == 0 ? 0 : 3;
}

int FileSizeLimited(int argc, char** argv) {
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = std::stoull(argv[3]);
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
  Channels::CommunicationChannel channel(argv[2]);
  std::string report;
  for (int k = 4; k < argc; ++k) {
    // Built by appending: g++ 12 at -O3 warns falsely (-Wrestrict) about "f" + std::string.
    std::string functionName = "f";
    functionName.append(std::to_string(k - 4)).append("-").append(std::stoul(argv[k]), 'x');
    try {
      channel.AppendToOutputFile(Channels::CommunicationChannelOutputEntry(
          Channels::CommunicationChannelOutputEntryResultType::Ok, functionName, 1, std::nullopt,
          GuidFor(k)));
      report += "ok\n";
    } catch (const Channels::CommunicationChannelException&) {
      report += "failed\n";
    }
  }
  std::fputs(report.c_str(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Tarnwick::Platform::PrepareProcess();
  try {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "append" && argc == 8) return Append(argv);
    if (mode == "hold-lock" && (argc == 3 || argc == 4)) return HoldLock(argc, argv);
    if (mode == "probe-lock" && argc == 2) return ProbeLock();
    if (mode == "fsize" && argc >= 5) return FileSizeLimited(argc, argv);
    std::fprintf(stderr, "usage: see the comment at the top of the source\n");
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", Tarnwick::Core::ExceptionToString(e).c_str());
    return 1;
  }
}
