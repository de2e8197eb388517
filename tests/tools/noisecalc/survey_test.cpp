// noisecalc survey in-process on the demo data base: the CSV and JSON outputs hold the columns
// and keys of the one column table with the worked Fa of a level, and every bad input is misuse
// that names the file, line and column and writes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "calc.hpp"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status;
  std::string out, err;
};

Outcome survey(std::vector<std::string> args) {
  args.insert(args.begin(), {"noisecalc", "survey", "--db", NOISE_DEMO_DIR});
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  const int status = noisecalc::run(static_cast<int>(argv.size()), argv.data(), out, err);
  return {status, out.str(), err.str()};
}

// A measurements file in a fresh folder.
struct Folder {
  fs::path path = fs::temp_directory_path() / ("survey_test_" + std::to_string(::getpid()));
  Folder() { fs::create_directories(path); }
  ~Folder() { fs::remove_all(path); }
  std::string file(const std::string& name, const std::string& text) const {
    std::ofstream(path / name, std::ios::binary) << text;
    return (path / name).string();
  }
};

const std::string HEADER = "name,lat,lon,time,freq,level,level_unit,level_bandwidth\n";

TEST(NoisecalcSurvey, CsvAndJsonHoldTheColumnsAndTheWorkedLevel) {
  const Folder folder;
  // -120 dBm in 500 Hz is Fa 27.0103.
  const std::string m =
      folder.file("m.csv", HEADER +
                               "yard,40,-100,2026-06-01T10:05:00Z,7,-120,dbm,500\n"
                               "yard,40,-100,2026-06-01T11:05:00+01:00,7,-120,dbm,500\n");
  const Outcome csv = survey({"--measurements", m, "--manmade", "rural", "--format", "csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  std::istringstream lines(csv.out);
  std::string header, first;
  std::getline(lines, header);
  std::getline(lines, first);
  EXPECT_EQ(header,
            "name,lat_deg,lon_deg,month,utc_h,freq_mhz,manmade_setting,measured_fa,median_fa,"
            "dl_db,du_db,percentile,receiver_limited\r");
  EXPECT_EQ(first.substr(0, first.find(",rural,") + 7), "yard,40,-100,6,10.083333,7,rural,");
  EXPECT_EQ(first.substr(first.find(",rural,") + 7, 8), "27.0103,");
  EXPECT_EQ(first.substr(first.size() - 3), ",0\r");

  const Outcome json = survey({"--measurements", m, "--manmade", "rural", "--format", "json"});
  ASSERT_EQ(json.status, 0) << json.err;
  const auto doc = nlohmann::json::parse(json.out);
  ASSERT_EQ(doc["records"].size(), doc["sites"][0]["manmade_power_dbw"].is_null() ? 2U : 4U);
  const auto& record = doc["records"][0];
  for (const char* key : {"measured_fa", "median_fa", "dl", "du", "percentile"}) {
    EXPECT_TRUE(record[key].is_number()) << key;
  }
  EXPECT_EQ(record["receiver_limited"], false);
  EXPECT_EQ(record["manmade_setting"], "rural");
  // The second line is 10:05 UTC too: one observation of one hour.
  EXPECT_EQ(doc["sites"][0]["observations"], 1);
  EXPECT_EQ(doc["records"][1]["utc"], doc["records"][0]["utc"]);
  for (const char* key : {"manmade_power_dbw", "manmade_power_low_dbw", "manmade_power_high_dbw",
                          "nearest_category", "inside_decile_band", "summary"}) {
    EXPECT_TRUE(doc["sites"][0].contains(key)) << key;
  }
}

TEST(NoisecalcSurvey, ALevelsBandwidthNeedsNoVdFiles) {
  // The measurement's bandwidth converts its level; it asks for no Vd quantity.
  const Folder folder;
  const fs::path db = folder.path / "db";
  fs::create_directories(db);
  for (const char* name : {"ISCOF1", "ISCOF2", "ISCOF3", "ISCOF4"}) {
    fs::copy_file(fs::path(NOISE_DEMO_DIR) / name, db / name);
  }
  const std::string m =
      folder.file("m.csv", HEADER + "yard,40,-100,2026-06-01T10:05:00Z,7,-120,dbm,500\n");
  std::vector<std::string> args = {"noisecalc",      "survey", "--db",     db.string(),
                                   "--measurements", m,        "--format", "csv"};
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  EXPECT_EQ(noisecalc::run(static_cast<int>(argv.size()), argv.data(), out, err), 0) << err.str();
  EXPECT_NE(out.str().find(",27.0103,"), std::string::npos);
}

TEST(NoisecalcSurvey, BadInputIsMisuseNamingWhereAndWritesNothing) {
  const Folder folder;
  const std::string row = "yard,40,-100,2026-06-01T10:05:00Z,7,-120,dbm,500\n";
  struct Case {
    const char* what;
    std::string file;
    std::vector<std::string> options;
    std::string message;  // the first line of the error output
  };
  const std::vector<Case> cases = {
      {"a time without a zone",
       HEADER + "yard,40,-100,2026-06-01T10:05:00,7,-120,dbm,500\n",
       {},
       "noisecalc: m.csv line 2, column time: '2026-06-01T10:05:00' is not an ISO 8601 date and "
       "time: no time zone (end it with Z or an offset such as +01:00)"},
      {"a frequency outside 0.01 to 30 MHz",
       HEADER + "yard,40,-100,2026-06-01T10:05:00Z,45,-120,dbm,500\n",
       {},
       "noisecalc: m.csv line 2, column freq: "},
      {"a bandwidth not above 0",
       HEADER + "yard,40,-100,2026-06-01T10:05:00Z,7,-120,dbm,0\n",
       {},
       "noisecalc: m.csv line 2, column level_bandwidth: "},
      {"a missing bandwidth",
       HEADER + "yard,40,-100,2026-06-01T10:05:00Z,7,-120,dbm,\n",
       {},
       "noisecalc: m.csv line 2, column level_bandwidth: a level in dbm needs its bandwidth (the "
       "cell is empty)"},
      {"a refused bandwidth",
       HEADER + "yard,40,-100,2026-06-01T10:05:00Z,7,-120,fa,500\n",
       {},
       "noisecalc: m.csv line 2, column level_bandwidth: a level in fa is in 1 Hz already and "
       "takes no bandwidth"},
      {"an unknown unit",
       HEADER + "yard,40,-100,2026-06-01T10:05:00Z,7,-120,dbx,500\n",
       {},
       "noisecalc: m.csv line 2, column level_unit: 'dbx' is not a level unit (dbm, dbw, dbuv, "
       "dbm_hz, fa)"},
      {"an option that is also a column",
       HEADER + row,
       {"--lat", "40"},
       "noisecalc: m.csv: column lat and --lat both give lat; give one"},
      {"an antenna loss without a receiver",
       HEADER + row,
       {"--antenna-loss", "3"},
       "noisecalc: --antenna-loss: given without --receiver-nf (the receiver noise figure)"},
      {"a cap passed",
       HEADER + row + row,
       {"--max-records", "5"},
       "noisecalc: m.csv line 3: passes the cap of 1 measurements (--max-records)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string m = folder.file("m.csv", c.file);
    const std::string o = (folder.path / "out.csv").string();
    std::vector<std::string> args = {"--measurements", m, "-o", o};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome r = survey(args);
    EXPECT_EQ(r.status, 2);
    const std::string shown = r.err.substr(0, r.err.find('\n'));
    // The file as given is named by its path; the cases name it m.csv.
    std::string expected = c.message;
    if (const auto at = expected.find("m.csv"); at != std::string::npos) expected.replace(at, 5, m);
    EXPECT_EQ(shown.substr(0, expected.size()), expected);
    EXPECT_NE(r.err.find("Run noisecalc --help for the options."), std::string::npos);
    EXPECT_FALSE(fs::exists(o));
  }
}

}  // namespace
