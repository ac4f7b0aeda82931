/*
 * Builds and queries the values of the JSON tree and turns a value back into compact text. Each
 * factory sets the kind and the one field that kind uses. Numbers keep their literal: AsInt64 and
 * AsUInt64 parse it on demand, and ToCompactJson writes it back unchanged through the writer's
 * Raw. Object members are a vector of name/value pairs searched from the front, so member order is
 * insertion order. WriteValue recurses through arrays and objects, feeding one JsonWriter whose
 * text ToCompactJson takes at the end.
 */
#include "base_library/core/json_value.h"

#include <charconv>

#include "base_library/core/json_writer.h"

namespace Tarnwick::Core {

JsonValue JsonValue::MakeBoolean(bool v) {
  JsonValue j;
  j.kind_ = Kind::kBoolean;
  j.boolean_ = v;
  return j;
}
JsonValue JsonValue::MakeNumber(std::string literal) {
  JsonValue j;
  j.kind_ = Kind::kNumber;
  j.text_ = std::move(literal);
  return j;
}
JsonValue JsonValue::MakeString(std::string text) {
  JsonValue j;
  j.kind_ = Kind::kString;
  j.text_ = std::move(text);
  return j;
}
JsonValue JsonValue::MakeArray() {
  JsonValue j;
  j.kind_ = Kind::kArray;
  return j;
}
JsonValue JsonValue::MakeObject() {
  JsonValue j;
  j.kind_ = Kind::kObject;
  return j;
}

std::optional<int64_t> JsonValue::AsInt64() const {
  if (kind_ != Kind::kNumber) return std::nullopt;
  int64_t v = 0;
  auto res = std::from_chars(text_.data(), text_.data() + text_.size(), v);
  // from_chars must consume the whole literal. "1.5" stops at '.' and "1e3" stops at 'e', so both
  // give nullopt. A literal too large for the type sets ec to result_out_of_range and also gives
  // nullopt.
  if (res.ec != std::errc() || res.ptr != text_.data() + text_.size()) return std::nullopt;
  return v;
}

std::optional<uint64_t> JsonValue::AsUInt64() const {
  // Negative literals, "-0" included, give nullopt here, as does an empty text.
  if (kind_ != Kind::kNumber || text_.empty() || text_[0] == '-') return std::nullopt;
  uint64_t v = 0;
  auto res = std::from_chars(text_.data(), text_.data() + text_.size(), v);
  if (res.ec != std::errc() || res.ptr != text_.data() + text_.size()) return std::nullopt;
  return v;
}

const JsonValue* JsonValue::Find(std::string_view name) const {
  for (const auto& m : members_) {
    // The first match wins. AppendMember or edits through Members() can add a second member of the
    // same name, and Find never returns that later one.
    if (m.first == name) return &m.second;
  }
  return nullptr;
}

void JsonValue::SetMember(std::string name, JsonValue value) {
  for (auto& m : members_) {
    if (m.first == name) {
      // Replaced in place, so the member keeps the position of its first occurrence and the later
      // value.
      m.second = std::move(value);
      return;
    }
  }
  members_.emplace_back(std::move(name), std::move(value));
}

namespace {
void WriteValue(JsonWriter& w, const JsonValue& v) {
  switch (v.kind()) {
    case JsonValue::Kind::kNull:
      w.Null();
      break;
    case JsonValue::Kind::kBoolean:
      w.Bool(v.BooleanValue());
      break;
    case JsonValue::Kind::kNumber:
      // The stored literal is written as it is, not reformatted, so "1.50" stays "1.50".
      w.Raw(v.Text());
      break;
    case JsonValue::Kind::kString:
      w.String(v.Text());
      break;
    case JsonValue::Kind::kArray:
      w.StartArray();
      for (const auto& item : v.Items()) WriteValue(w, item);
      w.EndArray();
      break;
    case JsonValue::Kind::kObject:
      w.StartObject();
      for (const auto& [name, member] : v.Members()) {
        w.Key(name);
        WriteValue(w, member);
      }
      w.EndObject();
      break;
  }
}

}  // namespace

std::string JsonValue::ToCompactJson() const {
  JsonWriter w;
  WriteValue(w, *this);
  return w.Take();
}

const char* JsonKindName(JsonValue::Kind kind) {
  switch (kind) {
    case JsonValue::Kind::kNull:
      return "Null";
    case JsonValue::Kind::kBoolean:
      return "Boolean";
    case JsonValue::Kind::kNumber:
      return "Number";
    case JsonValue::Kind::kString:
      return "String";
    case JsonValue::Kind::kArray:
      return "Array";
    case JsonValue::Kind::kObject:
      return "Object";
  }
  // Reached only for a value outside the listed enumerators, such as an integer cast to Kind.
  return "Unknown";
}

}  // namespace Tarnwick::Core
