// The main routine of noisestats: median noise and its statistics at a receiving site, written
// to NOISE.LST one page per season (a specific time) or one page per frequency (time blocks).
#pragma once

#include "noisemodel/io.hpp"

namespace noisestats {

// Runs the dialogue until the season question is answered outside 1 to 5; ends through a stop.
void main_routine(noisemodel::Session& session);

}  // namespace noisestats
