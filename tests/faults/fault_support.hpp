// What the fault tests share: the three programs with a small run of each and its listing
// worked out by hand, the console texts the faults lead to, a working folder with the default
// data base, and two ways to run a program: in-process on strings (with any listing opener)
// or as the built executable in a child process (with signals and file-size limits).
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "noisemodel/io.hpp"
#include "test_database.hpp"

namespace faults {

// ---------------------------------------------------------------------------------------------
// Console texts, as the console shows them (the first character of each record is carriage
// control). A question ends with its last line still open; the read that follows writes CR LF.

inline constexpr std::string_view SEASON_QUESTION =
    "\r\n INPUT SEASON, 1=WINTER, 2=SPRING, 3=SUMMER"
    "\r\n 4=AUTUMN,   5=ALL SEASONS,  ANYTHING ELSE=END OF RUN";
inline constexpr std::string_view LOCATION_QUESTION =
    "\r\n INPUT LOCATION LATITUDE (- IF S), LONGITUDE (- IF WEST)"
    "\r\n AND LOCATION NAME IN SINGLE QUOTES";
inline constexpr std::string_view READ_LINE_END = "\r\n";
inline constexpr std::string_view STOP_TEXT = "Stop - Program terminated.\r\n";
// / / " ERROR ON INPUT, TRY AGAIN" right after a read.
inline constexpr std::string_view INPUT_ERROR_MESSAGE = "\r\n\r\nERROR ON INPUT, TRY AGAIN";
inline constexpr std::string_view END_OF_FILE_MESSAGE = "\r\n\r\nEND OF FILE ON DATA BASE";
inline constexpr std::string_view READ_ERROR_MESSAGE = "\r\n\r\nERROR ON DATA BASE READ";
inline constexpr std::string_view END_OF_INPUT_REPORT =
    "error 1001: reading the console (standard input)\r\n"
    "- end of input before the answer was complete\r\n";
inline constexpr std::string_view CONSOLE_READ_ERROR =
    "error 1001: reading the console (standard input)\r\n";

// ---------------------------------------------------------------------------------------------
// The programs.

struct Program {
  std::string_view name;
  std::string_view executable;  // path of the built program
  void (*main_routine)(noisemodel::Session&);
  std::string_view listing;  // NOISE.LST or NOISBW.OUT
  bool reads_vd;             // loads VDCOFn after ISCOFn
  // A small run that writes one table (35.0 N, 75.0 W, 'SITE A', 10 MHz at 14 h), without
  // the answer that ends the program.
  std::string_view small_run;
  // The answers of a run up to the frequency question (season 1 at 35 N, 75 W, 'A'), for
  // runs that go wrong later.
  std::string_view up_to_frequency;
  // Two more runs that reach other paths (all seasons with time blocks, computed and typed
  // lists), without the answer that ends the program.
  std::string_view second_run;
  std::string_view third_run;
  int typed_list_limit;  // values a typed frequency list may hold
};

const std::vector<Program>& programs();
const Program& program(std::string_view name);

inline constexpr std::string_view END_PROGRAM = "0\n";

// The listing of the small run for a location name of up to 40 characters, worked out from
// the record layouts and the flat test season (the medians of 10 MHz at 14 h at 35 N, the
// statistics, and for noisebw Vd 6.5 and SVD 1.2 at 2000 Hz).
std::string small_run_listing(const Program& program, std::string_view name = "SITE A");

// The small run's answers with another location line.
std::string small_run_with_location(const Program& program, std::string_view location_line);

// ---------------------------------------------------------------------------------------------
// Working folders.

// Writes the default data base: the flat test season in ISCOF1..ISCOF4 and the flat Vd table
// in VDCOF1..VDCOF4.
void write_default_database(const std::filesystem::path& folder);

// The whole contents of a file; nullopt when it does not exist.
std::optional<std::string> read_file(const std::filesystem::path& path);

// ---------------------------------------------------------------------------------------------
// Runs.

struct Outcome {
  int status = -1;      // exit status; -1 when the process ended by a signal
  int signal = 0;       // the signal that ended it
  std::string out;      // standard output
  std::string err;      // standard error output
  std::string listing;  // the listing after the run ("" when it does not exist)
  bool listing_exists = false;
};

// Runs the main routine in-process in the folder on the input.
Outcome run_in_process(const Program& program, const std::filesystem::path& folder,
                       std::string_view input,
                       const noisemodel::ListingOpener& opener = noisemodel::open_listing_file);
// The same in a fresh folder with the default data base.
Outcome run_in_fresh_folder(const Program& program, std::string_view input);

// Runs the executable in the folder with the input as a pipe to its standard input (no
// arguments, PATH only in its environment, every signal at its default action).
// file_size_limit caps the size of any file it writes.
Outcome run_executable(const Program& program, const std::filesystem::path& folder,
                       std::string_view input, std::optional<std::size_t> file_size_limit = {});

// Where the standard output of a child program goes.
struct ChildOutput {
  const char* file = nullptr;  // this file instead of the pipe the test reads
  bool closed = false;         // the pipe, with its read end closed before the program starts
};

// A program running as a child process, fed and watched step by step.
class Child {
 public:
  // file_size_limit caps the size of any file the program writes.
  Child(const Program& program, const std::filesystem::path& folder,
        std::optional<std::size_t> file_size_limit = {}, ChildOutput output = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void write_input(std::string_view bytes);
  void close_input();
  // Reads the standard output until text has appeared in it the given number of times;
  // false when the output ends first.
  bool read_output_until(std::string_view text, int occurrences = 1);
  // Waits until the program is blocked reading its standard input (where the host shows it).
  void wait_until_reading();
  // Waits until the program is blocked in a write (where the host shows it).
  void wait_until_writing();
  void send(int signal);
  // Waits until a signal sent has taken effect: the program has ended, or it holds the signal
  // back (blocked and pending) to act on it later.
  void wait_until_signal_taken(int signal);
  // Closes the input, reads what remains and waits for the end.
  Outcome finish();
  pid_t pid() const { return pid_; }

 private:
  const Program& program_;
  std::filesystem::path folder_;
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string out_text_;
  std::string err_text_;

  // Waits until the host shows the program in this system call (its number, and optionally
  // its first argument).
  void wait_until_in_system_call(std::string_view number, std::string_view first_argument);
};

inline bool starts_with(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

// Failures recorded so far in the running test, to end a loop after its first bad case.
inline int failures() {
  return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
}

// True when text is empty or ends at a record boundary (CR LF).
inline bool ends_at_record_boundary(std::string_view text) {
  return text.empty() || text.ends_with("\r\n");
}

}  // namespace faults
