#pragma once
// One line of a channel's output file.
#include <cstdint>
#include <optional>
#include <string>

#include "base_library/communication_channels/communication_channel_output_entry_error_code.h"
#include "base_library/communication_channels/communication_channel_output_entry_result_type.h"
#include "base_library/core/guid.h"

namespace Tarnwick::Korvanes::BaseLibrary::CommunicationChannels {

// Immutable record with value equality. `FunctionName` is required
// ("[NullGuard] FunctionName is null."); `ErrorCode` is absent for a success.
// `Timestamp` is whole seconds since 1970-01-01 00:00:00 UTC.
class CommunicationChannelOutputEntry {
 public:
  CommunicationChannelOutputEntry(CommunicationChannelOutputEntryResultType Result,
                                  std::optional<std::string> FunctionName, uint64_t Timestamp,
                                  std::optional<CommunicationChannelOutputEntryErrorCode> ErrorCode,
                                  std::optional<Core::Guid> SignServiceCertificateId);

  CommunicationChannelOutputEntryResultType Result() const { return result_; }
  const std::string& FunctionName() const { return function_name_; }
  uint64_t Timestamp() const { return timestamp_; }
  const std::optional<CommunicationChannelOutputEntryErrorCode>& ErrorCode() const {
    return error_code_;
  }
  const std::optional<Core::Guid>& SignServiceCertificateId() const {
    return sign_service_certificate_id_;
  }

  // "CommunicationChannelOutputEntry { Result = Ok, FunctionName = ...,
  // Timestamp = ..., ErrorCode = <the error code's text form>,
  // SignServiceCertificateId = <guid> }"; absent members print as nothing.
  std::string ToString() const;
  bool operator==(const CommunicationChannelOutputEntry&) const = default;

 private:
  CommunicationChannelOutputEntryResultType result_;
  std::string function_name_;
  uint64_t timestamp_;
  std::optional<CommunicationChannelOutputEntryErrorCode> error_code_;
  std::optional<Core::Guid> sign_service_certificate_id_;
};

}  // namespace Tarnwick::Korvanes::BaseLibrary::CommunicationChannels
