// A one-off program on the host's console: asks the season question, reads the answer and
// stops.
#include "noisemodel/host.hpp"
#include "noisemodel/season_loop.hpp"

int main() {
  return noisemodel::host_main([](noisemodel::Session& session) {
    noisemodel::SeasonRun run;
    noisemodel::ask_season(session, run);
    noisemodel::normal_stop();
  });
}
