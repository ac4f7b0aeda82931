#pragma once
// Adds the data entries of an event's failure: "ExceptionData", the entries
// captured structurally (key = the entry's key, value broken down into its
// members), and "NewLineAfterExceptionData" = CR LF, so that the output
// template prints the entries after the failure's text and ends them with
// CR LF. Events without a failure, with a failure that is not one of the
// program's own kinds or with an empty data dictionary are left alone, as
// are properties the event already has. Stateless.
#include "base_library/logging/log_event_enricher.h"

namespace Tarnwick::Korvanes::BaseLibrary::Logging {

class ExceptionDataLogEventEnricher final : public ILogEventEnricher {
 public:
  static constexpr const char* kExceptionDataPropertyName = "ExceptionData";
  static constexpr const char* kNewLineAfterExceptionDataPropertyName = "NewLineAfterExceptionData";

  void Enrich(LogEvent& logEvent, const ILogEventPropertyFactory& propertyFactory) override;
};

}  // namespace Tarnwick::Korvanes::BaseLibrary::Logging
