#include "base_library/core/json_value.h"

#include <charconv>
#include <nlohmann/json.hpp>

#include "base_library/core/exception.h"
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
  if (res.ec != std::errc() || res.ptr != text_.data() + text_.size()) return std::nullopt;
  return v;
}

std::optional<uint64_t> JsonValue::AsUInt64() const {
  if (kind_ != Kind::kNumber || text_.empty() || text_[0] == '-') return std::nullopt;
  uint64_t v = 0;
  auto res = std::from_chars(text_.data(), text_.data() + text_.size(), v);
  if (res.ec != std::errc() || res.ptr != text_.data() + text_.size()) return std::nullopt;
  return v;
}

const JsonValue* JsonValue::Find(std::string_view name) const {
  for (const auto& m : members_) {
    if (m.first == name) return &m.second;
  }
  return nullptr;
}

void JsonValue::SetMember(std::string name, JsonValue value) {
  for (auto& m : members_) {
    if (m.first == name) {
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

// The JSON reader quotes the text it read last ("; last read: '...'"); that
// excerpt may hold part of a secret (an API token in a request or a
// configuration file), and the message reaches error documents and log lines,
// so it never shows it. The position
// the reader reports stays, and so does a trailing "; expected <token>" when
// it names one of the reader's token kinds (anything else may be part of the
// excerpt and is dropped with it).
std::string WithoutInputExcerpt(const std::string& message) {
  constexpr std::string_view kMarker = "; last read: '";
  size_t start = message.find(kMarker);
  if (start == std::string::npos) return message;
  static constexpr std::string_view kTokenKinds[] = {"true literal",
                                                     "false literal",
                                                     "null literal",
                                                     "string literal",
                                                     "number literal",
                                                     "'['",
                                                     "'{'",
                                                     "']'",
                                                     "'}'",
                                                     "':'",
                                                     "','",
                                                     "end of input",
                                                     "'[', '{', or a literal",
                                                     "<parse error>",
                                                     "unknown token"};
  std::string_view rest = std::string_view(message).substr(start + kMarker.size());
  for (std::string_view kind : kTokenKinds) {
    std::string suffix = "'; expected " + std::string(kind);
    if (rest.ends_with(suffix)) return message.substr(0, start) + suffix.substr(1);
  }
  return message.substr(0, start);
}

// Builds a JsonValue tree from nlohmann's SAX events.
class DomBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit DomBuilder(int maxDepth) : max_depth_(maxDepth) {}

  bool null() override { return Put(JsonValue::MakeNull()); }
  bool boolean(bool val) override { return Put(JsonValue::MakeBoolean(val)); }
  bool number_integer(number_integer_t val) override {
    return Put(JsonValue::MakeNumber(std::to_string(val)));
  }
  bool number_unsigned(number_unsigned_t val) override {
    return Put(JsonValue::MakeNumber(std::to_string(val)));
  }
  bool number_float(number_float_t, const string_t& s) override {
    return Put(JsonValue::MakeNumber(s));
  }
  bool string(string_t& val) override { return Put(JsonValue::MakeString(std::move(val))); }
  bool binary(binary_t&) override { return Fail("binary values are not JSON"); }
  bool start_object(std::size_t) override { return Open(JsonValue::MakeObject()); }
  bool key(string_t& val) override {
    keys_.back() = std::move(val);
    return true;
  }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(JsonValue::MakeArray()); }
  bool end_array() override { return Close(); }
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    std::string what = ex.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (!what.empty() && what[0] == '[') {
      auto close = what.find("] ");
      if (close != std::string::npos) what = what.substr(close + 2);
    }
    return Fail(WithoutInputExcerpt(what));
  }

  JsonValue TakeRoot() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  bool Fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }
  bool Put(JsonValue v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return true;
    }
    JsonValue& parent = stack_.back();
    if (parent.IsArray()) {
      parent.Items().push_back(std::move(v));
    } else {
      parent.SetMember(std::move(keys_.back()), std::move(v));
    }
    return true;
  }
  bool Open(JsonValue v) {
    if (static_cast<int>(stack_.size()) >= max_depth_) {
      return Fail("The maximum configured depth of " + std::to_string(max_depth_) +
                  " has been exceeded.");
    }
    stack_.push_back(std::move(v));
    keys_.emplace_back();
    return true;
  }
  bool Close() {
    JsonValue v = std::move(stack_.back());
    stack_.pop_back();
    keys_.pop_back();
    return Put(std::move(v));
  }

  int max_depth_;
  std::vector<JsonValue> stack_;
  std::vector<std::string> keys_;
  JsonValue root_;
  std::string error_;
};
}  // namespace

std::string JsonValue::ToCompactJson() const {
  JsonWriter w;
  WriteValue(w, *this);
  return w.Take();
}

JsonValue ParseJson(std::string_view text, const JsonReadOptions& options) {
  DomBuilder builder(options.maxDepth);
  bool ok =
      nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                nlohmann::json::input_format_t::json, true, options.allowComments);
  if (!ok) {
    throw JsonException(builder.error().empty() ? "The JSON value could not be parsed."
                                                : builder.error());
  }
  return builder.TakeRoot();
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
  return "Unknown";
}

}  // namespace Tarnwick::Core
