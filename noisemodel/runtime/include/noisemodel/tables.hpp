// What the tables of all three listings share: the season names, the labels of the time
// blocks, and the location line that begins every table.
#pragma once

#include <array>
#include <string_view>

#include "noisemodel/io.hpp"
#include "noisemodel/questions.hpp"

namespace noisemodel {

// Season names by current season 1 to 4, 6 characters.
inline constexpr std::array<std::string_view, 4> SEASONNAME = {"WINTER", "SPRING", "SUMMER",
                                                               "AUTUMN"};
// Labels of the six four-hour time blocks, 9 characters.
inline constexpr std::array<std::string_view, 6> BLOCKLABEL = {
    "0000-0400", "0400-0800", "0800-1200", "1200-1600", "1600-2000", "2000-2400"};

// / / / / 2X "LAT = " F6.2 ",  LONG = " F7.2 ",  " A40 to the listing.
void write_location_line(Session& session, const Location& location);

}  // namespace noisemodel
