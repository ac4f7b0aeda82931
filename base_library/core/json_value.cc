#include "base_library/core/json_value.h"

#include <charconv>
#include <cstddef>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "base_library/core/byte_order_mark.h"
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

// Walks the text for the parser and leaves in `*cursor` how far the parser
// has read, so that the builder can take the source text of numbers and
// containers (the parser's events carry no positions). The parser reads each
// byte once and looks at most one byte past a token.
class TrackingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TrackingIterator(const char* position, const char** cursor)
      : position_(position), cursor_(cursor) {}
  reference operator*() const { return *position_; }
  TrackingIterator& operator++() {
    *cursor_ = ++position_;
    return *this;
  }
  TrackingIterator operator++(int) {
    TrackingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const TrackingIterator& other) const { return position_ == other.position_; }

 private:
  const char* position_;
  const char** cursor_;
};

bool IsNumberCharacter(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Objects up to this many members find a repeated name by a scan; larger
// ones through a hash index, so that reading stays linear in the members.
constexpr size_t kMembersScannedForRepeats = 16;

// The names of an open object's members, as positions into its member list
// (which may grow and move while the object is read).
class MemberIndex {
 public:
  explicit MemberIndex(const std::vector<JsonValue::Member>& members)
      : set_(0, Hash{&members}, Equal{&members}) {}
  // Records the position of a new member; when its name is already present,
  // returns the position of the earlier one instead.
  std::optional<size_t> Insert(size_t position) {
    auto [it, inserted] = set_.insert(position);
    if (inserted) return std::nullopt;
    return *it;
  }

 private:
  struct Hash {
    const std::vector<JsonValue::Member>* members;
    size_t operator()(size_t i) const { return std::hash<std::string>{}((*members)[i].first); }
  };
  struct Equal {
    const std::vector<JsonValue::Member>* members;
    bool operator()(size_t a, size_t b) const { return (*members)[a].first == (*members)[b].first; }
  };
  std::unordered_set<size_t, Hash, Equal> set_;
};

// Builds a JsonValue tree from nlohmann's SAX events; objects that the
// optional handler takes go to it member by member instead.
class DomBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  DomBuilder(std::string_view text, const char** cursor, const JsonReadOptions& options,
             JsonObjectHandler* handler)
      : text_(text), cursor_(cursor), options_(options), handler_(handler) {}

  bool null() override { return Put(JsonValue::MakeNull()); }
  bool boolean(bool val) override { return Put(JsonValue::MakeBoolean(val)); }
  bool number_integer(number_integer_t) override { return Put(NumberAsWritten()); }
  bool number_unsigned(number_unsigned_t) override { return Put(NumberAsWritten()); }
  bool number_float(number_float_t, const string_t& s) override {
    return Put(JsonValue::MakeNumber(s));
  }
  bool string(string_t& val) override { return Put(JsonValue::MakeString(std::move(val))); }
  bool binary(binary_t&) override { return Fail("binary values are not JSON"); }
  bool start_object(std::size_t) override { return Open(JsonValue::MakeObject()); }
  bool key(string_t& val) override {
    stack_.back()->key = std::move(val);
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
  // An open object or array.
  struct Frame {
    explicit Frame(JsonValue v, const char* start) : value(std::move(v)), begin(start) {}
    JsonValue value;                     // stays empty for an object the handler took
    std::string key;                     // the name of the member being read
    const char* begin;                   // where the container's text starts
    bool taken = false;                  // the handler receives its members
    std::unique_ptr<MemberIndex> index;  // for objects with many members
  };

  bool Fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  // The number token the parser has just read, as written. The parser has
  // read one byte past it unless it ends the text.
  JsonValue NumberAsWritten() const {
    const char* begin = text_.data();
    const char* end = *cursor_;
    if (!(end == begin + text_.size() && end > begin && IsNumberCharacter(end[-1]))) --end;
    const char* start = end;
    while (start > begin && IsNumberCharacter(start[-1])) --start;
    return JsonValue::MakeNumber(std::string(start, end));
  }

  bool Put(JsonValue v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return true;
    }
    Frame& parent = *stack_.back();
    if (parent.taken) {
      handler_->Member(parent.key, std::move(v));
    } else if (parent.value.IsArray()) {
      parent.value.Items().push_back(std::move(v));
    } else {
      AddMember(parent, std::move(v));
    }
    return true;
  }

  // Adds a member to an open object; a repeated name keeps its first place
  // and takes the later value.
  static void AddMember(Frame& object, JsonValue v) {
    std::vector<JsonValue::Member>& members = object.value.Members();
    members.emplace_back(std::move(object.key), std::move(v));
    const size_t last = members.size() - 1;
    std::optional<size_t> earlier;
    if (object.index) {
      earlier = object.index->Insert(last);
    } else if (members.size() <= kMembersScannedForRepeats) {
      for (size_t i = 0; i < last; ++i) {
        if (members[i].first == members[last].first) {
          earlier = i;
          break;
        }
      }
    } else {
      object.index = std::make_unique<MemberIndex>(members);
      for (size_t i = 0; i < last; ++i) object.index->Insert(i);
      earlier = object.index->Insert(last);
    }
    if (earlier) {
      members[*earlier].second = std::move(members[last].second);
      members.pop_back();
    }
  }

  bool Open(JsonValue v) {
    if (static_cast<int>(stack_.size()) >= options_.maxDepth) {
      return Fail("The maximum configured depth of " + std::to_string(options_.maxDepth) +
                  " has been exceeded.");
    }
    bool take = false;
    if (handler_ != nullptr && v.IsObject()) {
      if (stack_.empty()) {
        take = handler_->StartObject(std::nullopt);
      } else if (stack_.back()->taken) {
        take = handler_->StartObject(stack_.back()->key);
      }
    }
    // The parser has just read the opening bracket.
    auto frame = std::make_unique<Frame>(take ? JsonValue() : std::move(v), *cursor_ - 1);
    frame->taken = take;
    stack_.push_back(std::move(frame));
    return true;
  }

  bool Close() {
    std::unique_ptr<Frame> frame = std::move(stack_.back());
    stack_.pop_back();
    if (frame->taken) {
      handler_->EndObject();
      return true;
    }
    frame->index.reset();
    JsonValue v = std::move(frame->value);
    // The parser has just read the closing bracket.
    if (options_.keepContainerText) v.SetContainerText(std::string(frame->begin, *cursor_));
    return Put(std::move(v));
  }

  std::string_view text_;
  const char** cursor_;
  const JsonReadOptions& options_;
  JsonObjectHandler* handler_;
  std::vector<std::unique_ptr<Frame>> stack_;
  JsonValue root_;
  std::string error_;
};

