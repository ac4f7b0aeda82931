#include "base_library/core/json_reader.h"

#include <locale.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base_library/core/byte_order_mark.h"
#include "base_library/core/exception.h"
#include "base_library/core/utf8.h"

// Reading works in two steps. `TextReader` checks the text against the JSON
// grammar and hands what it reads to `DomBuilder`, which builds the values
// and applies the depth limit. TextReader only finds *that* a text is
// malformed; the wording of the error (what is wrong, at which line and
// column) is the established one of the nlohmann parser, which reads a
// malformed text once more, building nothing, to say why. Both accept
// exactly the same texts; the tests compare them.

namespace Tarnwick::Core {
namespace {

// Objects up to this many members find a repeated name by a scan; larger
// ones through an index, so that reading stays within O(n log n) in the
// members.
constexpr size_t kMembersScannedForRepeats = 16;

// The names of an open object's members, as positions into its member list
// (which may grow and move while the object is read), ordered by name. A
// search tree keeps every insertion logarithmic whatever the names; a hash
// table would not, as the standard library's string hash has a fixed seed
// and names can be chosen to share its buckets.
class MemberIndex {
 public:
  explicit MemberIndex(const std::vector<JsonValue::Member>& members)
      : positions_(ByName{&members}) {}
  // Records the position of a new member; when its name is already present,
  // returns the position of the earlier one instead.
  std::optional<size_t> Insert(size_t position) {
    auto [it, inserted] = positions_.insert(position);
    if (inserted) return std::nullopt;
    return *it;
  }

 private:
  struct ByName {
    const std::vector<JsonValue::Member>* members;
    bool operator()(size_t a, size_t b) const { return (*members)[a].first < (*members)[b].first; }
  };
  std::set<size_t, ByName> positions_;
};

using SourceTextSetter = void (*)(JsonValue& value, std::string_view source);

// Builds a JsonValue tree from what the reader has read; objects that the
// optional handler takes go to it member by member instead. A step that
// returns false ends the reading with `error()`.
class DomBuilder {
 public:
  // `setSourceText`, when given, gives each object and array a view of its
  // text.
  DomBuilder(const JsonReadOptions& options, SourceTextSetter setSourceText,
             JsonObjectHandler* handler)
      : options_(options), set_source_text_(setSourceText), handler_(handler) {}

  // A complete scalar value.
  bool Value(JsonValue v) { return Put(std::move(v)); }

  // An object or array opens at `begin` (its bracket).
  bool Open(JsonValue container, const char* begin) {
    if (static_cast<int>(stack_.size()) >= options_.maxDepth) {
      return Fail("The maximum configured depth of " + std::to_string(options_.maxDepth) +
                  " has been exceeded.");
    }
    bool take = false;
    if (handler_ != nullptr && container.IsObject()) {
      if (stack_.empty()) {
        take = handler_->StartObject(std::nullopt);
      } else if (stack_.back()->taken) {
        take = handler_->StartObject(stack_.back()->key);
      }
    }
    auto frame = std::make_unique<Frame>(take ? JsonValue() : std::move(container), begin);
    frame->taken = take;
    stack_.push_back(std::move(frame));
    return true;
  }

  // The name of the member whose value comes next.
  void Key(std::string name) { stack_.back()->key = std::move(name); }

