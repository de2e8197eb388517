// Writing the records of a CSV output as a workbook.
#include "xlsx_output.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <variant>

#include "csv.hpp"
#include "library_output.hpp"
#include "module_loader.hpp"
#include "noisemodel/text.hpp"
#include "xlsx_writer.h"

namespace noisecalc {

namespace {

const noisecalc_xl_functions& functions() {
  static constexpr WriterModule XLSX{"noisecalc-xlsx.so",  "xlsx output",
                                     "xlsx writer",        "noisecalc_xl_version",
                                     "noisecalc_xl_api",   NOISECALC_XLSX_WRITER_VERSION,
                                     "CSV and JSON output"};
  return *reinterpret_cast<noisecalc_xl_api_fn>(open_writer(XLSX))();
}

// A workbook being written; freed (and its file left to the caller) when a write fails.
class Book {
 public:
  Book(const noisecalc_xl_functions& f, const std::string& path, const std::string& comments)
      : f_(f) {
    book_ = f_.open(path.c_str(), "radio noise at a receiving site from the noise model",
                    comments.c_str(), message_, sizeof message_);
    if (!book_) fail();
  }
  ~Book() {
    if (book_) f_.close(book_, 0, &error_, message_, sizeof message_);
  }
  Book(const Book&) = delete;
  Book& operator=(const Book&) = delete;

  int sheet(const std::string& name) {
    int number = 0;
    if (f_.add_sheet(book_, name.c_str(), &number, message_, sizeof message_) != 0) fail();
    return number;
  }
  void text(int sheet, std::size_t row, std::size_t column, const std::string& value,
            bool bold = false) {
    if (f_.text(book_, sheet, static_cast<unsigned>(row), static_cast<unsigned>(column),
                value.c_str(), bold ? 1 : 0, message_, sizeof message_) != 0) {
      fail();
    }
  }
  void number(int sheet, std::size_t row, std::size_t column, double value) {
    if (f_.number(book_, sheet, static_cast<unsigned>(row), static_cast<unsigned>(column), value,
                  message_, sizeof message_) != 0) {
      fail();
    }
  }
  void freeze_header(int sheet) { f_.freeze_header(book_, sheet); }
  void close() {
    noisecalc_xl_book* book = book_;
    book_ = nullptr;
    if (f_.close(book, 1, &error_, message_, sizeof message_) != 0) fail();
  }

 private:
  [[noreturn]] void fail() { throw WriterError("xlsx: " + noisemodel::shown(message_), error_); }
  const noisecalc_xl_functions& f_;
  noisecalc_xl_book* book_ = nullptr;
  int error_ = 0;
  char message_[512] = {};
};

// The records sheet, written from the CSV text: the header names which columns are text.
class RecordsSheet {
 public:
  RecordsSheet(Book& book, int sheet, const std::vector<std::string>& text_columns)
      : book_(book), sheet_(sheet), text_columns_(text_columns) {}

  void write(std::string_view csv) {
    for (const CsvRecord& record : parse_csv(csv, "the CSV output")) {
      if (row_ == 0) {
        for (std::size_t c = 0; c < record.fields.size(); ++c) {
          const std::string& name = record.fields[c];
          text_.push_back(std::find(text_columns_.begin(), text_columns_.end(), name) !=
                          text_columns_.end());
          book_.text(sheet_, 0, c, name, true);
        }
        book_.freeze_header(sheet_);
      } else {
        for (std::size_t c = 0; c < record.fields.size(); ++c) {
          const std::string& field = record.fields[c];
          if (field.empty()) continue;
          double value = 0.0;
          const char* end = field.data() + field.size();
          if (!text_[c] && std::from_chars(field.data(), end, value).ptr == end) {
            book_.number(sheet_, row_, c, value);
          } else {
            book_.text(sheet_, row_, c, field);
          }
        }
      }
      ++row_;
    }
  }

 private:
  Book& book_;
  int sheet_;
  const std::vector<std::string>& text_columns_;
  std::vector<bool> text_;
  std::size_t row_ = 0;
};

}  // namespace

void write_xlsx(const XlsxContent& content, const std::optional<std::string>& path,
                std::ostream& out) {
  const noisecalc_xl_functions& f = functions();
  write_library_output(
      [&](const std::string& file) {
        const bool demo = !content.demo_note.empty();
        Book book(f, file, content.demo_note);
        const int records = book.sheet(demo ? "noise (demo data base)" : "noise");
        const int request = book.sheet("request");
        RecordsSheet sheet(book, records, content.text_columns);
        content.records([&](std::string_view csv) { sheet.write(csv); });
        std::size_t row = 0;
        book.text(request, row, 0, "key", true);
        book.text(request, row++, 1, "value", true);
        book.freeze_header(request);
        if (demo) {
          book.text(request, row, 0, "note");
          book.text(request, row++, 1, content.demo_note);
        }
        for (const noisemodel::Attribute& attribute : content.attributes) {
          book.text(request, row, 0, attribute.name);
          if (const auto* text = std::get_if<std::string>(&attribute.value)) {
            book.text(request, row++, 1, *text);
          } else {
            book.number(request, row++, 1,
                        static_cast<double>(std::get<std::int64_t>(attribute.value)));
          }
        }
        book.close();
      },
      path, out);
}

}  // namespace noisecalc