JsonValue Parse(std::string_view text, const JsonReadOptions& options, JsonObjectHandler* handler) {
  text = WithoutUtf8ByteOrderMark(text);
  // The parser would skip another mark on its own; only one is allowed.
  if (text.starts_with(kUtf8ByteOrderMark)) {
    throw JsonException("'0xEF' is an invalid start of a value.");
  }
  const char* cursor = text.data();
  DomBuilder builder(text, &cursor, options, handler);
  bool ok = nlohmann::json::sax_parse(
      TrackingIterator(text.data(), &cursor), TrackingIterator(text.data() + text.size(), &cursor),
      &builder, nlohmann::json::input_format_t::json, true, options.allowComments);
  if (!ok) {
    throw JsonException(builder.error().empty() ? "The JSON value could not be parsed."
                                                : builder.error());
  }
  return builder.TakeRoot();
}
}  // namespace

std::string JsonValue::ToCompactJson() const {
  JsonWriter w;
  WriteValue(w, *this);
  return w.Take();
}

JsonValue ParseJson(std::string_view text, const JsonReadOptions& options) {
  return Parse(text, options, nullptr);
}

JsonValue ParseJson(std::string_view text, const JsonReadOptions& options,
                    JsonObjectHandler& handler) {
  return Parse(text, options, &handler);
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
