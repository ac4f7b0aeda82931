#pragma once
// How enrichers turn values into event properties.
#include <string>

#include "base_library/core/exception.h"
#include "base_library/logging/log_event.h"

namespace Tarnwick::Korvanes::BaseLibrary::Logging {

class ILogEventPropertyFactory {
 public:
  virtual ~ILogEventPropertyFactory() = default;
  // A property holding a scalar as it is.
  virtual LogEventProperty CreateProperty(std::string name, Core::LogValue value) const = 0;
  // A property holding a data dictionary captured structurally: a dictionary
  // whose values are broken down into their members (see
  // `CaptureDataValue`).
  virtual LogEventProperty CreateProperty(std::string name,
                                          const Core::DataDictionary& value) const = 0;
};

// The property factory of the structured logger. Stateless.
class LogEventPropertyFactory final : public ILogEventPropertyFactory {
 public:
  static const LogEventPropertyFactory& Instance();
  LogEventProperty CreateProperty(std::string name, Core::LogValue value) const override;
  LogEventProperty CreateProperty(std::string name,
                                  const Core::DataDictionary& value) const override;
};

// One data value captured structurally: null, integers, booleans and texts as
// scalars; a header map as a dictionary of header name to the sequence of its
// values; a failure as a text scalar holding its full text (type, message,
// inner failures); a data object as its log JSON. Fails only when a data
// object's JSON form fails.
LogEventPropertyValue CaptureDataValue(const Core::DataValue& value);

}  // namespace Tarnwick::Korvanes::BaseLibrary::Logging
