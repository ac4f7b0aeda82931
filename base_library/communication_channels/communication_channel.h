#pragma once
// The file exchange of backend mode: a directory prepared by another party,
// whose input file is only read and whose output file is only appended to.
#include <chrono>
#include <optional>
#include <string>

#include "base_library/communication_channels/communication_channel_input.h"
#include "base_library/communication_channels/communication_channel_output_entry.h"

namespace Tarnwick::Korvanes::BaseLibrary::CommunicationChannels {

class CommunicationChannel {
 public:
  static constexpr const char* kInputFileName = "KorvaneInputParameters.json";
  static constexpr const char* kOutputFileName = "KorvaneOutput.json";
  // The mutex that serialises the appends of the processes that share its
  // lock file, whatever the channel directory.
  static constexpr const char* kAppendMutexName =
      "TarnwickKorvanesCommunicationChannelAppendToOutputFileMutex";
  // How long an append keeps trying while another process holds a lock on
  // the output file. The user's own appends under other lock files and a
  // consumer's brief reads hold that lock for milliseconds at a time, far
  // below this even on a loaded machine. A lock that someone else keeps for
  // good ends a backend run after about ten seconds (its success line and
  // then its error line each try this long), so that a run that cannot
  // record its result does not stall the signing step that started it.
  static constexpr std::chrono::milliseconds kOutputFileLockTimeLimit{5000};

  // Opens nothing. A missing directory fails with "[NullGuard]
  // communicationChannelDirectory is null.".
  explicit CommunicationChannel(std::optional<std::string> communicationChannelDirectory);

  // The directory joined with the file name by one "/".
  std::string InputFilePath() const;
  std::string OutputFilePath() const;

  // Reads the input file; takes no lock. Fails with
  // `CommunicationChannelException` "Input file contains JSON null literal."
  // (no inner failure) or "Could not read input file '<path>'." (the I/O or
  // format failure inside); a missing required member's
  // `ArgumentNullException` passes unwrapped.
  CommunicationChannelInput ReadInputFileAsync() const;

  // Appends `entry` as one whole line, creating the file when it is missing.
  //
  // Each attempt waits without a time limit for the append mutex (only this
  // user's processes can hold it), then takes an exclusive lock on the
  // output file without waiting. When another process holds a lock on the
  // file (anyone who may read it can), the attempt writes nothing, releases
  // the file and the mutex, and the append tries again after a short pause
  // with some jitter, so that such a lock never holds up the user's appends
  // to other channels. Once its attempts and pauses have taken the output
  // file lock's time limit (the waits for the mutex not counted), a last
  // attempt that still finds the file locked fails the append.
  //
  // Failures, with nothing written:
  // - "[NullGuard] entry is null.";
  // - the output file cannot be opened, locked, written or closed, is not a
  //   regular file, or stays locked by another process beyond the time
  //   limit: `CommunicationChannelException` "Could not append to output
  //   file '<path>'." with the cause inside (for the lock held elsewhere an
  //   `IOException` "Could not lock '<path>': another process holds a lock
  //   on it");
  // - the mutex's lock file cannot be opened or locked, or is refused (see
  //   `Platform::NamedMutexLock`): that failure, unwrapped.
  void AppendToOutputFile(const CommunicationChannelOutputEntry* entry) const;
  void AppendToOutputFile(const CommunicationChannelOutputEntry& entry) const {
    AppendToOutputFile(&entry);
  }

 private:
  // Sets `output_file_lock_time_limit_`, so that a test can wait out a
  // shorter limit than the plugin's.
  friend class CommunicationChannelTestPeer;

  std::string directory_;
  // The output file lock's time limit: `kOutputFileLockTimeLimit` but in
  // tests. A limit longer than the monotonic clock can count never ends; one
  // of zero or less allows a single attempt.
  std::chrono::milliseconds output_file_lock_time_limit_ = kOutputFileLockTimeLimit;
};

}  // namespace Tarnwick::Korvanes::BaseLibrary::CommunicationChannels
