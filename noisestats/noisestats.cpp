// What only noisestats has: its run state, the stored results of a time-block run (BLOCKRES),
// the page ends of its listing, and its rule that the statistics switch must be 1 to 3.
#include "noisestats.hpp"

#include <cstddef>

#include "noisemodel/dialogue.hpp"

namespace noisestats {

namespace {

using noisemodel::FREQUENCY_LIMITS_60;
using noisemodel::INT;
using noisemodel::Layout;
using noisemodel::REAL;
using noisemodel::SeasonRun;
using noisemodel::Session;
using noisemodel::StatsRow;

constexpr INT MAXFREQ = 60;

// The results of a time-block run: ATMO, GAL, MANMADE, OVERALL and the five statistics of
// each season, frequency and block.
using BLOCKRES = noisemodel::BlockResults<StatsRow, MAXFREQ>;

// The whole state of the program, in one record of fixed size.
struct RunState : noisemodel::StatsRunState<MAXFREQ> {
  BLOCKRES blockres;
};

// A record holding the single form-feed character: the end of a page.
void write_page_end(Session& session) {
  static const Layout page_end{"A1"};
  noisemodel::write_listing(session, page_end, "\f");
}

class Program final : public noisemodel::StatsRunHooks {
 public:
  explicit Program(RunState& state)
      : StatsRunHooks(FREQUENCY_LIMITS_60, state), blockres_(state.blockres) {}

  bool ask_run_questions(Session& session, SeasonRun& run) override {
    if (!StatsRunHooks::ask_run_questions(session, run)) return false;
    // Only the overall, atmospheric and man-made noise have statistics to show.
    return noisemodel::has_statistics(answers_.statistics_switch);
  }

  // A specific time: the season's table at once, with its page end. Time blocks: the results
  // of the season are kept for the pages written after the last season.
  bool compute_pass(Session& session, const SeasonRun& run) override {
    if (!time_blocks()) {
      noisemodel::write_specific_time_table(session, run, answers_, frequencies(), model_);
      write_page_end(session);
      return true;
    }
    for (INT i = 1; i <= count_; ++i) {
      const REAL fmhz = FREQLIST_[static_cast<std::size_t>(i - 1)];
      for (INT k = 1; k <= 6; ++k) {
        blockres_(run.current_season, i, k) =
            noisemodel::compute_block_row(k, fmhz, answers_, run.location, model_);
      }
    }
    return true;
  }

  // Time blocks: one page per frequency, holding the tables of all seasons of the run.
  void end_run(Session& session, const SeasonRun& run) override {
    if (!time_blocks()) return;
    for (INT i = 1; i <= count_; ++i) {
      const REAL fmhz = FREQLIST_[static_cast<std::size_t>(i - 1)];
      for (INT season = run.first_season; season <= run.last_season; ++season) {
        noisemodel::write_block_head(session, run.location, season, fmhz, answers_);
        for (INT k = 1; k <= 6; ++k) {
          noisemodel::write_block_row(session, k, blockres_(season, i, k));
        }
      }
      write_page_end(session);
    }
  }

 private:
  BLOCKRES& blockres_;
};

}  // namespace

void main_routine(Session& session) {
  noisemodel::run_stats_program<RunState, Program>(session);
}

}  // namespace noisestats
