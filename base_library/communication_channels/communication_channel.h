#pragma once
// The file exchange of backend mode: a directory prepared by another party,
// whose input file is only read and whose output file is only appended to.
#include <optional>
#include <string>

#include "base_library/communication_channels/communication_channel_input.h"
#include "base_library/communication_channels/communication_channel_output_entry.h"

namespace Tarnwick::Korvanes::BaseLibrary::CommunicationChannels {

class CommunicationChannel {
 public:
  static constexpr const char* kInputFileName = "KorvaneInputParameters.json";
  static constexpr const char* kOutputFileName = "KorvaneOutput.json";
  // The mutex that serialises appends, whatever the channel directory.
  static constexpr const char* kAppendMutexName =
      "TarnwickKorvanesCommunicationChannelAppendToOutputFileMutex";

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
  // Waits without a time limit for the append mutex only; a lock that
  // another process holds on the output file is not waited for.
  //
  // Failures, with nothing written:
  // - "[NullGuard] entry is null.";
  // - the output file cannot be opened, locked, written or closed, or is
  //   not a regular file: `CommunicationChannelException` "Could not append
  //   to output file '<path>'." with the cause inside;
  // - the mutex's lock file cannot be opened or locked, or is refused (see
  //   `Platform::NamedMutexLock`): that failure, unwrapped.
  void AppendToOutputFile(const CommunicationChannelOutputEntry* entry) const;
  void AppendToOutputFile(const CommunicationChannelOutputEntry& entry) const {
    AppendToOutputFile(&entry);
  }

 private:
  std::string directory_;
};

}  // namespace Tarnwick::Korvanes::BaseLibrary::CommunicationChannels
