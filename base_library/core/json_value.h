#pragma once
// A parsed JSON document that keeps what the program's readers need and a
// general-purpose DOM loses: member order, the literal text of numbers as
// written, and the later occurrence of a duplicated member name (kept at the
// position of the first). Member names are looked up exactly.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Tarnwick::Core {

class JsonValue {
 public:
  enum class Kind { kNull, kBoolean, kNumber, kString, kArray, kObject };
  using Member = std::pair<std::string, JsonValue>;

  JsonValue() = default;
  static JsonValue MakeNull() { return JsonValue(); }
  static JsonValue MakeBoolean(bool v);
  static JsonValue MakeNumber(std::string literal);
  static JsonValue MakeString(std::string text);
  static JsonValue MakeArray();
  static JsonValue MakeObject();

  Kind kind() const { return kind_; }
  bool IsNull() const { return kind_ == Kind::kNull; }
  bool IsObject() const { return kind_ == Kind::kObject; }
  bool IsArray() const { return kind_ == Kind::kArray; }
  bool IsString() const { return kind_ == Kind::kString; }
  bool IsNumber() const { return kind_ == Kind::kNumber; }
  bool IsBoolean() const { return kind_ == Kind::kBoolean; }

  bool BooleanValue() const { return boolean_; }
  // The string's unescaped content, or a number's literal as written.
  const std::string& Text() const { return text_; }
  // The number as a whole number when its literal has no fraction or
  // exponent and it fits the type.
  std::optional<int64_t> AsInt64() const;
  std::optional<uint64_t> AsUInt64() const;

  const std::vector<JsonValue>& Items() const { return items_; }
  std::vector<JsonValue>& Items() { return items_; }
  const std::vector<Member>& Members() const { return members_; }
  // Exact (ordinal) lookup of a member; null when absent.
  const JsonValue* Find(std::string_view name) const;
  // Adds a member; a name that is present gets the new value in place.
  void SetMember(std::string name, JsonValue value);

  // Compact JSON text of the value with the default escaping; numbers keep
  // their literal.
  std::string ToCompactJson() const;

 private:
  Kind kind_ = Kind::kNull;
  bool boolean_ = false;
  std::string text_;
  std::vector<JsonValue> items_;
  std::vector<Member> members_;
};

struct JsonReadOptions {
  bool allowComments = false;  // /* */ and // comments skipped
  int maxDepth = 64;           // deeper nesting is an error
};

// Parses exactly one JSON value with only white space around it. Trailing
// commas are never accepted. Failures are `JsonException`s with the parser's
// message.
JsonValue ParseJson(std::string_view text, const JsonReadOptions& options = {});

// The name of a value kind for messages ("null", "a string", ...).
const char* JsonKindName(JsonValue::Kind kind);

}  // namespace Tarnwick::Core
