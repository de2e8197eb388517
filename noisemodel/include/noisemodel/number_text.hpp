/// \file
/// Numbers from decimal text, as every interface of the model reads them.
///
/// An integer is an optional sign and decimal digits within the range of an INT. A REAL is an
/// optional sign, digits with an optional point (at least one digit in all), and an optional
/// exponent: E or D (either case), an optional sign and digits. The text is converted to the
/// nearest REAL in one rounding step; a value too large for a REAL is an error, a value below
/// the smallest subnormal is zero with its sign, and a subnormal stays one.
#pragma once

#include <optional>
#include <string_view>

#include "noisemodel/real.hpp"

namespace noisemodel {

/// What reading a number from its text gave.
enum class NumberText {
  ok,
  malformed,     ///< not a number of the grammar
  out_of_range,  ///< of the grammar, but outside an INT, or too large for a REAL
};

/// Reads the whole text as an integer; value is set only when the result is ok.
NumberText read_integer(std::string_view text, INT& value);
/// Reads the whole text as a REAL; value is set only when the result is ok.
NumberText read_real(std::string_view text, REAL& value);
/// The same grammar read as the nearest double, for the values that are doubles before they
/// reach the model (grid axes, grid files): out_of_range when too large for a double.
NumberText read_double(std::string_view text, double& value);

/// The same when the reason does not matter: nullopt for any text that is not read.
///@{
std::optional<INT> parse_integer(std::string_view text);
std::optional<REAL> parse_real(std::string_view text);
///@}

}  // namespace noisemodel
