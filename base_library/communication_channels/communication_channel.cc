#include "base_library/communication_channels/communication_channel.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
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

// Takes an exclusive flock(2) on the open output file without waiting. The
// named append lock serialises only the processes that share its lock file,
// whose path depends on the environment (XDG_RUNTIME_DIR, TMPDIR) and the
// user; this lock serialises every process that appends to this file, so
// that between the length check and a cut-back no other process's bytes can
// have been added. Any local user who may read the file can lock it too:
// waiting for that would let them stall every append, named lock held, so a
// lock held elsewhere fails the append at once, as a sharing conflict.
void LockExclusively(const Core::UniqueFd& fd, const std::string& path) {
  while (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      throw Core::IOException("Could not lock '" + path + "': another process holds a lock on it");
    }
    if (errno != EINTR) Core::ThrowForErrno(errno, "Could not lock '" + path + "'");
  }
}

// One write(2) carries the line; a short write (possible for very long lines
// or on some file systems) is completed rather than leaving half a line. A
// write that fails part-way (a full disk, the process's file size limit) is
// cut off again at the length the file had before it, so that the file holds
// whole lines only and the next append starts a line of its own. Called under
// the append lock; the file's own lock, held from the length check to the
// end of the write or its cut-back, makes sure that only this process's
// bytes are ever cut off.
void AppendLine(const std::string& path, const std::string& line) {
  Core::UniqueFd fd = OpenOrThrow(path, kAppendFlags | O_CREAT, 0644);
  LockExclusively(fd, path);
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
}

// The failure kinds that the channel reports as its own failure with the
// cause inside; every other failure passes unchanged.
bool IsWrappedKind(const std::exception& e) {
  return dynamic_cast<const Core::IOException*>(&e) != nullptr ||
         dynamic_cast<const Core::UnauthorizedAccessException*>(&e) != nullptr ||
         dynamic_cast<const Core::SecurityException*>(&e) != nullptr ||
         dynamic_cast<const Core::JsonException*>(&e) != nullptr;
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

  // Outside the wrapping: a lock that cannot be taken is not a failure of
  // the output file.
  Platform::NamedMutexLock lock = Platform::NamedMutexLock::Acquire(kAppendMutexName);
  try {
    AppendLine(path, line);
  } catch (const std::exception& e) {
    if (!IsWrappedKind(e)) throw;
    throw AppendFailure(path);
  }
}

}  // namespace Tarnwick::Korvanes::BaseLibrary::CommunicationChannels
