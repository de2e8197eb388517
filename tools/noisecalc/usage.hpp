// The misuse of noisecalc: the error every reader of its options and requests file throws, and
// the API's ArgumentError turned into it with the same message.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "noisemodel/language.hpp"
#include "noisemodel/text.hpp"

namespace noisecalc {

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

// One number of the grammar within low to high (both included); range is the reason otherwise
// ("is not a thread count 0 to 4096").
inline noisemodel::REAL real_within(std::string_view text, std::string_view option,
                                    noisemodel::REAL low, noisemodel::REAL high,
                                    std::string_view range) {
  const noisemodel::REAL value = misuse_of([&] { return noisemodel::real_of(text, option); });
  if (!(value >= low && value <= high)) {
    throw UsageError(std::string(option) + ": '" + noisemodel::shown(text) + "' " +
                     std::string(range));
  }
  return value;
}

}  // namespace noisecalc
