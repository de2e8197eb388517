// Reading and writing CSV records.
#include "csv.hpp"

#include "noisemodel/writers.hpp"
#include "usage.hpp"

namespace noisecalc {

std::vector<CsvRecord> parse_csv(std::string_view text, std::string_view source) {
  std::vector<CsvRecord> records;
  std::size_t line = 1;
  // Spreadsheets write a byte order mark before the first field of a UTF-8 file.
  std::size_t i = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  const auto fail = [&](std::size_t at_line, const std::string& why) {
    throw UsageError(std::string(source) + " line " + std::to_string(at_line) + ": " + why);
  };
  while (i < text.size()) {
    CsvRecord record;
    record.line = line;
    std::string field;
    for (;;) {
      if (i < text.size() && text[i] == '"') {
        // A quoted field: up to the closing quote, "" standing for one quote.
        const std::size_t opened = line;
        ++i;
        for (;;) {
          if (i >= text.size()) fail(opened, "a quoted field is not closed");
          const char c = text[i++];
          if (c == '"') {
            if (i < text.size() && text[i] == '"') {
              field += '"';
              ++i;
              continue;
            }
            break;
          }
          if (c == '\n') ++line;
          field += c;
        }
        if (i < text.size() && text[i] != ',' && text[i] != '\n' && text[i] != '\r') {
          fail(line, "text after the closing quote of a field");
        }
      } else {
        while (i < text.size() && text[i] != ',' && text[i] != '\n' && text[i] != '\r') {
          if (text[i] == '"') fail(line, "a quote inside a field that does not start with one");
          field += text[i++];
        }
      }
      record.fields.push_back(std::move(field));
      field.clear();
      if (i < text.size() && text[i] == ',') {
        ++i;
        continue;
      }
      // The end of the record: CR LF, LF, a lone CR, or the end of the text.
      if (i < text.size() && text[i] == '\r') ++i;
      if (i < text.size() && text[i] == '\n') ++i;
      ++line;
      break;
    }
    records.push_back(std::move(record));
  }
  return records;
}

std::string csv_field(std::string_view text) {
  return noisemodel::csv_field(text);
}

}  // namespace noisecalc
