// The option values of noisecalc, read by the API's request language.
#include "lists.hpp"

#include "noisemodel/text.hpp"

namespace noisecalc {

// Reads option values by handing the text to the matching reader of the noisemodel request
// language. Each call runs inside misuse_of, which lets the result through and rethrows an
// ArgumentError as a UsageError with the same message. Only real_value adds a check of its own, on
// the range, after the number has been read.
std::vector<REAL> frequency_list(std::string_view text, std::string_view option) {
  return misuse_of([&] { return noisemodel::frequencies_of(text, option); });
}

std::vector<REAL> hour_list(std::string_view text, std::string_view option) {
  return misuse_of([&] { return noisemodel::hours_of(text, option); });
}

std::vector<INT> block_list(std::string_view text, std::string_view option) {
  return misuse_of([&] { return noisemodel::blocks_of(text, option); });
}

std::vector<noisemodel::Period> season_list(std::string_view text, std::string_view option) {
  return misuse_of([&] { return noisemodel::seasons_of(text, option); });
}

std::vector<noisemodel::Period> month_list(std::string_view text, std::string_view option) {
  return misuse_of([&] { return noisemodel::months_of(text, option); });
}

noisemodel::ManMade manmade_value(std::string_view text, std::string_view option) {
  return misuse_of([&] { return noisemodel::manmade_of(text, option); });
}

std::vector<double> axis_range(std::string_view text, std::string_view option) {
  return misuse_of([&] { return noisemodel::axis_of(text, option); });
}

REAL bandwidth_value(std::string_view text, std::string_view option) {
  return misuse_of([&] { return noisemodel::bandwidth_of(text, option); });
}

REAL real_value(std::string_view text, std::string_view option, REAL low, REAL high,
                std::string_view range) {
  const REAL value = misuse_of([&] { return noisemodel::real_of(text, option); });
  // Written as a negated "within" test so that a NaN, for which both comparisons are false, is
  // refused too; value < low || value > high would let it pass.
  if (!(value >= low && value <= high)) {
    throw UsageError(std::string(option) + ": '" + noisemodel::shown(text) + "' " +
                     std::string(range));
  }
  return value;
}

}  // namespace noisecalc
