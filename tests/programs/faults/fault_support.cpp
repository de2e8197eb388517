// The programs, their small runs with the listings worked out by hand, and the two runners.
#include "fault_support.hpp"

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "noisebw.hpp"
#include "noisestats.hpp"
#include "noisestats_basic.hpp"

namespace faults {

const std::vector<Program>& programs() {
  // Entries are filled by position, in the order of Program's fields. The table is built on the
  // first call and lives until the program exits, so references to its entries, such as the one a
  // Child keeps, stay valid.
  static const std::vector<Program> all = {
      {"noisestats", NOISESTATS_PROGRAM, noisestats::main_routine, "NOISE.LST", false,
       "1\n35.0 -75.0 'SITE A'\n-1 1\n10.0\n14.0\n1\n", "1\n35 -75 'A'\n-1 1\n",
       "5\n-33.9, 18.4, 'CAPE SITE'\n-140 2\n0.0\n1.0 2.0 0.5\n25\n2\n",
       "2\n10 20 'X'\n-3 1\n-1.0\n1.0\n2.0\n0.0\n7.5\n3\n", 60},
      {"noisestats_basic", NOISESTATS_BASIC_PROGRAM, noisestats_basic::main_routine, "NOISE.LST",
       false, "1\n35.0 -75.0 'SITE A'\n-1 1\n10.0\n14.0\n1\n", "1\n35 -75 'A'\n-1 1\n",
       "5\n-33.9, 18.4, 'CAPE SITE'\n-140 2\n0.0\n1.0 2.0 0.5\n25\n2\n",
       "2\n10 20 'X'\n-3 1\n-1.0\n1.0\n2.0\n0.0\n7.5\n3\n", 98},
      {"noisebw", NOISEBW_PROGRAM, noisebw::main_routine, "NOISBW.OUT", true,
       "1\n35.0 -75.0 'SITE A'\n2000 1\n10.0\n14.0\n", "1\n35 -75 'A'\n2000 1\n",
       "5\n-20 100 'S'\n20 3\n-2.0\n25\n", "4\n0 0 'Z'\n1e4 2\n0.0\n1 5 2\n3.5\n", 60},
  };
  return all;
}

const Program& program(std::string_view name) {
  for (const auto& p : programs())
    if (p.name == name) return p;
  // A misspelt name fails at once, since there is no entry to return a reference to.
  throw std::invalid_argument("no program " + std::string(name));
}

std::string small_run_listing(const Program& program, std::string_view name) {
  // Cuts a long name to 40 characters; the resize then pads a short one, so 'SITE A' gets 34
  // blanks and the record keeps its width.
  std::string a40(name.substr(0, std::min<std::size_t>(name.size(), 40)));
  a40.resize(40, ' ');
  // The location line: four empty records, then 2X "LAT = " F6.2 ",  LONG = " F7.2 ",  " A40.
  std::string listing = "\r\n\r\n\r\n\r\n  LAT =  35.00,  LONG =  -75.00,  " + a40 + "\r\n";
  // This listing has its own headings and ends with five empty records, without the form feed
  // added for noisestats below.
  if (program.name == "noisebw") {
    listing +=
        "  WINTER,  LMT = 14.0,  BANDWIDTH =   2000.\r\n"
        "\r\n"
        "             ---MEDIAN ATMOSPHERIC NOISE OR DBW(1HZ)--\r\n"
        "       FMHZ   NOISE   DL   DU   SL   SM   SU   VD  SVD\r\n"
        "\r\n"
        "     10.000  -144.0  8.0 10.0  1.5  4.0  2.0  6.5  1.2\r\n"
        "\r\n\r\n\r\n\r\n\r\n";
    return listing;
  }
  listing +=
      "  WINTER,  LMT = 14.0,  BUSINESS NOISE   \r\n"
      "\r\n"
      "             ---MEDIAN NOISE VALUES IN DBW--  STATISTICAL VALUES IN DB\r\n" +
      std::string(50, ' ') +
      "OVERALL NOISE\r\n"
      "       FMHZ    ATMO     GAL MANMADE OVERALL   DL   DU   SL   SM   SU\r\n"
      "\r\n"
      "     10.000  -144.0  -175.0  -154.9  -143.4  7.8  9.8  1.4  3.5  1.8\r\n";
  if (program.name == "noisestats") listing += "\f\r\n";  // the page end
  return listing;
}

std::string small_run_with_location(const Program& program, std::string_view location_line) {
  const std::string run(program.small_run);
  // Both offsets point just past a line end. For "1\n35.0 -75.0 'SITE A'\n..." they are 2 and 22,
  // and the text between them is replaced. This relies on the location being the second line of
  // every small run.
  const std::size_t first = run.find('\n') + 1;
  const std::size_t second = run.find('\n', first) + 1;
  return run.substr(0, first) + std::string(location_line) + "\n" + run.substr(second);
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::error_code error;
  // With the error code, a path that cannot be examined gives nullopt instead of an exception. A
  // folder of that name gives nullopt too.
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  // Binary mode keeps each CR LF as it is, which the listing comparisons depend on.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace {

void take_listing(Outcome& outcome, const Program& program, const std::filesystem::path& folder) {
  const auto listing = read_file(folder / std::string(program.listing));
  // The flag separates an absent listing from an empty one, as both leave the text "".
  outcome.listing_exists = listing.has_value();
  outcome.listing = listing.value_or("");
}

}  // namespace

Outcome run_in_process(const Program& program, const std::filesystem::path& folder,
                       std::string_view input, const noisemodel::ListingOpener& opener) {
  // The braces make this an object; with parentheses the line would declare a function. The copy
  // keeps zero bytes in the input, since a string_view carries its length.
  std::istringstream in{std::string(input)};
  std::ostringstream out;
  std::ostringstream err;
  Outcome outcome;
  {
    // The session is destroyed at the end of this block, before the listing is read back, so
    // output it still holds at that point is not missed.
    noisemodel::Session session(in, out, err, folder, opener);
    outcome.status = noisemodel::run_program(session, program.main_routine);
  }
  outcome.out = out.str();
  outcome.err = err.str();
  take_listing(outcome, program, folder);
  return outcome;
}

Outcome run_in_fresh_folder(const Program& program, std::string_view input) {
  // The outcome holds the listing as text, so it remains usable after this folder object is gone.
  testdb::TempFolder folder;
  write_default_database(folder.path());
  return run_in_process(program, folder.path(), input);
}

Outcome Child::finish() {
  Outcome outcome;
  // Assigns only the base part of the outcome, then take_listing fills in the rest. The child has
  // to be finished first, or the listing could be read while it is still being written.
  static_cast<testproc::ProcessOutcome&>(outcome) = testproc::Child::finish();
  take_listing(outcome, program_, folder_);
  return outcome;
}

Outcome run_executable(const Program& program, const std::filesystem::path& folder,
                       std::string_view input, std::optional<std::size_t> file_size_limit) {
  Child child(program, folder, file_size_limit);
  child.write_input(input);
  return child.finish();
}

}  // namespace faults
