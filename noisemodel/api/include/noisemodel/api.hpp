/// \file
/// The value API of the noise model: a data base opened from a folder, a point evaluation that
/// returns every quantity by value, and a grid evaluation over latitude and longitude axes.
///
/// Every number is the programs' number: the API calls the model routines (TIMEBLOCK,
/// NOISEFREQ, ATMOBW, VDBW, SVDBW) on the same REALs, and a median in Fa is the REAL dBW value
/// plus 204.0 in REAL arithmetic, as the programs print it.
///
/// Units: latitude and longitude in degrees (south and west negative, the longitude as entered,
/// not the east longitude), times in hours, frequencies in MHz, bandwidths in Hz, medians in dBW
/// in 1 Hz (or Fa, dB above kT0b), deviations and standard deviations in dB.
///
/// Errors are exceptions derived from ApiError (a std::runtime_error) whose message names the
/// file or the argument. A mathematical function without a finite result inside the model
/// surfaces as a ComputationError; nothing in the API writes to the console or ends the program.
///
/// This header includes the API's headers of one concept each: errors.hpp, database.hpp,
/// request.hpp, schema.hpp (the quantities and the output schema), evaluate.hpp (the point
/// evaluation), receiver.hpp, grid.hpp (axes and grids); the request language (language.hpp),
/// the request builder (requests.hpp) and the writers (writers.hpp) are included by name.
#pragma once

#include "noisemodel/coefficients.hpp"
#include "noisemodel/database.hpp"
#include "noisemodel/errors.hpp"
#include "noisemodel/evaluate.hpp"
#include "noisemodel/frequencies.hpp"
#include "noisemodel/grid.hpp"
#include "noisemodel/real.hpp"
#include "noisemodel/receiver.hpp"
#include "noisemodel/request.hpp"
#include "noisemodel/schema.hpp"
