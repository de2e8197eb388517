// The questions of the programs and the frequency lists.
#include "noisemodel/questions.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>

#include "noisemodel/layout.hpp"
#include "noisemodel/model.hpp"

namespace noisemodel {
namespace {

// The questions and the message of an input error, parsed once on first use.
struct Layouts {
  Layout input_error{R"_(/ / " ERROR ON INPUT, TRY AGAIN")_"};
  Layout location_question{R"_(/ 1X " INPUT LOCATION LATITUDE (- IF S), LONGITUDE (- IF" " WEST)")_"
                           R"_( / "  AND LOCATION NAME IN SINGLE QUOTES")_"};
  Layout frequency_question_4{R"_(/ 1X " INPUT SPECIFIC FMHZ DESIRED (.01-30.)")_"
                              R"_( / "  OR 0.0 FOR COMPUTER ARRAY LOOP OF FMHZ")_"
                              R"_( / "  OR -1.0 FOR USER ARRAY LOOP OF FMHZ")_"
                              R"_( / "  OR -2.0 FOR LOGARITHMIC ARRAY LOOP OF FMHZ.")_"};
  Layout frequency_question_5{R"_(/ 1X " INPUT SPECIFIC FMHZ DESIRED (.01-30.)")_"
                              R"_( / "  OR 0.0 FOR COMPUTER ARRAY LOOP OF FMHZ")_"
                              R"_( / "  OR -1.0 FOR USER ARRAY LOOP OF FMHZ")_"
                              R"_( / "  OR -2.0 FOR LOGARITHMIC ARRAY LOOP OF FMHZ.")_"
                              R"_( / "  DO NOT ASK FOR MORE THAN 60 VALUES OF FMHZ.")_"};
  Layout computed_list_question{R"_(/ 1X " INPUT BEGINNING, ENDING, AND INCREMENT FOR FREQ")_"};
  Layout typed_list_question{R"_(/ 1X " INPUT FREQUENCY (0.0 TO END)")_"};
  Layout time_question{R"_(/ 1X " INPUT SPECIFIC LOCAL MEAN TIME (0-23)")_"
                       R"_( / "  OR 25 FOR TIME BLOCKS")_"};
  Layout manmade_question{R"_(/ 1X " INPUT MANMADE NOISE AT 3 MHZ (DBW) OR")_"
                          R"_( / "  -1 FOR BUSINESS, -2 FOR RESIDENTIAL, -3 FOR RURAL, OR")_"
                          R"_( / "  -4 FOR QUIET RURAL NOISE")_"
                          R"_( / "  AND OUTPUT CODE 1 FOR DBW" " OR 2 FOR FA")_"};
  Layout switch_question{R"_(/ 1X " INPUT SWITCH TO DESIGNATE NOISE VALUE ")_"
                         R"_( / "  STATISTICAL PARAMETERS OUTPUT FOR; 1=OVERALL MEDIAN, ")_"
                         R"_( / "  2 = ATMOSPHERIC, 3=MANMADE")_"
                         R"_( / 2X "ALL MEDIAN NOISE VALUES " "WILL APPEAR BUT")_"
                         R"_( / 2X "THE STATISTICAL VARIATIONS ARE ONLY " "FOR")_"
                         R"_( / 2X "FOR THE PARTICULAR NOISE TYPE SELECTED.")_"};
};

const Layouts& layouts() {
  static const Layouts all;
  return all;
}

// The time answer that is not accepted, compared in REAL.
constexpr REAL TIME_NOT_ALLOWED = 24.0F;

// The typed list: " INPUT FREQUENCY (0.0 TO END)" before each value; 0.0 ends it. false: a
// negative value, or a value after max_count values that is not 0.0.
bool ask_typed_list(Session& session, INT max_count, REAL& typed, std::span<REAL> FREQLIST,
                    INT& count) {
  count = 0;
  for (;;) {
    write_console(session, layouts().typed_list_question);
    read(session, typed);
    if (typed == 0.0F) return true;
    // A negative frequency has no noise; a value past the limit has no room.
    if (typed < 0.0F) return false;
    if (count >= max_count) return false;
    FREQLIST[static_cast<std::size_t>(count)] = typed;
    ++count;
  }
}

// MMPARM of a man-made answer: the answer when -4 or above, its absolute value below -4.
INT manmade_parameter(INT answer) {
  if (answer >= -4) return answer;
  // The level as a positive number of dB below 1 W; the one answer without a positive
  // counterpart keeps the largest.
  if (answer == std::numeric_limits<INT>::min()) return std::numeric_limits<INT>::max();
  return -answer;
}

}  // namespace

void write_input_error(Session& session) {
  write_console(session, layouts().input_error);
}

bool ask_location(Session& session, Location& location) {
  write_console(session, layouts().location_question);
  std::span<char> name(location.name);
  read(session, location.latitude, location.longitude, name);
  // The map series has no meaning outside the globe's coordinates.
  if (location.latitude < -90.0F || location.latitude > 90.0F) return false;
  if (location.longitude < -360.0F || location.longitude > 360.0F) return false;
  location.east_longitude = east_longitude(location.longitude);
  return true;
}

bool ask_frequencies(Session& session, const FrequencyLimits& limits, FrequencyAnswers& answers,
                     std::span<REAL> FREQLIST, INT& count) {
  const Layouts& l = layouts();
  write_console(session, limits.limit_line ? l.frequency_question_5 : l.frequency_question_4);
  read(session, answers.answer);
  count = 1;
  FREQLIST[0] = answers.answer;
  if (answers.answer > 0.0F) return true;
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
    std::copy(STDFREQ.begin(), STDFREQ.end(), FREQLIST.begin());
    count = static_cast<INT>(STDFREQ.size());
    return true;
  }
  return false;
}

bool ask_time(Session& session, REAL& time_answer) {
  write_console(session, layouts().time_question);
  read(session, time_answer);
  return !(time_answer < 0.0F || time_answer == TIME_NOT_ALLOWED || time_answer > TIME_BLOCKS);
}

bool ask_stats_questions(Session& session, const FrequencyLimits& limits, StatsAnswers& answers,
                         std::span<REAL> FREQLIST, INT& count) {
  write_console(session, layouts().manmade_question);
  read(session, answers.manmade.answer, answers.manmade.output_code);
  answers.manmade.MMPARM = manmade_parameter(answers.manmade.answer);
  if (!ask_frequencies(session, limits, answers.frequency, FREQLIST, count)) return false;
  if (!ask_time(session, answers.time_answer)) return false;
  write_console(session, layouts().switch_question);
  read(session, answers.statistics_switch);
  return true;
}

bool has_statistics(INT statistics_switch) {
  return statistics_switch >= 1 && statistics_switch <= 3;
}

}  // namespace noisemodel
