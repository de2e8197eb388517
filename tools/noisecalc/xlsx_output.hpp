// Spreadsheet output: the records of a CSV output as a workbook (written by the xlsx writer
// module, opened on first use; see module_loader.hpp). The first sheet holds the records: a
// header row of the CSV's column names (which carry their units), then a row per record, each
// number cell the double nearest to the CSV's text of the value (so that a reader gets the
// CSV's number, whatever its locale's decimal sign), each text column (a name, a setting) in
// text cells, never a formula; an empty CSV field is an empty cell. The second sheet holds the
// request and the provenance. A workbook of the demo data base says so in the records sheet's
// name, in the first row of the request sheet and in the document's comments.
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "noisemodel/schema.hpp"

namespace noisecalc {

// The most data rows of a sheet: its 1,048,576 rows but the header.
inline constexpr std::size_t XLSX_MAX_ROWS = 1048575;

// The CSV text of the records, given to write in chunks: the header first, then chunks of
// whole rows.
using CsvRecords = std::function<void(const std::function<void(std::string_view)>& write)>;

struct XlsxContent {
  CsvRecords records;
  // The names of the columns whose cells are text.
  std::vector<std::string> text_columns;
  // The request sheet's rows: the file's attributes and the provenance.
  std::vector<noisemodel::Attribute> attributes;
  // The demo data base's note, or empty.
  std::string demo_note;
};

// Writes the workbook to the -o path (a file; a pipe or a device gets a copy of it).
void write_xlsx(const XlsxContent& content, const std::optional<std::string>& path,
                std::ostream& out);

}  // namespace noisecalc
