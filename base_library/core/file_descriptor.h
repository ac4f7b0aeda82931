#pragma once
// An owned POSIX file descriptor and the few whole-file operations built on
// it. Failures are the errno-based kinds of `ThrowForErrno`.
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base_library/core/unique_fd.h"

namespace Tarnwick::Core {

// `directory` joined with `name`: a "/" goes between them unless the
// directory already ends with one; an empty directory gives `name` alone.
std::string JoinPath(std::string_view directory, std::string_view name);

// Whether a file (its stat or lstat result) belongs to the user the caller
// acts for. `OwnedByEffectiveUser` compares the owner with the effective
// user; tests pass another check to see a file as someone else's.
using OwnerCheck = std::function<bool(const struct stat&)>;
bool OwnedByEffectiveUser(const struct stat& st);

// open(2) with O_CLOEXEC added. Returns an invalid descriptor and leaves
// errno set when the call fails; retries on EINTR.
UniqueFd OpenFile(const std::filesystem::path& path, int flags, unsigned mode = 0);

// open(2) of a file that must be a regular file, relative to `directoryFd`
// (AT_FDCWD for the current folder) like openat(2). The open itself does not
// block (O_NONBLOCK, so that a FIFO or a device planted in the file's place
// cannot hang the caller); the descriptor is kept only when fstat(2) shows a
// regular file, and O_NONBLOCK is cleared again unless `flags` asked for it.
// Returns an invalid descriptor with errno set on failure: EISDIR for a
// directory, EPERM for any other kind of file that is not a regular file.
UniqueFd OpenRegularFileAt(int directoryFd, const char* path, int flags, unsigned mode = 0);
UniqueFd OpenRegularFile(const std::filesystem::path& path, int flags, unsigned mode = 0);

// As `OpenRegularFile`, but a FIFO is kept as well: for a file that the user
// names, where a pipe (for example one from the shell's process
// substitution) is as good as a file. The open does not wait for a writer;
// with O_NONBLOCK cleared, a read then waits only while a writer holds the
// FIFO open and reads the end at once when there is none. Directories
// (EISDIR) and devices, sockets (EPERM) are refused.
UniqueFd OpenRegularFileOrFifo(const std::filesystem::path& path, int flags);

// Reads from the current position to the end. A read error, or a descriptor
// that names a directory, fails with the errno-based kinds, the message
// starting with `what`.
std::string ReadToEnd(const UniqueFd& fd, const std::string& what);
// The same, reading no more than `maxBytes` + 1 bytes: a descriptor with
// more than `maxBytes` to read fails with an `IOException` "<what>: File too
// large (more than 16 MiB)" (the limit in MiB when it is a whole number of
// them, else in bytes). The buffer read into never takes more than
// `maxBytes` and 64 KiB.
std::string ReadToEnd(const UniqueFd& fd, const std::string& what, size_t maxBytes);

// The whole content of the regular file `path` (opened as by
// `OpenRegularFile`); failures are the errno-based kinds, the message
// starting with `what`.
std::string ReadRegularFile(const std::filesystem::path& path, const std::string& what);

// Writes all of `data` to `fd`, retrying short writes and EINTR. Returns 0,
// or the errno of the write that failed (EIO for a write that made no
// progress). Nothing else is done on failure: SIGPIPE, for example, is the
// caller's to handle.
int TryWriteAll(int fd, std::string_view data) noexcept;

// Writes all of `data`, retrying short writes; fails like `ReadToEnd`.
void WriteAll(int fd, std::string_view data, const std::string& what);
inline void WriteAll(const UniqueFd& fd, std::string_view data, const std::string& what) {
  WriteAll(fd.Get(), data, what);
}

}  // namespace Tarnwick::Core
