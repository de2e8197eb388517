// The questions, lists and table heads the three programs share.
#include "noisemodel/dialogue.hpp"

#include <algorithm>
#include <limits>

#include "noisemodel/data_files.hpp"

namespace noisemodel {

namespace {

// The layouts of the dialogue and of the shared table records, parsed once on first use.
struct Layouts {
  // The opening slash sends an empty record, which leaves a blank line before the question.
  // Console::put_record takes the first character of each record as its carriage control, so the
  // blank from 1X, and the first of the two blanks in "  4=AUTUMN", is consumed and not shown.
  Layout season_question{
      R"_(/ 1X " INPUT SEASON, 1=WINTER, 2=SPRING, 3=SUMMER" / "  4=AUTUMN,   5=ALL SEASONS,  ANYTHING ELSE=END OF RUN")_"};
  Layout location_question{
      R"_(/ 1X " INPUT LOCATION LATITUDE (- IF S), LONGITUDE (- IF" " WEST)" / "  AND LOCATION NAME IN SINGLE QUOTES")_"};
  Layout frequency_question_4{
      R"_(/ 1X " INPUT SPECIFIC FMHZ DESIRED (.01-30.)" / "  OR 0.0 FOR COMPUTER ARRAY LOOP OF FMHZ" / "  OR -1.0 FOR USER ARRAY LOOP OF FMHZ" / "  OR -2.0 FOR LOGARITHMIC ARRAY LOOP OF FMHZ.")_"};
  Layout frequency_question_5{
      R"_(/ 1X " INPUT SPECIFIC FMHZ DESIRED (.01-30.)" / "  OR 0.0 FOR COMPUTER ARRAY LOOP OF FMHZ" / "  OR -1.0 FOR USER ARRAY LOOP OF FMHZ" / "  OR -2.0 FOR LOGARITHMIC ARRAY LOOP OF FMHZ." / "  DO NOT ASK FOR MORE THAN 60 VALUES OF FMHZ.")_"};
  Layout computed_list_question{R"_(/ 1X " INPUT BEGINNING, ENDING, AND INCREMENT FOR FREQ")_"};
  Layout typed_list_question{R"_(/ 1X " INPUT FREQUENCY (0.0 TO END)")_"};
  Layout time_question{
      R"_(/ 1X " INPUT SPECIFIC LOCAL MEAN TIME (0-23)" / "  OR 25 FOR TIME BLOCKS")_"};
  Layout manmade_question{
      R"_(/ 1X " INPUT MANMADE NOISE AT 3 MHZ (DBW) OR" / "  -1 FOR BUSINESS, -2 FOR RESIDENTIAL, -3 FOR RURAL, OR" / "  -4 FOR QUIET RURAL NOISE" / "  AND OUTPUT CODE 1 FOR DBW" " OR 2 FOR FA")_"};
  Layout switch_question{
      R"_(/ 1X " INPUT SWITCH TO DESIGNATE NOISE VALUE " / "  STATISTICAL PARAMETERS OUTPUT FOR; 1=OVERALL MEDIAN, " / "  2 = ATMOSPHERIC, 3=MANMADE" / 2X "ALL MEDIAN NOISE VALUES " "WILL APPEAR BUT" / 2X "THE STATISTICAL VARIATIONS ARE ONLY " "FOR" / 2X "FOR THE PARTICULAR NOISE TYPE SELECTED.")_"};

  Layout input_error{R"_(/ / " ERROR ON INPUT, TRY AGAIN")_"};
  Layout end_of_file{R"_(/ / " END OF FILE ON DATA BASE")_"};
  Layout read_error{R"_(/ / " ERROR ON DATA BASE READ")_"};
  Layout stats_termination{R"_(/ / " NORMAL PROGRAM TERMINATION")_"};

