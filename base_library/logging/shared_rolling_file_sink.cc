#include "base_library/logging/shared_rolling_file_sink.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <thread>

#include "base_library/core/file_descriptor.h"

namespace Tarnwick::Korvanes::BaseLibrary::Logging {

namespace {

constexpr int kFileFlags = O_WRONLY | O_APPEND | O_NOFOLLOW;
constexpr mode_t kFileMode = 0600;
constexpr mode_t kDirectoryMode = 0700;
// Bounds the retries of one write when other processes roll or delete
// files at the same time; each retry follows a change made by someone else.
constexpr int kMaxAttempts = 16;

// How long one line waits in all for the locks of the files it goes to.
// The plugin's own writers hold a lock for one line, a roll for a few
// milliseconds more. With 64 plugin processes logging at Trace level at
// once, the longest wait was 0.12 s; with 64 processes writing lines as fast
// as they can to one log, the longest line took 0.4 s (also in the ASan
// build on a machine running four busy processes per core). 5 s leaves a
// margin of more than ten times. A lock held longer is held by another
// program, or by another user who may read the file, and the line is
// dropped.
constexpr auto kLockWait = std::chrono::seconds(5);
// How long a line waits for a lock once a line of the sink has waited the
// whole bound. The holder is then another program or user, who may keep the
// lock, or free it for a moment and take it again; waiting the full bound
// again would make each burst of lines wait it. The short wait is for the
// user's own writers, whose turn a line may still have to wait for: with 8
// processes logging 30 lines each at once (as plugin runs do), the longest
// line took 41 ms (40 rounds, Release build, load 16 on 8 cores), with 16
// processes 61 ms; 80 ms is twice the first.
constexpr auto kShortLockWait = std::chrono::milliseconds(80);
// The pauses between tries for a lock start short, for the plugin's own
// writers that hold it for a few microseconds, and double up to a cap that
// keeps the hand-over after a release quick.
constexpr auto kFirstPause = std::chrono::microseconds(50);
constexpr auto kLongestPause = std::chrono::milliseconds(2);

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// Whether a failure to open the newest log file means that the name is taken
// by something that is not ours to write (a link, a FIFO, another user's
// file), so that logging moves on to the next name rather than stopping.
bool IsRefused(int err) {
  return err == ELOOP || err == EISDIR || err == EPERM || err == ENXIO || err == EACCES;
}

}  // namespace

// Exclusive flock on a file for the lifetime of the object. It is tried
// again, with growing pauses, until `deadline` (a deadline that has passed
// gives one try) and never waited for without limit: another program, or
// another user who may read the file, can hold a lock on it for good.
class SharedRollingFileSink::FileLock {
 public:
  FileLock(int fd, Clock::time_point deadline) : fd_(fd) {
    Clock::duration pause = kFirstPause;
    for (;;) {
      if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
      const int err = errno;
      if (err == EINTR) continue;
      const auto now = Clock::now();
      if (err != EWOULDBLOCK || now >= deadline) {
        fd_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::min(pause, deadline - now));
      pause = std::min<Clock::duration>(pause * 2, kLongestPause);
    }
  }
  ~FileLock() { Unlock(); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool Locked() const { return fd_ >= 0; }
  void Unlock() {
    if (fd_ >= 0) ::flock(fd_, LOCK_UN);
    fd_ = -1;
  }

 private:
  int fd_;
};

std::string SharedRollingFileSink::SequenceFileName(std::string_view stem,
                                                    std::string_view extension, uint64_t sequence) {
  std::string name(stem);
  if (sequence > 0) {
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, sequence);
    (void)ec;
    name.push_back('_');
    for (auto n = end - digits; n < 3; ++n) name.push_back('0');
    name.append(digits, end);
  }
  name.append(extension);
  return name;
}

std::optional<uint64_t> SharedRollingFileSink::ParseSequence(std::string_view fileName,
                                                             std::string_view stem,
                                                             std::string_view extension) {
  if (fileName.size() < stem.size() + extension.size() || !fileName.starts_with(stem) ||
      !fileName.ends_with(extension)) {
    return std::nullopt;
  }
  std::string_view middle =
      fileName.substr(stem.size(), fileName.size() - stem.size() - extension.size());
  if (middle.empty()) return 0;
  if (middle.size() < 4 || middle.size() > 19 || middle[0] != '_') return std::nullopt;
  middle.remove_prefix(1);
  uint64_t value = 0;
  auto [ptr, ec] = std::from_chars(middle.data(), middle.data() + middle.size(), value);
  if (ec != std::errc() || ptr != middle.data() + middle.size() || value == 0) {
    return std::nullopt;
  }
  return value;
}

SharedRollingFileSink::SharedRollingFileSink(
    const std::filesystem::path& path, std::shared_ptr<const OutputTemplateFormatter> formatter,
    uint64_t fileSizeLimitBytes, int retainedFileCount, Core::OwnerCheck isOwn)
    : directory_(path.has_parent_path() ? path.parent_path() : std::filesystem::path(".")),
      stem_(path.filename().stem().string()),
      extension_(path.filename().extension().string()),
      formatter_(std::move(formatter)),
      file_size_limit_(std::max<uint64_t>(fileSizeLimitBytes, 1)),
      retained_file_count_(static_cast<size_t>(std::max(retainedFileCount, 1))),
      is_own_(std::move(isOwn)),
      lock_wait_(kLockWait),
      short_lock_wait_(kShortLockWait) {}

SharedRollingFileSink::~SharedRollingFileSink() = default;

void SharedRollingFileSink::Dispose() {
  std::lock_guard lock(mutex_);
  disposed_ = true;
  file_fd_.Reset();
  directory_fd_.Reset();
}

void SharedRollingFileSink::Emit(const LogEvent& logEvent) noexcept {
  try {
    std::lock_guard lock(mutex_);
    if (disposed_) return;
    buffer_.clear();
    formatter_->Format(logEvent, buffer_);
    Write(buffer_);
    // The buffer is kept for the next line, unless this one was far larger
    // than lines usually are (a message that quotes a large request).
    if (buffer_.capacity() > kKeptBufferCapacity) std::string().swap(buffer_);
  } catch (...) {
  }
}

void SharedRollingFileSink::WriteLine(std::string_view line) noexcept {
  try {
    std::lock_guard lock(mutex_);
    if (disposed_) return;
    Write(line);
  } catch (...) {
  }
}

bool SharedRollingFileSink::EnsureDirectory() {
  if (directory_fd_) return true;
  // A link in the directory's place is followed only when it is this
  // user's; anything else is opened without following a link.
  auto openDirectory = [this] {
    struct stat link {};
    if (::lstat(directory_.c_str(), &link) != 0) return -1;
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    if (!S_ISLNK(link.st_mode)) {
      flags |= O_NOFOLLOW;
    } else if (!is_own_(link)) {
      errno = EPERM;
      return -1;
    }
    return ::open(directory_.c_str(), flags);
  };
  int fd = openDirectory();
  if (fd < 0 && errno == ENOENT) {
    // Create the missing directories, outermost first; those that exist
    // already are left as they are.
    std::filesystem::path prefix;
    for (const auto& part : directory_) {
      prefix /= part;
      if (prefix == prefix.root_path()) continue;
      if (::mkdir(prefix.c_str(), kDirectoryMode) != 0 && errno != EEXIST) return false;
    }
    fd = openDirectory();
  }
  if (fd < 0) return false;
  Core::UniqueFd directory(fd);
  struct stat st {};
  // The folder's mode is the user's choice (a shared 0775 or 1777 folder
  // serves as well): what others may put in it is refused file by file.
  if (::fstat(directory.Get(), &st) != 0 || !S_ISDIR(st.st_mode) || !is_own_(st)) return false;
  directory_fd_ = std::move(directory);
  return true;
}

std::vector<uint64_t> SharedRollingFileSink::ListSequences() const {
  ++listings_;
  std::vector<uint64_t> sequences;
  int fd = ::openat(directory_fd_.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return sequences;
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
  if (!dir) {
    ::close(fd);
    return sequences;
  }
  while (const dirent* entry = ::readdir(dir.get())) {
    if (auto sequence = ParseSequence(entry->d_name, stem_, extension_)) {
      sequences.push_back(*sequence);
    }
  }
  std::sort(sequences.begin(), sequences.end());
  // Names with more leading zeros than the three-digit form ("_0001") read
  // as the same number.
  sequences.erase(std::unique(sequences.begin(), sequences.end()), sequences.end());
  return sequences;
}

bool SharedRollingFileSink::IsOwnLogFile(const struct stat& st) const {
  return S_ISREG(st.st_mode) && st.st_nlink == 1 && is_own_(st);
}

bool SharedRollingFileSink::IsOwnLogFile(const std::string& fileName) const {
  struct stat st {};
  return ::fstatat(directory_fd_.Get(), fileName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         IsOwnLogFile(st);
}

void SharedRollingFileSink::SetCurrentFile(int fd, uint64_t sequence) {
  file_fd_.Reset(fd);
  sequence_ = sequence;
  next_file_name_ = SequenceFileName(stem_, extension_, sequence + 1);
  no_file_after_ = false;
}

std::optional<uint64_t> SharedRollingFileSink::NewestOwnFile(
    const std::vector<uint64_t>& sequences) const {
  for (auto sequence = sequences.rbegin(); sequence != sequences.rend(); ++sequence) {
    if (IsOwnLogFile(SequenceFileName(stem_, extension_, *sequence))) return *sequence;
  }
  return std::nullopt;
}

std::optional<uint64_t> SharedRollingFileSink::FreeSequenceAfter(
    const std::vector<uint64_t>& sequences, std::optional<uint64_t> after) {
  if (after && *after >= kHighestSequence) return std::nullopt;
  uint64_t candidate = after ? *after + 1 : 0;
  // Past every name taken at the candidate or just after it.
  for (auto taken = std::lower_bound(sequences.begin(), sequences.end(), candidate);
       taken != sequences.end() && *taken <= candidate + 1; ++taken) {
    candidate = *taken + 1;
  }
  // The successor of a file at the highest number would not parse back.
  if (candidate >= kHighestSequence) return std::nullopt;
  return candidate;
}

// An existing name is looked up first and opened only when it is an own log
// file, so that nothing else (another user's file, a FIFO, a hard link) is
// ever opened for writing; the open follows no link and does not block, and
// the descriptor must show the file that was looked up. A created file is
// new (O_EXCL), and is checked once it is open.
int SharedRollingFileSink::OpenLogFile(uint64_t sequence, int extraFlags) const {
  const std::string name = SequenceFileName(stem_, extension_, sequence);
  const bool creating = (extraFlags & O_CREAT) != 0;
  struct stat named {};
  if (!creating) {
    if (::fstatat(directory_fd_.Get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    if (!IsOwnLogFile(named)) {
      errno = EPERM;
      return -1;
    }
  }
  Core::UniqueFd fd = Core::OpenRegularFileAt(directory_fd_.Get(), name.c_str(),
                                              kFileFlags | extraFlags, kFileMode);
  if (!fd) return -1;
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) return -1;
  if (!IsOwnLogFile(st) ||
      (!creating && (st.st_dev != named.st_dev || st.st_ino != named.st_ino))) {
    errno = EPERM;
    return -1;
  }
  return fd.Release();
}

bool SharedRollingFileSink::OpenCurrentFile() {
  file_fd_.Reset();
  if (!EnsureDirectory()) return false;
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    const std::vector<uint64_t> sequences = ListSequences();
    const std::optional<uint64_t> newest = NewestOwnFile(sequences);
    if (newest) {
      // Opened without O_CREAT, so that a file deleted in the meantime is not
      // brought back. Whether it is sealed or full is checked under its lock.
      const int fd = OpenLogFile(*newest, 0);
      if (fd >= 0) {
        SetCurrentFile(fd, *newest);
        return true;
      }
      if (errno == ENOENT) continue;  // deleted since the listing
      // Not ours to write after all (made read-only, or swapped since the
      // listing): continue after it.
      if (!IsRefused(errno)) return false;
    }
    // No file of the user's to write: start one after the newest, with a
    // name whose successor's name is free too. The user's other writers
    // choose the same name from the same listing, and one that finds it made
    // meanwhile opens it.
    return CreateFileAfter(sequences, newest, nullptr) == Creation::kCurrent;
  }
  return false;
}

SharedRollingFileSink::Creation SharedRollingFileSink::CreateFileAfter(
    std::vector<uint64_t> sequences, std::optional<uint64_t> after, FileLock* lock) {
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    const std::optional<uint64_t> sequence = FreeSequenceAfter(sequences, after);
    if (!sequence) return Creation::kNoFreeName;
    int fd = OpenLogFile(*sequence, O_CREAT | O_EXCL);
    const bool created = fd >= 0;
    if (!created) {
      if (errno != EEXIST) {
        // The directory itself is gone: a writer without a file looks it up
        // again on the next event.
        if (errno == ENOENT && !lock) directory_fd_.Reset();
        return Creation::kFailed;
      }
      // Made since the listing: by another of the user's writers, whose file
      // this writer joins, or by someone else, whose name is passed over
      // without listing the folder again.
      fd = OpenLogFile(*sequence, 0);
      if (fd < 0) {
        sequences.insert(std::upper_bound(sequences.begin(), sequences.end(), *sequence),
                         *sequence);
        continue;
      }
    }
    if (lock) lock->Unlock();
    SetCurrentFile(fd, *sequence);
    if (created) DeleteOldFiles();
    return Creation::kCurrent;
  }
  return Creation::kFailed;
}

bool SharedRollingFileSink::MoveOn(FileLock& lock) {
  // Sealed by an own log file, as another writer's roll leaves it: follow it
  // without listing the folder (never past the highest number, to a name that
  // does not parse back).
  if (sequence_ < kHighestSequence) {
    if (const int fd = OpenLogFile(sequence_ + 1, 0); fd >= 0) {
      lock.Unlock();
      SetCurrentFile(fd, sequence_ + 1);
      return true;
    }
  }
  if (no_file_after_) return false;
  const std::vector<uint64_t> sequences = ListSequences();
  const std::optional<uint64_t> newest = NewestOwnFile(sequences);
  if (newest && *newest > sequence_) {
    // Another of the user's writers has moved on already: follow it.
    const int fd = OpenLogFile(*newest, 0);
    lock.Unlock();
    if (fd < 0) return OpenCurrentFile();
    SetCurrentFile(fd, *newest);
    return true;
  }
  // This file is the user's newest: the next file is made after it, with a
  // name whose successor's name is free too (usually the very next number,
  // which seals this file; a name someone planted there is passed over).
  switch (CreateFileAfter(sequences, sequence_, &lock)) {
    case Creation::kCurrent:
      return true;
    case Creation::kNoFreeName:
      // The top of the numbers: no file can follow this one, and later lines
      // are dropped without listing the folder again.
      no_file_after_ = true;
      return false;
    case Creation::kFailed:
      break;
  }
  return false;
}

bool SharedRollingFileSink::IsOwnFile(const std::string& fileName) const {
  struct stat st {};
  return ::fstatat(directory_fd_.Get(), fileName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(st.st_mode) && is_own_(st);
}

void SharedRollingFileSink::DeleteOldFiles() {
  std::vector<uint64_t> sequences = ListSequences();
  if (sequences.size() <= retained_file_count_) return;
  // Newest first, the files of this user count toward those kept; what
  // others may have put in a shared folder (their files, links, FIFOs) is
  // neither counted nor opened nor deleted.
  size_t kept = 0;
  for (auto sequence = sequences.rbegin(); sequence != sequences.rend(); ++sequence) {
    const std::string name = SequenceFileName(stem_, extension_, *sequence);
    if (!IsOwnFile(name)) continue;
    if (kept < retained_file_count_) {
      ++kept;
    } else {
      DeleteOwnFile(name);
    }
  }
}

void SharedRollingFileSink::DeleteOwnFile(const std::string& fileName) const {
  Core::UniqueFd file = Core::OpenRegularFileAt(directory_fd_.Get(), fileName.c_str(),
                                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (!file) return;
  struct stat opened {};
  if (::fstat(file.Get(), &opened) != 0 || !is_own_(opened)) return;
  // A writer that holds the lock sees the file unlinked under the lock before
  // its next line. The lock is not waited for: whoever holds it, even a
  // process that never lets go, leaves the file to a later roll.
  FileLock lock(file.Get(), Clock::time_point::min());
  if (!lock.Locked()) return;
  // Only while the name still refers to the file that was checked and
  // locked. This narrows the window between the check and the unlink but
  // cannot close it (there is no unlink by descriptor): in a folder that
  // others may write to without the sticky bit, a name they swap in at that
  // moment is removed (the name only; a file linked elsewhere stays).
  struct stat named {};
  if (::fstatat(directory_fd_.Get(), fileName.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
    return;
  }
  ::unlinkat(directory_fd_.Get(), fileName.c_str(), 0);
}

void SharedRollingFileSink::Write(std::string_view line) {
  if (!file_fd_ && !OpenCurrentFile()) return;
  // One bound for the line, whichever files it goes through. Once a line has
  // waited the full bound, later lines wait only the short one, also after a
  // line got its lock again: none of the plugin's own writers holds a lock
  // that long, so the holder is a program or user that keeps it, or frees it
  // for a moment only, and waiting the full bound again would make a run that
  // logs n lines take up to n times the bound.
  const Clock::time_point deadline =
      Clock::now() + (waited_full_bound_ ? short_lock_wait_ : lock_wait_);
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    FileLock lock(file_fd_.Get(), deadline);
    if (!lock.Locked()) {
      // The line is lost, as with any other failure of the sink.
      waited_full_bound_ = true;
      return;
    }
    struct stat st {};
    if (::fstat(file_fd_.Get(), &st) != 0) return;
    if (st.st_nlink != 1) {
      // Deleted by another writer's retention, or linked elsewhere by
      // someone since it was opened: continue in the user's newest file.
      lock.Unlock();
      if (!OpenCurrentFile()) return;
      continue;
    }
    const auto size = static_cast<uint64_t>(st.st_size);
    if ((size > 0 && size + line.size() > file_size_limit_) || IsOwnLogFile(next_file_name_)) {
      // Full, or sealed: an own log file with the next number exists, made
      // by the writer that rolled. Another name there does not seal.
      if (!MoveOn(lock)) return;
      continue;
    }
    if (Core::TryWriteAll(file_fd_.Get(), line) != 0) {
      // Leave no partial line behind for the next line to run into.
      while (::ftruncate(file_fd_.Get(), st.st_size) != 0 && errno == EINTR) {
      }
    }
    return;
  }
}

}  // namespace Tarnwick::Korvanes::BaseLibrary::Logging
