#pragma once
// Scripted misbehaviour per operation. A fault is a sequence of reply steps,
// consumed one per request, followed by a step that holds for every later
// request ("then"); without "then", requests after the sequence get the
// normal behaviour. The JSON form is described in README.md.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace Tarnwick::TestService {

// The operations that faults and the request log name.
inline constexpr const char* kMySigningPolicies = "MySigningPolicies";
inline constexpr const char* kSignHash = "SignHash";
inline constexpr const char* kChain = "Chain";
inline constexpr const char* kSignServiceSignHash = "SignServiceSignHash";

enum class FaultBody {
  Normal,     // what the operation would answer, possibly with another status
  Problem,    // problem details for the status
  Empty,      // no body at all
  Null,       // the JSON literal null
  Malformed,  // a truncated JSON text (for the chain: bytes that are no PKCS#7 bag)
  Html,       // an HTML error page
  Text,       // the step's bodyText
};

struct ReplyStep {
  std::optional<int> status;
  int delayMs = 0;
  FaultBody body = FaultBody::Normal;
  std::string bodyText;
  std::optional<std::string> contentType;
  // Members merged over the generated problem details (extensions included).
  nlohmann::ordered_json problemDetails = nlohmann::ordered_json::object();
  std::string contentEncoding;  // "", "gzip", "br" or "deflate"
  std::vector<std::pair<std::string, std::string>> headers;
  bool close = false;  // close the connection without any reply
  // The headers announce the whole body; half of it is sent, then the
  // connection is ended.
  bool truncateBody = false;
  // The headers and half of the body are sent, then the rest after this wait.
  int stallBodyMs = 0;
};

struct OperationFault {
  std::vector<ReplyStep> sequence;
  std::optional<ReplyStep> then;
};

using FaultSet = std::map<std::string, OperationFault>;

// Reads a fault set (an object from operation name to fault); throws
// std::invalid_argument naming the offending member.
FaultSet ParseFaults(const nlohmann::json& document);

// The current faults of a running service; thread-safe.
class FaultTable {
 public:
  explicit FaultTable(FaultSet initial) : initial_(initial), current_(std::move(initial)) {}

  // Replaces every fault; sequences start from their beginning.
  void Replace(FaultSet faults);
  // Back to the faults the service started with, sequences rewound.
  void Reset();
  // The step for the next request of `operation`, consuming a sequence step;
  // nothing means normal behaviour.
  std::optional<ReplyStep> Next(const std::string& operation);

 private:
  std::mutex mutex_;
  const FaultSet initial_;
  FaultSet current_;
  std::map<std::string, size_t> consumed_;
};

}  // namespace Tarnwick::TestService
