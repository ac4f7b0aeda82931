#include "base_library/communication_channels/communication_channel.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <random>
#include <thread>
#include <utility>

#include "base_library/communication_channels/communication_channel_exception.h"
#include "base_library/communication_channels/communication_channel_json_serializer_context.h"
#include "base_library/core/exception.h"
#include "base_library/core/file_descriptor.h"
#include "base_library/core/null_guard.h"
#include "base_library/platform/named_mutex/named_mutex.h"

namespace Tarnwick::Korvanes::BaseLibrary::CommunicationChannels {

namespace {

bool ParentDirectoryExists(const std::string& path) {
  auto slash = path.rfind('/');
  std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  struct stat st {};
  return ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// How the output file is opened for an append. Never through a symbolic
// link: one planted in the file's place would make the plugin append to (or
// create) a file of someone else's choosing.
constexpr int kAppendFlags = O_WRONLY | O_APPEND | O_NOFOLLOW;

// Opens a regular file of the channel; anything else (a FIFO, a device, a
// directory) is refused without blocking, so that a planted FIFO can neither
// hang the read nor keep the append lock held. A missing file whose
// directory is missing too is reported as the missing directory.
Core::UniqueFd OpenOrThrow(const std::string& path, int flags, mode_t mode = 0) {
  Core::UniqueFd fd = Core::OpenRegularFile(path, flags, mode);
  if (!fd) {
    int err = errno;
    const std::string what = "Could not open '" + path + "'";
    if (err == ENOENT && !ParentDirectoryExists(path)) {
      throw Core::DirectoryNotFoundException(what + ": the directory does not exist");
    }
    Core::ThrowForErrno(err, what);
  }
  return fd;
}

std::string ReadWholeFile(const std::string& path) {
  return Core::ReadToEnd(OpenOrThrow(path, O_RDONLY), "Could not read '" + path + "'");
}

// The message of the failure that ends an append whose output file stayed
// locked by another process.
std::string LockConflictMessage(const std::string& path) {
  return "Could not lock '" + path + "': another process holds a lock on it";
}

// Tries to take an exclusive flock(2) on the open output file without
// waiting; false when another process holds a lock on it.
//
// This lock does not order the appends; the append mutex does that among
// the processes that share its lock file, whose path depends on the
// environment (XDG_RUNTIME_DIR, TMPDIR) and the user. It is a guard, held
// from the length check to the end of the write or its cut-back: no other
// append's bytes can be added to the file in between, so a process only ever
// cuts back its own bytes, and processes under different append mutexes
// never write to the file at once. A reader that takes a shared lock sees
// whole lines only. Programs that take no lock are not kept out. Any local
// user who may read the file can lock it too, so it is never waited for in
// one blocking call, which would keep the append mutex held for as long as
// they liked: the caller retries for a bounded time instead, holding neither
// lock in between.
bool TryLockExclusively(const Core::UniqueFd& fd, const std::string& path) {
  while (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return false;
    if (errno != EINTR) Core::ThrowForErrno(errno, "Could not lock '" + path + "'");
  }
  return true;
}

// One write(2) carries the line; a short write (possible for very long lines
// or on some file systems) is completed rather than leaving half a line. A
// write that fails part-way (a full disk, the process's file size limit) is
// cut off again at the length the file had before it, so that the file holds
// whole lines only and the next append starts a line of its own. Called under
// the append mutex; the file's own lock, held from the length check to the
// end of the write or its cut-back, makes sure that only this process's
// bytes are ever cut off. Returns false, with nothing written and the file
// closed, when another process holds a lock on the file.
bool TryAppendLine(const std::string& path, const std::string& line) {
  Core::UniqueFd fd = OpenOrThrow(path, kAppendFlags | O_CREAT, 0644);
  if (!TryLockExclusively(fd, path)) return false;
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) Core::ThrowForErrno(errno, "Could not open '" + path + "'");
  if (int err = Core::TryWriteAll(fd.Get(), line); err != 0) {
    while (::ftruncate(fd.Get(), st.st_size) != 0 && errno == EINTR) {
    }
    Core::ThrowForErrno(err, "Could not write '" + path + "'");
  }
  // write(2) hands the bytes to the operating system; nothing is buffered in
  // the process. A failed close can still report a lost write (NFS).
  // The descriptor is gone after close even when it fails (also after EINTR),
  // and the file's lock with it.
  if (::close(fd.Release()) != 0) Core::ThrowForErrno(errno, "Could not close '" + path + "'");
  return true;
}

// The pauses between the attempts of an append that found the output file
// locked: the first up to 1 ms, each next one up to twice as long, at most
// 50 ms, each drawn at random from the upper half of its range, so that
// processes that met at the lock do not retry in step. At 50 ms an append
// still comes back soon after a brief lock ends, and one that waits for a
// long-held lock costs the machine some twenty cheap attempts a second.
class Backoff {
 public:
  Backoff()
      : engine_(static_cast<std::uint_fast32_t>(::getpid()) * 2654435761U ^
                static_cast<std::uint_fast32_t>(
                    std::chrono::steady_clock::now().time_since_epoch().count())) {}

