// The main routine of noisebw: the dialogue of a run, the loops over seasons, frequencies and
// time blocks, and the report in NOISBW.OUT.
#pragma once

#include "noisemodel/io.hpp"

namespace noisebw {

// Runs noisebw in the session until the season question is answered with a value outside 1
// to 5, a data base load fails, or a stop ends it; it always ends through one of the stops.
void main_routine(noisemodel::Session& session);

}  // namespace noisebw
