// The plain comma-separated texts the toolkit reads (dump texts and grids): rows of fields,
// blank lines and lines starting with # skipped, a CR before the line end ignored, and messages
// that name the line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace noisecoef {

inline std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

// The start of a message about a line: "line 12: ".
inline std::string at_line(int line) {
  std::string s = "line ";
  s += std::to_string(line);
  s += ": ";
  return s;
}

// Calls row(line number, line, fields) for every line that holds a row, with the fields
// trimmed of blanks. A byte-order mark, which spreadsheet programs write before a CSV text in
// UTF-8, is not part of the first line.
template <class Row>
void for_each_row(std::string_view text, Row row) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  int number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = trim(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    if (line.empty() || line.front() == '#') continue;
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
      const std::size_t comma = line.find(',', start);
      fields.push_back(trim(line.substr(start, comma - start)));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    row(number, line, fields);
  }
}

}  // namespace noisecoef
