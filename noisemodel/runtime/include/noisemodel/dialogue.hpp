// dialogue interface ready
//
// The questions, lists and table heads the three programs share: the season question and the
// season loop, the location question, the choice and load of the season file, the frequency
// question with its lists, the time question, the error and termination messages, and the
// records of the result tables of the two statistics programs.
//
// The programs differ only by parameters (the list limits, the fifth line of the frequency
// question, the listing name, the termination text) and by the hooks of SeasonRunHooks: what a
// program loads, which questions it asks once per run, how it computes and writes a pass, and
// what it writes after the last pass. Input errors are a value the questions return (false),
// never an exception.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

#include "noisemodel/coefficients.hpp"
#include "noisemodel/io.hpp"
#include "noisemodel/layout.hpp"
#include "noisemodel/model.hpp"
#include "noisemodel/real.hpp"

namespace noisemodel {

// ---------------------------------------------------------------------------------------------
// Constant tables.

// Season names by current season 1 to 4, 6 characters.
inline constexpr std::array<std::string_view, 4> SEASONNAME = {"WINTER", "SPRING", "SUMMER",
                                                               "AUTUMN"};
// Man-made noise categories by -1 to -4, 17 characters with their trailing blanks.
inline constexpr std::array<std::string_view, 4> CATNAME = {
    "BUSINESS NOISE   ", "RESIDENTIAL NOISE", "RURAL NOISE      ", "QUIET RURAL NOISE"};
// Labels of the six four-hour time blocks, 9 characters.
inline constexpr std::array<std::string_view, 6> BLOCKLABEL = {
    "0000-0400", "0400-0800", "0800-1200", "1200-1600", "1600-2000", "2000-2400"};
// The built-in frequency list, MHz.
inline constexpr std::array<REAL, 11> STDFREQ = {0.01F, 0.02F, 0.05F, 0.1F,  0.2F, 0.5F,
                                                 1.0F,  2.0F,  5.0F,  10.0F, 20.0F};

// The stored results of a time-block run, one row of a program's record Row for each (season
// 1 to 4, frequency index 1 to MAXFREQ, time block 1 to 6), the season varying fastest. They
// are filled season by season and written frequency by frequency after the last season.
template <class Row, INT MAXFREQ>
struct BlockResults {
  std::array<Row, std::size_t{4} * MAXFREQ * 6> rows{};

  Row& operator()(INT season, INT i, INT k) {
    return rows[static_cast<std::size_t>((season - 1) + 4 * (i - 1) + 4 * MAXFREQ * (k - 1))];
  }
};

// The time answer that asks for the six time blocks instead of one local mean time.
inline constexpr REAL TIME_BLOCKS = 25.0F;

// ---------------------------------------------------------------------------------------------
// Messages.

// / / " ERROR ON INPUT, TRY AGAIN" on the console.
void write_input_error(Session& session);

// The end of the program after a season answer outside 1 to 5: closes the listing, writes the
// termination message (a layout such as / / " NORMAL PROGRAM TERMINATION") to the console and
// ends with the normal stop, status 0.
[[noreturn]] void terminate_program(Session& session, const Layout& termination);

// Acts on the status of a data base load: 0 returns; negative writes
// / / " END OF FILE ON DATA BASE", positive / / " ERROR ON DATA BASE READ"; then the listing is
// closed and the program ends with the stop text and exit status 1 (the run did not complete).
void stop_on_failed_load(Session& session, INT status);

// Loads the season file of the file number into coeffs, or ends the program as above.
void load_season_file(Session& session, INT file_number, COEFFS& coeffs);

// ---------------------------------------------------------------------------------------------
// Season and location.

// The location of a run, as entered, with the east longitude given to the model.
struct Location {
  REAL latitude = 0.0F;                      // degrees, negative south
  REAL longitude = 0.0F;                     // degrees, negative west; printed in the titles
  REAL east_longitude = 0.0F;                // 0 to 360: the longitude plus 360 when it is negative
  std::array<char, 40> name = blank_name();  // blank-filled on the right