  // The innermost object or array closes; `end` is just past its bracket.
  bool Close(const char* end) {
    std::unique_ptr<Frame> frame = std::move(stack_.back());
    stack_.pop_back();
    if (frame->taken) {
      handler_->EndObject();
      return true;
    }
    frame->index.reset();
    JsonValue v = std::move(frame->value);
    if (set_source_text_ != nullptr) {
      set_source_text_(v, std::string_view(frame->begin, static_cast<size_t>(end - frame->begin)));
    }
    return Put(std::move(v));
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

  const JsonReadOptions& options_;
  const SourceTextSetter set_source_text_;
  JsonObjectHandler* handler_;
  std::vector<std::unique_ptr<Frame>> stack_;
  JsonValue root_;
  std::string error_;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether the number literal is a finite double, read in the "C" locale (a
// literal that is too large for a double is refused).
bool IsFiniteDouble(const std::string& literal) {
  static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", nullptr);
  double value = cLocale != nullptr ? ::strtod_l(literal.c_str(), nullptr, cLocale)
                                    : std::strtod(literal.c_str(), nullptr);
  return std::isfinite(value);
}

// The length of the well-formed UTF-8 sequence of two to four bytes at
// `p` (RFC 3629: no overlong forms, no surrogates, nothing past U+10FFFF);
// zero when there is none.
size_t Utf8SequenceLength(const unsigned char* p, const unsigned char* end) {
  unsigned char lead = p[0];
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  size_t length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (static_cast<size_t>(end - p) < length) return 0;
  if (p[1] < low || p[1] > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (p[i] < 0x80 || p[i] > 0xBF) return 0;
  }
  return length;
}

// Checks the text against the JSON grammar while it walks it once, and
// passes each value to the builder as soon as it is complete (before the
// text after it is looked at), so that a builder or handler failure comes
// before a syntax error that follows.
class TextReader {
 public:
  TextReader(std::string_view text, bool allowComments, DomBuilder& builder)
      : p_(text.data()),
        end_(text.data() + text.size()),
        allowComments_(allowComments),
        builder_(builder) {}

  // Reads the one value of the text; false when the text is malformed or
  // the builder refused a step.
  bool Read() { return SkipSpace() && ReadValue() && SkipSpace() && AtEndOfInput(); }

 private:
  // A NUL byte where a token may start counts as the end of the input, and
  // what follows it is not read; the parser that words the errors does the
  // same.
  bool AtEndOfInput() const { return p_ == end_ || *p_ == '\0'; }
  bool At(char c) const { return p_ != end_ && *p_ == c; }

  bool SkipSpace() {
    while (true) {
      while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
      if (!allowComments_ || !At('/')) return true;
      if (!SkipComment()) return false;
    }
  }

  // A comment at `p_`: "//" up to and with the next line break or NUL, or
  // "/*" up to the next "*/" (which must come before the end or a NUL).
  bool SkipComment() {
    ++p_;
    if (At('/')) {
      ++p_;
      while (p_ != end_) {
        char c = *p_++;
        if (c == '\n' || c == '\r' || c == '\0') break;
      }
      return true;
    }
    if (!At('*')) return false;
    ++p_;
    while (!AtEndOfInput()) {
      if (*p_ == '*' && p_ + 1 != end_ && p_[1] == '/') {
        p_ += 2;
        return true;
      }
      ++p_;
    }
    return false;
  }

  bool ReadValue() {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{':
        return ReadObject();
      case '[':
        return ReadArray();
      case '"': {
        std::string text;
        return ReadString(text) && builder_.Value(JsonValue::MakeString(std::move(text)));
      }
      case 't':
        return ReadWord("true") && builder_.Value(JsonValue::MakeBoolean(true));
      case 'f':
        return ReadWord("false") && builder_.Value(JsonValue::MakeBoolean(false));
      case 'n':
        return ReadWord("null") && builder_.Value(JsonValue::MakeNull());
      default:
        return ReadNumber();
    }
  }

  bool ReadObject() {
    const char* begin = p_++;
    if (!builder_.Open(JsonValue::MakeObject(), begin) || !SkipSpace()) return false;
    if (At('}')) return builder_.Close(++p_);
    while (true) {
      std::string name;
      if (!At('"') || !ReadString(name)) return false;
      builder_.Key(std::move(name));
      if (!SkipSpace() || !At(':')) return false;
      ++p_;
      if (!SkipSpace() || !ReadValue() || !SkipSpace()) return false;
      if (At('}')) return builder_.Close(++p_);
      if (!At(',')) return false;
      ++p_;
      if (!SkipSpace()) return false;
    }
  }

  bool ReadArray() {
    const char* begin = p_++;
    if (!builder_.Open(JsonValue::MakeArray(), begin) || !SkipSpace()) return false;
    if (At(']')) return builder_.Close(++p_);
    while (true) {
      if (!ReadValue() || !SkipSpace()) return false;
      if (At(']')) return builder_.Close(++p_);
      if (!At(',')) return false;
      ++p_;
      if (!SkipSpace()) return false;
    }
  }

  bool ReadWord(std::string_view word) {
    if (static_cast<size_t>(end_ - p_) < word.size() ||
        std::memcmp(p_, word.data(), word.size()) != 0) {
      return false;
    }
    p_ += word.size();
    return true;
  }

  bool SkipDigits() {
    const char* start = p_;
    while (p_ != end_ && IsDigit(*p_)) ++p_;
    return p_ != start;
  }

  // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, kept as written. A whole
  // number that fits 64 bits is always taken; any other must be a finite
  // double.
  bool ReadNumber() {
    const char* begin = p_;
    if (At('-')) ++p_;
    if (p_ == end_ || !IsDigit(*p_)) return false;
    if (*p_ == '0') {
      ++p_;
    } else {
      SkipDigits();
    }
    if (At('.')) {
      ++p_;
      if (!SkipDigits()) return false;
    }
    if (At('e') || At('E')) {
      ++p_;
      if (At('+') || At('-')) ++p_;
      if (!SkipDigits()) return false;
    }
    JsonValue number = JsonValue::MakeNumber(std::string(begin, p_));
    if (!number.AsInt64() && !number.AsUInt64() && !IsFiniteDouble(number.Text())) return false;
    return builder_.Value(std::move(number));
  }

  // The escape sequence at `p` (its backslash): returns the position after
  // it, or null when it is malformed. Appends what it stands for to `out`
  // when given. A \u escape of a high surrogate must be followed by one of
  // a low surrogate; the pair stands for one code point.
  const char* ReadEscape(const char* p, std::string* out) const {
    if (end_ - p < 2) return nullptr;
    char simple = 0;
    switch (p[1]) {
      case '"':
      case '\\':
      case '/':
        simple = p[1];
        break;
      case 'b':
        simple = '\b';
        break;
      case 'f':
        simple = '\f';
        break;
      case 'n':
        simple = '\n';
        break;
      case 'r':
        simple = '\r';
        break;
      case 't':
        simple = '\t';
        break;
      case 'u':
        break;
      default:
        return nullptr;
    }
    if (simple != 0) {
      if (out != nullptr) out->push_back(simple);
      return p + 2;
    }
    int first = CodeUnit(p + 2);
    if (first < 0 || (first >= 0xDC00 && first <= 0xDFFF)) return nullptr;
    uint32_t codePoint = static_cast<uint32_t>(first);
    const char* next = p + 6;
    if (first >= 0xD800 && first <= 0xDBFF) {
      if (end_ - next < 2 || next[0] != '\\' || next[1] != 'u') return nullptr;
      int second = CodeUnit(next + 2);
      if (second < 0xDC00 || second > 0xDFFF) return nullptr;
      codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (static_cast<uint32_t>(second) - 0xDC00);
      next += 6;
    }
    if (out != nullptr) AppendUtf8(*out, codePoint);
    return next;
  }

  // The four hex digits at `p`, or -1.
  int CodeUnit(const char* p) const {
    if (end_ - p < 4) return -1;
    int value = 0;
    for (int i = 0; i < 4; ++i) {
      int digit = HexDigit(p[i]);
      if (digit < 0) return -1;
      value = value * 16 + digit;
    }
    return value;
  }

  // The string at `p_` (its opening quote), unescaped into `out`, which is
  // allocated once: the text is checked up to the closing quote first, and
  // a string without escapes is copied as it stands.
  bool ReadString(std::string& out) {
    const char* begin = p_ + 1;
    const char* p = begin;
    bool escaped = false;
    while (true) {
      if (p == end_) return false;
      auto c = static_cast<unsigned char>(*p);
      if (c == '"') break;
      if (c == '\\') {
        p = ReadEscape(p, nullptr);
        if (p == nullptr) return false;
        escaped = true;
      } else if (c < 0x20) {
        return false;
      } else if (c < 0x80) {
        ++p;
      } else {
        size_t length = Utf8SequenceLength(reinterpret_cast<const unsigned char*>(p),
                                           reinterpret_cast<const unsigned char*>(end_));
        if (length == 0) return false;
        p += length;
      }
    }
    const char* close = p;
    if (!escaped) {
      out.assign(begin, close);
    } else {
      out.reserve(static_cast<size_t>(close - begin));
      for (p = begin; p != close;) {
        const char* backslash = static_cast<const char*>(std::memchr(p, '\\', close - p));
        if (backslash == nullptr) backslash = close;
        out.append(p, backslash);
        p = backslash == close ? close : ReadEscape(backslash, &out);
      }
    }
    p_ = close + 1;
    return true;
  }

  const char* p_;
  const char* const end_;
  const bool allowComments_;
  DomBuilder& builder_;
};

// The JSON parser quotes the text it read last ("; last read: '...'"); that
// excerpt may hold part of a secret (an API token in a request or a
// configuration file), and the message reaches error documents and log lines,
// so it never shows it. The position the parser reports stays, and so does a
// trailing "; expected <token>" when it names one of the parser's token kinds
// (anything else may be part of the excerpt and is dropped with it).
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

// Takes nothing from the nlohmann parser but its first error.
class ErrorWording : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    std::string what = ex.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (!what.empty() && what[0] == '[') {
      auto close = what.find("] ");
      if (close != std::string::npos) what = what.substr(close + 2);
    }
    if (message.empty()) message = WithoutInputExcerpt(what);
    return false;
  }

  std::string message;
};

// Why a text that TextReader refused is malformed.
std::string DescribeMalformedText(std::string_view text, bool allowComments) {
  ErrorWording wording;
  nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &wording,
                            nlohmann::json::input_format_t::json, true, allowComments);
  return wording.message.empty() ? "The JSON value could not be parsed." : wording.message;
}

JsonValue Parse(std::string_view text, const JsonReadOptions& options,
                SourceTextSetter setSourceText, JsonObjectHandler* handler) {
  const std::string_view json = WithoutUtf8ByteOrderMark(text);
  // The parser would skip another mark on its own; only one is allowed.
  if (json.starts_with(kUtf8ByteOrderMark)) {
    throw JsonException("'0xEF' is an invalid start of a value.");
  }
  DomBuilder builder(options, setSourceText, handler);
  if (!TextReader(json, options.allowComments, builder).Read()) {
    // Given the text as it was read, the parser skips the mark itself and
    // counts it in the columns of the first line; given the text after it,
    // it counts from there.
    throw JsonException(
        !builder.error().empty()
            ? builder.error()
            : DescribeMalformedText(options.positionsAfterByteOrderMark ? json : text,
                                    options.allowComments));
  }
  return builder.TakeRoot();
}

}  // namespace

JsonValue ParseJson(std::string_view text, const JsonReadOptions& options) {
  return Parse(text, options, nullptr, nullptr);
}

JsonValue ParseJson(std::string_view text, const JsonReadOptions& options,
                    JsonObjectHandler& handler) {
  return Parse(text, options, nullptr, &handler);
}

JsonValue JsonSourceTextReader::Parse(std::string_view text, const JsonReadOptions& options) {
  return Core::Parse(
      text, options, [](JsonValue& v, std::string_view source) { v.source_ = source; }, nullptr);
}

}  // namespace Tarnwick::Core
