#pragma once
// Reading log lines back in tests.
#include <regex>
#include <string>
#include <vector>

namespace Tarnwick::Testing {

// One line of the log format, without exception text.
struct LogLine {
  std::string timestamp;
  long long processId = 0;
  long long threadId = 0;
  std::string level;
  std::string traceId;
  std::string category;
  std::string message;
  // "INF Category - message", for comparing event lists.
  std::string Summary() const { return level + " " + category + " - " + message; }
};

// Splits `text` at "\n" and parses every line; `ok` is false when a line
// does not have the log format or the text does not end with "\n".
inline std::vector<LogLine> ParseLogLines(const std::string& text, bool& ok) {
  static const std::regex kLine(
      R"(^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3}) \[(\d+):(\d+)\] ([A-Z]{3}) <([0-9a-f]{32}|)> (\S+) - (.*)$)");
  std::vector<LogLine> lines;
  ok = text.empty() || text.back() == '\n';
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string physical = text.substr(start, end - start);
    start = end + 1;
    std::smatch m;
    if (!std::regex_match(physical, m, kLine)) {
      ok = false;
      continue;
    }
    lines.push_back({m[1], std::stoll(m[2]), std::stoll(m[3]), m[4], m[5], m[6], m[7]});
  }
  return lines;
}

inline std::vector<std::string> Summaries(const std::vector<LogLine>& lines) {
  std::vector<std::string> out;
  for (const auto& line : lines) out.push_back(line.Summary());
  return out;
}

}  // namespace Tarnwick::Testing
