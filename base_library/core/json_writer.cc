/*
 * Produces JSON text incrementally. Each value method first calls BeforeValue, which writes the
 * comma and, in indented layout, the line break and indentation that the enclosing container
 * needs. A stack of frames counts what has been written at each nesting level. afterKey_ tells
 * BeforeValue that a member's value follows its key directly. Strings are escaped by
 * ForEachEscapedPiece, which AppendEscaped runs twice: once to measure and once to append. Start
 * and End calls must be balanced by the caller, since End pops the top frame without checking.
 */
#include "base_library/core/json_writer.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "base_library/core/exception.h"
#include "base_library/core/utf8.h"

namespace Tarnwick::Core {
namespace {

const char kHex[] = "0123456789ABCDEF";

// Passes the escaped form of `utf8` to `emit` piece by piece (each a
// std::string_view), so that its length can be taken before it is written.
template <class Emit>
void ForEachEscapedPiece(std::string_view utf8, Emit&& emit) {
  char unit[6] = {'\\', 'u'};
  auto emitUnit = [&](uint32_t value) {
    unit[2] = kHex[(value >> 12) & 15];
    unit[3] = kHex[(value >> 8) & 15];
    unit[4] = kHex[(value >> 4) & 15];
    unit[5] = kHex[value & 15];
    emit(std::string_view(unit, sizeof unit));
  };
  size_t pos = 0;
  while (pos < utf8.size()) {
    const size_t start = pos;
    uint32_t cp = DecodeUtf8(utf8, pos);
    // Printable ASCII. Apart from the listed characters, each one is copied as its single source
    // byte.
    if (cp >= 0x20 && cp <= 0x7E) {
      switch (cp) {
        case '"':
        case '&':
        case '\'':
        case '+':
        case '<':
        case '>':
        case '`':
          emitUnit(cp);
          break;
        case '\\':
          emit(std::string_view("\\\\"));
          break;
        default:
          emit(utf8.substr(start, 1));
      }
      continue;
    }
    switch (cp) {
      case '\b':
        emit(std::string_view("\\b"));
        continue;
      case '\t':
        emit(std::string_view("\\t"));
        continue;
      case '\n':
        emit(std::string_view("\\n"));
        continue;
      case '\f':
        emit(std::string_view("\\f"));
        continue;
      case '\r':
        emit(std::string_view("\\r"));
        continue;
      default:
        break;
    }
    if (cp > 0xFFFF) {
      uint32_t v = cp - 0x10000;
      emitUnit(0xD800 + (v >> 10));
      emitUnit(0xDC00 + (v & 0x3FF));
    } else {
      emitUnit(cp);
    }
  }
}

// Appends the escaped form of `utf8` to `out`, with room for the few bytes
// that usually follow a string in a document: a large string is moved at most
// once.
void AppendEscaped(std::string& out, std::string_view utf8) {
  constexpr size_t kRoomAfter = 64;
  size_t length = 0;
  // The first pass only sums the piece sizes, so a single reserve covers the whole escaped text
  // plus kRoomAfter bytes.
  ForEachEscapedPiece(utf8, [&](std::string_view piece) { length += piece.size(); });
  out.reserve(out.size() + length + kRoomAfter);
  ForEachEscapedPiece(utf8, [&](std::string_view piece) { out.append(piece); });
}

}  // namespace

std::string EscapeJsonString(std::string_view utf8) {
  std::string out;
  AppendEscaped(out, utf8);
  return out;
}

std::string FormatDouble(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  // The shortest digits that read back as the same double, as d.ddde±x.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  std::string text;
  if (sci.front() == '-') {
    text.push_back('-');
    sci.remove_prefix(1);
  }
  // The mantissa digits are collected without the point. "1.2345e+03" gives digits "12345" and
  // exponent 3.
  size_t ePos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, ePos)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  std::string_view expText = sci.substr(ePos + 1);
  if (expText.front() == '+') expText.remove_prefix(1);
  std::from_chars(expText.data(), expText.data() + expText.size(), exponent);
  // Plain decimal from 1E-05 (exclusive) up to 1E+15 (exclusive), the exponent
  // form with at least two exponent digits outside that range.
  if (exponent >= 15 || exponent < -4) {
    // For example, 1.5e-07 has digits "15" and becomes "1.5E-07"; 1e+15 has digits "1" and becomes
    // "1E+15".
    text.push_back(digits[0]);
    if (digits.size() > 1) {
      text.push_back('.');
      text.append(digits, 1);
    }
    text += exponent < 0 ? "E-" : "E+";
    std::string magnitude = std::to_string(exponent < 0 ? -exponent : exponent);
    if (magnitude.size() < 2) text.push_back('0');
    text += magnitude;
    return text;
  }
  // Only exponents -1 through -4 reach here. For 0.0001, the digits are "1" and the exponent is
  // -4, so three zeros follow "0.", giving "0.0001".
  if (exponent < 0) {
    text += "0.";
    text.append(static_cast<size_t>(-exponent - 1), '0');
    text += digits;
    return text;
  }
  // These are the digits before the point. For 600, the digits are "6" and intDigits is 3, padded
  // to "600". For 1234.5, the digits are "12345" and intDigits is 4, giving "1234.5".
  size_t intDigits = static_cast<size_t>(exponent) + 1;
  if (digits.size() <= intDigits) {
    text += digits;
    text.append(intDigits - digits.size(), '0');
  } else {
    text.append(digits, 0, intDigits);
    text.push_back('.');
    text.append(digits, intDigits);
  }
  return text;
}