  static constexpr std::array<char, 40> blank_name() {
    std::array<char, 40> blanks{};
    blanks.fill(' ');
    return blanks;
  }
};

// The season answers of a run and the season of the current pass.
struct SeasonRun {
  INT season_answer = 0;  // 1 to 4 one season, 5 all seasons
  INT first_season = 0;   // range of the season loop
  INT last_season = 0;
  INT current_season = 0;  // 1 to 4: the season of the titles
  INT file_number = 0;     // 1 to 4: the season file loaded
  Location location;
};

// The season question. Returns false when the answer is outside 1 to 5 (the end of the
// program); otherwise sets the season range: the answer twice, or 1 and 4 for 5.
bool ask_season(Session& session, SeasonRun& run);

// The location question: latitude, longitude and the quoted location name (40 characters
// kept). Sets the east longitude. Returns false (an input error) for a latitude outside -90 to
// 90 or a longitude outside -360 to 360.
bool ask_location(Session& session, Location& location);

// What a program does inside the shared season loop.
class SeasonRunHooks {
 public:
  virtual ~SeasonRunHooks() = default;
  // Loads the coefficient file(s) of the file number; a failed load ends the program
  // (stop_on_failed_load).
  virtual void load(Session& session, INT file_number) = 0;
  // The questions asked once per run, in the first pass, after the load and the opening of
  // the listing. false: an input error (the caller reports it).
  virtual bool ask_run_questions(Session& session, SeasonRun& run) = 0;
  // Computes the pass of run.current_season, writing what the pass writes. false: an input
  // error found before anything of the run was written.
  virtual bool compute_pass(Session& session, const SeasonRun& run) = 0;
  // After the last pass of a run: writes what the run collected.
  virtual void end_run(Session& session, const SeasonRun& run) = 0;
};

// The run loop of a program: the season question; per pass the location (in every pass for a
// season answer 1 to 4, only in the first for 5), the file number, the load, the opening of the
// listing of that name, the run questions (first pass) and the pass; after the last pass
// end_run; then the season question again. An input error writes the error message and
// returns to the season question. A season answer outside 1 to 5 ends the program with the
// termination message.
[[noreturn]] void run_season_dialogue(Session& session, SeasonRun& run, SeasonRunHooks& hooks,
                                      std::string_view listing_name, const Layout& termination);

// ---------------------------------------------------------------------------------------------
// Frequencies.

// The limits of a program's frequency list.
struct FrequencyLimits {
  INT computed_max;  // most values of a computed list
  INT typed_max;     // most values of a typed list
  bool limit_line;   // the frequency question ends with its "DO NOT ASK ..." line
};
// noisestats and noisebw: 60 values, the five-line question.
inline constexpr FrequencyLimits FREQUENCY_LIMITS_60{60, 60, true};
// noisestats_basic: 100 computed or 98 typed values, the four-line question.
inline constexpr FrequencyLimits FREQUENCY_LIMITS_BASIC{100, 98, false};

// The answers behind a frequency list (kept between runs, as every answer variable is).
struct FrequencyAnswers {
  REAL answer = 0.0F;  // a frequency, or the code 0.0, -1.0 or -2.0
  REAL begin = 0.0F;   // computed list
  REAL end = 0.0F;
  REAL increment = 0.0F;
  REAL typed = 0.0F;  // the last value read for a typed list
};

// The frequency question and the list it asks for. FREQLIST (FREQLIST(i) is FREQLIST[i - 1])
// must hold at least limits.computed_max values. Sets count. Returns false on an input error:
// a negative answer other than -1.0 and -2.0, or an error of the computed or typed list.
bool ask_frequencies(Session& session, const FrequencyLimits& limits, FrequencyAnswers& answers,
                     std::span<REAL> FREQLIST, INT& count);

// The computed list from begin to end by increment, in REAL arithmetic: each value is the
// previous one plus the increment, the list stops when (value + 0.005) - end >= 0 and drops a
// last value above the end. false: a begin below 0.01, an end above 30.0, a list that would
// need more than max_count values, or an entry of 0.0 or below in the finished list.
bool computed_list(REAL begin, REAL end, REAL increment, INT max_count, std::span<REAL> FREQLIST,
                   INT& count);

// The typed list: " INPUT FREQUENCY (0.0 TO END)" before each value; 0.0 ends it. false: a
// negative value, or a value after max_count values that is not 0.0.
bool ask_typed_list(Session& session, INT max_count, REAL& typed, std::span<REAL> FREQLIST,
                    INT& count);

// ---------------------------------------------------------------------------------------------
// Time.

// The time question. false (an input error) for an answer below 0.0, equal to 24.0 or above
// 25.0. TIME_BLOCKS asks for the time blocks; any other accepted value is a local mean time.
bool ask_time(Session& session, REAL& time_answer);

// ---------------------------------------------------------------------------------------------
// Records shared by the listings of all three programs.

// / / / / 2X "LAT = " F6.2 ",  LONG = " F7.2 ",  " A40 to the listing.
void write_location_line(Session& session, const Location& location);

// ---------------------------------------------------------------------------------------------
// The statistics programs (noisestats and noisestats_basic): man-made noise, output code,
// statistics switch, the tables of NOISE.LST.

// The answers of the man-made question.
struct ManMadeAnswers {
  INT answer = 0;       // a level in dBW at 3 MHz, or -1 to -4 for a category
  INT output_code = 0;  // 1 dBW, 2 Fa, anything else Fa without a unit line
  INT MMPARM = 0;       // given to NOISEFREQ: the answer, or its absolute value below -4
};

// The man-made question and the output code; nothing is checked. Sets MMPARM.
void ask_manmade(Session& session, ManMadeAnswers& answers);
// MMPARM of a man-made answer: the answer when -4 or above, its absolute value below -4.
INT manmade_parameter(INT answer);

// The statistics switch question; the answer is not checked here.
void ask_statistics_switch(Session& session, INT& statistics_switch);

// The nine values of a row: the four medians (dBW, or Fa for an output code other than 1)
// and the five statistics chosen by the switch.
struct StatsRow {
  REAL ATMO = 0, GAL = 0, MANMADE = 0, OVERALL = 0;
  REAL DL = 0, DU = 0, SL = 0, SM = 0, SU = 0;
};

// The coefficients and result records a statistics program owns.
struct StatsModel {
  COEFFS coeffs;
  TBLOCK tblock;
  MEDIANS medians;
  SRCSTATS srcstats;
};

// The answers of a statistics run besides the season and location.
struct StatsAnswers {
  ManMadeAnswers manmade;
  FrequencyAnswers frequency;
  REAL time_answer = 0.0F;
  INT statistics_switch = 0;
};

// True for a switch of 1, 2 or 3: the switches that have statistics, a noise-type line and rows.
bool has_statistics(INT statistics_switch);

// The row from the records NOISEFREQ left: the medians converted by the output code, the
// statistics chosen by the switch (1 overall, 2 atmospheric, 3 man-made; none for other
// values, which leave them 0).
StatsRow stats_row(INT statistics_switch, INT output_code, const StatsModel& model);

// Calls NOISEFREQ at the frequency for the time last given to TIMEBLOCK and returns its row.
StatsRow compute_stats_row(REAL fmhz, const StatsAnswers& answers, const Location& location,
                           StatsModel& model);
// Calls TIMEBLOCK at the centre hour of time block 1 to 6, then NOISEFREQ at the frequency,
// and returns the row.
StatsRow compute_block_row(INT block, REAL fmhz, const StatsAnswers& answers,
                           const Location& location, StatsModel& model);

// The head of a specific-time table: the location line, the season line (level or category),
// the unit line (output codes 1 and 2), the noise-type line (switches 1 to 3) and the frequency
// heading.
void write_specific_time_head(Session& session, const Location& location, INT season,
                              const StatsAnswers& answers);
// The head of a time-block table for one frequency: as above with the time-block season line
// and the TIME BLOCK heading.
void write_block_head(Session& session, const Location& location, INT season, REAL fmhz,
                      const StatsAnswers& answers);
// 4X F7.3 4F8.1 5F5.1: a frequency row.
void write_frequency_row(Session& session, REAL fmhz, const StatsRow& row);
// 2X A9 4F8.1 5F5.1: the row of time block 1 to 6.
void write_block_row(Session& session, INT block, const StatsRow& row);

// The specific-time table of one season pass: TIMEBLOCK once at the time answer, the head, and
// one row per list entry (rows only for a switch of 1 to 3). Nothing follows the last row.
void write_specific_time_table(Session& session, const SeasonRun& run, const StatsAnswers& answers,
                               std::span<const REAL> frequencies, StatsModel& model);

// The run questions of a statistics program: man-made noise and output code, frequencies,
// time, statistics switch. false on an input error of the frequencies or the time.
bool ask_stats_questions(Session& session, const FrequencyLimits& limits, StatsAnswers& answers,
                         std::span<REAL> FREQLIST, INT& count);

// / / " NORMAL PROGRAM TERMINATION": the termination message of the statistics programs.
const Layout& stats_termination();

// The listing of the statistics programs.
inline constexpr std::string_view STATS_LISTING = "NOISE.LST";

// The run state the two statistics programs share, with room for MAXFREQ frequencies. A
// program keeps it, with what only it has, in one record for the whole execution.
template <std::size_t MAXFREQ>
struct StatsRunState {
  SeasonRun run;
  StatsAnswers answers;
  std::array<REAL, MAXFREQ> FREQLIST{};  // FREQLIST(i) is FREQLIST[i - 1]
  INT count = 0;                         // valid entries of FREQLIST
  StatsModel model;
};

// What the two statistics programs do alike inside the season loop: they load the season file
// into the model and ask the run questions within their frequency limits. They differ in how a
// pass is computed and written and in what follows the last pass.
class StatsRunHooks : public SeasonRunHooks {
 public:
  StatsRunHooks(const FrequencyLimits& limits, StatsModel& model, StatsAnswers& answers,
                std::span<REAL> FREQLIST, INT& count)
      : limits_(limits), model_(model), answers_(answers), FREQLIST_(FREQLIST), count_(count) {}
  template <std::size_t MAXFREQ>
  StatsRunHooks(const FrequencyLimits& limits, StatsRunState<MAXFREQ>& state)
      : StatsRunHooks(limits, state.model, state.answers, state.FREQLIST, state.count) {}

  void load(Session& session, INT file_number) override;
  bool ask_run_questions(Session& session, SeasonRun& run) override;

 protected:
  // The frequencies of the run, FREQLIST(1) to FREQLIST(count).
  std::span<const REAL> frequencies() const;
  // The run asks for the six time blocks instead of one local mean time.
  bool time_blocks() const { return answers_.time_answer == TIME_BLOCKS; }

  FrequencyLimits limits_;
  StatsModel& model_;
  StatsAnswers& answers_;
  std::span<REAL> FREQLIST_;
  INT& count_;
};

// The run loop of a statistics program, with NOISE.LST and the termination message.
[[noreturn]] void run_stats_dialogue(Session& session, SeasonRun& run, StatsRunHooks& hooks);

// Runs a statistics program: its run state State (a StatsRunState with what only the program
// has) made once for the execution, its hooks Program built on that state, the run loop.
template <class State, class Program>
[[noreturn]] void run_stats_program(Session& session) {
  const auto state = std::make_unique<State>();
  Program program(*state);
  run_stats_dialogue(session, state->run, program);
}

}  // namespace noisemodel
