/// \file
/// The request language: the one grammar every interface of the suite (the batch command, the
/// Python module, the plots and the cubes) reads its arguments by.
///
/// Every reader takes the text and the name of the argument as the caller names it ("--freq",
/// "freq", "line 3, column lat") and returns the values, or throws ArgumentError(argument,
/// reason): the message is "ARGUMENT: REASON", and the reason is the same words whatever the
/// interface.
///
/// Numbers follow the model's number grammar (noisemodel/number_text.hpp): an optional sign,
/// digits with an optional point, an optional E or D exponent; "nan", "inf" and "0x10" are no
/// numbers, and a value too large for a REAL is an error. A list is values separated by commas
/// (blanks around a value are ignored; an empty value is an error). A range FIRST:LAST:STEP
/// holds first + i * step for i = 0, 1, ..., with first, last and step the nearest doubles of
/// their texts, each value computed in double and rounded once to a REAL, while that REAL is not
/// above the REAL of last: 1.8:30:0.1 holds 2.4, 7, 11.9, 14 and 30 (283 values), 0:23:0.1 holds
/// 0.9. Words are read without regard to case.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "noisemodel/errors.hpp"
#include "noisemodel/frequencies.hpp"
#include "noisemodel/number_text.hpp"
#include "noisemodel/request.hpp"
#include "noisemodel/schema.hpp"

namespace noisemodel {

/// The most values one list or range may give, so that a mistyped step cannot exhaust memory.
inline constexpr std::size_t MAX_LIST = 100'000;

/// The upper limits of the receiver options: with the receiver noise figure and the antenna loss
/// within these, the operating noise factor stays within the range of a double.
inline constexpr REAL MAX_RECEIVER_NF = 300.0F;   ///< dB
inline constexpr REAL MAX_ANTENNA_LOSS = 300.0F;  ///< dB

/// The months by English name, January first; each is also read by its first three letters.
inline constexpr std::array<std::string_view, 12> MONTH_NAMES = {
    "january", "february", "march",     "april",   "may",      "june",
    "july",    "august",   "september", "october", "november", "december"};

/// One number of the grammar as a REAL, blanks around it ignored.
REAL real_of(std::string_view text, std::string_view argument);

/// Frequencies in MHz, each 0.01 to 30: values, ranges, and `std`, the programs' built-in list
/// STDFREQ.
std::vector<REAL> frequencies_of(std::string_view text, std::string_view argument);
/// Hours, each 0 to below 24: values and ranges.
std::vector<REAL> hours_of(std::string_view text, std::string_view argument);
/// Time blocks 1 to 6, or `all` for the six.
std::vector<INT> blocks_of(std::string_view text, std::string_view argument);
/// Latitudes, -90 to 90 degrees, and longitudes as entered, -360 to 360 degrees: values and
/// ranges.
///@{
std::vector<REAL> latitudes_of(std::string_view text, std::string_view argument);
std::vector<REAL> longitudes_of(std::string_view text, std::string_view argument);
///@}
/// A grid axis: one value or one range, the coordinates kept as doubles first + i * step (each
/// within a REAL's range), with the stop rule of every range; the grid converts each coordinate
/// to a REAL. The grid's evaluation checks the coordinates' ranges.
std::vector<double> axis_of(std::string_view text, std::string_view argument);
/// Local seasons: winter, spring, summer, autumn, 1 to 4, or `all`.
std::vector<Period> seasons_of(std::string_view text, std::string_view argument);
/// Calendar months: 1 to 12, English names, their three-letter abbreviations, or `all`.
std::vector<Period> months_of(std::string_view text, std::string_view argument);
/// The man-made setting: business, residential, rural, quiet, or a power at 3 MHz as a whole
/// number of dBW of -5 or below ("-136").
ManMade manmade_of(std::string_view text, std::string_view argument);
/// The unit of the medians: dbw or fa.
Unit unit_of_text(std::string_view text, std::string_view argument);
/// Quantities by name (QUANTITIES), separated by commas; a name given twice is an error.
std::vector<Quantity> quantities_of(std::string_view text, std::string_view argument);
/// One quantity by name (QUANTITIES): a list of more is an error.
Quantity quantity_of(std::string_view text, std::string_view argument);
/// One REAL of a receiver option: a bandwidth above 0 Hz, a receiver noise figure of 0 to
/// MAX_RECEIVER_NF dB, an antenna loss of 0 to MAX_ANTENNA_LOSS dB.
///@{
REAL bandwidth_of(std::string_view text, std::string_view argument);
REAL receiver_nf_of(std::string_view text, std::string_view argument);
REAL antenna_loss_of(std::string_view text, std::string_view argument);
///@}

/// The most values of the programs' computed frequency list.
inline constexpr std::size_t MAX_FREQUENCIES = 100'000;
/// The programs' computed frequency list: a REAL running sum from first by step with the
/// programs' stop rule (computed_list) and the removal of a last value above last, so that the
/// values are the programs' frequencies (0.1 to 3 by 0.1 is not 0.1 + i * 0.1). A first above
/// the last gives the first alone. Throws ArgumentError naming the argument for a first or last
/// outside 0.01 to 30 MHz, a step not above 0, or more than MAX_FREQUENCIES values. For
/// comparing with a program's listing; the ranges of the request language (first + i * step
/// rounded once) are those of frequencies_of.
std::vector<REAL> computed_frequency_list(REAL first, REAL last, REAL step,
                                          std::string_view argument = "freq");

/// What is wrong with a receiver option's value ("not above 0 Hz", "outside 0 to 300 dB"), or
/// empty when the value is inside its range: the same words for a value read from text and for
/// one a caller sets in Options.
///@{
std::string bandwidth_problem(REAL bandwidth);
std::string receiver_nf_problem(REAL receiver_nf);
std::string antenna_loss_problem(REAL antenna_loss);
///@}

}  // namespace noisemodel
