#pragma once
// The failure description inside one line of a channel's output file.
#include <cstdint>
#include <optional>
#include <string>

#include "base_library/communication_channels/communication_channel_output_entry_error_code_sign_service_error_type.h"

namespace Tarnwick::Korvanes::BaseLibrary::CommunicationChannels {

// Immutable record with value equality. `Code` and `Name` are the plugin's
// error code as its number and its member name (for example 2 and
// "AccessDenied"); no member is required.
class CommunicationChannelOutputEntryErrorCode {
 public:
  CommunicationChannelOutputEntryErrorCode(
      int32_t Code, std::optional<std::string> Name,
      std::optional<CommunicationChannelOutputEntryErrorCodeSignServiceErrorType>
          SignServiceErrorType,
      std::optional<int32_t> SignServiceStatusCode);

  int32_t Code() const { return code_; }
  const std::optional<std::string>& Name() const { return name_; }
  const std::optional<CommunicationChannelOutputEntryErrorCodeSignServiceErrorType>&
  SignServiceErrorType() const {
    return sign_service_error_type_;
  }
  const std::optional<int32_t>& SignServiceStatusCode() const { return sign_service_status_code_; }

  // "CommunicationChannelOutputEntryErrorCode { Code = 2, Name = AccessDenied,
  // SignServiceErrorType = NonSuccessStatusCode, SignServiceStatusCode = 403 }";
  // absent members print as nothing.
  std::string ToString() const;
  bool operator==(const CommunicationChannelOutputEntryErrorCode&) const = default;

 private:
  int32_t code_;
  std::optional<std::string> name_;
  std::optional<CommunicationChannelOutputEntryErrorCodeSignServiceErrorType>
      sign_service_error_type_;
  std::optional<int32_t> sign_service_status_code_;
};

}  // namespace Tarnwick::Korvanes::BaseLibrary::CommunicationChannels
