// The main routine of noisestats_basic: the noise statistics of noisestats with longer
// frequency lists, a listing without page ends and the time-block tables written season by
// season.
#pragma once

#include "noisemodel/io.hpp"

namespace noisestats_basic {

// Runs the dialogue until the season question is answered outside 1 to 5; ends through a stop.
void main_routine(noisemodel::Session& session);

}  // namespace noisestats_basic
