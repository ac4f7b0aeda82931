#pragma once
// A parsed JSON document that keeps what the program's readers need and a
// general-purpose DOM loses: member order, the literal text of numbers as
// written, and the later occurrence of a duplicated member name (kept at the
// position of the first). Member names are looked up exactly. Documents are
// read by `ParseJson` (json_reader.h).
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
  // The string's unescaped content, or a number's literal as written (empty
  // for the other kinds).
  const std::string& Text() const { return text_; }
  // For an object or array of a JsonDocument, its JSON text as written: a
  // view into the document's text, valid as long as the document lives (in
  // a copy of the value too). Empty otherwise.
  std::string_view SourceText() const { return source_; }
  // Moves the text out, leaving it empty; for readers that are done with the
  // document and keep a large string.
  std::string TakeText() { return std::move(text_); }
  // The number as a whole number when its literal has no fraction or
  // exponent and it fits the type.
  std::optional<int64_t> AsInt64() const;
  std::optional<uint64_t> AsUInt64() const;

  const std::vector<JsonValue>& Items() const { return items_; }
  std::vector<JsonValue>& Items() { return items_; }
  const std::vector<Member>& Members() const { return members_; }
  std::vector<Member>& Members() { return members_; }
  // Exact (ordinal) lookup of a member; null when absent. A scan of the
  // members: meant for the few names a reader asks for, not for a walk.
  const JsonValue* Find(std::string_view name) const;
  // Adds a member; a name that is present gets the new value in place. Scans
  // the members; to add many members of distinct names use AppendMember.
  void SetMember(std::string name, JsonValue value);
  // Adds a member whose name the caller knows to be absent.
  void AppendMember(std::string name, JsonValue value) {
    members_.emplace_back(std::move(name), std::move(value));
  }

  // Compact JSON text of the value with the default escaping; numbers keep
  // their literal.
  std::string ToCompactJson() const;

 private:
  friend class JsonSourceTextReader;  // sets source_ (json_reader.h)

  Kind kind_ = Kind::kNull;
  bool boolean_ = false;
  std::string text_;
  std::string_view source_;
  std::vector<JsonValue> items_;
  std::vector<Member> members_;
};

// The name of a value kind for messages ("null", "a string", ...).
const char* JsonKindName(JsonValue::Kind kind);

}  // namespace Tarnwick::Core
