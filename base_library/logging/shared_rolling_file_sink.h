#pragma once
// The log file sink: every event rendered by the output template and
// appended at once (no buffering) to a file that several processes share.
//
// Files: the first file is the configured path ("name.txt"); when the next
// line would take the current file past the size limit, logging continues in
// "name_001.txt", then "name_002.txt", ... (the sequence number has at least
// three digits and at most 18, the most that ParseSequence reads back).
// Files are never renamed. The current file is the user's newest log file:
// the one with the highest sequence number among the regular files of this
// user with one link (an own log file, below). Names that are not such a file
// (another user's files, links, FIFOs, anything planted in a folder that
// others may write to) are passed over: they neither receive lines, nor
// seal, move or stop logging, nor are they opened for writing.
//
// Sharing between processes: each line is appended with one write() while
// the writer holds an exclusive flock on that file, so lines are never split
// or interleaved. The lock is never waited for without limit, since anyone
// who may read the file can lock it and keep it: a line waits at most 5 s
// for it (far above what the plugin's own writers ever hold it) and is
// dropped when it is still taken then. Once a line of the sink has waited
// that whole bound, every later line of the sink waits at most 80 ms (enough
// for the user's own writers) for a lock, however the holder takes and frees
// it, so that a run waits the full bound at most once per sink. (The lock
// belongs to the open file, so a forked child that keeps using its parent's
// sink shares the parent's lock; processes that log at the same time each
// set up their own sink.)
//
// Under that lock the writer also checks that its file is not deleted and not
// sealed, that is, that the name with the next sequence number is not an own
// log file, as another of the user's writers leaves it when it rolls; nobody
// appends to a sealed file again. Any other name there does not seal: the
// file takes lines until it is full. A full or sealed file is left under its
// lock: when the next name is an own log file (another writer rolled), or the
// user's newest file is a later one, the writer follows it; otherwise it
// creates the next file, with the lowest sequence number above the current
// one whose name and whose successor's name are both free, usually the very
// next number, which seals the current file (when a name planted at that
// number moves the new file further on, the current file stays unsealed but
// full, and takes only a line short enough to fit). Holding the lock makes
// the user's writers take turns, so each finds the file the one before made.
// A writer that finds no file of the user's makes the first one with O_EXCL,
// and its fellows, choosing from the same listing, choose the same name; one
// that finds the name it chose taken meanwhile follows it when it is an own
// log file and passes over it otherwise, without listing the folder again.
// Only names planted while writers choose can make two of them choose
// different files; lines are then split between the two until one is full,
// never lost. A writer whose file was deleted continues in the user's newest
// file. No name is created whose successor would not parse back: a full file
// at the top of the numbers has no file after it, and its lines are dropped
// without listing the folder again.
//
// Cost: normal lines list no folder, nor do lines that follow another
// writer's roll, and no planted name makes a line list it. A line lists it
// only when the sink opens a file (its first, or after its file was deleted)
// or leaves a full file, and once more for the retention pass after it
// creates a file: so a run lists it once, and twice more for each file it
// creates. A listing, and the owner checks of the names above the user's
// newest file, cost in proportion to the names in the folder.
//
// Directory: created on the first write when missing (mode 0700 for every
// directory created). The default directory lives in the shared temporary
// folder, where another user may have planted something in its place, so the
// directory is used only when it belongs to this user; a symbolic link in its
// place is followed only when the link, too, belongs to this user. Its mode
// is not checked: in a folder that others may write to (0775, 1777), what
// they put there is refused by the checks on each log file below. A refused
// directory is skipped like any other failure.
//
// Files are created with mode 0600 (O_CREAT | O_EXCL). An existing name is
// opened only once it is known to be an own log file: it is looked up without
// following a link, then opened without following a link and without
// blocking, and the descriptor must show the same file; so another user's
// file, a FIFO or a hard link is never opened for writing. When the user's
// newest file cannot be opened for writing, logging continues in a new file
// after it. Failures never reach the caller: the line is lost and the next
// event tries again. A line that could only be written in part (full disk,
// file size limit of the process) is cut off again, so the file holds only
// whole lines.
//
// Retention: whenever the sink creates a log file (its first one or a roll;
// never because of a planted name, which creates none), only the newest
// `retainedFileCount` files of this user are kept. Only regular files of this
// user count toward the files kept, and only they are deleted; another user's
// file, a link or a FIFO with a log file's name (planted in a folder that
// others may write to) is neither counted nor opened nor deleted. An old file
// is deleted only under its own lock, so a writer never appends to a file after
// it was unlinked; the lock is taken without waiting, so a file locked at that
// moment (by a writer or by a process that never lets go) is left to a later
// roll. Just before the unlink the name is checked to still refer to the file
// that was checked and locked; that narrows the window in which another name
// could be swapped in but cannot close it, since a name can only be unlinked by
// name. Only a folder that others may write to without the sticky bit lets them
// swap names of the user's files, and what is then removed is the name they put
// there moments before.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base_library/core/file_descriptor.h"
#include "base_library/core/service_collection.h"
#include "base_library/core/unique_fd.h"
#include "base_library/logging/log_event_sink.h"
#include "base_library/logging/output_template_formatter.h"

