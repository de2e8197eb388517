// noisebw: the median atmospheric noise with its statistics and Vd with its standard deviation
// converted from 200 Hz to the receiver bandwidth, written to NOISBW.OUT. A run loads two files
// per season (the season coefficients, then the Vd coefficients of the same file number) and
// asks once for the receiver bandwidth with the output code, the frequencies and the time.
//
// A specific time gives one table per season, written as soon as the season is computed. The
// six time blocks are computed season by season into BWBLOCKRES and written after the last
// season, frequency by frequency, with the tables of all seasons of the run for one frequency
// followed by one separator.
#include "noisebw.hpp"

#include <array>
#include <cstddef>
#include <memory>
#include <string_view>

#include "noisemodel/coefficients.hpp"
#include "noisemodel/layout.hpp"
#include "noisemodel/model.hpp"
#include "noisemodel/questions.hpp"
#include "noisemodel/season_loop.hpp"
#include "noisemodel/tables.hpp"
#include "noisemodel/vd.hpp"

namespace noisebw {
namespace {

using noisemodel::BWNOISE;
using noisemodel::COEFFS;
using noisemodel::FrequencyAnswers;
using noisemodel::INT;
using noisemodel::Layout;
using noisemodel::PASSMAPS;
using noisemodel::REAL;
using noisemodel::REFERENCE_BANDWIDTH;
using noisemodel::SeasonRun;
using noisemodel::Session;
using noisemodel::TBLOCK;
using noisemodel::VDCOF;

constexpr std::string_view LISTING = "NOISBW.OUT";
constexpr noisemodel::FrequencyLimits LIMITS = noisemodel::FREQUENCY_LIMITS_60;
constexpr INT MAXFREQ = LIMITS.computed_max;
constexpr INT BLOCKS = 6;

// The position of entry n (counted from 1) of a constant table or list.
constexpr std::size_t entry(INT n) {
  return static_cast<std::size_t>(n - 1);
}

// The questions, messages and report records of noisebw.
struct Layouts {
  Layout bandwidth_question{
      R"(/ 1X " INPUT BANDWIDTH" / "  AND OUTPUT CODE 1 FOR DBW OR 2 FOR FA")"};
  Layout termination{R"(/ / " NORMAL PROGRAM TERMINATION, OUTPUT ON NOISBW.OUT")"};

