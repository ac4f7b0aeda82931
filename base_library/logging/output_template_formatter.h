#pragma once
// Renders events by an output template such as
// "{Timestamp:yyyy-MM-dd HH:mm:ss,fff} [{ProcessId}:{ThreadId}] {Level:u3} ...".
//
// Fields: Timestamp (local time by a custom date format: yyyy, yy, MM, M,
// dd, d, HH, H, mm, m, ss, s, and f to fffffff for fractions of a second;
// other characters stand as they are), Level (":u3" gives VRB, DBG, INF,
// WRN, ERR, FTL; without a format the full name), Message (the template with
// its values inserted, texts unquoted), NewLine ("\n"), Exception (the
// failure's full text and "\n", or nothing), TraceId (empty without an
// activity). Any other name is an event property: a text property is written
// as it is, other values in the bracket notation of `LogEventPropertyValue`,
// an absent property as nothing. "{{" and "}}" stand for braces. The output
// is valid UTF-8: invalid sequences in values become U+FFFD.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base_library/logging/log_event.h"

namespace Tarnwick::Korvanes::BaseLibrary::Logging {

class OutputTemplateFormatter {
 public:
  explicit OutputTemplateFormatter(std::string_view outputTemplate);
  // Appends the rendered event to `out`. May throw only what allocation throws.
  void Format(const LogEvent& logEvent, std::string& out) const;

 private:
  struct DatePart {
    char field;  // 0 for literal text
    int width;
    std::string literal;
  };
  struct Token {
    enum class Kind {
      kText,
      kTimestamp,
      kLevel,
      kMessage,
      kNewLine,
      kException,
      kTraceId,
      kProperty
    };
    Kind kind;
    std::string text;  // literal text or property name
    std::string format;
    std::vector<DatePart> dateParts;
  };
  static std::vector<DatePart> ParseDateFormat(std::string_view format);
  static void AppendTimestamp(const std::vector<DatePart>& parts,
                              std::chrono::system_clock::time_point timestamp, std::string& out);
  friend std::string FormatLocalTimestamp(std::chrono::system_clock::time_point timestamp,
                                          std::string_view format);

  std::vector<Token> tokens_;
};

// `timestamp` converted to local time and written by the custom date format
// described above, for example "2026-01-02 09:05:03,007" for
// "yyyy-MM-dd HH:mm:ss,fff".
std::string FormatLocalTimestamp(std::chrono::system_clock::time_point timestamp,
                                 std::string_view format);

}  // namespace Tarnwick::Korvanes::BaseLibrary::Logging
