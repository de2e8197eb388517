// noisestats: median noise and its statistics at a receiving site, written to NOISE.LST one
// page per season (a specific time) or one page per frequency (time blocks). What only it has:
// the page ends of its listing, the stored results of a time-block run (BLOCKRES), and its rule
// that the statistics switch must be 1 to 3.
#include "noisestats.hpp"

#include <array>
#include <memory>

#include "noisemodel/layout.hpp"
#include "noisemodel/questions.hpp"
#include "noisemodel/season_loop.hpp"
#include "noisemodel/stats_tables.hpp"

namespace noisestats {
namespace {

using noisemodel::INT;
using noisemodel::REAL;
using noisemodel::Session;
using noisemodel::StatsRow;
using noisemodel::StatsRun;

constexpr noisemodel::FrequencyLimits LIMITS = noisemodel::FREQUENCY_LIMITS_60;
constexpr INT MAXFREQ = LIMITS.computed_max;

// The results of a time-block run: ATMO, GAL, MANMADE, OVERALL and the five statistics of
// each season, frequency and block.
using BLOCKRES = noisemodel::BlockResults<StatsRow, MAXFREQ>;

// The whole state of the program, in one record of fixed size.
struct RunState {
  std::array<REAL, MAXFREQ> FREQLIST{};
  StatsRun stats{LIMITS, FREQLIST};
  BLOCKRES blockres;
};

// A record holding the single form-feed character: the end of a page.
void write_page_end(Session& session) {
  static const noisemodel::Layout page_end{"A1"};
  noisemodel::write_listing(session, page_end, "\f");
}

// Time blocks: the rows of every frequency and block of the season, kept for the pages.
void store_blocks(RunState& s) {
  StatsRun& stats = s.stats;
  for (INT i = 1; i <= stats.count; ++i) {
    const REAL fmhz = stats.FREQLIST[static_cast<std::size_t>(i - 1)];
    for (INT k = 1; k <= 6; ++k) {
      s.blockres(stats.run.current_season, i, k) = noisemodel::compute_block_row(k, fmhz, stats);
    }
  }
}

// Time blocks, after the last season: one page per frequency with the tables of all seasons.
void write_block_pages(Session& session, const RunState& s) {
  const StatsRun& stats = s.stats;
  for (INT i = 1; i <= stats.count; ++i) {
    const REAL fmhz = stats.FREQLIST[static_cast<std::size_t>(i - 1)];
    for (INT season = stats.run.first_season; season <= stats.run.last_season; ++season) {
      noisemodel::write_block_head(session, stats, season, fmhz);
      for (INT k = 1; k <= 6; ++k)
        noisemodel::write_block_row(session, k, s.blockres(season, i, k));
    }
    write_page_end(session);
  }
}

// One run over its seasons. false on an input error, found before anything of the run is
// written.
bool run_seasons(Session& session, RunState& s) {
  StatsRun& stats = s.stats;
  for (INT season = stats.run.first_season; season <= stats.run.last_season; ++season) {
    if (!noisemodel::begin_stats_pass(session, stats, season)) return false;
    // Only the overall, atmospheric and man-made noise have statistics to show.
    if (!noisemodel::has_statistics(stats.answers.statistics_switch)) return false;
    if (stats.time_blocks()) {
      store_blocks(s);
    } else {
      noisemodel::write_specific_time_table(session, stats);
      write_page_end(session);
    }
  }
  if (stats.time_blocks()) write_block_pages(session, s);
  return true;
}

}  // namespace

void main_routine(Session& session) {
  // One record for the whole execution, made before the first question.
  const auto s = std::make_unique<RunState>();
  while (noisemodel::ask_season(session, s->stats.run)) {
    if (!run_seasons(session, *s)) noisemodel::write_input_error(session);
  }
  noisemodel::end_stats_program(session);
}

}  // namespace noisestats
