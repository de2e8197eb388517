/// \file
/// The two numeric kinds of the suite: REAL (32-bit IEEE single precision) and 32-bit integers.
#pragma once

#include <cstdint>

namespace noisemodel {

/// The model's real numbers: answers, list entries, records and coefficients.
using REAL = float;
/// The model's integers: block, season and file numbers, counts and statuses.
using INT = std::int32_t;

}  // namespace noisemodel
