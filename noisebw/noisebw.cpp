// The main routine of noisebw. Inside the season loop that all three programs share, a run of
// noisebw loads two files per season (the season coefficients, then the Vd coefficients of the
// same file number), asks once for the receiver bandwidth with the output code, the frequencies
// and the time, and computes per frequency the median atmospheric noise with its statistics
// and Vd with its standard deviation converted from 200 Hz to the receiver bandwidth.
//
// A specific time gives one table per season, written as soon as the season is computed. The
// six time blocks are computed season by season into BWBLOCKRES and written after the last
// season, frequency by frequency, with the tables of all seasons of the run for one frequency
// followed by one separator.
#include "noisebw.hpp"

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

#include "noisemodel/coefficients.hpp"
#include "noisemodel/data_files.hpp"
#include "noisemodel/dialogue.hpp"
#include "noisemodel/layout.hpp"
#include "noisemodel/model.hpp"
#include "noisemodel/vd.hpp"

namespace noisebw {
namespace {

using noisemodel::BWNOISE;
using noisemodel::COEFFS;
using noisemodel::FrequencyAnswers;
using noisemodel::INT;
using noisemodel::Layout;
using noisemodel::REAL;
using noisemodel::REFERENCE_BANDWIDTH;
using noisemodel::SeasonRun;
using noisemodel::Session;
using noisemodel::TBLOCK;
using noisemodel::VDCOF;

constexpr std::string_view LISTING = "NOISBW.OUT";
constexpr INT MAX_FREQUENCIES = 60;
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
using BWBLOCKRES = noisemodel::BlockResults<BwRow, MAX_FREQUENCIES>;

// Everything a noisebw execution owns, in one record of fixed size.
struct RunState {
  SeasonRun run;
  REAL BANDWIDTH = 0.0F;  // Hz, as entered
  REAL BWRATIO = 0.0F;    // BANDWIDTH / 200
  INT output_code = 0;    // 1 dBW, anything else Fa
  FrequencyAnswers frequency;
  std::array<REAL, MAX_FREQUENCIES> FREQLIST{};
  INT count = 0;
  REAL time_answer = 0.0F;
  REAL block_hour = 0.0F;
  COEFFS coeffs;
  VDCOF vdcof;
  TBLOCK tblock;
  BWNOISE bwnoise;
  BWBLOCKRES bwblockres;
};

class BandwidthRun final : public noisemodel::SeasonRunHooks {
 public:
  explicit BandwidthRun(RunState& state) : s_(state) {}

  // The season file, then the Vd file of the same number; the Vd file is not touched when
  // the season file failed, since that ends the program first.
  void load(Session& session, INT file_number) override {
    noisemodel::load_season_file(session, file_number, s_.coeffs);
    noisemodel::stop_on_failed_load(session, noisemodel::LOADVDCOF(file_number, s_.vdcof, session));
  }

  bool ask_run_questions(Session& session, SeasonRun&) override {
    return ask_bandwidth(session) &&
           noisemodel::ask_frequencies(session, noisemodel::FREQUENCY_LIMITS_60, s_.frequency,
                                       s_.FREQLIST, s_.count) &&
           noisemodel::ask_time(session, s_.time_answer);
  }

  bool compute_pass(Session& session, const SeasonRun& run) override {
    if (time_blocks())
      compute_blocks(run);
    else
      write_specific_time_table(session, run);
    return true;
  }

  void end_run(Session& session, const SeasonRun& run) override {
    if (time_blocks()) write_block_tables(session, run);
  }

 private:
  bool time_blocks() const { return s_.time_answer == noisemodel::TIME_BLOCKS; }

  // The bandwidth in Hz and the output code. A bandwidth of zero or below has no Vd
  // conversion (its logarithm is undefined), and neither has one so small that its ratio to
  // 200 Hz is zero as a REAL: both are input errors before anything of the run is written.
  bool ask_bandwidth(Session& session) {
    noisemodel::write_console(session, layouts().bandwidth_question);
    noisemodel::read(session, s_.BANDWIDTH, s_.output_code);
    if (!(s_.BANDWIDTH > 0.0F)) return false;
    s_.BWRATIO = s_.BANDWIDTH / REFERENCE_BANDWIDTH;
    return s_.BWRATIO > 0.0F;
  }

