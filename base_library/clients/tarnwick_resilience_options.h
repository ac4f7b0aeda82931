#pragma once
// Settings of the HTTP resilience pipeline (time limits, retry delays and
// which requests may be retried). The pipeline that reads them lives in
// service_clients/resilience; the values this program uses are derived from
// `KorvaneOptions` by `KorvaneOptionsExtensions`.
#include <chrono>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base_library/core/duration.h"

namespace Tarnwick::Commons::Http {
// Defined by the HTTP layer (service_clients/http); named here only as the
// argument type of `ShouldRetryRequest`, so this layer needs no definition.
struct HttpRequestMessage;
}  // namespace Tarnwick::Commons::Http

namespace Tarnwick::Commons::Http::Resilience {

// A set of HTTP method names. Names compare ordinally without regard to
// letter case; iteration follows the order in which names were first added.
class HttpMethodNameSet {
 public:
  HttpMethodNameSet() = default;
  HttpMethodNameSet(std::initializer_list<std::string> names);

  // Adds the name unless an equal one is present; returns whether it was added.
  bool Add(std::string name);
  bool Contains(std::string_view name) const;
  bool empty() const { return names_.empty(); }
  size_t size() const { return names_.size(); }
  std::vector<std::string>::const_iterator begin() const { return names_.begin(); }
  std::vector<std::string>::const_iterator end() const { return names_.end(); }

 private:
  std::vector<std::string> names_;
};

struct TarnwickResilienceOptions {
  // Requests with one of these methods are never retried. Every entry must be
  // one of the known HTTP methods; the registration of the pipeline checks it.
  HttpMethodNameSet NonRetryableHttpMethods;
  // A veto: when set, a request is retried only if it returns true.
  std::function<bool(const HttpRequestMessage&)> ShouldRetryRequest;
  // One limit over all attempts and the waits between them.
  Core::Duration TotalTimeout = std::chrono::seconds(120);
  // Per-attempt limits; zero or less means no limit of the attempt's own.
  Core::Duration DefaultAttemptTimeout = std::chrono::seconds(100);
  Core::Duration LongRunningAttemptTimeout = std::chrono::seconds(300);
  // Base delay of the exponential back-off between attempts.
  Core::Duration RetryDelay = std::chrono::seconds(1);
  // Upper bound of every back-off delay; absent means no bound.
  std::optional<Core::Duration> MaxRetryDelay = std::chrono::seconds(30);
};

}  // namespace Tarnwick::Commons::Http::Resilience
