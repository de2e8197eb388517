// The questions the three programs ask and the frequency lists they build from the answers:
// location, frequencies (a single one, a computed, typed or built-in list), time, man-made
// noise and the statistics switch, and the message of an answer that fails a check.
//
// A question returns false when an answer was read but fails its check (an input error);
// answers that cannot be read at all are the error stop of the console read.
#pragma once

#include <array>
#include <span>

#include "noisemodel/frequencies.hpp"
#include "noisemodel/io.hpp"
#include "noisemodel/real.hpp"

namespace noisemodel {

// / / " ERROR ON INPUT, TRY AGAIN" on the console.
void write_input_error(Session& session);

// The location of a run, as entered, with the east longitude given to the model.
struct Location {
  REAL latitude = 0.0F;                      // degrees, negative south
  REAL longitude = 0.0F;                     // degrees, negative west; printed in the titles
  REAL east_longitude = 0.0F;                // 0 to 360
  std::array<char, 40> name = blank_name();  // blank-filled on the right

  static constexpr std::array<char, 40> blank_name() {
    std::array<char, 40> blanks{};
    blanks.fill(' ');
    return blanks;
  }
};

// The location question: latitude, longitude and the quoted location name (40 characters
// kept). Sets the east longitude. false for a latitude outside -90 to 90 or a longitude outside
// -360 to 360.
bool ask_location(Session& session, Location& location);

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
// must hold at least limits.computed_max values; count is set to the values of the list.
// false: a negative answer other than -1.0 and -2.0; a computed list with a begin below 0.01,
// an end above 30.0, more than limits.computed_max values or an entry of 0.0 or below; a typed
// list with a negative value or more than limits.typed_max values. The computed list is summed
// in REAL: each value is the previous one plus the increment, the list stops when
// (value + 0.005) - end >= 0, and a last value above the end is dropped.
bool ask_frequencies(Session& session, const FrequencyLimits& limits, FrequencyAnswers& answers,
                     std::span<REAL> FREQLIST, INT& count);

// The time answer that asks for the six time blocks instead of one local mean time.
inline constexpr REAL TIME_BLOCKS = 25.0F;

// The time question. false for an answer below 0.0, equal to 24.0 or above 25.0. TIME_BLOCKS
// asks for the time blocks; any other accepted value is a local mean time.
bool ask_time(Session& session, REAL& time_answer);

// The answers of the man-made question of the statistics programs.
struct ManMadeAnswers {
  INT answer = 0;       // a level in dBW at 3 MHz, or -1 to -4 for a category
  INT output_code = 0;  // 1 dBW, 2 Fa, anything else Fa without a unit line
  INT MMPARM = 0;       // given to NOISEFREQ: the answer, or its absolute value below -4
};

// The answers of a statistics run besides the season and location.
struct StatsAnswers {
  ManMadeAnswers manmade;
  FrequencyAnswers frequency;
  REAL time_answer = 0.0F;
  INT statistics_switch = 0;
};

// The run questions of a statistics program, in their order: the man-made noise with the
// output code (not checked), the frequencies, the time, the statistics switch (not checked
// here). false on an input error of the frequencies or the time.
bool ask_stats_questions(Session& session, const FrequencyLimits& limits, StatsAnswers& answers,
                         std::span<REAL> FREQLIST, INT& count);

// True for a switch of 1, 2 or 3: the switches that have statistics, a noise-type line and
// rows.
bool has_statistics(INT statistics_switch);

}  // namespace noisemodel
