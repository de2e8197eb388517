// The noise at one site over a day: the median overall noise, its decile deviations and what a
// receiver of 2.7 kHz sees, at 10 MHz in the local winter, every three hours.
//
//   noise_at_a_site DATABASE_FOLDER
#include <cstdio>
#include <exception>

#include "noisemodel/api.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DATABASE_FOLDER\n", argv[0]);
    return 2;
  }
  try {
    const noisemodel::Database database = noisemodel::Database::open(argv[1]);
    noisemodel::Request request;
    request.lat = 35.0F;   // degrees north
    request.lon = -75.0F;  // degrees, west negative
    request.period = noisemodel::Period::local_season(1);
    request.freq = 10.0F;  // MHz
    request.manmade = noisemodel::ManMade::category(noisemodel::ManMadeCategory::residential);
    request.options.bandwidth = 2700.0F;  // Hz
    std::printf(" LMT  overall dBW   DL   DU  noise dBm  noise uV\n");
    for (int hour = 0; hour < 24; hour += 3) {
      request.time = noisemodel::Time::local(static_cast<float>(hour));
      const noisemodel::Result r = noisemodel::evaluate(database, request);
      std::printf("%4.1f  %11.1f %4.1f %4.1f  %9.2f  %8.3f\n", r.lmt, r.overall, r.dl, r.du,
                  r.noise_dbm, r.noise_uv);
    }
    for (const noisemodel::FileRecord& file : database.files()) {
      std::printf("%s %s\n", file.name.c_str(), file.sha256.c_str());
    }
  } catch (const noisemodel::ApiError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