  Layout season_title_time{R"(2X A6 ",  LMT = " F4.1 ",  BANDWIDTH = " F7.0 /)"};
  Layout season_title_blocks{R"(2X A6 ",  FMHZ = " F6.3 ",  BANDWIDTH = " F7.0 /)"};
  Layout dbw_title{R"(13X "---MEDIAN ATMOSPHERIC NOISE OR DBW(1HZ)--")"};
  Layout fa_title{R"(13X "--MEDIAN ATMOSPHERIC NOISE, FA (DB>KTO)--")"};
  Layout frequency_heading{
      R"(7X "FMHZ" 3X "NOISE" 3X "DL" 3X "DU" 3X "SL" 3X "SM" 3X "SU" 3X "VD" 2X "SVD" /)"};
  Layout frequency_row{R"(4X F7.3 F8.1 7F5.1)"};
  Layout block_heading{
      R"(1X "TIME BLOCK" 3X "NOISE" 3X "DL" 3X "DU" 3X "SL" 3X "SM" 3X "SU" 3X "VD" 2X "SVD" /)"};
  Layout block_row{R"(2X A9 F8.1 7F5.1)"};
  // Five empty lines between tables.
  Layout separator{R"(/ / / /)"};
};

const Layouts& layouts() {
  static const Layouts all;
  return all;
}

// The eight values of one row of the report: NOISE in dBW (output code 1) or as Fa, the
// decile deviations and their standard deviations, and Vd with its standard deviation for the
// receiver bandwidth.
struct BwRow {
  REAL NOISE = 0, DL = 0, DU = 0, SL = 0, SM = 0, SU = 0, VD = 0, SVD = 0;
};

// The stored results of the time-block form: NOISE, DL, DU, SL, SM, SU, VD and SVD of each
// season, frequency and block.
using BWBLOCKRES = noisemodel::BlockResults<BwRow, MAXFREQ>;

// Everything a noisebw execution owns, in one record of fixed size.
struct RunState {
  SeasonRun run;
  REAL BANDWIDTH = 0.0F;  // Hz, as entered
  REAL BWRATIO = 0.0F;    // BANDWIDTH / 200
  INT output_code = 0;    // 1 dBW, anything else Fa
  FrequencyAnswers frequency;
  std::array<REAL, MAXFREQ> FREQLIST{};
  INT count = 0;
  REAL time_answer = 0.0F;
  REAL block_hour = 0.0F;
  COEFFS coeffs;
  VDCOF vdcof;
  PASSMAPS maps;  // the maps of the six blocks for the time-block form of the pass
  TBLOCK tblock;
  BWNOISE bwnoise;
  BWBLOCKRES bwblockres;
};

bool time_blocks(const RunState& s) {
  return s.time_answer == noisemodel::TIME_BLOCKS;
}

// The bandwidth in Hz and the output code. A bandwidth of zero or below has no Vd conversion
// (its logarithm is undefined), and neither has one so small that its ratio to 200 Hz is zero
// as a REAL: both are input errors before anything of the run is written.
bool ask_bandwidth(Session& session, RunState& s) {
  noisemodel::write_console(session, layouts().bandwidth_question);
  noisemodel::read(session, s.BANDWIDTH, s.output_code);
  if (!(s.BANDWIDTH > 0.0F)) return false;
  s.BWRATIO = s.BANDWIDTH / REFERENCE_BANDWIDTH;
  return s.BWRATIO > 0.0F;
}

// The questions asked once per run, in the first pass: bandwidth and output code, frequencies,
// time.
bool ask_run_questions(Session& session, RunState& s) {
  return ask_bandwidth(session, s) &&
         noisemodel::ask_frequencies(session, LIMITS, s.frequency, s.FREQLIST, s.count) &&
         noisemodel::ask_time(session, s.time_answer);
}

// ATMOBW at the frequency for the time last given to TIMEBLOCK, NOISE converted by the output
// code, Vd and its standard deviation converted to the bandwidth.
BwRow compute_row(RunState& s, REAL fmhz) {
  noisemodel::ATMOBW(fmhz, s.run.location.latitude, s.tblock, s.coeffs, s.vdcof, s.bwnoise);
  const BWNOISE& n = s.bwnoise;
  BwRow row{n.NOISE, n.DL, n.DU, n.SL, n.SM, n.SU, 0.0F, 0.0F};
  if (s.output_code != 1) row.NOISE = row.NOISE + noisemodel::FA_OFFSET;
  row.VD = noisemodel::VDBW(n.VD, s.BWRATIO);
  row.SVD = noisemodel::SVDBW(n.VD, n.SVD, s.BWRATIO);
  return row;
}

// The unit title of the output code: dBW for 1, Fa for 2, none for any other code.
void write_unit_title(Session& session, const RunState& s) {
  if (s.output_code == 1) noisemodel::write_listing(session, layouts().dbw_title);
  if (s.output_code == 2) noisemodel::write_listing(session, layouts().fa_title);
}

// A specific time: the season's table at once, TIMEBLOCK at the time answer, the head, a row
// per frequency, the separator.
void write_specific_time_table(Session& session, RunState& s) {
  const noisemodel::Location& location = s.run.location;
  noisemodel::TIMEBLOCK(s.time_answer, location.latitude, location.east_longitude, s.coeffs,
                        s.tblock);
  noisemodel::write_location_line(session, location);
  noisemodel::write_listing(session, layouts().season_title_time,
                            noisemodel::SEASONNAME[entry(s.run.current_season)], s.time_answer,
                            s.BANDWIDTH);
  write_unit_title(session, s);
  noisemodel::write_listing(session, layouts().frequency_heading);
  for (INT i = 1; i <= s.count; ++i) {
    const REAL fmhz = s.FREQLIST[entry(i)];
    const BwRow r = compute_row(s, fmhz);
    noisemodel::write_listing(session, layouts().frequency_row, fmhz, r.NOISE, r.DL, r.DU, r.SL,
                              r.SM, r.SU, r.VD, r.SVD);
  }
  noisemodel::write_listing(session, layouts().separator);
}

// Time blocks: the six blocks of every frequency of the season into BWBLOCKRES; nothing is
// written. The maps of the six blocks are evaluated at the first block and serve all
// frequencies.
void store_blocks(RunState& s) {
  const noisemodel::Location& location = s.run.location;
  for (INT i = 1; i <= s.count; ++i) {
    for (INT k = 1; k <= BLOCKS; ++k) {
      s.block_hour = noisemodel::BLOCKHOUR[entry(k)];
      noisemodel::TIMEBLOCK(s.block_hour, location.latitude, location.east_longitude, s.coeffs,
                            s.maps, s.tblock);
      s.bwblockres(s.run.current_season, i, k) = compute_row(s, s.FREQLIST[entry(i)]);
    }
  }
}

// Time blocks, after the last season: per frequency the tables of all seasons of the run, then
// one separator.
void write_block_tables(Session& session, const RunState& s) {
  for (INT i = 1; i <= s.count; ++i) {
    const REAL fmhz = s.FREQLIST[entry(i)];
    for (INT season = s.run.first_season; season <= s.run.last_season; ++season) {
      noisemodel::write_location_line(session, s.run.location);
      noisemodel::write_listing(session, layouts().season_title_blocks,
                                noisemodel::SEASONNAME[entry(season)], fmhz, s.BANDWIDTH);
      write_unit_title(session, s);
      noisemodel::write_listing(session, layouts().block_heading);
      for (INT k = 1; k <= BLOCKS; ++k) {
        const BwRow& r = s.bwblockres(season, i, k);
        noisemodel::write_listing(session, layouts().block_row, noisemodel::BLOCKLABEL[entry(k)],
                                  r.NOISE, r.DL, r.DU, r.SL, r.SM, r.SU, r.VD, r.SVD);
      }
    }
    noisemodel::write_listing(session, layouts().separator);
  }
}

// One run over its seasons. Each pass loads the season file and then the Vd file of the same
// number (the Vd file is not touched when the season file failed, since that ends the program
// first) before NOISBW.OUT is opened. false on an input error, found before anything of the
// run is written.
bool run_seasons(Session& session, RunState& s) {
  for (INT season = s.run.first_season; season <= s.run.last_season; ++season) {
    if (!noisemodel::begin_pass(session, s.run, season)) return false;
    noisemodel::load_season_file(session, s.run.file_number, s.coeffs);
    s.maps.made = false;  // of the season file loaded before
    noisemodel::load_vd_file(session, s.run.file_number, s.vdcof);
    session.listing.open(LISTING);
    if (noisemodel::first_pass(s.run) && !ask_run_questions(session, s)) return false;
    if (time_blocks(s)) {
      store_blocks(s);
    } else {
      write_specific_time_table(session, s);
    }
  }
  if (time_blocks(s)) write_block_tables(session, s);
  return true;
}

}  // namespace

void main_routine(Session& session) {
  // One record for the whole execution, made before the first question.
  const auto s = std::make_unique<RunState>();
  while (noisemodel::ask_season(session, s->run)) {
    if (!run_seasons(session, *s)) noisemodel::write_input_error(session);
  }
  noisemodel::terminate_program(session, layouts().termination);
}

}  // namespace noisebw
