// What only noisestats_basic has: its run state with room for 100 frequencies, and passes that
// write their tables at once, in both forms, without page ends. A statistics switch outside 1
// to 3 gives tables without a noise-type line and without rows; it is never an input error.
#include "noisestats_basic.hpp"

#include <array>
#include <cstddef>

#include "noisemodel/dialogue.hpp"

namespace noisestats_basic {

namespace {

using noisemodel::FREQUENCY_LIMITS_BASIC;
using noisemodel::INT;
using noisemodel::REAL;
using noisemodel::SeasonRun;
using noisemodel::Session;

constexpr std::size_t MAXFREQ = 100;

// The whole state of the program, in one record of fixed size.
using RunState = noisemodel::StatsRunState<MAXFREQ>;

class Program final : public noisemodel::StatsRunHooks {
 public:
  explicit Program(RunState& state) : StatsRunHooks(FREQUENCY_LIMITS_BASIC, state) {}

  // A specific time: the season's table. Time blocks: one table per frequency for this season.
  bool compute_pass(Session& session, const SeasonRun& run) override {
    if (!time_blocks()) {
      noisemodel::write_specific_time_table(session, run, answers_, frequencies(), model_);
      return true;
    }
    for (const REAL fmhz : frequencies()) {
      noisemodel::write_block_head(session, run.location, run.current_season, fmhz, answers_);
      if (!noisemodel::has_statistics(answers_.statistics_switch)) continue;
      for (INT k = 1; k <= 6; ++k) {
        noisemodel::write_block_row(
            session, k, noisemodel::compute_block_row(k, fmhz, answers_, run.location, model_));
      }
    }
    return true;
  }

  // Everything was written in the passes.
  void end_run(Session& /*session*/, const SeasonRun& /*run*/) override {}
};

}  // namespace

void main_routine(Session& session) {
  noisemodel::run_stats_program<RunState, Program>(session);
}

}  // namespace noisestats_basic
