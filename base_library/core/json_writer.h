#pragma once
// The one JSON writer of the program. Compact mode writes no white space
// between tokens; indented mode writes the layout of the plugin's documents
// (two-space indentation, one member or element per line, "[]" and "{}" for
// empty containers, no line break after the last token).
//
// Strings use the conservative default escaping: printable ASCII stays except
// " & ' + < > \ and `; \b \t \n \f \r and \\ use their short forms; every other
// UTF-16 code unit is written as \uXXXX with upper-case hex digits (characters
// beyond the BMP as their surrogate pair). Invalid UTF-8 becomes U+FFFD.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Tarnwick::Core {

std::string EscapeJsonString(std::string_view utf8);

class JsonWriter {
 public:
  enum class Layout { kCompact, kIndented };
  explicit JsonWriter(Layout layout = Layout::kCompact, std::string newline = "\n");

  JsonWriter& StartObject();
  JsonWriter& EndObject();
  JsonWriter& StartArray();
  JsonWriter& EndArray();
  JsonWriter& Key(std::string_view name);
  JsonWriter& String(std::string_view utf8);
  // A string whose content needs no escaping and is written as it is
  // (Base64 of byte members: "+" and "/" stay).
  JsonWriter& UnescapedString(std::string_view ascii);
  JsonWriter& Int(int64_t value);
  JsonWriter& UInt(uint64_t value);
  // Shortest round-trip form. Not-a-number and infinities fail with an
  // argument error: JSON has no such numbers.
  JsonWriter& Double(double value);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();
  // A value that is already JSON text (written as it is).
  JsonWriter& Raw(std::string_view json);

  const std::string& str() const { return out_; }
  std::string Take() { return std::move(out_); }

 private:
  void BeforeValue();
  void Newline(size_t depth);

  struct Frame {
    bool isArray;
    size_t count;
  };
  Layout layout_;
  std::string newline_;
  std::string out_;
  std::vector<Frame> stack_;
  bool afterKey_ = false;
};

// Shortest round-trip decimal text of a double: plain decimal for magnitudes
// from 1E-04 up to below 1E+15 ("600", "2.5", "0.0001", "100000000000000"),
// the exponent form outside ("1E+15", "1E-05", "1.5E-07"); "NaN", "Infinity"
// and "-Infinity" for the numbers JSON cannot hold.
std::string FormatDouble(double value);

}  // namespace Tarnwick::Core
