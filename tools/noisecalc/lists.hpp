// The values of noisecalc's options and of the cells of a requests file: single values, lists
// (2,6,10), ranges (0:23:1) and the built-in frequency list (std), each checked against its range
// with a message that names the option.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "noisemodel/api.hpp"

namespace noisecalc {

using noisemodel::INT;
using noisemodel::REAL;

// A misuse of the command: a value that cannot be read or is out of its range, an option
// missing or in conflict. The message names the option (or the line and column of a requests
// file). Exit status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Frequencies in MHz, 0.01 to 30: values, ranges a:b:s built by the programs' REAL running sum
// (each value the previous plus s, ending within 0.005 below b or at it), and std, the built-in
// list; separated by commas.
std::vector<REAL> frequency_list(std::string_view text, std::string_view option);

// Hours from 0 to below 24: values and ranges a:b:s (the API's hour_range: a + i * s rounded
// once to a REAL, up to b), separated by commas.
std::vector<REAL> hour_list(std::string_view text, std::string_view option);

// Time blocks 1 to 6, separated by commas.
std::vector<INT> block_list(std::string_view text, std::string_view option);

// One REAL within low to high (both included).
REAL real_value(std::string_view text, std::string_view option, REAL low, REAL high,
                std::string_view range);
// One REAL above 0 that stays above 0 as a ratio to the Vd reference bandwidth.
REAL bandwidth_value(std::string_view text, std::string_view option);

// Local seasons: winter, spring, summer, autumn (or 1 to 4), or all; separated by commas.
std::vector<noisemodel::Period> season_list(std::string_view text, std::string_view option);
// Months 1 to 12, separated by commas.
std::vector<noisemodel::Period> month_list(std::string_view text, std::string_view option);

// business, residential, rural, quiet, or a power at 3 MHz: an integer dBW of -5 or below.
noisemodel::ManMade manmade_value(std::string_view text, std::string_view option);

// A grid axis a:b:s in double, the API's axis_range from a to b by s; or a single value.
std::vector<double> axis_range(std::string_view text, std::string_view option);

}  // namespace noisecalc