  // F6.2 and F7.2 are just wide enough for the extremes ask_location accepts, -90.00 and -360.00;
  // a wider value would print as asterisks. A40 puts the blanks before a shorter name, not after
  // it.
  Layout location_line{R"_(/ / / / 2X "LAT = " F6.2 ",  LONG = " F7.2 ",  " A40)_"};
  // The closing slash ends the season line, and the end of the layout then sends one more, empty
  // record: the blank line below it. I4 holds levels down to -999.
  Layout season_level{R"_(2X A6 ",  LMT = " F4.1 ",  3 mhz MANMADE NOISE = " I4 " DBW" /)_"};
  Layout season_category{R"_(2X A6 ",  LMT = " F4.1 ",  " A17 /)_"};
  Layout block_season_level{R"_(2X A6 ",  FMHZ = " F6.3 ",  3 MHZ MANMADE NOISE = " I4 " DBW" /)_"};
  Layout block_season_category{R"_(2X A6 ",  FMHZ = " F6.3 ",  " A17 /)_"};
  Layout unit_dbw{R"_(13X "---MEDIAN NOISE VALUES IN DBW--  STATISTICAL " "VALUES IN DB")_"};
  Layout unit_fa{R"_(13X "--MEDIAN NOISE VALUES, FA(DB)--  STATISTICAL " "VALUES IN DB")_"};
  Layout type_overall{R"_(50X "OVERALL NOISE")_"};
  Layout type_atmospheric{R"_(48X "ATMOSPHERIC NOISE")_"};
  Layout type_manmade{R"_(50X "MANMADE NOISE")_"};
  Layout frequency_heading{
      R"_(7X "FMHZ" 4X "ATMO" 5X "GAL" 1X "MANMADE" 1X "OVERALL" 3X "DL" 3X "DU" 3X "SL" 3X "SM" 3X "SU" /)_"};
  Layout block_heading{
      R"_(1X "TIME BLOCK" 4X "ATMO" 5X "GAL" 1X "MANMADE" 1X "OVERALL" 3X "DL" 3X "DU" 3X "SL" 3X "SM" 3X "SU" /)_"};
  // 4X F7.3 here and 2X A9 in block_row both fill 11 columns, as do the first titles of the two
  // headings, so the 8- and 5-column fields after them line up in both tables. Change a width in a
  // row and its heading together.
  Layout frequency_row{R"_(4X F7.3 4F8.1 5F5.1)_"};
  Layout block_row{R"_(2X A9 4F8.1 5F5.1)_"};
};

// The static is built on the first call, so a malformed notation throws std::invalid_argument
// there and not before main. References taken from it stay valid until the program exits.
const Layouts& layouts() {
  static const Layouts all;
  return all;
}

// The limits of the answers the dialogue checks, compared in REAL.
constexpr REAL LOWEST_BEGIN = 0.01F;
constexpr REAL HIGHEST_END = 30.0F;
constexpr REAL END_TOLERANCE = 0.005F;
constexpr REAL TIME_NOT_ALLOWED = 24.0F;

// The title of a man-made answer: a level in dBW at 3 MHz, or a category name. Answers of
// -5 and below are levels as entered; a positive answer N is computed by the model as a
// level of -N dBW and so titled; -1 to -4 name their category, and 0 is computed as quiet
// rural.
struct ManMadeTitle {
  // Tells which of the next two members holds the title; the other is left at 0 or empty.
  bool is_level;
  INT level;
  std::string_view category;
};

// Works from the answer as typed, not from MMPARM, so that -150 and 150 both give the title -150
// while -1 to -4 stay categories.
ManMadeTitle manmade_title(INT answer) {
  if (answer <= -5) return {true, answer, {}};
  if (answer > 0) return {true, -answer, {}};
  if (answer == 0) return {false, 0, CATNAME[3]};
  // Only -4 to -1 get here, so the index runs from 3 down to 0: -2 takes CATNAME[1].
  return {false, 0, CATNAME[static_cast<std::size_t>(-answer - 1)]};
}

// The unit line and the noise-type line of a table head.
void write_unit_and_type_lines(Session& session, const StatsAnswers& answers) {
  const Layouts& l = layouts();
  // Two separate tests, not an either-or: a code other than 1 or 2 writes no unit line.
  if (answers.manmade.output_code == 1) write_listing(session, l.unit_dbw);
  if (answers.manmade.output_code == 2) write_listing(session, l.unit_fa);
  switch (answers.statistics_switch) {
    case 1:
      write_listing(session, l.type_overall);
      break;
    case 2:
      write_listing(session, l.type_atmospheric);
      break;
    case 3:
      write_listing(session, l.type_manmade);
      break;
    default:
      break;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Messages.

void write_input_error(Session& session) {
  write_console(session, layouts().input_error);
}

// The listing is closed before the message and the stop. run_season_dialogue relies on this call
// not returning: after a refused season it would otherwise go on with the previous season range.
void terminate_program(Session& session, const Layout& termination) {
  session.listing.close();
  write_console(session, termination);
  normal_stop(0);
}

// Returns only for status 0. A negative status means the data ended early, as with the -1
// load_data_file gives after creating a missing file; a positive one is a read error, as with the
// 1 for a file number outside 1 to 4.
void stop_on_failed_load(Session& session, INT status) {
  if (status == 0) return;
  write_console(session, status < 0 ? layouts().end_of_file : layouts().read_error);
  session.listing.close();
  normal_stop(1);
}

void load_season_file(Session& session, INT file_number, COEFFS& coeffs) {
  stop_on_failed_load(session, LOADCOEFFS(file_number, coeffs, session));
}

// ---------------------------------------------------------------------------------------------
// Season and location.

bool ask_season(Session& session, SeasonRun& run) {
  write_console(session, layouts().season_question);
  read(session, run.season_answer);
  // Any other number is the request to end the run, not an input error; the season range is left
  // as it was.
  if (run.season_answer < 1 || run.season_answer > 5) return false;
  // 5 makes the range 1 to 4, four passes; an answer of 3 makes it 3 to 3, a single pass.
  if (run.season_answer == 5) {
    run.first_season = 1;
    run.last_season = 4;
  } else {
    run.first_season = run.season_answer;
    run.last_season = run.season_answer;
  }
  return true;
}

bool ask_location(Session& session, Location& location) {
  write_console(session, layouts().location_question);
  // A writable view of the location's own buffer, so the name is read in place.
  std::span<char> name(location.name);
  read(session, location.latitude, location.longitude, name);
  // The map series has no meaning outside the globe's coordinates.
  if (location.latitude < -90.0F || location.latitude > 90.0F) return false;
  if (location.longitude < -360.0F || location.longitude > 360.0F) return false;
  // Set only once both coordinates are accepted; after a refusal it still belongs to the earlier
  // location.
  location.east_longitude = east_longitude(location.longitude);
  return true;
}

// Each pass loads the season's file, opens the listing and computes, in that order. A refused
// answer abandons the remaining passes, reports the error and starts again from the season
// question. The outer loop has no exit of its own: the program ends inside a call, such as
// terminate_program or a failed load.
void run_season_dialogue(Session& session, SeasonRun& run, SeasonRunHooks& hooks,
                         std::string_view listing_name, const Layout& termination) {
  for (;;) {
    if (!ask_season(session, run)) terminate_program(session, termination);
    bool accepted = true;
    for (run.current_season = run.first_season; run.current_season <= run.last_season;
         ++run.current_season) {
      // The location and the run questions are asked once per run, in its first pass.
      const bool first_pass = run.current_season == run.first_season;
      if (first_pass && !ask_location(session, run.location)) {
        accepted = false;
        break;
      }
      // The file depends on the latitude as well as the season, so this must follow ask_location
      // and is worked out anew in each pass.
      run.file_number = season_file_number(run.current_season, run.location.latitude);
      hooks.load(session, run.file_number);
      session.listing.open(listing_name);
      // Asked after the load, so that a bad data file stops the program before the user has typed
      // these answers.
      if (first_pass && !hooks.ask_run_questions(session, run)) {
        accepted = false;
        break;
      }
      if (!hooks.compute_pass(session, run)) {
        accepted = false;
        break;
      }
    }
    if (accepted) {
      // Reached once per run, after the last season's pass, and not after a refused one.
      hooks.end_run(session, run);
    } else {
      write_input_error(session);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Frequencies.

bool ask_frequencies(Session& session, const FrequencyLimits& limits, FrequencyAnswers& answers,
                     std::span<REAL> FREQLIST, INT& count) {
  const Layouts& l = layouts();
  write_console(session, limits.limit_line ? l.frequency_question_5 : l.frequency_question_4);
  read(session, answers.answer);
  // Provisional: a list of one, already complete for a positive answer. The other branches
  // overwrite both the count and the first entry, or refuse the answer.
  count = 1;
  FREQLIST[0] = answers.answer;
  if (answers.answer > 0.0F) return true;
  // Exact comparison works here because 0, -1 and -2 have exact REAL values; a negative answer in
  // between, such as -1.5, falls through to the refusal.
  if (answers.answer == 0.0F) {
    write_console(session, l.computed_list_question);
    read(session, answers.begin, answers.end, answers.increment);
    return computed_list(answers.begin, answers.end, answers.increment, limits.computed_max,
                         FREQLIST, count);
  }
  if (answers.answer == -1.0F) {
    return ask_typed_list(session, limits.typed_max, answers.typed, FREQLIST, count);
  }
  if (answers.answer == -2.0F) {
    // The copy does not check the room: FREQLIST must hold at least STDFREQ.size() values,
    // whatever the limits say.
    std::copy(STDFREQ.begin(), STDFREQ.end(), FREQLIST.begin());
    count = static_cast<INT>(STDFREQ.size());
    return true;
  }
  return false;
}

// Begin 1, end 2, increment 0.4 gives 1, 1.4, 1.8 and 2.2; 2.2 is past the end and is dropped,
// leaving three values. With increment 0.5 the list is 1, 1.5, 2 and the last one stays. FREQLIST
// needs room for max_count values, since the dropped value is stored too.
bool computed_list(REAL begin, REAL end, REAL increment, INT max_count, std::span<REAL> FREQLIST,
                   INT& count) {
  if (begin < LOWEST_BEGIN) return false;
  if (end > HIGHEST_END) return false;
  FREQLIST[0] = begin;
  count = 1;
  for (;;) {
    // Keeps the write below inside the list, and also ends the loop when the increment is zero or
    // leads away from the end, which would otherwise never be reached.
    if (count >= max_count) return false;
    // Each value is the previous one plus the increment, summed in REAL.
    const REAL next = FREQLIST[static_cast<std::size_t>(count - 1)] + increment;
    FREQLIST[static_cast<std::size_t>(count)] = next;
    ++count;
    // Stop once the value has come within 0.005 below the end, or gone past it.
    const REAL reach = next + END_TOLERANCE;
    // The margin absorbs the rounding of repeated sums: with end 2, a value of 1.996 gives 2.001
    // and stops the list, where a bare comparison would add another step.
    if (reach - end >= 0.0F) break;
  }
  if (FREQLIST[static_cast<std::size_t>(count - 1)] > end) --count;
  // A frequency of zero or below has no noise: reject the list before anything is computed.
  for (INT i = 0; i < count; ++i) {
    // Begin is at least 0.01, so only a negative increment can bring such a value here: begin 1,
    // end -1, increment -2 gives 1 and -1, and the -1 is refused.
    if (FREQLIST[static_cast<std::size_t>(i)] <= 0.0F) return false;
  }
  return true;
}

bool ask_typed_list(Session& session, INT max_count, REAL& typed, std::span<REAL> FREQLIST,
                    INT& count) {
  // Clears the count of 1 that ask_frequencies set. A 0.0 typed at once is accepted and leaves an
  // empty list.
  count = 0;
  for (;;) {
    write_console(session, layouts().typed_list_question);
    read(session, typed);
    if (typed == 0.0F) return true;
    // A negative frequency has no noise; a value past the limit has no room.
    if (typed < 0.0F) return false;
    // Tested after the ending 0.0, so a full list can still be closed; with a limit of 60, it is
    // the 61st frequency that is refused.
    if (count >= max_count) return false;
    FREQLIST[static_cast<std::size_t>(count)] = typed;
    ++count;
  }
}

// ---------------------------------------------------------------------------------------------
// Time.

bool ask_time(Session& session, REAL& time_answer) {
  write_console(session, layouts().time_question);
  read(session, time_answer);
  // Fractions of an hour such as 6.5 pass. TIME_BLOCKS itself passes too and is left for the
  // caller to recognize.
  return !(time_answer < 0.0F || time_answer == TIME_NOT_ALLOWED || time_answer > TIME_BLOCKS);
}

// ---------------------------------------------------------------------------------------------
// Shared records.

void write_location_line(Session& session, const Location& location) {
  write_listing(session, layouts().location_line, location.latitude, location.longitude,
                location.name);
}

// ---------------------------------------------------------------------------------------------
// The statistics programs.

INT manmade_parameter(INT answer) {
  // Categories and positive levels pass unchanged; a level typed as -150 becomes 150, so both ways
  // of typing it give the model the same parameter.
  if (answer >= -4) return answer;
  // The level as a positive number of dB below 1 W; the one answer without a positive
  // counterpart keeps the largest.
  if (answer == std::numeric_limits<INT>::min()) return std::numeric_limits<INT>::max();
  return -answer;
}

void ask_manmade(Session& session, ManMadeAnswers& answers) {
  write_console(session, layouts().manmade_question);
  read(session, answers.answer, answers.output_code);
  // Both forms are kept: the typed answer for the table title, MMPARM for NOISEFREQ.
  answers.MMPARM = manmade_parameter(answers.answer);
}

// Accepts whatever number is typed; has_statistics later decides whether it selects a noise type.
void ask_statistics_switch(Session& session, INT& statistics_switch) {
  write_console(session, layouts().switch_question);
  read(session, statistics_switch);
}

bool has_statistics(INT statistics_switch) {
  return statistics_switch >= 1 && statistics_switch <= 3;
}

// Only picks and shifts results, so NOISEFREQ must already have filled the model for this
// frequency. The overall median comes from the time block, the other three from the medians.
StatsRow stats_row(INT statistics_switch, INT output_code, const StatsModel& model) {
  StatsRow row;
  row.ATMO = model.medians.ATMO;
  row.GAL = model.medians.GAL;
  row.MANMADE = model.medians.MANMADE;
  row.OVERALL = model.tblock.OVERALL;
  // The offset goes to the four medians for every code but 1. The statistical values are
  // differences in dB, which a constant shift of the level leaves unchanged.
  if (output_code != 1) {
    row.ATMO += FA_OFFSET;
    row.GAL += FA_OFFSET;
    row.MANMADE += FA_OFFSET;
    row.OVERALL += FA_OFFSET;
  }
  const TBLOCK& t = model.tblock;
  const SRCSTATS& s = model.srcstats;
  switch (statistics_switch) {
    case 1:
      row.DL = t.DL, row.DU = t.DU, row.SL = t.SL, row.SM = t.SM, row.SU = t.SU;
      break;
    case 2:
      row.DL = s.ADL, row.DU = s.ADU, row.SL = s.ASL, row.SM = s.ASM, row.SU = s.ASU;
      break;
    case 3:
      row.DL = s.MDL, row.DU = s.MDU, row.SL = s.MSL, row.SM = s.MSM, row.SU = s.MSU;
      break;
    default:
      break;
  }
  return row;
}

// Takes the time from model.tblock, so TIMEBLOCK must have run first; one such call then serves a
// whole list of frequencies.
StatsRow compute_stats_row(REAL fmhz, const StatsAnswers& answers, const Location& location,
                           StatsModel& model) {
  NOISEFREQ(fmhz, answers.manmade.MMPARM, location.latitude, model.coeffs, model.tblock,
            model.medians, model.srcstats);
  return stats_row(answers.statistics_switch, answers.manmade.output_code, model);
}

// Block counts from 1 to 6 and is not checked; block 1 takes BLOCKHOUR[0]. The time block is
// recomputed for every row, because here the time changes from row to row.
StatsRow compute_block_row(INT block, REAL fmhz, const StatsAnswers& answers,
                           const Location& location, StatsModel& model) {
  TIMEBLOCK(BLOCKHOUR[static_cast<std::size_t>(block - 1)], location.latitude,
            location.east_longitude, model.coeffs, model.tblock);
  return compute_stats_row(fmhz, answers, location, model);
}

namespace {

// The head of a table: the location line, the season line (the level or the category variant
// of the form) over the time or the frequency, the unit and noise-type lines, the heading.
void write_table_head(Session& session, const Location& location, INT season, REAL time_or_fmhz,
                      const StatsAnswers& answers, const Layout& level_line,
                      const Layout& category_line, const Layout& heading) {
  // Needs a single season from 1 to 4; the answer 5 must already have been split into passes.
  const std::string_view name = SEASONNAME[static_cast<std::size_t>(season - 1)];
  write_location_line(session, location);
  const ManMadeTitle title = manmade_title(answers.manmade.answer);
  if (title.is_level) {
    // The values must come in the order and types of the layout's fields, here text, REAL,
    // integer; render throws std::invalid_argument on a mismatch.
    write_listing(session, level_line, name, time_or_fmhz, title.level);
  } else {
    write_listing(session, category_line, name, time_or_fmhz, title.category);
  }
  write_unit_and_type_lines(session, answers);
  write_listing(session, heading);
}

}  // namespace

void write_specific_time_head(Session& session, const Location& location, INT season,
                              const StatsAnswers& answers) {
  const Layouts& l = layouts();
  write_table_head(session, location, season, answers.time_answer, answers, l.season_level,
                   l.season_category, l.frequency_heading);
}

// The frequency takes the place the time has in the other head, and F6.3 is just wide enough for
// 30.000.
void write_block_head(Session& session, const Location& location, INT season, REAL fmhz,
                      const StatsAnswers& answers) {
  const Layouts& l = layouts();
  write_table_head(session, location, season, fmhz, answers, l.block_season_level,
                   l.block_season_category, l.block_heading);
}

// One REAL for F7.3, four for the medians and five for the statistics use the layout exactly once,
// giving one record; further values would start a second one.
void write_frequency_row(Session& session, REAL fmhz, const StatsRow& row) {
  write_listing(session, layouts().frequency_row, fmhz, row.ATMO, row.GAL, row.MANMADE, row.OVERALL,
                row.DL, row.DU, row.SL, row.SM, row.SU);
}

void write_block_row(Session& session, INT block, const StatsRow& row) {
  write_listing(session, layouts().block_row, BLOCKLABEL[static_cast<std::size_t>(block - 1)],
                row.ATMO, row.GAL, row.MANMADE, row.OVERALL, row.DL, row.DU, row.SL, row.SM,
                row.SU);
}

// Sets the time block once for all rows, so time_answer must be an hour here, not the request for
// time blocks.
void write_specific_time_table(Session& session, const SeasonRun& run, const StatsAnswers& answers,
                               std::span<const REAL> frequencies, StatsModel& model) {
  TIMEBLOCK(answers.time_answer, run.location.latitude, run.location.east_longitude, model.coeffs,
            model.tblock);
  write_specific_time_head(session, run.location, run.current_season, answers);
  // Without a valid switch the table consists of its head alone.
  if (!has_statistics(answers.statistics_switch)) return;
  for (const REAL fmhz : frequencies) {
    write_frequency_row(session, fmhz, compute_stats_row(fmhz, answers, run.location, model));
  }
}

// Stops at the first refused answer, so the later questions are not asked; the man-made answer and
// the switch cannot be refused here.
bool ask_stats_questions(Session& session, const FrequencyLimits& limits, StatsAnswers& answers,
                         std::span<REAL> FREQLIST, INT& count) {
  ask_manmade(session, answers.manmade);
  if (!ask_frequencies(session, limits, answers.frequency, FREQLIST, count)) return false;
  if (!ask_time(session, answers.time_answer)) return false;
  ask_statistics_switch(session, answers.statistics_switch);
  return true;
}

const Layout& stats_termination() {
  return layouts().stats_termination;
}

void StatsRunHooks::load(Session& session, INT file_number) {
  load_season_file(session, file_number, model_.coeffs);
}

bool StatsRunHooks::ask_run_questions(Session& session, SeasonRun& /*run*/) {
  return ask_stats_questions(session, limits_, answers_, FREQLIST_, count_);
}

// A view into the hooks' own list, not a copy: it must not outlive them, and the next run's
// questions overwrite what it shows. An empty typed list gives an empty view.
std::span<const REAL> StatsRunHooks::frequencies() const {
  return std::span<const REAL>(FREQLIST_).first(static_cast<std::size_t>(count_));
}

void run_stats_dialogue(Session& session, SeasonRun& run, StatsRunHooks& hooks) {
  run_season_dialogue(session, run, hooks, STATS_LISTING, stats_termination());
}

}  // namespace noisemodel
