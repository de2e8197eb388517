// What the fault tests share: the three programs with a small run of each and its listing
// worked out by hand, the console texts the faults lead to, a working folder with the default
// data base, and two ways to run a program: in-process on strings (with any listing opener)
// or as the built executable in a child process (with signals and file-size limits).
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "noisemodel/io.hpp"
#include "process.hpp"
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

using testdb::write_default_database;

// The whole contents of a file; nullopt when it does not exist.
std::optional<std::string> read_file(const std::filesystem::path& path);

// ---------------------------------------------------------------------------------------------
// Runs.

// How a run ended, with the program's listing after it.
struct Outcome : testproc::ProcessOutcome {
  std::string listing;  // the listing after the run ("" when it does not exist)
  bool listing_exists = false;
};

// Runs the main routine in-process in the folder on the input.
Outcome run_in_process(const Program& program, const std::filesystem::path& folder,
                       std::string_view input,
                       const noisemodel::ListingOpener& opener = noisemodel::open_listing_file);
// The same in a fresh folder with the default data base.
Outcome run_in_fresh_folder(const Program& program, std::string_view input);

// Runs the executable in the folder on the input (see testproc::Child); file_size_limit caps
// the size of any file it writes.
Outcome run_executable(const Program& program, const std::filesystem::path& folder,
                       std::string_view input, std::optional<std::size_t> file_size_limit = {});

using testproc::ChildOutput;

// A program of the table running as a child process; finish() adds its listing.
class Child : public testproc::Child {
 public:
  Child(const Program& program, const std::filesystem::path& folder,
        std::optional<std::size_t> file_size_limit = {}, ChildOutput output = {})
      : testproc::Child(program.executable, folder, file_size_limit, output),
        program_(program),
        folder_(folder) {}
  Outcome finish();

 private:
  const Program& program_;
  std::filesystem::path folder_;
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
