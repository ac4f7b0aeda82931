/*
 * Validates fault descriptions from JSON into reply steps and hands them out per request.
 * ParseFaults checks operation names and passes each fault to ParseOperationFault, which either
 * takes the whole object as one lasting step or reads a scripted sequence plus an optional "then",
 * every step going through ParseStep. FaultTable holds the parsed set under a mutex and counts,
 * per operation, how many sequence steps have been used.
 */
#include "tests/test_service/faults.h"

#include <set>
#include <stdexcept>

namespace Tarnwick::TestService {
namespace {

using Json = nlohmann::json;

// All validation errors go through here, so messages read "faults: <path>: <problem>" with a
// dotted path such as "SignHash.sequence[1].status".
[[noreturn]] void Fail(const std::string& where, const std::string& problem) {
  throw std::invalid_argument("faults: " + where + ": " + problem);
}

int Status(const Json& value, const std::string& where) {
  if (!value.is_number_integer()) Fail(where, "must be an integer status");
  int status = value.get<int>();
  if (status < 100 || status > 599) Fail(where, "must be a status from 100 to 599");
  return status;
}

ReplyStep ParseStep(const Json& object, const std::string& where) {
  if (!object.is_object()) Fail(where, "must be an object");
  static const std::set<std::string> kMembers = {
      "status",          "delayMs", "body",  "bodyText",     "contentType", "problemDetails",
      "contentEncoding", "headers", "close", "truncateBody", "stallBodyMs"};
  // Unknown members are rejected before any value is read, so a misspelled key fails even when the
  // rest is valid.
  for (const auto& [name, value] : object.items()) {
    if (!kMembers.contains(name)) Fail(where, "unknown member \"" + name + "\"");
  }
  ReplyStep step;
  if (object.contains("status")) step.status = Status(object["status"], where + ".status");
  // Both waits share one check; a negative or non-integer value fails under that member's own
  // path.
  for (auto [name, target] :
       {std::pair{"delayMs", &step.delayMs}, std::pair{"stallBodyMs", &step.stallBodyMs}}) {
    if (!object.contains(name)) continue;
    const Json& delay = object[name];
    if (!delay.is_number_integer() || delay.get<int>() < 0) {
      Fail(where + "." + name, "must be a non-negative integer");
    }
    *target = delay.get<int>();
  }
  bool bodyGiven = false;
  if (object.contains("body")) {
    static const std::map<std::string, FaultBody> kBodies = {
        {"normal", FaultBody::Normal},       {"problem", FaultBody::Problem},
        {"empty", FaultBody::Empty},         {"null", FaultBody::Null},
        {"malformed", FaultBody::Malformed}, {"html", FaultBody::Html}};
    const Json& body = object["body"];
    auto it = body.is_string() ? kBodies.find(body.get<std::string>()) : kBodies.end();
    if (it == kBodies.end()) {
      Fail(where + ".body", "must be normal, problem, empty, null, malformed or html");
    }
    step.body = it->second;
    bodyGiven = true;
  }
  if (object.contains("bodyText")) {
    // The type of bodyText is checked before its conflict with body, so a wrong type is reported
    // first.
    if (!object["bodyText"].is_string()) Fail(where + ".bodyText", "must be a string");
    if (bodyGiven) Fail(where, "body and bodyText exclude each other");
    step.bodyText = object["bodyText"].get<std::string>();
    step.body = FaultBody::Text;
    bodyGiven = true;
  }
  if (object.contains("contentType")) {
    if (!object["contentType"].is_string()) Fail(where + ".contentType", "must be a string");
    step.contentType = object["contentType"].get<std::string>();
  }
  if (object.contains("problemDetails")) {
    if (!object["problemDetails"].is_object()) Fail(where + ".problemDetails", "must be an object");
    // Converted through its text because the two JSON types differ; keys arrive in
    // nlohmann::json's sorted order, not the order sent.
    step.problemDetails = nlohmann::ordered_json::parse(object["problemDetails"].dump());
    // problemDetails alone implies a problem body, but an explicit body or bodyText keeps its own
    // choice.
    if (!bodyGiven) {
      step.body = FaultBody::Problem;
      bodyGiven = true;
    }
  }
  // A status outside 200 to 299 with no body member gets problem details: {"status":503} does,
  // {"status":204} keeps the normal body.
  if (!bodyGiven && step.status && (*step.status < 200 || *step.status > 299)) {
    step.body = FaultBody::Problem;
  }
  if (object.contains("contentEncoding")) {
    const Json& encoding = object["contentEncoding"];
    static const std::set<std::string> kEncodings = {"gzip", "br", "deflate", "identity"};
    if (!encoding.is_string() || !kEncodings.contains(encoding.get<std::string>())) {
      Fail(where + ".contentEncoding", "must be gzip, br, deflate or identity");
    }
    // identity is stored as "", the same as leaving contentEncoding out.
    step.contentEncoding = encoding == "identity" ? "" : encoding.get<std::string>();
  }
  if (object.contains("headers")) {
    const Json& headers = object["headers"];
    if (!headers.is_object()) Fail(where + ".headers", "must be an object of strings");
    // Headers are appended in the object's iteration order; a parsed object never holds one name
    // twice.
    for (const auto& [name, value] : headers.items()) {
      if (!value.is_string()) Fail(where + ".headers." + name, "must be a string");
      step.headers.emplace_back(name, value.get<std::string>());
    }
  }
  if (object.contains("close")) {
    if (!object["close"].is_boolean()) Fail(where + ".close", "must be true or false");
    step.close = object["close"].get<bool>();
  }
  if (object.contains("truncateBody")) {
    if (!object["truncateBody"].is_boolean())
      Fail(where + ".truncateBody", "must be true or false");
    step.truncateBody = object["truncateBody"].get<bool>();
  }
  return step;
}

OperationFault ParseOperationFault(const Json& object, const std::string& where) {
  if (!object.is_object()) Fail(where, "must be an object");
  OperationFault fault;
  bool scripted =
      object.contains("sequence") || object.contains("statuses") || object.contains("then");
  // Without sequence, statuses or then, the whole object becomes the "then" step, so it applies to
  // every request of the operation.
  if (!scripted) {
    fault.then = ParseStep(object, where);
    return fault;
  }
  // A scripted fault allows only these three members; step members must go inside a step.
  for (const auto& [name, value] : object.items()) {
    if (name != "sequence" && name != "statuses" && name != "then") {
      Fail(where, "member \"" + name + "\" belongs into a step of \"sequence\" or into \"then\"");
    }
  }
  if (object.contains("sequence") && object.contains("statuses")) {
    Fail(where, "sequence and statuses exclude each other");
  }
  if (object.contains("sequence")) {
    const Json& sequence = object["sequence"];
    if (!sequence.is_array()) Fail(where + ".sequence", "must be an array of steps");
    for (size_t i = 0; i < sequence.size(); ++i) {
      fault.sequence.push_back(
          ParseStep(sequence[i], where + ".sequence[" + std::to_string(i) + "]"));
    }
  }
  if (object.contains("statuses")) {
    const Json& statuses = object["statuses"];
    if (!statuses.is_array()) Fail(where + ".statuses", "must be an array of statuses");
    for (size_t i = 0; i < statuses.size(); ++i) {
      // Each status is wrapped as a one-member step, so ParseStep applies the same range check and
      // a non-2xx entry gets a problem body.
      Json step = {{"status", statuses[i]}};
      fault.sequence.push_back(ParseStep(step, where + ".statuses[" + std::to_string(i) + "]"));
    }
  }
  // A null then counts as none, so after the sequence the operation behaves normally.
  if (object.contains("then") && !object["then"].is_null()) {
    fault.then = ParseStep(object["then"], where + ".then");
  }
  return fault;
}

}  // namespace

FaultSet ParseFaults(const Json& document) {
  FaultSet faults;
  // A null document gives an empty set, meaning normal behaviour everywhere.
  if (document.is_null()) return faults;
  if (!document.is_object()) Fail("document", "must be an object");
  static const std::set<std::string> kNames = {kMySigningPolicies, kSignHash, kChain,
                                               kSignServiceSignHash};
  for (const auto& [name, value] : document.items()) {
    if (!kNames.contains(name)) {
      Fail(name, "unknown operation (MySigningPolicies, SignHash, Chain, SignServiceSignHash)");
    }
    // A null value for an operation leaves it out of the set, the same as not naming it.
    if (!value.is_null()) faults[name] = ParseOperationFault(value, name);
  }
  return faults;
}

void FaultTable::Replace(FaultSet faults) {
  std::lock_guard lock(mutex_);
  current_ = std::move(faults);
  // Counters are cleared with the old set, so every new sequence starts at its first step.
  consumed_.clear();
}

void FaultTable::Reset() {
  std::lock_guard lock(mutex_);
  // Copies initial_, which stays unchanged, so Reset can be repeated any number of times.
  current_ = initial_;
  consumed_.clear();
}

std::optional<ReplyStep> FaultTable::Next(const std::string& operation) {
  std::lock_guard lock(mutex_);
  auto it = current_.find(operation);
  if (it == current_.end()) return std::nullopt;
  // operator[] creates a zero counter on first use; e.g. statuses [503,503] without then give 503,
  // 503, then nullopt from the third request on.
  size_t& consumed = consumed_[operation];
  if (consumed < it->second.sequence.size()) return it->second.sequence[consumed++];
  return it->second.then;
}

}  // namespace Tarnwick::TestService