JsonWriter::JsonWriter(Layout layout, std::string newline)
    : layout_(layout), newline_(std::move(newline)) {}

void JsonWriter::Newline(size_t depth) {
  out_ += newline_;
  out_.append(depth * 2, ' ');
}

// A value right after Key writes no separator, because Key already took this slot; at top level
// nothing precedes a value. For objects, count is raised by Key, not by the member's value, so the
// comma rule counts members.
void JsonWriter::BeforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (stack_.empty()) return;
  Frame& top = stack_.back();
  if (top.count > 0) out_.push_back(',');
  if (layout_ == Layout::kIndented) Newline(stack_.size());
  ++top.count;
}

JsonWriter& JsonWriter::StartObject() {
  BeforeValue();
  out_.push_back('{');
  stack_.push_back({false, 0});
  return *this;
}

JsonWriter& JsonWriter::EndObject() {
  Frame top = stack_.back();
  stack_.pop_back();
  // An empty container closes right after its opening brace, giving "{}" or "[]". Otherwise the
  // closing brace goes on its own line at the parent's depth.
  if (layout_ == Layout::kIndented && top.count > 0) Newline(stack_.size());
  out_.push_back('}');
  return *this;
}

JsonWriter& JsonWriter::StartArray() {
  BeforeValue();
  out_.push_back('[');
  stack_.push_back({true, 0});
  return *this;
}

JsonWriter& JsonWriter::EndArray() {
  Frame top = stack_.back();
  stack_.pop_back();
  if (layout_ == Layout::kIndented && top.count > 0) Newline(stack_.size());
  out_.push_back(']');
  return *this;
}

JsonWriter& JsonWriter::Key(std::string_view name) {
  BeforeValue();
  out_.push_back('"');
  AppendEscaped(out_, name);
  // Key sets afterKey_ so that the next value method skips BeforeValue's comma and line break.
  out_ += layout_ == Layout::kIndented ? "\": " : "\":";
  afterKey_ = true;
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view utf8) {
  BeforeValue();
  out_.push_back('"');
  AppendEscaped(out_, utf8);
  out_.push_back('"');
  return *this;
}

JsonWriter& JsonWriter::UnescapedString(std::string_view ascii) {
  BeforeValue();
  out_.push_back('"');
  out_ += ascii;
  out_.push_back('"');
  return *this;
}

JsonWriter& JsonWriter::Int(int64_t value) {
  BeforeValue();
  out_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::UInt(uint64_t value) {
  BeforeValue();
  out_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::Double(double value) {
  // The check runs before BeforeValue, so a rejected call leaves out_ and the frame counts
  // untouched.
  if (!std::isfinite(value)) {
    throw ArgumentException(
        ".NaN, Infinity and -Infinity are not valid JSON numbers and cannot be written.");
  }
  BeforeValue();
  out_ += FormatDouble(value);
  return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
  BeforeValue();
  out_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::Null() {
  BeforeValue();
  out_ += "null";
  return *this;
}

// The text is not validated; it is inserted after the usual separator exactly as given.
JsonWriter& JsonWriter::Raw(std::string_view json) {
  BeforeValue();
  out_ += json;
  return *this;
}

}  // namespace Tarnwick::Core
