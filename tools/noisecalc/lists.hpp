// The values of noisecalc's options and of the cells of a requests file, read by the request
// language of the API (noisemodel/language.hpp); its ArgumentError becomes the command's misuse,
// with the same message.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "noisemodel/api.hpp"
#include "noisemodel/language.hpp"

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

// Runs a reader of the API, its ArgumentError turned into a UsageError of the same message.
template <class F>
auto misuse_of(F&& read) -> decltype(read()) {
  try {
    return read();
  } catch (const noisemodel::ArgumentError& error) {
    throw UsageError(error.what());
  }
}

// The API's readers under the names the command's code uses.
std::vector<REAL> frequency_list(std::string_view text, std::string_view option);
std::vector<REAL> hour_list(std::string_view text, std::string_view option);
std::vector<INT> block_list(std::string_view text, std::string_view option);
std::vector<noisemodel::Period> season_list(std::string_view text, std::string_view option);
std::vector<noisemodel::Period> month_list(std::string_view text, std::string_view option);
noisemodel::ManMade manmade_value(std::string_view text, std::string_view option);
std::vector<double> axis_range(std::string_view text, std::string_view option);
REAL bandwidth_value(std::string_view text, std::string_view option);

// One number of the grammar within low to high (both included); range is the reason otherwise
// ("is not a thread count 0 to 4096").
REAL real_value(std::string_view text, std::string_view option, REAL low, REAL high,
                std::string_view range);

}  // namespace noisecalc
