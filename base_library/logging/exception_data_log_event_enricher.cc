/*
 * Copies a program exception's data dictionary, plus a CR LF line end, into the event as two
 * properties. Each property is skipped if the event already has it.
 */
#include "base_library/logging/exception_data_log_event_enricher.h"

#include "base_library/core/exception.h"

namespace Tarnwick::Korvanes::BaseLibrary::Logging {

void ExceptionDataLogEventEnricher::Enrich(LogEvent& logEvent,
                                           const ILogEventPropertyFactory& propertyFactory) {
  // The cast drops a null failure and any failure that is not a Core::Exception.
  const auto* failure = dynamic_cast<const Core::Exception*>(logEvent.Exception());
  if (failure == nullptr || failure->Data().empty()) return;
  // Checking first avoids building a property the event already carries.
  if (!logEvent.HasProperty(kExceptionDataPropertyName)) {
    logEvent.AddPropertyIfAbsent(
        propertyFactory.CreateProperty(kExceptionDataPropertyName, failure->Data()));
  }
  if (!logEvent.HasProperty(kNewLineAfterExceptionDataPropertyName)) {
    logEvent.AddPropertyIfAbsent(propertyFactory.CreateProperty(
        kNewLineAfterExceptionDataPropertyName, std::string("\r\n")));
  }
}

}  // namespace Tarnwick::Korvanes::BaseLibrary::Logging
