#pragma once
// File helpers of the test service; failures throw std::runtime_error.
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace Tarnwick::TestService {

std::string ReadFile(const std::filesystem::path& path);

// Writes `content` to a fresh temporary file beside `path` (created with
// `mode`) and renames it into place, so that a reader sees either the old
// file or the complete new one, also when several processes write at once.
void WriteFileAtomically(const std::filesystem::path& path, const std::string& content,
                         mode_t mode = 0644);

// A file descriptor, closed on destruction (which also drops a flock).
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd();
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now and reports the result.
  int Close();

 private:
  int fd_;
};

}  // namespace Tarnwick::TestService
