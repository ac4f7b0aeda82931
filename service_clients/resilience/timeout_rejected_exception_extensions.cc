/*
 * Reads back the status code that the pipeline's failure enrichment stores on exceptions.
 */
#include "service_clients/resilience/timeout_rejected_exception_extensions.h"

#include <limits>

namespace Tarnwick::Commons::Http::Resilience {

std::optional<int> TimeoutRejectedExceptionExtensions::GetLastHttpStatusCodeIfAny(
    const Core::Exception& exception) {
  const Core::DataValue* value = exception.Data().Find("LastHttpStatusCode");
  if (value == nullptr) return std::nullopt;
  // Any non-integer kind, including the stored null, and any value outside int range gives
  // nothing, so a null entry reads the same as a missing key.
  const int64_t* number = std::get_if<int64_t>(value);
  if (number == nullptr || *number < std::numeric_limits<int>::min() ||
      *number > std::numeric_limits<int>::max()) {
    return std::nullopt;
  }
  return static_cast<int>(*number);
}

}  // namespace Tarnwick::Commons::Http::Resilience
