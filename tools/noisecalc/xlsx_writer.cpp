// The spreadsheet writer module of noisecalc: workbooks written by libxlsxwriter in its
// constant-memory mode (each row written to a temporary file as it is made, the file zipped at
// the end, zip64 for a large sheet).
#include "xlsx_writer.h"

#include <xlsxwriter.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

struct noisecalc_xl_book {
  lxw_workbook* workbook = nullptr;
  std::vector<lxw_worksheet*> sheets;
  lxw_format* bold = nullptr;
  std::string title, comments;  // kept for the properties, read at the close
  lxw_doc_properties properties{};
};

namespace {

int failed(lxw_error error, const char* what, char* message, std::size_t message_size) {
  if (error == LXW_NO_ERROR) return 0;
  std::snprintf(message, message_size, "%s: %s", what, lxw_strerror(error));
  return -1;
}

noisecalc_xl_book* open(const char* path, const char* title, const char* comments, char* message,
                        std::size_t message_size) {
  auto* book = new noisecalc_xl_book;
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  options.use_zip64 = LXW_TRUE;
  book->workbook = workbook_new_opt(path, &options);
  if (!book->workbook) {
    std::snprintf(message, message_size, "cannot create the workbook");
    delete book;
    return nullptr;
  }
  book->title = title;
  book->comments = comments;
  book->properties.title = book->title.data();
  book->properties.comments = book->comments.data();
  workbook_set_properties(book->workbook, &book->properties);
  book->bold = workbook_add_format(book->workbook);
  format_set_bold(book->bold);
  return book;
}

int add_sheet(noisecalc_xl_book* book, const char* name, int* sheet, char* message,
              std::size_t message_size) {
  lxw_worksheet* added = workbook_add_worksheet(book->workbook, name);
  if (!added) {
    std::snprintf(message, message_size, "cannot add the sheet %s", name);
    return -1;
  }
  *sheet = static_cast<int>(book->sheets.size());
  book->sheets.push_back(added);
  return 0;
}

int text(noisecalc_xl_book* book, int sheet, unsigned row, unsigned column, const char* value,
         int bold, char* message, std::size_t message_size) {
  return failed(
      worksheet_write_string(book->sheets.at(static_cast<std::size_t>(sheet)), row,
                             static_cast<lxw_col_t>(column), value, bold ? book->bold : nullptr),
      "a text cell", message, message_size);
}

int number(noisecalc_xl_book* book, int sheet, unsigned row, unsigned column, double value,
           char* message, std::size_t message_size) {
  return failed(worksheet_write_number(book->sheets.at(static_cast<std::size_t>(sheet)), row,
                                       static_cast<lxw_col_t>(column), value, nullptr),
                "a number cell", message, message_size);
}

void freeze_header(noisecalc_xl_book* book, int sheet) {
  worksheet_freeze_panes(book->sheets.at(static_cast<std::size_t>(sheet)), 1, 0);
}

int close(noisecalc_xl_book* book, int written, int* error, char* message,
          std::size_t message_size) {
  *error = 0;
  if (!written) {
    // The workbook's memory and temporary files are freed by its close, which also writes a
    // file: the caller removes it.
    workbook_close(book->workbook);
    delete book;
    return 0;
  }
  errno = 0;
  const lxw_error status = workbook_close(book->workbook);
  const int now = errno;
  delete book;
  if (status == LXW_NO_ERROR) return 0;
  if (now == ENOSPC || now == EFBIG || now == EDQUOT || now == EIO) *error = now;
  return failed(status, "write", message, message_size);
}

constexpr noisecalc_xl_functions FUNCTIONS{open, add_sheet, text, number, freeze_header, close};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int noisecalc_xl_version(void) {
  return NOISECALC_XLSX_WRITER_VERSION;
}

__attribute__((visibility("default"))) const noisecalc_xl_functions* noisecalc_xl_api(void) {
  return &FUNCTIONS;
}

}  // extern "C"
