/// \file
/// The frequency lists of the model: the built-in list and the computed list from a beginning, an
/// end and an increment, summed in REAL as the programs sum it, so that every interface that
/// takes a frequency range gives the programs' frequencies.
#pragma once

#include <array>
#include <span>

#include "noisemodel/real.hpp"

namespace noisemodel {

/// The built-in frequency list, MHz.
inline constexpr std::array<REAL, 11> STDFREQ = {0.01F, 0.02F, 0.05F, 0.1F,  0.2F, 0.5F,
                                                 1.0F,  2.0F,  5.0F,  10.0F, 20.0F};

/// The computed list from begin to end by increment, in REAL arithmetic: each value is the
/// previous one plus the increment, the list stops when (value + 0.005) - end >= 0 and drops a
/// last value above the end. FREQLIST (FREQLIST(i) is FREQLIST[i - 1]) must hold max_count
/// values; count is set to the values of the list. false: a begin below 0.01, an end above 30.0,
/// a list that would need more than max_count values, or an entry of 0.0 or below in the
/// finished list.
bool computed_list(REAL begin, REAL end, REAL increment, INT max_count, std::span<REAL> FREQLIST,
                   INT& count);

}  // namespace noisemodel
