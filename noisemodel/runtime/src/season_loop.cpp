// The season loop: the season question, the start of a pass, the loads and the end.
#include "noisemodel/season_loop.hpp"

#include "noisemodel/data_files.hpp"
#include "noisemodel/model.hpp"

namespace noisemodel {
namespace {

struct Layouts {
  Layout season_question{R"_(/ 1X " INPUT SEASON, 1=WINTER, 2=SPRING, 3=SUMMER")_"
                         R"_( / "  4=AUTUMN,   5=ALL SEASONS,  ANYTHING ELSE=END OF RUN")_"};
  Layout end_of_file{R"_(/ / " END OF FILE ON DATA BASE")_"};
  Layout read_error{R"_(/ / " ERROR ON DATA BASE READ")_"};
};

const Layouts& layouts() {
  static const Layouts all;
  return all;
}

// Acts on the status of a data base load: 0 returns; otherwise the data base message, the
// close of the listing and the stop with exit status 1.
void stop_on_failed_load(Session& session, INT status) {
  if (status == 0) return;
  write_console(session, status < 0 ? layouts().end_of_file : layouts().read_error);
  session.listing.close();
  normal_stop(1);
}

}  // namespace

bool ask_season(Session& session, SeasonRun& run) {
  write_console(session, layouts().season_question);
  read(session, run.season_answer);
  if (run.season_answer < 1 || run.season_answer > 5) return false;
  if (run.season_answer == 5) {
    run.first_season = 1;
    run.last_season = 4;
  } else {
    run.first_season = run.season_answer;
    run.last_season = run.season_answer;
  }
  return true;
}

bool begin_pass(Session& session, SeasonRun& run, INT season) {
  run.current_season = season;
  // The location is asked once per run, in its first pass.
  if (first_pass(run) && !ask_location(session, run.location)) return false;
  run.file_number = season_file_number(season, run.location.latitude);
  return true;
}

bool first_pass(const SeasonRun& run) {
  return run.current_season == run.first_season;
}

void load_season_file(Session& session, INT file_number, COEFFS& coeffs) {
  stop_on_failed_load(session, LOADCOEFFS(file_number, coeffs, session));
}

void load_vd_file(Session& session, INT file_number, VDCOF& vdcof) {
  stop_on_failed_load(session, LOADVDCOF(file_number, vdcof, session));
}

void terminate_program(Session& session, const Layout& termination) {
  session.listing.close();
  write_console(session, termination);
  normal_stop(0);
}

}  // namespace noisemodel
