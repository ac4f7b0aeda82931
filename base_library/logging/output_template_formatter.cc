/*
 * Parses an output template once into tokens, then formats each event by walking those tokens;
 * also formats timestamps in local time from a date pattern. `ParseDateFormat` splits a pattern
 * into runs of field letters and literal text, which `AppendTimestamp` fills from the local time
 * and the sub-second ticks. Unknown placeholder names look up event properties. `Format` repairs
 * invalid UTF-8 in what it appended.
 */
#include "base_library/logging/output_template_formatter.h"

#include <time.h>

#include <charconv>

#include "base_library/core/exception.h"
#include "base_library/core/utf8.h"

namespace Tarnwick::Korvanes::BaseLibrary::Logging {

namespace {

// Pads with zeros after the sign, so value -5 with minimumDigits 3 gives "-005"; digits beyond the
// minimum are never cut.
void AppendNumber(std::string& out, int64_t value, int minimumDigits) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value < 0 ? -value : value);
  (void)ec;
  int digits = static_cast<int>(end - buffer);
  if (value < 0) out.push_back('-');
  for (int i = digits; i < minimumDigits; ++i) out.push_back('0');
  out.append(buffer, end);
}

bool IsDateField(char c) {
  return c == 'y' || c == 'M' || c == 'd' || c == 'H' || c == 'm' || c == 's' || c == 'f';
}

}  // namespace

std::vector<OutputTemplateFormatter::DatePart> OutputTemplateFormatter::ParseDateFormat(
    std::string_view format) {
  std::vector<DatePart> parts;
  for (size_t i = 0; i < format.size();) {
    char c = format[i];
    if (IsDateField(c)) {
      size_t j = i;
      while (j < format.size() && format[j] == c) ++j;
      // A run of one letter becomes one field with the run length as its width, so "HH:mm" parses
      // into H of width 2, the literal ":" and m of width 2.
      parts.push_back({c, static_cast<int>(j - i), {}});
      i = j;
    } else {
      // Consecutive non-field characters collect into one literal part, marked by field 0.
      if (parts.empty() || parts.back().field != 0) parts.push_back({0, 0, {}});
      parts.back().literal.push_back(c);
      ++i;
    }
  }
  return parts;
}

void OutputTemplateFormatter::AppendTimestamp(const std::vector<DatePart>& parts,
                                              std::chrono::system_clock::time_point timestamp,
                                              std::string& out) {
  using namespace std::chrono;
  auto sinceEpoch = timestamp.time_since_epoch();
  // floor rather than truncation keeps the sub-second remainder non-negative even for times before
  // the epoch.
  auto wholeSeconds = floor<seconds>(sinceEpoch);
  int64_t ticks =
      duration_cast<duration<int64_t, std::ratio<1, 10000000>>>(sinceEpoch - wholeSeconds)
          .count();  // 100 ns units, 0 to 9,999,999
  time_t t = static_cast<time_t>(wholeSeconds.count());
  struct tm local {};
  // If the conversion fails, the fields come from a zeroed tm.
  if (localtime_r(&t, &local) == nullptr) local = tm{};
  for (const auto& part : parts) {
    switch (part.field) {
      case 0:
        out += part.literal;
        break;
      case 'y':
        // A width of one or two prints the year's last two digits; a wider width prints the full
        // year, zero-padded.
        if (part.width <= 2) {
          AppendNumber(out, (local.tm_year + 1900) % 100, part.width);
        } else {
          AppendNumber(out, local.tm_year + 1900, part.width);
        }
        break;
      case 'M':
        AppendNumber(out, local.tm_mon + 1, part.width);
        break;
      case 'd':
        AppendNumber(out, local.tm_mday, part.width);
        break;
      case 'H':
        AppendNumber(out, local.tm_hour, part.width);
        break;
      case 'm':
        AppendNumber(out, local.tm_min, part.width);
        break;
      case 's':
        AppendNumber(out, local.tm_sec, part.width);
        break;
      case 'f': {
        // Widths above seven are capped because ticks have seven digits; shorter widths drop
        // digits from the right, so ticks 1234567 with "fff" give 123 and ticks 12345 give "001".
        int width = part.width > 7 ? 7 : part.width;
        int64_t value = ticks;
        for (int i = width; i < 7; ++i) value /= 10;
        AppendNumber(out, value, width);
        break;
      }
    }
  }
}

std::string FormatLocalTimestamp(std::chrono::system_clock::time_point timestamp,
                                 std::string_view format) {
  std::string out;
  OutputTemplateFormatter::AppendTimestamp(OutputTemplateFormatter::ParseDateFormat(format),
                                           timestamp, out);
  return out;
}

