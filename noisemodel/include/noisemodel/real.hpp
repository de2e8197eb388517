// The two numeric kinds of the suite: REAL (32-bit IEEE single precision) and 32-bit integers.
#pragma once

#include <cstdint>

namespace noisemodel {

using REAL = float;
using INT = std::int32_t;

}  // namespace noisemodel
