// The run of the statistics programs and the records of their tables.
#include "noisemodel/stats_tables.hpp"

#include <cstddef>

#include "noisemodel/layout.hpp"
#include "noisemodel/tables.hpp"

namespace noisemodel {
namespace {

// The records of the tables and the termination message, parsed once on first use.
struct Layouts {
  Layout termination{R"_(/ / " NORMAL PROGRAM TERMINATION")_"};
  Layout season_level{R"_(2X A6 ",  LMT = " F4.1 ",  3 mhz MANMADE NOISE = " I4 " DBW" /)_"};
  Layout season_category{R"_(2X A6 ",  LMT = " F4.1 ",  " A17 /)_"};
  Layout block_season_level{R"_(2X A6 ",  FMHZ = " F6.3 ",  3 MHZ MANMADE NOISE = " I4 " DBW" /)_"};
  Layout block_season_category{R"_(2X A6 ",  FMHZ = " F6.3 ",  " A17 /)_"};
  Layout unit_dbw{R"_(13X "---MEDIAN NOISE VALUES IN DBW--  STATISTICAL " "VALUES IN DB")_"};
  Layout unit_fa{R"_(13X "--MEDIAN NOISE VALUES, FA(DB)--  STATISTICAL " "VALUES IN DB")_"};
  Layout type_overall{R"_(50X "OVERALL NOISE")_"};
  Layout type_atmospheric{R"_(48X "ATMOSPHERIC NOISE")_"};
  Layout type_manmade{R"_(50X "MANMADE NOISE")_"};
  Layout frequency_heading{R"_(7X "FMHZ" 4X "ATMO" 5X "GAL" 1X "MANMADE" 1X "OVERALL")_"
                           R"_( 3X "DL" 3X "DU" 3X "SL" 3X "SM" 3X "SU" /)_"};
  Layout block_heading{R"_(1X "TIME BLOCK" 4X "ATMO" 5X "GAL" 1X "MANMADE" 1X "OVERALL")_"
                       R"_( 3X "DL" 3X "DU" 3X "SL" 3X "SM" 3X "SU" /)_"};
  Layout frequency_row{R"_(4X F7.3 4F8.1 5F5.1)_"};
  Layout block_row{R"_(2X A9 4F8.1 5F5.1)_"};
};

const Layouts& layouts() {
  static const Layouts all;
  return all;
}

// The title of a man-made answer: a level in dBW at 3 MHz, or a category name. Answers of
// -5 and below are levels as entered; a positive answer N is computed by the model as a
// level of -N dBW and so titled; -1 to -4 name their category, and 0 is computed as quiet
// rural.
struct ManMadeTitle {
  bool is_level;
  INT level;
  std::string_view category;
};

ManMadeTitle manmade_title(INT answer) {
  if (answer <= -5) return {true, answer, {}};
  if (answer > 0) return {true, -answer, {}};
  if (answer == 0) return {false, 0, CATNAME[3]};
  return {false, 0, CATNAME[static_cast<std::size_t>(-answer - 1)]};
}

// The head of a table: the location line, the season line (the level or the category variant
// of the form) over the time or the frequency, the unit line (output codes 1 and 2), the
// noise-type line (switches 1 to 3) and the heading.
void write_table_head(Session& session, const StatsRun& stats, INT season, REAL time_or_fmhz,
                      const Layout& level_line, const Layout& category_line,
                      const Layout& heading) {
  const Layouts& l = layouts();
  const StatsAnswers& answers = stats.answers;
  const std::string_view name = SEASONNAME[static_cast<std::size_t>(season - 1)];
  write_location_line(session, stats.run.location);
  const ManMadeTitle title = manmade_title(answers.manmade.answer);
  if (title.is_level) {
    write_listing(session, level_line, name, time_or_fmhz, title.level);
  } else {
    write_listing(session, category_line, name, time_or_fmhz, title.category);
  }
  if (answers.manmade.output_code == 1) write_listing(session, l.unit_dbw);
  if (answers.manmade.output_code == 2) write_listing(session, l.unit_fa);
  switch (answers.statistics_switch) {
    case 1:
      write_listing(session, l.type_overall);
      break;
    case 2:
      write_listing(session, l.type_atmospheric);
      break;
    case 3:
      write_listing(session, l.type_manmade);
      break;
    default:
      break;
  }
  write_listing(session, heading);
}

// NOISEFREQ at the frequency for the time last given to TIMEBLOCK, and its row.
StatsRow compute_stats_row(REAL fmhz, StatsRun& stats) {
  StatsModel& m = stats.model;
  NOISEFREQ(fmhz, stats.answers.manmade.MMPARM, stats.run.location.latitude, m.coeffs, m.tblock,
            m.medians, m.srcstats);
  return stats_row(stats.answers.statistics_switch, stats.answers.manmade.output_code, m);
}

}  // namespace

StatsRow stats_row(INT statistics_switch, INT output_code, const StatsModel& model) {
  StatsRow row;
  row.ATMO = model.medians.ATMO;
  row.GAL = model.medians.GAL;
  row.MANMADE = model.medians.MANMADE;
  row.OVERALL = model.tblock.OVERALL;
  if (output_code != 1) {
    row.ATMO += FA_OFFSET;
    row.GAL += FA_OFFSET;
    row.MANMADE += FA_OFFSET;
    row.OVERALL += FA_OFFSET;
  }
  const TBLOCK& t = model.tblock;
  const SRCSTATS& s = model.srcstats;
  switch (statistics_switch) {
    case 1:
      row.DL = t.DL, row.DU = t.DU, row.SL = t.SL, row.SM = t.SM, row.SU = t.SU;
      break;
    case 2:
      row.DL = s.ADL, row.DU = s.ADU, row.SL = s.ASL, row.SM = s.ASM, row.SU = s.ASU;
      break;
    case 3:
      row.DL = s.MDL, row.DU = s.MDU, row.SL = s.MSL, row.SM = s.MSM, row.SU = s.MSU;
      break;
    default:
      break;
  }
  return row;
}

bool begin_stats_pass(Session& session, StatsRun& stats, INT season) {
  if (!begin_pass(session, stats.run, season)) return false;
  load_season_file(session, stats.run.file_number, stats.model.coeffs);
  stats.model.maps.made = false;  // of the season file loaded before
  session.listing.open(STATS_LISTING);
  if (!first_pass(stats.run)) return true;
  return ask_stats_questions(session, stats.limits, stats.answers, stats.FREQLIST, stats.count);
}

void write_specific_time_table(Session& session, StatsRun& stats) {
  const Location& location = stats.run.location;
  TIMEBLOCK(stats.answers.time_answer, location.latitude, location.east_longitude,
            stats.model.coeffs, stats.model.tblock);
  const Layouts& l = layouts();
  write_table_head(session, stats, stats.run.current_season, stats.answers.time_answer,
                   l.season_level, l.season_category, l.frequency_heading);
  if (!has_statistics(stats.answers.statistics_switch)) return;
  for (const REAL fmhz : stats.frequencies()) {
    const StatsRow r = compute_stats_row(fmhz, stats);
    write_listing(session, l.frequency_row, fmhz, r.ATMO, r.GAL, r.MANMADE, r.OVERALL, r.DL, r.DU,
                  r.SL, r.SM, r.SU);
  }
}

StatsRow compute_block_row(INT block, REAL fmhz, StatsRun& stats) {
  const Location& location = stats.run.location;
  TIMEBLOCK(BLOCKHOUR[static_cast<std::size_t>(block - 1)], location.latitude,
            location.east_longitude, stats.model.coeffs, stats.model.maps, stats.model.tblock);
  return compute_stats_row(fmhz, stats);
}

void write_block_head(Session& session, const StatsRun& stats, INT season, REAL fmhz) {
  const Layouts& l = layouts();
  write_table_head(session, stats, season, fmhz, l.block_season_level, l.block_season_category,
                   l.block_heading);
}

void write_block_row(Session& session, INT block, const StatsRow& r) {
  write_listing(session, layouts().block_row, BLOCKLABEL[static_cast<std::size_t>(block - 1)],
                r.ATMO, r.GAL, r.MANMADE, r.OVERALL, r.DL, r.DU, r.SL, r.SM, r.SU);
}

void end_stats_program(Session& session) {
  terminate_program(session, layouts().termination);
}

}  // namespace noisemodel
