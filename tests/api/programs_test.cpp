// The value API gives the programs' numbers: noisestats (its three statistics switches) and
// noisebw run on the demo data base for a table of cases that covers both hemispheres, every
// season, time blocks and specific times, each man-made setting and the frequency limits; each
// listing row is compared with the same row rendered from the API's values by the listing
// layouts, so every printed field must agree.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "noisemodel/api.hpp"
#include "noisemodel/layout.hpp"
#include "test_database.hpp"

namespace {

namespace fs = std::filesystem;
using noisemodel::INT;
using noisemodel::Layout;
using noisemodel::REAL;

constexpr REAL TIME_BLOCKS = 25.0F;
constexpr const char* BLOCKLABEL[6] = {"0000-0400", "0400-0800", "0800-1200",
                                       "1200-1600", "1600-2000", "2000-2400"};

struct Case {
  const char* what;
  const char* lat;  // as typed
  const char* lon;
  INT season;
  const char* time;  // a local mean time, or "25.0" for the time blocks
  std::vector<const char*> freqs;
  INT manmade;      // the man-made answer of noisestats
  INT output_code;  // 1 dBW, otherwise Fa
  const char* bandwidth;
};

const Case CASES[] = {
    {"north, winter, block centre, limits",
     "35.0",
     "-75.0",
     1,
     "14.0",
     {"0.01", "1.0", "30.0"},
     -1,
     1,
     "2700"},
    {"south, spring, fractional time",
     "-33.9",
     "18.4",
     2,
     "7.45",
     {"0.5", "2.5", "15.0"},
     -2,
     2,
     "500"},
    {"equator, summer, time blocks", "0.0", "100.0", 3, "25.0", {"3.0", "20.0"}, -3, 1, "3000"},
    {"south, autumn, midnight", "-45.6", "-170.2", 4, "0.0", {"0.02", "5.0"}, -4, 2, "100"},
    {"north, winter, late evening, a power", "60.2", "24.9", 1, "23.5", {"28.5"}, -140, 1, "10000"},
    {"near the north pole, block boundary", "89.9", "0.0", 2, "22.0", {"1.0"}, -5, 1, "1"},
    {"south pole, time blocks", "-90.0", "359.9", 3, "25.0", {"30.0"}, -1, 2, "200"},
    {"south, winter, just before a boundary",
     "-12.5",
     "-45.75",
     1,
     "3.99",
     {"0.01", "30.0"},
     -2,
     1,
     "200"},
    {"north, autumn, at a boundary, code 3", "45.675", "123.4", 4, "4.0", {"7.3"}, -3, 3, "6000"},
    {"north, summer, west of the date line", "12.0", "-360.0", 3, "12.3", {"11.1"}, -4, 1, "2400"},
    {"just south of the equator, time blocks", "-0.5", "30.0", 2, "25.0", {"0.1"}, -150, 1, "50"},
    {"north, spring, east edge", "51.5", "360.0", 2, "18.75", {"0.05", "9.99"}, -1, 2, "15000"},
};

REAL real_of(const char* text) {
  return std::strtof(text, nullptr);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A frequency row starts with four blanks and the F7.3 frequency and holds no letter; a block
// row starts with two blanks and a block label such as 0800-1200.
bool is_result_row(const std::string& line) {
  const auto digit = [&](std::size_t i) { return i < line.size() && std::isdigit(line[i]); };
  if (line.rfind("  ", 0) == 0 && digit(2) && digit(3) && digit(4) && digit(5) && line.size() > 6 &&
      line[6] == '-') {
    return true;
  }
  if (line.rfind("    ", 0) != 0 || line.size() < 11 || !digit(10)) return false;
  for (char ch : line) {
    if (std::isalpha(static_cast<unsigned char>(ch))) return false;
  }
  return line.substr(4, 7).find('.') != std::string::npos;
}

// The result rows of a listing, without line ends.
std::vector<std::string> result_rows(const std::string& listing) {
  std::vector<std::string> rows;
  std::istringstream in(listing);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (is_result_row(line)) rows.push_back(line);
  }
  return rows;
}

// Runs a program in a folder holding a copy of the demo data base and returns its listing.
std::string run_program(const char* program, const std::string& answers, const char* listing) {
  testdb::TempFolder folder;
  for (const auto& entry : fs::directory_iterator(NOISE_DEMO_DIR)) {
    fs::copy_file(entry.path(), folder.path() / entry.path().filename());
  }
  std::ofstream(folder.path() / "answers.txt") << answers;
  const std::string command =
      "cd '" + folder.path().string() + "' && '" + program + "' < answers.txt > console.txt 2>&1";
  const int status = std::system(command.c_str());
  EXPECT_EQ(status, 0) << read_file(folder.path() / "console.txt");
  return read_file(folder.path() / listing);
}

std::string location_answer(const Case& c) {
  return std::string(c.lat) + " " + c.lon + " 'COMPARISON'\n";
}

std::string frequency_answers(const Case& c) {
  std::string answers = "-1.0\n";
  for (const char* f : c.freqs) answers += std::string(f) + "\n";
  return answers + "0.0\n";
}

bool time_blocks(const Case& c) {
  return real_of(c.time) == TIME_BLOCKS;
}

// The API's results of a case in the order of the listing rows: per frequency either the one
// time, or the six blocks.
struct Point {
  REAL freq;
  INT block;  // 0 for a specific time
  noisemodel::Result result;
};
std::vector<Point> api_points(const Case& c, const noisemodel::Database& database) {
  noisemodel::Request request;
  request.lat = real_of(c.lat);
  request.lon = real_of(c.lon);
  request.period = noisemodel::Period::local_season(c.season);
  request.manmade =
      c.manmade <= -5
          ? noisemodel::ManMade::power(c.manmade)
          : noisemodel::ManMade::category(static_cast<noisemodel::ManMadeCategory>(-c.manmade));
  request.options.unit = c.output_code == 1 ? noisemodel::Unit::dbw : noisemodel::Unit::fa;
  request.options.bandwidth = real_of(c.bandwidth);
  std::vector<Point> points;
  for (const char* f : c.freqs) {
    request.freq = real_of(f);
    if (time_blocks(c)) {
      for (INT k = 1; k <= 6; ++k) {
        request.time = noisemodel::Time::time_block(k);
        points.push_back({request.freq, k, noisemodel::evaluate(database, request)});
      }
    } else {
      request.time = noisemodel::Time::local(real_of(c.time));
      points.push_back({request.freq, 0, noisemodel::evaluate(database, request)});
    }
  }
  return points;
}

// The first value of a row: the frequency, or the label of the time block.
std::vector<noisemodel::Value> row_start(const Point& p) {
  std::vector<noisemodel::Value> values;
  if (p.block == 0) {
    values.emplace_back(p.freq);
  } else {
    values.emplace_back(std::string_view(BLOCKLABEL[p.block - 1]));
  }
  return values;
}

// A row of NOISE.LST from the API's values, with the statistics of the switch.
std::string stats_row(const Point& p, INT statistics_switch) {
  static const Layout frequency_row{"4X F7.3 4F8.1 5F5.1"};
  static const Layout block_row{"2X A9 4F8.1 5F5.1"};
  const noisemodel::Result& r = p.result;
  std::vector<noisemodel::Value> values = row_start(p);
  for (REAL v : {r.atmo, r.gal, r.manmade, r.overall}) values.emplace_back(v);
  const REAL overall[] = {r.dl, r.du, r.sl, r.sm, r.su};
  const REAL atmo[] = {r.atmo_dl, r.atmo_du, r.atmo_sl, r.atmo_sm, r.atmo_su};
  const REAL manmade[] = {r.manmade_dl, r.manmade_du, r.manmade_sl, r.manmade_sm, r.manmade_su};
  const REAL* chosen = statistics_switch == 1 ? overall : statistics_switch == 2 ? atmo : manmade;
  for (int i = 0; i < 5; ++i) values.emplace_back(chosen[i]);
  return (p.block == 0 ? frequency_row : block_row).records(values).front();
}

// A row of NOISBW.OUT from the API's values.
std::string bandwidth_row(const Point& p) {
  static const Layout frequency_row{"4X F7.3 F8.1 7F5.1"};
  static const Layout block_row{"2X A9 F8.1 7F5.1"};
  const noisemodel::Result& r = p.result;
  std::vector<noisemodel::Value> values = row_start(p);
  for (REAL v : {r.atmo, r.atmo_dl, r.atmo_du, r.atmo_sl, r.atmo_sm, r.atmo_su, r.vd, r.svd}) {
    values.emplace_back(v);
  }
  return (p.block == 0 ? frequency_row : block_row).records(values).front();
}

void expect_rows(const std::vector<std::string>& printed, const std::vector<std::string>& api) {
  ASSERT_EQ(printed.size(), api.size());
  for (std::size_t i = 0; i < api.size(); ++i) {
    EXPECT_EQ(printed[i], api[i]) << "row " << i + 1;
  }
}

TEST(ApiAgainstPrograms, NoisestatsRowsAreTheApiValues) {
  const noisemodel::Database database(NOISE_DEMO_DIR);
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.what);
    // One run per statistics switch, each asking every question again, then the end.
    std::string answers;
    for (INT statistics_switch = 1; statistics_switch <= 3; ++statistics_switch) {
      answers += std::to_string(c.season) + "\n" + location_answer(c) + std::to_string(c.manmade) +
                 " " + std::to_string(c.output_code) + "\n" + frequency_answers(c) + c.time + "\n" +
                 std::to_string(statistics_switch) + "\n";
    }
    answers += "0\n";
    const auto printed = result_rows(run_program(NOISESTATS_PROGRAM, answers, "NOISE.LST"));
    const std::vector<Point> points = api_points(c, database);
    std::vector<std::string> api;
    for (INT statistics_switch = 1; statistics_switch <= 3; ++statistics_switch) {
      for (const Point& p : points) api.push_back(stats_row(p, statistics_switch));
    }
    expect_rows(printed, api);
  }
}

TEST(ApiAgainstPrograms, NoisebwRowsAreTheApiValues) {
  const noisemodel::Database database(NOISE_DEMO_DIR);
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.what);
    const std::string answers = std::to_string(c.season) + "\n" + location_answer(c) + c.bandwidth +
                                " " + std::to_string(c.output_code) + "\n" + frequency_answers(c) +
                                c.time + "\n0\n";
    const auto printed = result_rows(run_program(NOISEBW_PROGRAM, answers, "NOISBW.OUT"));
    std::vector<std::string> api;
    for (const Point& p : api_points(c, database)) api.push_back(bandwidth_row(p));
    expect_rows(printed, api);
  }
}

}  // namespace
