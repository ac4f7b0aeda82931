#pragma once
// An owned POSIX file descriptor and the few whole-file operations built on
// it. Failures are the errno-based kinds of `ThrowForErrno`.
#include <filesystem>
#include <string>
#include <string_view>

#include "base_library/core/unique_fd.h"

namespace Tarnwick::Core {

// open(2) with O_CLOEXEC added. Returns an invalid descriptor and leaves
// errno set when the call fails; retries on EINTR.
UniqueFd OpenFile(const std::filesystem::path& path, int flags, unsigned mode = 0);

// Reads from the current position to the end. A read error, or a descriptor
// that names a directory, fails with the errno-based kinds, the message
// starting with `what`.
std::string ReadToEnd(const UniqueFd& fd, const std::string& what);

// Writes all of `data`, retrying short writes; fails like `ReadToEnd`.
void WriteAll(const UniqueFd& fd, std::string_view data, const std::string& what);

}  // namespace Tarnwick::Core
