// The season loop of a run: the season question, the start of each season pass (the location
// in the first pass, the file of the season at the location), the loads of the data files, the
// stored results of a time-block run, and the end of the program.
//
// A program runs the loop itself, in its own main routine: the season question, then for each
// season of the run begin_pass, its loads, the opening of its listing, its questions in the
// first pass and its tables, and the season question again.
#pragma once

#include <array>
#include <cstddef>

#include "noisemodel/coefficients.hpp"
#include "noisemodel/io.hpp"
#include "noisemodel/layout.hpp"
#include "noisemodel/questions.hpp"
#include "noisemodel/real.hpp"
#include "noisemodel/vd.hpp"

namespace noisemodel {

// The season answers of a run and the pass under way.
struct SeasonRun {
  INT season_answer = 0;  // 1 to 4 one season, 5 all seasons
  INT first_season = 0;   // range of the season loop
  INT last_season = 0;
  INT current_season = 0;  // 1 to 4: the season of the titles
  INT file_number = 0;     // 1 to 4: the season file loaded
  Location location;
};

// The season question. false when the answer is outside 1 to 5 (the end of the program);
// otherwise sets the season range: the answer twice, or 1 and 4 for 5.
bool ask_season(Session& session, SeasonRun& run);

// Begins the pass of a season of the run: in the first pass the location question, then the
// file number of the season at the location (the opposite season for a southern latitude).
// false when the location fails its check.
bool begin_pass(Session& session, SeasonRun& run, INT season);
// The pass under way is the first of its run: the one that asks the run's questions.
bool first_pass(const SeasonRun& run);

// Loads the season file, or the Vd file, of the file number. A failed load writes
// / / " END OF FILE ON DATA BASE" (negative status) or / / " ERROR ON DATA BASE READ" (positive),
// closes the listing and ends the program with the stop text and exit status 1: the run did
// not complete.
void load_season_file(Session& session, INT file_number, COEFFS& coeffs);
void load_vd_file(Session& session, INT file_number, VDCOF& vdcof);

// The end of the program after a season answer outside 1 to 5: closes the listing, writes the
// termination message (a layout such as / / " NORMAL PROGRAM TERMINATION") to the console and
// ends with the normal stop, status 0.
[[noreturn]] void terminate_program(Session& session, const Layout& termination);

// The stored results of a time-block run, one row of a program's record Row for each (season
// 1 to 4, frequency index 1 to MAXFREQ, time block 1 to 6), the season varying fastest. They
// are filled season by season and written frequency by frequency after the last season.
template <class Row, INT MAXFREQ>
struct BlockResults {
  std::array<Row, std::size_t{4} * MAXFREQ * 6> rows{};

  Row& operator()(INT season, INT i, INT k) {
    return rows[static_cast<std::size_t>((season - 1) + 4 * (i - 1) + 4 * MAXFREQ * (k - 1))];
  }
  const Row& operator()(INT season, INT i, INT k) const {
    return rows[static_cast<std::size_t>((season - 1) + 4 * (i - 1) + 4 * MAXFREQ * (k - 1))];
  }
};

}  // namespace noisemodel
