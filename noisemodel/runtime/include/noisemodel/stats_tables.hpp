// The run of the two statistics programs (noisestats and noisestats_basic) and the records of
// their tables in NOISE.LST: the state they share, the start of a pass with its questions, the
// specific-time table, and the head and rows of a time-block table. Where the two programs
// differ (page ends, when the time-block tables are written, the switch check) is in their
// own files.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "noisemodel/coefficients.hpp"
#include "noisemodel/io.hpp"
#include "noisemodel/model.hpp"
#include "noisemodel/questions.hpp"
#include "noisemodel/real.hpp"
#include "noisemodel/season_loop.hpp"

namespace noisemodel {

// The listing of the statistics programs.
inline constexpr std::string_view STATS_LISTING = "NOISE.LST";

// Man-made noise categories by -1 to -4, 17 characters with their trailing blanks.
inline constexpr std::array<std::string_view, 4> CATNAME = {
    "BUSINESS NOISE   ", "RESIDENTIAL NOISE", "RURAL NOISE      ", "QUIET RURAL NOISE"};

// The coefficients and result records a statistics program owns.
struct StatsModel {
  COEFFS coeffs;
  PASSMAPS maps;  // the maps of the six blocks for the time-block form of the pass
  TBLOCK tblock;
  MEDIANS medians;
  SRCSTATS srcstats;
};

// The nine values of a row: the four medians (dBW, or Fa for an output code other than 1)
// and the five statistics chosen by the switch.
struct StatsRow {
  REAL ATMO = 0, GAL = 0, MANMADE = 0, OVERALL = 0;
  REAL DL = 0, DU = 0, SL = 0, SM = 0, SU = 0;
};

// The row from the records NOISEFREQ left: the medians converted by the output code, the
// statistics chosen by the switch (1 overall, 2 atmospheric, 3 man-made; none for other
// values, which leave them 0).
StatsRow stats_row(INT statistics_switch, INT output_code, const StatsModel& model);

// The state a statistics program keeps for the whole execution, but for the room of its
// frequency list, which is the program's own: FREQLIST is that room, FREQLIST(i) being
// FREQLIST[i - 1], and limits the list's limits.
struct StatsRun {
  StatsRun(const FrequencyLimits& list_limits, std::span<REAL> list_room)
      : limits(list_limits), FREQLIST(list_room) {}

  FrequencyLimits limits;
  std::span<REAL> FREQLIST;
  INT count = 0;  // valid entries of FREQLIST
  SeasonRun run;
  StatsAnswers answers;
  StatsModel model;

  // The frequencies of the run, FREQLIST(1) to FREQLIST(count).
  std::span<const REAL> frequencies() const {
    return FREQLIST.first(static_cast<std::size_t>(count));
  }
  // The run asks for the six time blocks instead of one local mean time.
  bool time_blocks() const { return answers.time_answer == TIME_BLOCKS; }
};

// Begins the pass of a season: begin_pass, the load of the season file, the opening of
// NOISE.LST, and in the first pass the run questions. false on an input error.
bool begin_stats_pass(Session& session, StatsRun& stats, INT season);

// The specific-time table of the pass: TIMEBLOCK once at the time answer, the head, and one
// row per frequency (rows only for a switch of 1 to 3). Nothing follows the last row.
void write_specific_time_table(Session& session, StatsRun& stats);

// TIMEBLOCK at the centre hour of time block 1 to 6, then NOISEFREQ at the frequency: the row.
// The maps of the six blocks are evaluated at the first block row of the pass and serve all
// its frequencies.
StatsRow compute_block_row(INT block, REAL fmhz, StatsRun& stats);
// The head of the time-block table of a season for one frequency.
void write_block_head(Session& session, const StatsRun& stats, INT season, REAL fmhz);
// 2X A9 4F8.1 5F5.1: the row of time block 1 to 6.
void write_block_row(Session& session, INT block, const StatsRow& row);

// The end after a season answer outside 1 to 5, with / / " NORMAL PROGRAM TERMINATION".
[[noreturn]] void end_stats_program(Session& session);

}  // namespace noisemodel
