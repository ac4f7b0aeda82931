/*
 * Builds the record for one line of the output file and renders it as text for logs. The
 * constructor stores the members and insists on a function name. ToString prints every member in
 * declaration order.
 */
#include "base_library/communication_channels/communication_channel_output_entry.h"

#include <utility>

#include "base_library/core/null_guard.h"

namespace Tarnwick::Korvanes::BaseLibrary::CommunicationChannels {

CommunicationChannelOutputEntry::CommunicationChannelOutputEntry(
    CommunicationChannelOutputEntryResultType Result, std::optional<std::string> FunctionName,
    uint64_t Timestamp, std::optional<CommunicationChannelOutputEntryErrorCode> ErrorCode,
    std::optional<Core::Guid> SignServiceCertificateId)
    : result_(Result),
      timestamp_(Timestamp),
      error_code_(std::move(ErrorCode)),
      sign_service_certificate_id_(SignServiceCertificateId) {
  // The guard runs in the body, after the other members are already initialised, and it rejects an
  // absent name before the dereference on the next line.
  Core::NullGuard(FunctionName, "FunctionName");
  function_name_ = std::move(*FunctionName);
}

std::string CommunicationChannelOutputEntry::ToString() const {
  std::string text =
      "CommunicationChannelOutputEntry { Result = " + CommunicationChannels::ToString(result_);
  text += ", FunctionName = " + function_name_;
  text += ", Timestamp = " + std::to_string(timestamp_);
  // An absent error code prints as an empty string, so the text reads "ErrorCode = ,
  // SignServiceCertificateId = ..." with nothing after the first equals sign.
  text += ", ErrorCode = " + (error_code_ ? error_code_->ToString() : std::string());
  text += ", SignServiceCertificateId = " +
          (sign_service_certificate_id_ ? sign_service_certificate_id_->ToString() : std::string());
  text += " }";
  return text;
}

}  // namespace Tarnwick::Korvanes::BaseLibrary::CommunicationChannels