OutputTemplateFormatter::OutputTemplateFormatter(std::string_view outputTemplate) {
  auto appendText = [this](std::string_view text) {
    if (tokens_.empty() || tokens_.back().kind != Token::Kind::kText) {
      tokens_.push_back({Token::Kind::kText, {}, {}, {}});
    }
    tokens_.back().text.append(text);
  };
  for (size_t i = 0; i < outputTemplate.size(); ++i) {
    char c = outputTemplate[i];
    // A doubled brace is an escaped literal brace, so "{{" writes "{".
    if ((c == '{' || c == '}') && i + 1 < outputTemplate.size() && outputTemplate[i + 1] == c) {
      appendText(std::string_view(&c, 1));
      ++i;
      continue;
    }
    // Only '{' opens a placeholder; a lone '}', or a '{' with no later '}', is copied as text.
    size_t close = c == '{' ? outputTemplate.find('}', i) : std::string_view::npos;
    if (close == std::string_view::npos) {
      appendText(std::string_view(&c, 1));
      continue;
    }
    std::string_view body = outputTemplate.substr(i + 1, close - i - 1);
    i = close;
    // The body splits at the first colon, so "Level:u3" gives the name "Level" and the format
    // "u3".
    size_t colon = body.find(':');
    std::string name(body.substr(0, colon));
    std::string format(colon == std::string_view::npos ? std::string_view()
                                                       : body.substr(colon + 1));
    // Names other than the built-in ones stay property tokens, with the name held in text.
    Token token{Token::Kind::kProperty, name, format, {}};
    if (name == "Timestamp") {
      token.kind = Token::Kind::kTimestamp;
      // The date pattern is parsed here once, with a default when the placeholder gives none.
      token.dateParts = ParseDateFormat(format.empty() ? "yyyy-MM-dd HH:mm:ss,fff" : format);
    } else if (name == "Level") {
      token.kind = Token::Kind::kLevel;
    } else if (name == "Message") {
      token.kind = Token::Kind::kMessage;
    } else if (name == "NewLine") {
      token.kind = Token::Kind::kNewLine;
    } else if (name == "Exception") {
      token.kind = Token::Kind::kException;
    } else if (name == "TraceId") {
      token.kind = Token::Kind::kTraceId;
    }
    tokens_.push_back(std::move(token));
  }
}

void OutputTemplateFormatter::Format(const LogEvent& logEvent, std::string& out) const {
  const size_t start = out.size();
  for (const auto& token : tokens_) {
    switch (token.kind) {
      case Token::Kind::kText:
        out += token.text;
        break;
      case Token::Kind::kTimestamp:
        AppendTimestamp(token.dateParts, logEvent.Timestamp(), out);
        break;
      case Token::Kind::kLevel:
        // Format "u3" gives the three-letter name; any other format gives the full name.
        out += token.format == "u3" ? LogEventLevelShortName(logEvent.Level())
                                    : LogEventLevelName(logEvent.Level());
        break;
      case Token::Kind::kMessage:
        out += logEvent.RenderMessage();
        break;
      case Token::Kind::kNewLine:
        out.push_back('\n');
        break;
      case Token::Kind::kException:
        // Writes nothing, not even the newline, when the event carries no failure.
        if (logEvent.Exception() != nullptr) {
          out += Core::ExceptionToString(*logEvent.Exception());
          out.push_back('\n');
        }
        break;
      case Token::Kind::kTraceId:
        out += logEvent.TraceId();
        break;
      case Token::Kind::kProperty:
        // A missing property writes nothing; a scalar goes out as its plain text, so text values
        // are unquoted here, while structured values use the bracket notation.
        if (const auto* value = logEvent.FindProperty(token.text)) {
          const Core::LogValue* scalar = value->AsScalar();
          if (scalar != nullptr) {
            out += Core::LogValueToText(*scalar);
          } else {
            value->Render(out);
          }
        }
        break;
    }
  }
  // Texts from outside (HTTP responses, file contents) may hold invalid
  // UTF-8; the log stays valid UTF-8. Pure ASCII, the usual case, is left
  // untouched without a copy.
  for (size_t i = start; i < out.size(); ++i) {
    // Only the bytes this call appended are scanned, and only the tail from the first non-ASCII
    // byte is replaced by its sanitized form.
    if (static_cast<unsigned char>(out[i]) >= 0x80) {
      std::string sanitized = Core::SanitizeUtf8(std::string_view(out).substr(i));
      out.resize(i);
      out += sanitized;
      break;
    }
  }
}

}  // namespace Tarnwick::Korvanes::BaseLibrary::Logging