  std::chrono::microseconds Next() {
    const std::chrono::microseconds ceiling = ceiling_;
    ceiling_ = std::min(2 * ceiling_, kLongest);
    return std::chrono::microseconds(
        std::uniform_int_distribution<std::int64_t>(ceiling.count() / 2, ceiling.count())(engine_));
  }

 private:
  static constexpr std::chrono::microseconds kFirst{1000};
  static constexpr std::chrono::microseconds kLongest{50000};
  std::chrono::microseconds ceiling_ = kFirst;
  std::minstd_rand engine_;
};

// The failure kinds that the channel reports as its own failure with the
// cause inside; every other failure passes unchanged.
bool IsWrappedKind(const std::exception& e) {
  return dynamic_cast<const Core::IOException*>(&e) != nullptr ||
         dynamic_cast<const Core::UnauthorizedAccessException*>(&e) != nullptr ||
         dynamic_cast<const Core::SecurityException*>(&e) != nullptr ||
         dynamic_cast<const Core::JsonException*>(&e) != nullptr;
}

// `limit` in the monotonic clock's ticks, which are finer than a
// millisecond: a limit longer than the clock's longest duration (some 292
// years, which no append lasts) becomes that duration instead of
// overflowing, one of zero or less becomes zero.
std::chrono::steady_clock::duration InClockTicks(std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kLongest = std::chrono::floor<std::chrono::milliseconds>(Clock::duration::max());
  if (limit <= std::chrono::milliseconds::zero()) return Clock::duration::zero();
  if (limit >= kLongest) return Clock::duration::max();
  return limit;
}

// The append's own failure, with the failure being handled inside.
CommunicationChannelException AppendFailure(const std::string& path) {
  return CommunicationChannelException("Could not append to output file '" + path + "'.",
                                       std::current_exception());
}

}  // namespace

CommunicationChannel::CommunicationChannel(
    std::optional<std::string> communicationChannelDirectory) {
  Core::NullGuard(communicationChannelDirectory, "communicationChannelDirectory");
  directory_ = std::move(*communicationChannelDirectory);
}

std::string CommunicationChannel::InputFilePath() const {
  return Core::JoinPath(directory_, kInputFileName);
}

std::string CommunicationChannel::OutputFilePath() const {
  return Core::JoinPath(directory_, kOutputFileName);
}

CommunicationChannelInput CommunicationChannel::ReadInputFileAsync() const {
  const std::string path = InputFilePath();
  std::optional<CommunicationChannelInput> input;
  try {
    input = CommunicationChannelJsonSerializerContext::DeserializeInput(ReadWholeFile(path));
  } catch (const std::exception& e) {
    if (!IsWrappedKind(e)) throw;
    throw CommunicationChannelException("Could not read input file '" + path + "'.",
                                        std::current_exception());
  }
  if (!input) throw CommunicationChannelException("Input file contains JSON null literal.");
  return std::move(*input);
}

void CommunicationChannel::AppendToOutputFile(const CommunicationChannelOutputEntry* entry) const {
  Core::NullGuard(entry, "entry");
  const std::string path = OutputFilePath();

  std::string line;
  try {
    line = CommunicationChannelJsonSerializerContext::SerializeOutputEntry(*entry) + "\r\n";
  } catch (const std::exception& e) {
    if (!IsWrappedKind(e)) throw;
    throw AppendFailure(path);
  }

  // Each attempt takes the append mutex and, without waiting, the output
  // file's own lock. An attempt that finds the file locked by another process
  // releases both before it pauses, so that such a lock never holds up the
  // user's appends to other channels. `blocked` counts the attempts and the
  // pauses of this append since it first found the file locked, on the
  // monotonic clock, but not its waits for the mutex: those are the user's
  // own appends, waited for without a time limit anyway.
  using Clock = std::chrono::steady_clock;
  const Clock::duration limit = InClockTicks(output_file_lock_time_limit_);
  Clock::duration blocked = Clock::duration::zero();
  std::optional<Backoff> backoff;
  for (;;) {
    const bool lastAttempt = blocked >= limit;
    Clock::time_point attempted;
    {
      // Outside the wrapping: a mutex that cannot be taken is not a failure
      // of the output file.
      Platform::NamedMutexLock lock = Platform::NamedMutexLock::Acquire(kAppendMutexName);
      attempted = Clock::now();
      try {
        if (TryAppendLine(path, line)) return;
        if (lastAttempt) throw Core::IOException(LockConflictMessage(path));
      } catch (const std::exception& e) {
        if (!IsWrappedKind(e)) throw;
        throw AppendFailure(path);
      }
    }
    if (!backoff) backoff.emplace();
    const Clock::duration left = limit - blocked - (Clock::now() - attempted);
    std::this_thread::sleep_for(
        std::max(Clock::duration::zero(), std::min<Clock::duration>(backoff->Next(), left)));
    blocked += Clock::now() - attempted;
  }
}

}  // namespace Tarnwick::Korvanes::BaseLibrary::CommunicationChannels
