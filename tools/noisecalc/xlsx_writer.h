/* The interface between noisecalc and its spreadsheet writer, a module that noisecalc opens only
   when xlsx output is asked, so that every other run maps no spreadsheet library. A workbook is
   written as it is made, row after row of each sheet, so that a sheet of a million rows is never
   held in memory. Plain C types only: the module and the command agree on these declarations
   and on the version. */
#ifndef NOISECALC_XLSX_WRITER_H
#define NOISECALC_XLSX_WRITER_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Raised whenever a declaration below changes; a module of another version is refused. */
#define NOISECALC_XLSX_WRITER_VERSION 1

/* An open workbook. */
typedef struct noisecalc_xl_book noisecalc_xl_book;

/* What the module does. Every function but open and close returns 0, or -1 with a message of
   at most message_size bytes in message; after a failure only close is called. The rows of a
   sheet are written in increasing order. */
struct noisecalc_xl_functions {
  /* A new workbook at path, an existing file that it replaces (the temporary file of the
     output), with its title and its comments as the document's properties; null on a failure. */
  noisecalc_xl_book* (*open)(const char* path, const char* title, const char* comments,
                             char* message, size_t message_size);
  /* Adds a sheet of a name; its number (from 0) in *sheet. */
  int (*add_sheet)(noisecalc_xl_book* book, const char* name, int* sheet, char* message,
                   size_t message_size);
  /* A text cell (never a formula, whatever the text starts with); bold for a header. */
  int (*text)(noisecalc_xl_book* book, int sheet, unsigned row, unsigned column, const char* text,
              int bold, char* message, size_t message_size);
  /* A number cell. */
  int (*number)(noisecalc_xl_book* book, int sheet, unsigned row, unsigned column, double value,
                char* message, size_t message_size);
  /* Keeps the first row of a sheet in view as it scrolls. */
  void (*freeze_header)(noisecalc_xl_book* book, int sheet);
  /* Writes the file and frees the workbook; given written = 0 (after a failure), only frees it.
     0, or -1, the errno of a failed write of the file in *error (0 for another failure) and a
     message. */
  int (*close)(noisecalc_xl_book* book, int written, int* error, char* message,
               size_t message_size);
};

typedef const struct noisecalc_xl_functions* (*noisecalc_xl_api_fn)(void);
typedef int (*noisecalc_xl_version_fn)(void);

int noisecalc_xl_version(void);
const struct noisecalc_xl_functions* noisecalc_xl_api(void);

#ifdef __cplusplus
}
#endif

#endif
