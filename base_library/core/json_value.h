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
  // The string's unescaped content, or a number's literal as written; for an
  // object or array read with `JsonReadOptions::keepContainerText`, its JSON
  // text as written in the source (else empty).
  const std::string& Text() const { return text_; }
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

  // Sets the source text of an object or array (see Text()).
  void SetContainerText(std::string text) { text_ = std::move(text); }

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
  bool allowComments = false;      // /* */ and // comments skipped
  int maxDepth = 64;               // deeper nesting is an error
  bool keepContainerText = false;  // objects and arrays keep their source text
};

// Parses exactly one JSON value with only white space around it. Trailing
// commas are never accepted. A leading UTF-8 byte-order mark is not part of
// JSON: callers whose format allows one remove it first
// (`WithoutUtf8ByteOrderMark`), and a text that still starts with one fails.
// Failures are `JsonException`s with the parser's message. The time taken is
// linear in the size of the text, also for objects with many members.
JsonValue ParseJson(std::string_view text, const JsonReadOptions& options = {});

// Receives objects member by member while the text is read, for readers that
// build typed records as they go: each member's value is handed over as soon
// as it has been read (a repeated name arrives again), and the end of an
// object as soon as its closing brace has been read. An exception thrown by
// the handler ends the reading and reaches the caller.
class JsonObjectHandler {
 public:
  virtual ~JsonObjectHandler() = default;
  // An object starts, either as the document's root (`member` absent) or as
  // the value of `member` inside the innermost object the handler took.
  // Returning true takes the object: its members and end arrive through
  // Member and EndObject, and it reaches nobody as a value.
  virtual bool StartObject(std::optional<std::string_view> member) = 0;
  // A member of a taken object whose value is not itself a taken object.
  virtual void Member(std::string_view name, JsonValue value) = 0;
  // The innermost taken object has ended.
  virtual void EndObject() = 0;
};

// ParseJson with the objects that `handler` takes passed to it as they are
// read. Returns the root value; null when the handler took the root.
JsonValue ParseJson(std::string_view text, const JsonReadOptions& options,
                    JsonObjectHandler& handler);

// The name of a value kind for messages ("null", "a string", ...).
const char* JsonKindName(JsonValue::Kind kind);

}  // namespace Tarnwick::Core
