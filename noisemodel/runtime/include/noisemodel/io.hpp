// Where records go and how a program ends: the console, the listing file and the three stops
// (normal stop, error stop, math-error report).
//
// A program runs inside a Session: its console (any input and output stream), its error
// output, its working folder and the way it opens listings. The stops are [[noreturn]]
// functions that unwind to run_program, which writes what the stop writes, closes the files
// and returns the exit status; so a program can run in-process in tests and fuzz targets.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "noisemodel/layout.hpp"
#include "noisemodel/list_input.hpp"
#include "noisemodel/real.hpp"

namespace noisemodel {

// ---------------------------------------------------------------------------------------------
// Stops. Each throws a ProgramEnd that only run_program catches.

// The operation an error stop names; running: an error of the program itself, such as memory
// that cannot be had.
enum class Operation { reading, writing, opening, closing, running };

struct ProgramEnd {
  enum class Kind { normal, error, math };
  Kind kind;
  int status;             // exit status
  Operation operation{};  // error stop: what failed
  std::string file;       // error stop: the file, or "the console"
  std::string reason;     // error stop: why, in plain words
  int math_kind = 0;      // math-error report: 1 DOMAIN, 2 SING, 3 OVERFLOW, 5 TLOSS
  std::string function;   // math-error report: the function and the kind, "log10: SING error"
};

// Ends the program normally: the open console line is ended, the stop text
// "Stop - Program terminated." follows, the files are closed. A failed data base load ends
// this way too, with status 1.
[[noreturn]] void normal_stop(int status = 0);
// Ends the program after an input or file error: a two-line report on the error output, exit
// status 1.
[[noreturn]] void error_stop(Operation operation, std::string_view file, std::string_view reason);

// The name error reports give the console.
inline constexpr std::string_view CONSOLE_NAME = "the console (standard input)";
// The name error reports give the console's output.
inline constexpr std::string_view CONSOLE_OUTPUT_NAME = "the console (standard output)";

// ---------------------------------------------------------------------------------------------
// The console: records with carriage control, answers read by free-form list input.
class Console : public RecordSink, public LineSource {
 public:
  Console(std::istream& in, std::ostream& out) : in_(in), out_(out) {}

  // Writes a console record: its first character selects the placement (blank or other: a new
  // line; "0": one empty line first; "1": a new page; "+": over the current line) and the rest
  // is shown. The line stays open until the next record, a read or the stop.
  void put_record(std::string_view record) override;
  // Ends the open line, if any, with CR LF.
  void end_line();
  bool line_open() const { return line_open_; }
  // Writes out what is held back; a failed write is the error stop.
  void flush();
  // Writes out what is held back; false when that failed. For the stops, which must not raise
  // another stop.
  bool flush_quietly();
  // The next answer line (see LineSource).
  bool next_line(std::string& line) override;

 private:
  std::istream& in_;
  std::ostream& out_;
  bool line_open_ = false;
};

// ---------------------------------------------------------------------------------------------
// Listing files.

// The file below a listing: it receives whole records.
class ListingFile {
 public:
  virtual ~ListingFile() = default;
  // Drops the old contents of the file; called once, before the first bytes are written.
  virtual bool clear() = 0;
  // Appends the bytes (whole records) to the file; false when not all of them reached it.
  virtual bool append(std::string_view bytes) = 0;
  virtual bool close() = 0;
  // Why the last call failed, in plain words.
  virtual std::string reason() const = 0;
};

// Opens the listing of the given path without cutting it, creating it when it does not exist.
// On failure it returns null and sets reason.
using ListingOpener = std::function<std::unique_ptr<ListingFile>(const std::filesystem::path& path,
                                                                 std::string& reason)>;

// The listing opener of the host: a file in the file system.
std::unique_ptr<ListingFile> open_listing_file(const std::filesystem::path& path,
                                               std::string& reason);

// A listing of the program: records are held back whole and written to the file before every
// console read and at every stop, so a record reaches the file whole or not at all.
class Listing : public RecordSink {
 public:
  Listing(const std::filesystem::path& folder, ListingOpener opener)
      : folder_(folder), opener_(std::move(opener)) {}

  // Opens the listing of that name; when it is already open it stays open where it is.
  // A listing that cannot be opened is the error stop.
  void open(std::string_view name);
  bool is_open() const { return file_ != nullptr; }
  // Takes one record (stored with CR LF). Only an open listing takes records.
  void put_record(std::string_view record) override;
  // Writes the held-back records to the file; a failed write is the error stop.
  void flush();
  // Flushes and closes the listing; nothing happens when it is not open. A failed write is the
  // error stop for writing, a failed close the error stop for closing.
  void close();
  // Closes the listing as close() does, for the stops: the failure, if any, is returned as the
  // error stop it would raise. After a failure the file is given up, so it is never retried.
  std::optional<ProgramEnd> finish();

 private:
  std::filesystem::path folder_;
  ListingOpener opener_;
  std::string name_;
  std::unique_ptr<ListingFile> file_;
  std::string held_;      // whole records not yet written
  bool cleared_ = false;  // the old contents were dropped at the first record

  // Gives the file up after a failed operation and raises the error stop for it.
  [[noreturn]] void fail(Operation operation);
};

// ---------------------------------------------------------------------------------------------
// A program's surroundings.
struct Session {
  Session(std::istream& in, std::ostream& out, std::ostream& error_output,
          std::filesystem::path working_folder = {}, ListingOpener opener = open_listing_file)
      : console(in, out),
        err(error_output),
        folder(std::move(working_folder)),
        listing(folder, std::move(opener)) {}

  Console console;
  std::ostream& err;
  std::filesystem::path folder;  // where the fixed file names refer to; empty: the current folder
  Listing listing;
};

// Reads one answer by free-form list input: the listing is flushed first, the open console
// line is ended, then the targets are read. An answer that cannot be read, and the end of
// input, are the error stop.
void read_answers(Session& session, std::span<const Target> targets);
template <class... T>
void read(Session& session, T&... targets) {
  const Target list[] = {Target(targets)...};
  read_answers(session, list);
}

// Writes the records of a layout to the console or the listing.
template <class... V>
void write_console(Session& session, const Layout& layout, const V&... values) {
  write(session.console, layout, values...);
}
template <class... V>
void write_listing(Session& session, const Layout& layout, const V&... values) {
  write(session.listing, layout, values...);
}

// Runs a program's main routine in the session and returns the exit status. The main routine
// ends through one of the stops; run_program writes what the stop writes. A MathError of the
// model is the math-error report, and any other error that escapes the main routine is the
// error stop for running the program.
int run_program(Session& session, const std::function<void(Session&)>& main_routine);

}  // namespace noisemodel
