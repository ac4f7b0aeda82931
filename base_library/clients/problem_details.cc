/*
 * Reads and writes the service's problem-details JSON. FromJson walks the object's members in
 * order, typing the five standard ones and keeping every other member with its JSON value. ToJson
 * writes the standard five first, then the kept ones.
 */
#include "base_library/clients/problem_details.h"

#include "base_library/core/json_writer.h"

namespace Tarnwick::Application::Clients::ApiClient {
namespace {

std::optional<std::string> ReadText(const Core::JsonValue& v, const char* name) {
  // Null yields an absent member. Any other kind that is not a string fails, naming the member and
  // the kind found.
  if (v.IsNull()) return std::nullopt;
  if (!v.IsString()) {
    throw Core::JsonException(std::string("The JSON value of member '") + name +
                              "' could not be converted to a string (found " +
                              Core::JsonKindName(v.kind()) + ").");
  }
  return v.Text();
}

}  // namespace

ProblemDetails ProblemDetails::FromJson(const Core::JsonValue& value) {
  if (!value.IsObject()) {
    throw Core::JsonException(
        std::string("The JSON value could not be converted to ProblemDetails (found ") +
        Core::JsonKindName(value.kind()) + ").");
  }
  ProblemDetails pd;
  // Members are handled in reading order. A standard name that repeats ends with its last value,
  // while repeated extension names are all kept.
  for (const auto& [name, member] : value.Members()) {
    if (name == "type") {
      pd.Type = ReadText(member, "type");
    } else if (name == "title") {
      pd.Title = ReadText(member, "title");
    } else if (name == "detail") {
      pd.Detail = ReadText(member, "detail");
    } else if (name == "instance") {
      pd.Instance = ReadText(member, "instance");
    } else if (name == "status") {
      // A null status resets rather than skips, so {"status":5,"status":null} ends with no status.
      if (member.IsNull()) {
        pd.Status.reset();
        continue;
      }
      auto number = member.AsInt64();
      // An empty AsInt64 result, or a value outside the 32-bit range, fails. For example,
      // 2147483647 is kept and 2147483648 fails.
      if (!number || *number < INT32_MIN || *number > INT32_MAX) {
        throw Core::JsonException(
            "The JSON value of member 'status' could not be converted to a 32-bit integer.");
      }
      pd.Status = static_cast<int32_t>(*number);
    } else {
      pd.AdditionalProperties.emplace_back(name, member);
    }
  }
  return pd;
}

std::string ProblemDetails::ToJson() const {
  Core::JsonWriter w;
  auto text = [&w](const std::optional<std::string>& s) {
    if (s) {
      w.String(*s);
    } else {
      w.Null();
    }
  };
  w.StartObject();
  w.Key("type");
  text(Type);
  w.Key("title");
  text(Title);
  w.Key("status");
  if (Status) {
    w.Int(*Status);
  } else {
    w.Null();
  }
  w.Key("detail");
  text(Detail);
  w.Key("instance");
  text(Instance);
  // Extension values are written raw from their compact JSON, so they are not re-typed. A round
  // trip through FromJson places them after the standard five.
  for (const auto& [name, member] : AdditionalProperties) {
    w.Key(name);
    w.Raw(member.ToCompactJson());
  }
  w.EndObject();
  return w.Take();
}

}  // namespace Tarnwick::Application::Clients::ApiClient