  // ATMOBW at the frequency for the time last given to TIMEBLOCK, NOISE converted by the
  // output code, Vd and its standard deviation converted to the bandwidth.
  BwRow compute_row(REAL fmhz, REAL latitude) {
    noisemodel::ATMOBW(fmhz, latitude, s_.tblock, s_.coeffs, s_.vdcof, s_.bwnoise);
    const BWNOISE& n = s_.bwnoise;
    BwRow row{n.NOISE, n.DL, n.DU, n.SL, n.SM, n.SU, 0.0F, 0.0F};
    if (s_.output_code != 1) row.NOISE = row.NOISE + noisemodel::FA_OFFSET;
    row.VD = noisemodel::VDBW(n.VD, s_.BWRATIO);
    row.SVD = noisemodel::SVDBW(n.VD, n.SVD, s_.BWRATIO);
    return row;
  }

  std::span<const REAL> frequencies() const {
    return std::span<const REAL>(s_.FREQLIST).first(static_cast<std::size_t>(s_.count));
  }

  // The unit title of the output code: dBW for 1, Fa for 2, none for any other code.
  void write_unit_title(Session& session) const {
    if (s_.output_code == 1) noisemodel::write_listing(session, layouts().dbw_title);
    if (s_.output_code == 2) noisemodel::write_listing(session, layouts().fa_title);
  }

  // One table per season, at once: TIMEBLOCK at the time answer, the head, a row per
  // frequency, the separator.
  void write_specific_time_table(Session& session, const SeasonRun& run) {
    const noisemodel::Location& location = run.location;
    noisemodel::TIMEBLOCK(s_.time_answer, location.latitude, location.east_longitude, s_.coeffs,
                          s_.tblock);
    noisemodel::write_location_line(session, location);
    noisemodel::write_listing(session, layouts().season_title_time,
                              noisemodel::SEASONNAME[entry(run.current_season)], s_.time_answer,
                              s_.BANDWIDTH);
    write_unit_title(session);
    noisemodel::write_listing(session, layouts().frequency_heading);
    for (REAL fmhz : frequencies()) {
      const BwRow r = compute_row(fmhz, location.latitude);
      noisemodel::write_listing(session, layouts().frequency_row, fmhz, r.NOISE, r.DL, r.DU, r.SL,
                                r.SM, r.SU, r.VD, r.SVD);
    }
    noisemodel::write_listing(session, layouts().separator);
  }

  // The six time blocks of every frequency of the current season into BWBLOCKRES; nothing is
  // written.
  void compute_blocks(const SeasonRun& run) {
    const noisemodel::Location& location = run.location;
    for (INT i = 1; i <= s_.count; ++i) {
      for (INT k = 1; k <= BLOCKS; ++k) {
        s_.block_hour = noisemodel::BLOCKHOUR[entry(k)];
        noisemodel::TIMEBLOCK(s_.block_hour, location.latitude, location.east_longitude, s_.coeffs,
                              s_.tblock);
        s_.bwblockres(run.current_season, i, k) =
            compute_row(s_.FREQLIST[entry(i)], location.latitude);
      }
    }
  }

  // After the last season: per frequency the tables of all seasons of the run, then one
  // separator.
  void write_block_tables(Session& session, const SeasonRun& run) const {
    for (INT i = 1; i <= s_.count; ++i) {
      const REAL fmhz = s_.FREQLIST[entry(i)];
      for (INT season = run.first_season; season <= run.last_season; ++season) {
        noisemodel::write_location_line(session, run.location);
        noisemodel::write_listing(session, layouts().season_title_blocks,
                                  noisemodel::SEASONNAME[entry(season)], fmhz, s_.BANDWIDTH);
        write_unit_title(session);
        noisemodel::write_listing(session, layouts().block_heading);
        for (INT k = 1; k <= BLOCKS; ++k) {
          const BwRow& r = s_.bwblockres(season, i, k);
          noisemodel::write_listing(session, layouts().block_row, noisemodel::BLOCKLABEL[entry(k)],
                                    r.NOISE, r.DL, r.DU, r.SL, r.SM, r.SU, r.VD, r.SVD);
        }
      }
      noisemodel::write_listing(session, layouts().separator);
    }
  }

  RunState& s_;
};

}  // namespace

void main_routine(Session& session) {
  // One record for the whole execution, made before the first question.
  const auto state = std::make_unique<RunState>();
  BandwidthRun hooks(*state);
  noisemodel::run_season_dialogue(session, state->run, hooks, LISTING, layouts().termination);
}

}  // namespace noisebw