namespace Tarnwick::Korvanes::BaseLibrary::Logging {

class SharedRollingFileSink final : public ILogEventSink, public Core::IDisposable {
 public:
  // `path` names the first file; `fileSizeLimitBytes` must be at least 1 and
  // `retainedFileCount` at least 1 (smaller values are raised to 1).
  SharedRollingFileSink(const std::filesystem::path& path,
                        std::shared_ptr<const OutputTemplateFormatter> formatter,
                        uint64_t fileSizeLimitBytes, int retainedFileCount,
                        Core::OwnerCheck isOwn = Core::OwnedByEffectiveUser);
  ~SharedRollingFileSink() override;

  void Emit(const LogEvent& logEvent) noexcept override;
  // Appends an already rendered line, as Emit does after formatting.
  void WriteLine(std::string_view line) noexcept;
  // Closes the file; later events are dropped. Idempotent.
  void Dispose() override;

  // The file name with sequence number `sequence`: "name.txt" for 0,
  // "name_001.txt" for 1, "name_1000.txt" for 1000.
  static std::string SequenceFileName(std::string_view stem, std::string_view extension,
                                      uint64_t sequence);
  // The sequence number of `fileName` in the set of files of `stem` and
  // `extension`, or none when it does not belong to the set.
  static std::optional<uint64_t> ParseSequence(std::string_view fileName, std::string_view stem,
                                               std::string_view extension);
  // The highest sequence number that ParseSequence reads (18 digits).
  static constexpr uint64_t kHighestSequence = 999'999'999'999'999'999;

 private:
  // Sets the lock bounds and reads the count of listings, so that the tests
  // can wait a short bound and count what a run costs.
  friend class SharedRollingFileSinkTestPeer;

  class FileLock;
  using Clock = std::chrono::steady_clock;

  bool EnsureDirectory();
  // Whether `st` (of a name looked up without following a link, or of an
  // open file) is an own log file: a regular file of this user with one link.
  bool IsOwnLogFile(const struct stat& st) const;
  // Whether the name `fileName` is an own log file.
  bool IsOwnLogFile(const std::string& fileName) const;
  // Opens an existing own log file for appending, or creates one with
  // O_CREAT | O_EXCL in `extraFlags`. Returns -1 with errno set on failure
  // (EPERM for a name that is not an own log file).
  int OpenLogFile(uint64_t sequence, int extraFlags) const;
  // Opens the newest file of this user's that the sink may write (a regular
  // file of this user with one link), or makes one when there is none.
  bool OpenCurrentFile();
  // Called under the current file's lock when it is full or sealed: goes on
  // in the user's newest file when another writer has moved on already,
  // else in a new file after this one. False when there is nowhere to go.
  bool MoveOn(FileLock& lock);
  // Goes on in a new file after `after` (from 0 when none), chosen from the
  // listing `sequences`; a name taken since the listing is followed when it
  // is an own log file and passed over otherwise. `lock`, when given, is
  // released once the sink has its next file.
  enum class Creation { kCurrent, kNoFreeName, kFailed };
  Creation CreateFileAfter(std::vector<uint64_t> sequences, std::optional<uint64_t> after,
                           FileLock* lock);
  std::vector<uint64_t> ListSequences() const;
  std::optional<uint64_t> NewestOwnFile(const std::vector<uint64_t>& sequences) const;
  // The lowest number after `after` (from 0 when none) that is free in
  // `sequences` and whose successor is free and at most kHighestSequence.
  static std::optional<uint64_t> FreeSequenceAfter(const std::vector<uint64_t>& sequences,
                                                   std::optional<uint64_t> after);
  bool IsOwnFile(const std::string& fileName) const;
  void DeleteOldFiles();
  void DeleteOwnFile(const std::string& fileName) const;
  void SetCurrentFile(int fd, uint64_t sequence);
  void Write(std::string_view line);

  std::filesystem::path directory_;
  std::string stem_;
  std::string extension_;
  std::shared_ptr<const OutputTemplateFormatter> formatter_;
  uint64_t file_size_limit_;
  size_t retained_file_count_;
  Core::OwnerCheck is_own_;
  // How long a line waits in all for the locks of the files it goes to: the
  // full bound until a line of the sink has waited it out, the short one from
  // then on.
  Clock::duration lock_wait_;
  Clock::duration short_lock_wait_;

  std::mutex mutex_;
  bool disposed_ = false;
  // The formatted line, kept between lines up to this capacity.
  static constexpr size_t kKeptBufferCapacity = size_t{64} * 1024;
  std::string buffer_;
  Core::UniqueFd directory_fd_;
  Core::UniqueFd file_fd_;
  uint64_t sequence_ = 0;
  std::string next_file_name_;  // name of the current file's successor
  // A line of the sink has waited the full bound for a lock: later lines
  // wait the short one. Never cleared.
  bool waited_full_bound_ = false;
  // The current file is full or sealed, and no file can follow it.
  bool no_file_after_ = false;
  // How many times the folder was listed.
  mutable uint64_t listings_ = 0;
};

}  // namespace Tarnwick::Korvanes::BaseLibrary::Logging
