// A world map of the overall noise at 5 MHz for January at 00 UTC on a 10-degree grid, printed
// as rows of latitude, on all cores.
//
//   world_map DATABASE_FOLDER
#include <cstdio>
#include <exception>

#include "noisemodel/api.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DATABASE_FOLDER\n", argv[0]);
    return 2;
  }
  try {
    const noisemodel::Database database(argv[1]);
    noisemodel::GridRequest request;
    request.lat = noisemodel::regular_axis(80.0, -10.0, 17);   // 80 N to 80 S
    request.lon = noisemodel::regular_axis(-180.0, 10.0, 36);  // 180 W to 170 E
    request.period = noisemodel::Period::calendar_month(1);
    request.time = noisemodel::Time::universal(0.0F);
    request.freq = 5.0F;
    request.manmade = noisemodel::ManMade::category(noisemodel::ManMadeCategory::rural);
    request.options.unit = noisemodel::Unit::fa;
    request.quantities = {noisemodel::Quantity::overall};
    const noisemodel::GridResult grid = noisemodel::evaluate_grid(database, request);
    const auto& overall = grid[noisemodel::Quantity::overall];
    std::printf("overall noise, Fa in dB above kT0b\n");
    for (std::size_t i = 0; i < grid.lat.size(); ++i) {
      std::printf("%4.0f ", grid.lat[i]);
      for (std::size_t j = 0; j < grid.lon.size(); ++j) {
        std::printf("%3.0f", overall[i * grid.lon.size() + j]);
      }
      std::printf("\n");
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
