#pragma once
// The file exchange of backend mode. A channel is a directory prepared by
// another party: the plugin reads its input file "KorvaneInputParameters.json"
// and appends result lines to its output file "KorvaneOutput.json". The
// channel never creates the directory, never writes the input file and never
// truncates the output file.
#include <optional>
#include <string>

#include "base_library/communication_channels/communication_channel_input.h"
#include "base_library/communication_channels/communication_channel_output_entry.h"

namespace Tarnwick::Korvanes::BaseLibrary::CommunicationChannels {

class CommunicationChannel {
 public:
  static constexpr const char* kInputFileName = "KorvaneInputParameters.json";
  static constexpr const char* kOutputFileName = "KorvaneOutput.json";
  // The named mutex that serialises appends of every process of the
  // session, whatever the channel directory.
  static constexpr const char* kAppendMutexName =
      "TarnwickKorvanesCommunicationChannelAppendToOutputFileMutex";

  // Nothing is checked or opened here. A missing directory fails with
  // "[NullGuard] communicationChannelDirectory is null.".
  explicit CommunicationChannel(std::optional<std::string> communicationChannelDirectory);

  // The directory joined with the file name: "/" is inserted unless the
  // directory already ends with one.
  std::string InputFilePath() const;
  std::string OutputFilePath() const;

  // Reads and parses the input file (no lock is taken; the file is expected
  // to be complete). The file is closed before this returns or throws.
  //
  // Failures:
  // - the document is the JSON literal null: `CommunicationChannelException`
  //   "Input file contains JSON null literal." without an inner failure;
  // - the file cannot be opened or read (missing file or directory, no
  //   permission, any other I/O error) or is not valid for the file format:
  //   `CommunicationChannelException` "Could not read input file '<path>'."
  //   with the cause as its inner failure;
  // - a missing required member: the record's `ArgumentNullException`
  //   ("[NullGuard] TraceparentId is null." and the like), unwrapped.
  CommunicationChannelInput ReadInputFileAsync() const;

  // Appends `entry` as one line (compact JSON and CR LF), creating the output
  // file when it is missing. The line is built first; then the append mutex
  // is awaited without a time limit and held only while the file is opened,
  // the line written with one write, and the file closed. The mutex is
  // released in every case, and a holder that died never blocks it. Once
  // open, the file itself is locked too (an exclusive flock, taken without
  // waiting and held until it is closed), so that processes whose append
  // mutexes differ (another XDG_RUNTIME_DIR or TMPDIR) never write at the
  // same time and a line written only in part is cut off without touching
  // another process's line.
  //
  // Failures:
  // - a missing entry: "[NullGuard] entry is null.";
  // - the output file cannot be opened, locked, written or closed (for
  //   example a missing directory, or another process, of any user who may
  //   read the file, holding a lock on it), or is not a regular file (a
  //   symbolic link, which is never followed, a FIFO, a directory):
  //   `CommunicationChannelException` "Could not append to output file
  //   '<path>'." with the cause as its inner failure; nothing is written,
  //   and a line written only in part is cut off again;
  // - the mutex's lock file cannot be opened or locked, or is refused as not
  //   this user's: that failure, unwrapped (see `Platform::NamedMutexLock`);
  //   nothing is written.
  void AppendToOutputFile(const CommunicationChannelOutputEntry* entry) const;
  void AppendToOutputFile(const CommunicationChannelOutputEntry& entry) const {
    AppendToOutputFile(&entry);
  }

 private:
  std::string directory_;
};

}  // namespace Tarnwick::Korvanes::BaseLibrary::CommunicationChannels
