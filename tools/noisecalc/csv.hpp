// Comma-separated values as RFC 4180 has them: fields separated by commas, records by CR LF (or
// LF), a field in double quotes may hold commas, line ends and doubled quotes. Reading for the
// requests file, writing for the CSV output.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace noisecalc {

// The records of a CSV text, each with the line on which it starts (from 1). Throws a
// UsageError naming the source and the line for a quote that is not closed or stray bytes after
// a closing quote. An empty last line is no record; a UTF-8 byte order mark at the start is
// skipped.
struct CsvRecord {
  std::size_t line = 0;
  std::vector<std::string> fields;
};
std::vector<CsvRecord> parse_csv(std::string_view text, std::string_view source);

// A field as CSV writes it: in double quotes (with its quotes doubled) when it holds a comma, a
// quote, a CR or an LF; as it is otherwise.
std::string csv_field(std::string_view text);

}  // namespace noisecalc
