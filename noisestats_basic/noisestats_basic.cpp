// noisestats_basic: the noise statistics of noisestats with longer frequency lists (100
// computed or 98 typed values), a listing without page ends, and time-block tables written in
// each season's pass. A statistics switch outside 1 to 3 gives tables without a noise-type line
// and without rows; it is never an input error.
#include "noisestats_basic.hpp"

#include <array>
#include <memory>

#include "noisemodel/questions.hpp"
#include "noisemodel/season_loop.hpp"
#include "noisemodel/stats_tables.hpp"

namespace noisestats_basic {
namespace {

using noisemodel::INT;
using noisemodel::REAL;
using noisemodel::Session;
using noisemodel::StatsRun;

constexpr noisemodel::FrequencyLimits LIMITS = noisemodel::FREQUENCY_LIMITS_BASIC;

// The whole state of the program, in one record of fixed size.
struct RunState {
  std::array<REAL, LIMITS.computed_max> FREQLIST{};
  StatsRun stats{LIMITS, FREQLIST};
};

// Time blocks: one table per frequency for the season of the pass.
void write_block_tables(Session& session, StatsRun& stats) {
  for (const REAL fmhz : stats.frequencies()) {
    noisemodel::write_block_head(session, stats, stats.run.current_season, fmhz);
    if (!noisemodel::has_statistics(stats.answers.statistics_switch)) continue;
    for (INT k = 1; k <= 6; ++k) {
      noisemodel::write_block_row(session, k, noisemodel::compute_block_row(k, fmhz, stats));
    }
  }
}

// One run over its seasons, each pass writing its tables at once. false on an input error,
// found before anything of the run is written.
bool run_seasons(Session& session, StatsRun& stats) {
  for (INT season = stats.run.first_season; season <= stats.run.last_season; ++season) {
    if (!noisemodel::begin_stats_pass(session, stats, season)) return false;
    if (stats.time_blocks()) {
      write_block_tables(session, stats);
    } else {
      noisemodel::write_specific_time_table(session, stats);
    }
  }
  return true;
}

}  // namespace

void main_routine(Session& session) {
  // One record for the whole execution, made before the first question.
  const auto s = std::make_unique<RunState>();
  while (noisemodel::ask_season(session, s->stats.run)) {
    if (!run_seasons(session, s->stats)) noisemodel::write_input_error(session);
  }
  noisemodel::end_stats_program(session);
}

}  // namespace noisestats_basic
