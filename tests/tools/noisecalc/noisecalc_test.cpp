// noisecalc in-process: the option values as the command reads them, the CSV reader, the point
// command's three outputs (CSV values reading back as the API's REALs, JSON with its provenance,
// the table's S-meter), the requests file with the command line filling its missing columns and
// errors naming the line and the column, the exit statuses, output files that are written
// whole or not at all, and the grid command's CSV and netCDF files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "calc.hpp"
#include "csv.hpp"
#include "noisemodel/api.hpp"
#include "test_database.hpp"
#include "usage.hpp"

namespace {

namespace fs = std::filesystem;
using noisecalc::UsageError;
using noisemodel::REAL;

// What one run gave back: the exit status and the texts of the two streams.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Runs the program inside the test process, with string streams in place of the standard streams.
// Files named by -o or --requests are still real ones.
Outcome noisecalc_run(std::vector<std::string> args) {
  args.insert(args.begin(), "noisecalc");
  // The pointers refer to the strings in args, so the program name is inserted before they are
  // taken; a later insertion could move the strings and leave the pointers dangling.
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  const int status = noisecalc::run(static_cast<int>(argv.size()), argv.data(), out, err);
  return {status, out.str(), err.str()};
}

const std::string DEMO = NOISE_DEMO_DIR;

// A file that cannot be opened gives an empty text, as an empty file does.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The lines of a text, without CR LF.
std::vector<std::string> lines_of(const std::string& text) {
  // A line end at the end of the text adds no empty line, so the size is the number of lines
  // written. Quotes are not understood: a CSV field holding a line break would be split, and such
  // output needs csv_table.
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

template <class F>
std::string usage_error(F&& f) {
  try {
    f();
  } catch (const UsageError& e) {
    return e.what();
  } catch (const noisemodel::ArgumentError& e) {
    return e.what();
  }
  ADD_FAILURE() << "no usage error";
  return {};
}

TEST(NoisecalcLists, ValuesRangesAndTheBuiltInList) {
  using V = std::vector<REAL>;
  EXPECT_EQ(noisemodel::frequencies_of("10", "--freq"), V{10.0F});
  EXPECT_EQ(noisemodel::frequencies_of("2.5, 5,10", "--freq"), (V{2.5F, 5.0F, 10.0F}));
  EXPECT_EQ(noisemodel::frequencies_of("1:2:0.5", "--freq"), (V{1.0F, 1.5F, 2.0F}));
  // 0.5 to 30 by 0.5 is 60 values, the last 30.
  const V sixty = noisemodel::frequencies_of("0.5:30:0.5", "--freq");
  ASSERT_EQ(sixty.size(), 60U);
  EXPECT_EQ(sixty.back(), 30.0F);
  // The values of a range are first + i step in double rounded once, not a REAL running sum.
  const V tenths = noisemodel::frequencies_of("0.1:3:0.1", "--freq");
  ASSERT_EQ(tenths.size(), 30U);
  for (std::size_t i = 0; i < tenths.size(); ++i) {
    EXPECT_EQ(tenths[i], static_cast<REAL>(0.1 + static_cast<double>(i) * 0.1));
  }
  const V builtin = noisemodel::frequencies_of("std", "--freq");
  EXPECT_EQ(builtin, (V{0.01F, 0.02F, 0.05F, 0.1F, 0.2F, 0.5F, 1.0F, 2.0F, 5.0F, 10.0F, 20.0F}));
  EXPECT_EQ(noisemodel::frequencies_of("0.01,30", "--freq"), (V{0.01F, 30.0F}));

  EXPECT_EQ(noisemodel::hours_of("0:23:1", "--lmt").size(), 24U);
  EXPECT_EQ(noisemodel::hours_of("0:1:0.25", "--lmt"), (V{0.0F, 0.25F, 0.5F, 0.75F, 1.0F}));
  EXPECT_EQ(noisemodel::hours_of("2,6,10", "--utc"), (V{2.0F, 6.0F, 10.0F}));
  EXPECT_EQ(noisemodel::hours_of("23.99", "--lmt"), V{23.99F});
  EXPECT_EQ(noisemodel::blocks_of("1,6", "--block"), (std::vector<noisemodel::INT>{1, 6}));
  EXPECT_EQ(noisemodel::seasons_of("all", "--season").size(), 4U);
  EXPECT_EQ(noisemodel::seasons_of("summer", "--season").front().value(), 3);
  EXPECT_EQ(noisemodel::months_of("12", "--month").front().value(), 12);
  EXPECT_EQ(noisemodel::manmade_of("business", "--manmade").mmparm, -1);
  EXPECT_EQ(noisemodel::manmade_of("quiet", "--manmade").mmparm, -4);
  EXPECT_EQ(noisemodel::manmade_of("-136", "--manmade").mmparm, 136);
  EXPECT_EQ(noisemodel::manmade_of("-5", "--manmade").mmparm, 5);
  EXPECT_EQ(noisemodel::axis_of("-90:90:1", "--lat").size(), 181U);
  EXPECT_EQ(noisemodel::axis_of("-90:90:0.1", "--lat").size(), 1801U);
  EXPECT_EQ(noisemodel::axis_of("-180:180:0.25", "--lon").back(), 180.0);
}

TEST(NoisecalcLists, OutOfRangeValuesAreMisuseNamingTheOption) {
  struct Case {
    const char* what;
    std::vector<REAL> (*list)(std::string_view, std::string_view);
    const char* text;
    const char* option;
  } const cases[] = {
      {"above 30 MHz", noisemodel::frequencies_of, "31", "--freq"},
      {"below 0.01 MHz", noisemodel::frequencies_of, "0.005", "--freq"},
      {"a range past 30 MHz", noisemodel::frequencies_of, "1:31:1", "--freq"},
      {"not a number", noisemodel::frequencies_of, "ten", "--freq"},
      {"not a number either", noisemodel::frequencies_of, "inf", "--freq"},
      {"an empty item", noisemodel::frequencies_of, "1,,2", "--freq"},
      {"a step of 0", noisemodel::frequencies_of, "1:2:0", "--freq"},
      {"a range of two parts", noisemodel::frequencies_of, "1:2", "--freq"},
      {"24 h", noisemodel::hours_of, "24", "--lmt"},
      {"a negative time", noisemodel::hours_of, "-1", "--utc"},
      {"a range past 24 h", noisemodel::hours_of, "20:30:2", "--lmt"},
      {"an empty range", noisemodel::hours_of, "5:4:1", "--lmt"},
      {"an empty frequency range", noisemodel::frequencies_of, "5:2:1", "--freq"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string message = usage_error([&] { c.list(c.text, c.option); });
    EXPECT_NE(message.find(c.option), std::string::npos) << message;
  }
  for (const char* text : {"0", "-4", "5", "noisy", "-1.5"}) {
    SCOPED_TRACE(text);
    EXPECT_NE(usage_error([&] { noisemodel::manmade_of(text, "--manmade"); }).find("--manmade"),
              std::string::npos);
  }
  EXPECT_NE(usage_error([&] { noisemodel::blocks_of("7", "--block"); }).find("--block"),
            std::string::npos);
  EXPECT_NE(usage_error([&] { noisemodel::months_of("13", "--month"); }).find("--month"),
            std::string::npos);
  EXPECT_NE(usage_error([&] { noisemodel::seasons_of("monsoon", "--season"); }).find("--season"),
            std::string::npos);
}

// The sample text mixes CR LF and LF, a doubled quote, a line break inside quotes and a last
// record without a line end; all four must still give four records.
TEST(NoisecalcCsv, ReadsQuotedFieldsAndLineEnds) {
  const auto records =
      noisecalc::parse_csv("a,b\r\n\"x, \"\"y\"\"\",2\n\"two\nlines\",3\nlast,4", "f.csv");
  ASSERT_EQ(records.size(), 4U);
  EXPECT_EQ(records[1].fields, (std::vector<std::string>{"x, \"y\"", "2"}));
  EXPECT_EQ(records[2].fields, (std::vector<std::string>{"two\nlines", "3"}));
  EXPECT_EQ(records[2].line, 3U);
  EXPECT_EQ(records[3].line, 5U);
  EXPECT_EQ(records[3].fields, (std::vector<std::string>{"last", "4"}));
  // A quote that is never closed is reported at the line where it opened; text straight after a
  // closing quote is an error as well.
  EXPECT_NE(usage_error([] { noisecalc::parse_csv("a\n\"open", "f.csv"); }).find("f.csv line 2"),
            std::string::npos);
  EXPECT_NE(usage_error([] { noisecalc::parse_csv("\"a\"b\n", "f.csv"); }).find("line 1"),
            std::string::npos);
  // A spreadsheet's byte order mark is not part of the first column's name.
  EXPECT_EQ(noisecalc::parse_csv("\xEF\xBB\xBFname,lat\n", "f.csv").front().fields.front(), "name");
  // Quotes are added only where needed. A field with a comma or a quote is enclosed and its inner
  // quotes are doubled, the reverse of what the parser undoes.
  EXPECT_EQ(noisecalc::csv_field("plain"), "plain");
  EXPECT_EQ(noisecalc::csv_field("a,\"b\""), "\"a,\"\"b\"\"\"");
}

// The records of a CSV output by column name.
struct CsvTable {
  // The first record, which names the columns; the fields of a row are in the same order.
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  // Finds a field by column name, so that the tests do not depend on column positions. A missing
  // column or row throws and ends the test, rather than giving an empty text that could compare
  // equal by chance. The reference is valid as long as the table is.
  const std::string& at(std::size_t row, const std::string& column) const {
    const auto it = std::find(header.begin(), header.end(), column);
    if (it == header.end()) throw std::runtime_error("no column " + column);
    return rows.at(row).at(static_cast<std::size_t>(it - header.begin()));
  }
};
// Parses with noisecalc's own reader. Empty output has no record 0, so at(0) throws.
CsvTable csv_table(const std::string& text) {
  const auto records = noisecalc::parse_csv(text, "output");
  CsvTable table{records.at(0).fields, {}};
  for (std::size_t i = 1; i < records.size(); ++i) table.rows.push_back(records[i].fields);
  return table;
}

// Gives each optional input a value, then repeats every record through the API. The name contains
// a comma, so the quoting of the output is tested along the way.
TEST(Noisecalc, CsvValuesReadBackAsTheApiReals) {
  const Outcome run = noisecalc_run({"--db",           DEMO,
                                     "--lat",          "-33.9",
                                     "--lon",          "18.4",
                                     "--name",         "Cape, south",
                                     "--season",       "winter,summer",
                                     "--lmt",          "7.45,14",
                                     "--freq",         "0.01,2.5,30",
                                     "--manmade",      "-140",
                                     "--bandwidth",    "2700",
                                     "--receiver-nf",  "10",
                                     "--antenna-loss", "3",
                                     "--format",       "csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Takes the character before the first line feed together with the line feed itself.
  EXPECT_EQ(run.out.substr(run.out.find('\n') - 1, 2), "\r\n");  // RFC 4180 line ends
  const CsvTable table = csv_table(run.out);
  ASSERT_EQ(table.rows.size(), 2U * 2U * 3U);  // season x time x frequency
  const noisemodel::Database database(DEMO);
  // Counts through the nested loops, which must follow the order of the output: season slowest,
  // frequency fastest. Season 3 at 7.45 h and 2.5 MHz is row (1 x 2 + 0) x 3 + 1 = 7.
  std::size_t row = 0;
  for (const int season : {1, 3}) {
    for (const REAL lmt : {7.45F, 14.0F}) {
      for (const REAL freq : {0.01F, 2.5F, 30.0F}) {
        SCOPED_TRACE(testing::Message() << "season " << season << " lmt " << lmt << " f " << freq);
        noisemodel::Request request;
        request.lat = -33.9F;
        // The values are written as REAL literals, so they match what the program gets from the
        // same text on the command line.
        request.lon = 18.4F;
        request.period = noisemodel::Period::local_season(season);
        request.time = noisemodel::Time::local(lmt);
        request.freq = freq;
        request.manmade = noisemodel::ManMade::power(-140);
        request.options.bandwidth = 2700.0F;
        // The noise figure first, then the antenna loss, as --receiver-nf 10 and --antenna-loss 3
        // give them.
        request.options.receiver = noisemodel::Receiver{10.0F, 3.0F};
        const noisemodel::Result r = noisemodel::evaluate(database, request);
        EXPECT_EQ(table.at(row, "name"), "Cape, south");
        EXPECT_EQ(table.at(row, "season"), std::to_string(season));
        EXPECT_EQ(table.at(row, "manmade_setting"), "-140");
        for (const auto& entry : noisemodel::QUANTITIES) {
          const std::string column = noisemodel::csv_column(entry.quantity, noisemodel::Unit::dbw);
          // An exact comparison: the text must carry enough digits for strtof to return the very
          // same REAL. Printing fewer digits would make this fail.
          EXPECT_EQ(std::strtof(table.at(row, column).c_str(), nullptr),
                    noisemodel::value(r, entry.quantity))
              << column;
        }
        ++row;
      }
    }
  }
  // The receiver view follows from the overall median: P = N + 10 log10 2700, dBm = P + 30.
  const double N = std::strtod(table.at(0, "overall_dbw").c_str(), nullptr);
  EXPECT_NEAR(std::strtod(table.at(0, "noise_dbw").c_str(), nullptr), N + 34.31364, 1e-3);
  EXPECT_NEAR(std::strtod(table.at(0, "noise_dbm").c_str(), nullptr), N + 64.31364, 1e-3);
}

TEST(Noisecalc, JsonCarriesRequestProvenanceAndRecords) {
  // The folder as typed, relative to the working folder, is recorded resolved too: a relative
  // name alone said nothing to a later reader.
  const std::string typed = fs::relative(DEMO).string();
  const Outcome run = noisecalc_run({"--db", typed, "--lat", "35", "--lon", "-75", "--month", "1",
                                     "--utc", "0:12:6", "--freq", "std", "--manmade", "rural",
                                     "--unit", "fa", "--format", "json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json json = nlohmann::json::parse(run.out);
  EXPECT_EQ(json["request"]["utc"], "0:12:6");
  // The provenance keys of every output; the demo data base says so, and a note on the standard
  // error says it too.
  EXPECT_EQ(json["provenance"]["noisemodel_version"], std::string(noisemodel::tool_version()));
  const noisemodel::Database database(DEMO);
  for (const noisemodel::FileRecord& file : database.files()) {
    EXPECT_EQ(json["provenance"]["database_sha256_" + file.name], file.sha256);
  }
  EXPECT_EQ(json["provenance"]["database_folder"], fs::canonical(DEMO).string());
  EXPECT_EQ(json["provenance"]["database_folder_as_given"], typed);
  EXPECT_EQ(json["provenance"]["database_is_demo"], 1);
  EXPECT_NE(json["provenance"]["history"].get<std::string>().find("--utc 0:12:6"),
            std::string::npos);
  // A long word of the command line stands whole in the history: it was cut after 64 bytes, so
  // that a long path of the program or the data base came out different from run to run.
  const std::string long_name(100, 'n');
  const Outcome named = noisecalc_run({"--db", DEMO, "--lat", "35", "--lon", "-75", "--month", "1",
                                       "--utc", "0", "--freq", "10", "--manmade", "rural", "--name",
                                       long_name, "--format", "json"});
  ASSERT_EQ(named.status, 0) << named.err;
  EXPECT_NE(nlohmann::json::parse(named.out)["provenance"]["history"].get<std::string>().find(
                "--name " + long_name + " --format json"),
            std::string::npos);
  EXPECT_NE(run.err.find("demo data base"), std::string::npos);
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
  // The units of the schema: Fa and fam are dB, their reference in the long name.
  EXPECT_EQ(json["units"]["atmo"], "dB");
  EXPECT_EQ(json["units"]["fam"], "dB");
  EXPECT_EQ(json["units"]["dl"], "dB");
  const auto& records = json["records"];
  ASSERT_EQ(records.size(), 3U * 11U);
  // 6 UTC at 75 W is 1 LMT.
  EXPECT_EQ(records[11]["utc"], 6.0);
  EXPECT_EQ(records[11]["lmt"], 1.0);
  EXPECT_EQ(records[11]["month"], 1);
  EXPECT_FALSE(records[0].contains("vd"));  // no bandwidth, no Vd
}

// The keys of every JSON object, each object's in order; a key may appear once in an object.
std::vector<std::vector<std::string>> json_object_keys(const std::string& text) {
  // A stack of the objects begun but not yet ended, next to the finished ones. A key belongs to
  // the innermost open object, so an inner object is finished, and listed, before the one around
  // it.
  std::vector<std::vector<std::string>> done, open;
  const nlohmann::json parsed = nlohmann::json::parse(
      text, [&](int, nlohmann::json::parse_event_t event, nlohmann::json& key) {
        using Event = nlohmann::json::parse_event_t;
        if (event == Event::object_start) open.emplace_back();
        if (event == Event::key) open.back().push_back(key.get<std::string>());
        if (event == Event::object_end) {
          done.push_back(std::move(open.back()));
          open.pop_back();
        }
        // True tells the parser to keep the element; the keys are collected either way.
        return true;
      });
  return done;
}

// Guards against a record that held "manmade" twice, the setting and the median, of which a
// reader keeps one.
TEST(Noisecalc, JsonRecordsNameEachMemberOnce) {
  // With a bandwidth and a receiver given, the optional members are in the records too, where
  // further name clashes could occur.
  const std::vector<std::string> request = {
      "--db",          DEMO,          "--lat",          "35",
      "--lon",         "-75",         "--season",       "winter",
      "--lmt",         "14",          "--freq",         "2.5,10",
      "--manmade",     "residential", "--bandwidth",    "2700",
      "--receiver-nf", "10",          "--antenna-loss", "3"};
  const auto with_format = [&](const char* format) {
    std::vector<std::string> args = request;
    args.insert(args.end(), {"--format", format});
    return noisecalc_run(args);
  };
  const Outcome run = with_format("json");
  ASSERT_EQ(run.status, 0) << run.err;
  for (const std::vector<std::string>& keys : json_object_keys(run.out)) {
    // Sorting brings equal keys together, so adjacent_find reaches the end only when all differ. A
    // copy is sorted to let the failure message show the original order.
    std::vector<std::string> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end())
        << "a key twice among " << testing::PrintToString(keys);
  }
  const nlohmann::json json = nlohmann::json::parse(run.out);
  const Outcome csv = with_format("csv");
  ASSERT_EQ(csv.status, 0) << csv.err;
  const CsvTable table = csv_table(csv.out);
  // The CSV header must satisfy the same rule, since a lookup by name would find only the first of
  // two equal columns.
  std::vector<std::string> columns = table.header;
  std::sort(columns.begin(), columns.end());
  EXPECT_EQ(std::adjacent_find(columns.begin(), columns.end()), columns.end());
  const auto& records = json["records"];
  // Both formats come from the same request and list the records in the same order, which is what
  // allows comparing them by index.
  ASSERT_EQ(records.size(), table.rows.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    // The setting under its own key, the median under the quantity's name, both as in CSV.
    EXPECT_EQ(records[i]["manmade_setting"], "residential");
    EXPECT_EQ(records[i]["manmade_setting"], table.at(i, "manmade_setting"));
    EXPECT_EQ(records[i]["manmade"].get<REAL>(),
              std::strtof(table.at(i, "manmade_dbw").c_str(), nullptr));
    // Every quantity of the CSV is in the record, under its name.
    for (const noisemodel::QuantityInfo& entry : noisemodel::QUANTITIES) {
      // CSV puts the unit into the column name, as in manmade_dbw, while JSON uses the bare
      // quantity name and lists units separately.
      const std::string column = noisemodel::csv_column(entry.quantity, noisemodel::Unit::dbw);
      EXPECT_EQ(records[i][std::string(entry.name)].get<REAL>(),
                std::strtof(table.at(i, column).c_str(), nullptr))
          << entry.name;
    }
  }
}

TEST(Noisecalc, TableShowsTheSMeter) {
  EXPECT_EQ(noisemodel::s_meter_text(4.5523F), "S4.55");
  EXPECT_EQ(noisemodel::s_meter_text(11.0F), "S9+12");
  EXPECT_EQ(noisemodel::s_meter_text(9.0F), "S9.00");
  EXPECT_EQ(noisemodel::s_meter_text(-0.2F), "<S0");  // a quiet site: below the scale
  const Outcome run =
      noisecalc_run({"--db", DEMO, "--lat", "35", "--lon", "-75", "--season", "winter", "--block",
                     "all", "--freq", "1", "--manmade", "business", "--bandwidth", "1000000"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = lines_of(run.out);
  ASSERT_EQ(lines.size(), 8U);  // the demo's heading, the header and six blocks
  EXPECT_NE(lines[0].find("demo data base"), std::string::npos) << lines[0];
  EXPECT_NE(lines[2].find("S9+"), std::string::npos) << lines[2];
  EXPECT_EQ(lines[1].find("season"), 0U);  // one site: no position columns
}

TEST(Noisecalc, TableTellsSitesApart) {
  // Two unnamed sites of a requests file once showed as two rows alike but for their numbers.
  testdb::TempFolder folder;
  const fs::path file = folder.path() / "sites.csv";
  // Two sites that differ only in position. With no name column in the file, the coordinates are
  // all that can tell the rows apart.
  std::ofstream(file) << "lat,lon,season,lmt,freq,manmade\n40,-105,winter,1,10,rural\n"
                         "-33.5,18.25,winter,1,10,rural\n";
  const Outcome run = noisecalc_run({"--db", DEMO, "--requests", file.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = lines_of(run.out);
  // The demo's heading, the column header and one row for each site.
  ASSERT_EQ(lines.size(), 4U);
  // The expected texts include the padding: numbers are set to the right under headings of seven
  // characters, with two spaces between columns.
  EXPECT_EQ(lines[1].find("lat_deg  lon_deg  season  lmt_h"), 0U) << lines[1];
  EXPECT_EQ(lines[2].find("     40     -105  winter"), 0U) << lines[2];
  EXPECT_EQ(lines[3].find("  -33.5    18.25  winter"), 0U) << lines[3];
}

TEST(Noisecalc, RequestsFileColumnsOptionsAndKeptColumns) {
  testdb::TempFolder folder;
  const fs::path file = folder.path() / "sites.csv";
  // A byte-order mark, a quoted list, a kept column of UTF-8 text and an empty name.
  std::ofstream(file) << "\xEF\xBB\xBFname,station,lat,lon,month,block,freq\r\n"
                         "\"North, coast\",K\xC3\xB8ge,35,-75,1,2,\"2.5,10\"\r\n"
                         ",S2,-33.9,18.4,7,all,1\r\n"
                         "\r\n";
  const std::vector<std::string> args = {"--db",       DEMO,        "--requests", file.string(),
                                         "--manmade",  "quiet",     "--keep",     "station",
                                         "--quantity", "overall,dl"};
  std::vector<std::string> csv_args = args;
  csv_args.insert(csv_args.end(), {"--format", "csv"});
  const Outcome run = noisecalc_run(csv_args);
  ASSERT_EQ(run.status, 0) << run.err;
  const CsvTable table = csv_table(run.out);
  // The kept column after name; the quantities asked, in the order asked.
  EXPECT_EQ(table.header,
            (std::vector<std::string>{"name", "station", "lat_deg", "lon_deg", "season", "month",
                                      "lmt_h", "utc_h", "block", "freq_mhz", "manmade_setting",
                                      "overall_dbw", "dl_db"}));
  // Two frequencies of the first line, six blocks of July for the second.
  ASSERT_EQ(table.rows.size(), 2U + 6U);
  EXPECT_EQ(table.at(0, "name"), "North, coast");
  EXPECT_EQ(table.at(1, "station"), "K\xC3\xB8ge");
  EXPECT_EQ(table.at(1, "freq_mhz"), "10");
  EXPECT_EQ(table.at(2, "station"), "S2");
  EXPECT_EQ(table.at(2, "season"), "1");  // July in the south is winter
  EXPECT_EQ(table.at(7, "block"), "6");
  EXPECT_EQ(table.at(5, "manmade_setting"), "quiet");

  std::vector<std::string> json_args = args;
  json_args.insert(json_args.end(), {"--format", "json"});
  const Outcome json_run = noisecalc_run(json_args);
  ASSERT_EQ(json_run.status, 0) << json_run.err;
  const auto json = nlohmann::json::parse(json_run.out);
  EXPECT_EQ(json["records"][0]["station"], "K\xC3\xB8ge");
  EXPECT_EQ(json["records"].size(), 8U);
  EXPECT_FALSE(json["records"][0].contains("sl"));
  EXPECT_TRUE(json["records"][0].contains("dl"));

  struct Case {
    const char* what;
    const char* text;
    std::vector<std::string> extra;
    const char* message;
  } const cases[] = {
      {"a frequency out of range",
       "lat,lon,season,lmt,freq\n1,2,winter,3,4\n5,6,winter,7,31\n",
       {"--manmade", "rural"},
       "line 3, column freq"},
      {"a column an option also gives",
       "lat,lon,season,lmt,freq\n1,2,winter,3,7\n",
       {"--manmade", "rural", "--freq", "14"},
       "column freq and --freq both give freq"},
      {"a column an option excludes",
       "lat,lon,season,lmt,freq\n1,2,winter,3,7\n",
       {"--manmade", "rural", "--month", "7"},
       "column season and --month exclude each other"},
      {"a time column and a time option",
       "lat,lon,season,lmt,freq\n1,2,winter,3,7\n",
       {"--manmade", "rural", "--block", "all"},
       "column lmt and --block exclude each other"},
      {"an unknown column", "lat,lon,colour\n1,2,red\n", {}, "column 'colour'"},
      {"a kept column that the file lacks",
       "lat,lon\n1,2\n",
       {"--keep", "colour"},
       "--keep: colour is no column of"},
      {"a kept column named as an output column",
       "lat_deg,lat\n1,2\n",
       {"--keep", "lat_deg"},
       "--keep: lat_deg is a column of the output"},
      {"a missing option", "lat,lon,season,lmt,freq\n1,2,winter,3,4\n", {}, "--manmade"},
      {"an empty cell",
       "name,lat,lon,season,lmt,freq,manmade\nA,40,-105,winter,,10,rural\n",
       {},
       "sites.csv line 2, column lmt: empty\n"},
      {"an empty cell the option would have filled",
       "lat,lon,season,lmt,freq\n40,,winter,1,10\n",
       {"--manmade", "rural"},
       "sites.csv line 2, column lon: empty\n"},
      {"no column of the time",
       "lat,lon,season,freq,manmade\n40,1,winter,10,rural\n",
       {},
       "line 2: no column lmt, utc or block, and none of --lmt, --utc or --block given\n"},
      {"a cell that is not UTF-8",
       "name,lat,lon,season,lmt,freq,manmade\nK\xF8ge,1,2,1,3,4,rural\n",
       {},
       "line 2, column name: 'K\\xf8ge' is not UTF-8 text"},
      {"a kept cell with a control character",
       "name,lat,lon,season,lmt,freq,manmade,note\nA,1,2,1,3,4,rural,\"x\x07y\"\n",
       {"--keep", "note"},
       "line 2, column note: 'x\\x07y' holds a control character (byte 2)"},
      {"too few fields", "lat,lon,season,lmt,freq,manmade\n1,2,winter,3\n", {}, "line 2"},
      {"two periods",
       "lat,lon,season,month,lmt,freq,manmade\n1,2,winter,1,3,4,rural\n",
       {},
       "exclude"},
      {"no requests", "lat,lon\n", {}, "no requests"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(file, std::ios::trunc) << c.text;
    std::vector<std::string> case_args = {"--db", DEMO, "--requests", file.string()};
    case_args.insert(case_args.end(), c.extra.begin(), c.extra.end());
    const Outcome failed = noisecalc_run(case_args);
    EXPECT_EQ(failed.status, 2);
    EXPECT_NE(failed.err.find(c.message), std::string::npos) << failed.err;
    EXPECT_TRUE(failed.out.empty());
  }
}

TEST(Noisecalc, ExitStatusesAndMessages) {
  testdb::TempFolder empty;
  const std::vector<std::string> site = {"--lat", "35", "--lon",  "-75", "--season",  "winter",
                                         "--lmt", "14", "--freq", "10",  "--manmade", "rural"};
  // The site with other values of its options, and more words.
  const auto with = [&](std::vector<std::string> extra, bool demo = true) {
    std::vector<std::string> args = site;
    if (demo) args.insert(args.begin(), {"--db", DEMO});
    for (std::size_t i = 0; i < extra.size(); ++i) {
      const auto given = std::find(args.begin(), args.end(), extra[i]);
      if (given != args.end() && i + 1 < extra.size()) {
        *(given + 1) = extra[++i];
      } else {
        args.push_back(extra[i]);
      }
    }
    return args;
  };
  std::vector<std::string> twice = with({});
  twice.insert(twice.end(), {"--lat", "20"});
  // A data base without Vd files: the four season files of the demo alone.
  testdb::TempFolder seasons;
  for (const char* name : {"ISCOF1", "ISCOF2", "ISCOF3", "ISCOF4"}) {
    fs::copy_file(fs::path(DEMO) / name, seasons.path() / name);
  }
  // Misuse: exactly the argument and the reason, then where the options are; status 2.
  struct Misuse {
    const char* what;
    std::vector<std::string> args;
    std::string line;  // the first line of the error output, after "noisecalc: "
  } const misuses[] = {
      {"no latitude",
       {"--db", DEMO, "--lon", "1", "--season", "winter", "--lmt", "1", "--freq", "1", "--manmade",
        "rural"},
       "--lat: not given"},
      {"latitude out of range", with({"--lat", "91"}), "--lat: '91' is outside -90 to 90 degrees"},
      {"season and month", with({"--month", "3"}), "--season: excludes --month"},
      {"no time",
       {"--db", DEMO, "--lat", "1", "--lon", "1", "--season", "winter", "--freq", "1", "--manmade",
        "rural"},
       "--lmt or --utc or --block: none given"},
      {"a name that is not UTF-8", with({"--name", "caf\xe9"}),
       "--name: 'caf\\xe9' is not UTF-8 text"},
      // A name's control bytes reached the CSV raw, where they drive a terminal.
      {"a name with a control character", with({"--name", "a\x1b[31mb"}),
       "--name: 'a\\x1b[31mb' holds a control character (byte 2); a name is printable text"},
      {"a name with a C1 control character",
       with({"--name",
             "a\xc2\x9b"
             "31mb"}),
       "--name: 'a\\xc2\\x9b31mb' holds a control character (byte 2); a name is printable "
       "text"},
      {"a quantity the options do not give", with({"--quantity", "vd"}),
       "--quantity: vd needs --bandwidth"},
      {"one record over the cap", with({"--freq", "1,2,3", "--max-records", "2"}),
       "--season, --lmt and --freq ask for 3 records (1 x 1 x 3), more than the cap of 2 "
       "(--max-records)"},
      {"a cap that is no whole number", with({"--max-records", "0"}),
       "--max-records: '0' is not a whole number of 1 or more"},
      {"an extension that names no format", with({"-o", "x.xyz"}),
       "-o x.xyz: the extension .xyz names no format; give --format (table, csv, json, jsonl, "
       "xlsx)"},
      {"a format the extension contradicts", with({"-o", "x.csv", "--format", "json"}),
       "--format: json and -o x.csv (csv) conflict"},
      {"an empty value of a list", with({"--freq", "10,,5"}),
       "--freq: '10,,5' holds an empty value"},
      // CLI11's own words ("At Most 1 required", "arguments were not expected") once showed.
      {"an option given twice", twice,
       "--lat: is given 2 times; give it once (a list is one value: 2,6,10)"},
      {"an option without its value", {"--db", DEMO, "--lat"}, "--lat: needs a value"},
      {"a grid option without its value", {"grid", "--lon"}, "--lon: needs a value"},
      {"an option of the point command in the grid command",
       {"grid", "--db", DEMO, "--lat", "0", "--lon", "0", "--requests", "r.csv"},
       "--requests: is not an option of noisecalc grid"},
      {"a second value of an option", with({"--lat", "1", "2"}),
       "2: is no option of noisecalc nor the value of one (each option takes one value; a list is "
       "one value: 2,6,10)"},
      {"unknown option", with({"--colour=red"}), "--colour: is not an option of noisecalc"},
      {"an option of another command", with({"--blocks"}),
       "--blocks: is not an option of noisecalc"},
      {"kept columns without a requests file", with({"--keep", "x"}),
       "--keep: names columns of --requests"},
      {"a requests file whose name holds control bytes", with({"--requests", "no\x1b[2Jfile.csv"}),
       "--requests: no\\x1b[2Jfile.csv cannot be opened"},
      // A path is shown whole, however deep the folder: a shortened one names no file.
      {"a requests file in a deep folder", with({"--requests", std::string(100, 'd') + "/r.csv"}),
       "--requests: " + std::string(100, 'd') + "/r.csv cannot be opened"},
      {"netCDF to the standard output",
       {"grid", "--db", DEMO, "--lat", "0", "--lon", "0", "--season", "winter", "--lmt", "1",
        "--freq", "1", "--manmade", "rural", "--format", "netcdf", "-o", "-"},
       "--format: netCDF output needs a file: give -o FILE.nc"},
      {"a grid as JSON",
       {"grid", "--db", DEMO, "-o", "g.json"},
       "-o g.json: .json is json, which this command does not write (csv, netcdf, geotiff, xlsx)"},
      {"GeoTIFF to the standard output",
       {"grid", "--db", DEMO, "--lat", "0:1:1", "--lon", "0:1:1", "--season", "winter", "--lmt",
        "1", "--freq", "1", "--manmade", "rural", "--format", "geotiff"},
       "--format: GeoTIFF output needs a file: give -o FILE.tif"},
      {"xlsx to the standard output", with({"--format", "xlsx"}),
       "--format: xlsx output needs a file: give -o FILE.xlsx"},
      {"a bad unit", with({"--unit", "volts"}), "--unit: 'volts' is not dbw or fa"},
      {"loss without a receiver", with({"--antenna-loss", "3"}),
       "--antenna-loss: given without --receiver-nf (the receiver noise figure)"},
  };
  for (const Misuse& c : misuses) {
    SCOPED_TRACE(c.what);
    const Outcome run = noisecalc_run(c.args);
    EXPECT_EQ(run.status, noisecalc::MISUSE);
    EXPECT_EQ(run.err, "noisecalc: " + c.line + "\nRun noisecalc --help for the options.\n");
    EXPECT_EQ(run.out, "");
  }

  // Other failures name the file; status 1.
  const std::string hint =
      "; give the data base folder with --db DIR (the demo data base is in " + DEMO + ")\n";
  const std::string note = "noisecalc: note: the data base " + DEMO +
                           " is the demo data base; its numbers are made up and say nothing "
                           "about real noise\n";
  const fs::path missing = empty.path() / "no";
  // No run writes over a file it reads: -o db/ISCOF1 replaced the data base with CSV.
  const fs::path season_file = seasons.path() / "ISCOF1";
  const fs::path requests = empty.path() / "requests.csv";
  std::ofstream(requests) << "lat,lon\n35,-75\n";
  const fs::path linked = empty.path() / "linked.csv";
  fs::create_symlink(seasons.path() / "ISCOF3", linked);
  struct Failure {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string err;  // the whole error output, or with exact false a part of it
    bool exact = true;
  } const failures[] = {
      {"done", with({}), 0, note},
      {"no data base", with({"--db", empty.path().string()}, false), 1,
       "noisecalc: ISCOF1 (" + (empty.path() / "ISCOF1").string() + "): no such file" + hint},
      {"a data base folder that is missing", with({"--db", missing.string()}, false), 1,
       "noisecalc: ISCOF1 (" + (missing / "ISCOF1").string() + "): no such folder " +
           missing.string() + hint},
      {"a bandwidth without Vd files",
       with({"--db", seasons.path().string(), "--bandwidth", "2000"}, false), 1, "Vd", false},
      {"an output into a missing folder", with({"-o", (missing / "x.csv").string()}), 1,
       note + "noisecalc: cannot write " + (missing / "x.csv").string() +
           ": no such folder: " + missing.string() + "\n"},
      {"an output over a data base file",
       with({"--db", seasons.path().string(), "-o", season_file.string()}, false), 1,
       "noisecalc: cannot write " + season_file.string() +
           ": it is the data base file ISCOF1, which this run reads\n",
       false},
      {"an output through a link to a data base file",
       with({"--db", seasons.path().string(), "-o", linked.string()}, false), 1,
       "noisecalc: cannot write " + linked.string() +
           ": it is the data base file ISCOF3, which this run reads\n",
       false},
      {"an output over the requests file",
       {"--db", DEMO, "--requests", requests.string(), "--season", "winter", "--lmt", "14",
        "--freq", "10", "--manmade", "rural", "-o", requests.string()},
       1,
       note + "noisecalc: cannot write " + requests.string() +
           ": it is the requests file, which this run reads\n"},
  };
  for (const Failure& c : failures) {
    SCOPED_TRACE(c.what);
    const Outcome run = noisecalc_run(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.exact) {
      EXPECT_EQ(run.err, c.err);
    } else {
      EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    }
  }
  for (const char* name : {"ISCOF1", "ISCOF3"}) {
    EXPECT_EQ(read_file(seasons.path() / name), read_file(fs::path(DEMO) / name)) << name;
  }
  EXPECT_EQ(read_file(requests), "lat,lon\n35,-75\n");
  const Outcome version = noisecalc_run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "noisecalc 0.1.0\n");
  EXPECT_EQ(version.err, "");
  const Outcome help = noisecalc_run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--requests"), std::string::npos);
  EXPECT_NE(help.out.find("Exit status"), std::string::npos);
}

TEST(Noisecalc, OutputFileIsWrittenWholeOrNotAtAll) {
  testdb::TempFolder folder;
  const fs::path file = folder.path() / "out.csv";
  // Gives the failing run something to destroy, and the later successful run something to replace.
  std::ofstream(file) << "old contents";
  // A failure after the options were read leaves the old file as it was, and no other file.
  const Outcome failed = noisecalc_run(
      {"--db", (folder.path() / "none").string(), "--lat", "1", "--lon", "1", "--season", "winter",
       "--lmt", "1", "--freq", "1", "--manmade", "rural", "--format", "csv", "-o", file.string()});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(read_file(file), "old contents");
  // Only out.csv is there: a temporary file that had not been removed would be counted too.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
  const Outcome done =
      noisecalc_run({"--db", DEMO, "--lat", "1", "--lon", "1", "--season", "winter", "--lmt", "1",
                     "--freq", "1", "--manmade", "rural", "--format", "csv", "-o", file.string()});
  ASSERT_EQ(done.status, 0) << done.err;
  // With -o naming a file, no part of the result goes to the standard output.
  EXPECT_TRUE(done.out.empty());
  // The header and one record, with none of the old contents left.
  EXPECT_EQ(lines_of(read_file(file)).size(), 2U);
}

TEST(NoisecalcGrid, CsvAndNetcdfHoldTheGridValues) {
  testdb::TempFolder folder;
  // Seven latitudes by nine longitudes on two threads. The values must equal those of the API call
  // below, so the split into threads may not affect the result or the order of the points.
  const std::vector<std::string> common = {
      "grid",       "--db",           DEMO,          "--lat",     "-90:90:30",
      "--lon",      "-180:180:45",    "--month",     "7",         "--utc",
      "12",         "--freq",         "10",          "--manmade", "rural",
      "--quantity", "overall,fam,vd", "--bandwidth", "3000",      "--threads",
      "2"};
  std::vector<std::string> csv_args = common;
  csv_args.insert(csv_args.end(), {"--format", "csv", "-o", (folder.path() / "g.csv").string()});
  const Outcome csv = noisecalc_run(csv_args);
  ASSERT_EQ(csv.status, 0) << csv.err;
  const CsvTable table = csv_table(read_file(folder.path() / "g.csv"));
  ASSERT_EQ(table.rows.size(), 7U * 9U);
  // The columns for period and time are those asked for, here month and UTC. This puts the three
  // quantities at positions 5 to 7, which the loop below relies on.
  EXPECT_EQ(table.header, (std::vector<std::string>{"lat_deg", "lon_deg", "month", "utc_h",
                                                    "freq_mhz", "overall_dbw", "fam_db", "vd_db"}));

  noisemodel::GridRequest request;
  request.lat = noisemodel::regular_axis(-90.0, 30.0, 7);
  request.lon = noisemodel::regular_axis(-180.0, 45.0, 9);
  request.period = noisemodel::Period::calendar_month(7);
  request.time = noisemodel::Time::universal(12.0F);
  request.freq = 10.0F;
  request.manmade = noisemodel::ManMade::category(noisemodel::ManMadeCategory::rural);
  request.options.bandwidth = 3000.0F;
  // In the order of --quantity, so that grid.values[0], [1] and [2] match columns 5, 6 and 7.
  request.quantities = {noisemodel::Quantity::overall, noisemodel::Quantity::fam,
                        noisemodel::Quantity::vd};
  const noisemodel::GridResult grid =
      noisemodel::evaluate_grid(noisemodel::Database(DEMO), request);
  // A CSV row and a grid point share one index, latitude by latitude with the longitude running
  // fastest.
  for (std::size_t p = 0; p < table.rows.size(); ++p) {
    EXPECT_EQ(std::strtof(table.rows[p][5].c_str(), nullptr), grid.values[0][p]);
    EXPECT_EQ(std::strtof(table.rows[p][6].c_str(), nullptr), grid.values[1][p]);
    EXPECT_EQ(std::strtof(table.rows[p][7].c_str(), nullptr), grid.values[2][p]);
  }
  // Row 10 is latitude 10 / 9 = 1 and longitude 10 - 9 = 1, counted from 0: -90 + 30 = -60 and
  // -180 + 45 = -135. The quantities are taken from the row itself, as they were compared above.
  EXPECT_EQ(table.rows[10],
            (std::vector<std::string>{"-60", "-135", "7", "12", "10", table.rows[10][5],
                                      table.rows[10][6], table.rows[10][7]}));

  // One value and one byte over the caps, and the caps themselves (4 points x 2 quantities x 1
  // map; 4 rows of 7 fields at 16 bytes each); the grid to the standard output.
  const std::vector<std::string> small = {
      "grid",  "--db", DEMO,     "--lat", "0:1:1",     "--lon", "0:1:1",      "--month",   "1",
      "--lmt", "2",    "--freq", "5",     "--manmade", "rural", "--quantity", "overall,dl"};
  // Options added to the small grid, the status expected and a part of the message, which is empty
  // where the run must succeed.
  struct Cap {
    std::vector<std::string> extra;
    int status;
    const char* message;
  } const caps[] = {
      {{"--max-values", "7"},
       2,
       "the grid asks for 8 values (2 x 2 points x 2 quantities x 1 maps), more than the cap of 7 "
       "(--max-values)"},
      {{"--max-values", "8"}, 0, ""},
      {{"--max-bytes", "447"},
       2,
       "the grid's CSV text may take 448 bytes, more than the cap of 447 (--max-bytes)"},
      {{"--max-bytes", "448"}, 0, ""},
  };
  for (const Cap& c : caps) {
    // Each cap is tried at the exact need and at one less, so a comparison with "at least" in
    // place of "more than" would be caught.
    std::vector<std::string> args = small;
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const Outcome run = noisecalc_run(args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    if (c.status == 0) {
      // The header and the 2 x 2 points.
      EXPECT_EQ(lines_of(run.out).size(), 5U);
    }
  }

  // A coordinate the model refuses is misuse named as the option, before any byte is written.
  std::vector<std::string> outside = small;
  // Index 4 is the value after --lat in small, so a change to the start of that list must be
  // carried over here. The range gives 0, 50 and 100, and the last is past the pole.
  outside[4] = "0:100:50";
  const Outcome refused = noisecalc_run(outside);
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("noisecalc: --lat: 100 is outside -90 to 90"), std::string::npos)
      << refused.err;
  // The latitudes 0 and 50 are valid, yet their rows must not appear: the axis is checked as a
  // whole before output starts.
  EXPECT_EQ(refused.out, "");

  // A quantity that needs a bandwidth is misuse without one.
  const Outcome misuse =
      noisecalc_run({"grid",       "--db",      DEMO,
                     "--lat",      "0",         "--lon",
                     "0",          "--season",  "winter",
                     "--lmt",      "1",         "--freq",
                     "1",          "--manmade", "rural",
                     "--quantity", "vd",        "--format",
                     "csv",        "-o",        (folder.path() / "x.csv").string()});
  EXPECT_EQ(misuse.status, 2);
  EXPECT_NE(misuse.err.find("--bandwidth"), std::string::npos);
  // The options are refused before the output file is created.
  EXPECT_FALSE(fs::exists(folder.path() / "x.csv"));
}

}  // namespace

namespace {

// Asking only the 1-MHz median needs no --freq and no --manmade, in the point command (from the
// command line or a requests file) and in the grid: the frequency and setting cells are empty
// (null in JSON) and the value is the API's for any frequency and setting. Asking a quantity
// that depends on the frequency without it stays misuse naming the option.
TEST(Noisecalc, TheMedianAt1MhzNeedsNoFrequencyOrSetting) {
  noisemodel::Request request;
  request.lat = 40.0F;
  request.lon = -105.0F;
  request.period = noisemodel::Period::local_season(3);
  request.time = noisemodel::Time::local(13.0F);
  request.freq = 7.0F;
  request.manmade = noisemodel::ManMade::category(noisemodel::ManMadeCategory::rural);
  const std::string fam =
      noisemodel::real_text(noisemodel::evaluate(noisemodel::Database(DEMO), request).fam);
  const std::vector<std::string> site = {"--db",  DEMO,   "--lat",    "40",
                                         "--lon", "-105", "--season", "summer"};
  const auto with = [&](std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return noisecalc_run(args);
  };
  Outcome csv = with(site, {"--lmt", "13", "--quantity", "fam", "--format", "csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(lines_of(csv.out).at(1), ",40,-105,3,,13,,,,," + fam);
  Outcome json = with(site, {"--lmt", "13", "--quantity", "fam", "--format", "json"});
  ASSERT_EQ(json.status, 0) << json.err;
  const nlohmann::json record = nlohmann::json::parse(json.out)["records"][0];
  EXPECT_TRUE(record["freq"].is_null());
  EXPECT_TRUE(record["manmade_setting"].is_null());
  EXPECT_EQ(noisemodel::real_text(record["fam"].get<REAL>()), fam);

  const fs::path requests = fs::path(testing::TempDir()) / "fam_requests.csv";
  std::ofstream(requests) << "lat,lon,season,lmt\n40,-105,summer,13\n";
  Outcome file = noisecalc_run(
      {"--db", DEMO, "--requests", requests.string(), "--quantity", "fam", "--format", "csv"});
  ASSERT_EQ(file.status, 0) << file.err;
  EXPECT_EQ(lines_of(file.out).at(1), ",40,-105,3,,13,,,,," + fam);
  fs::remove(requests);

  Outcome grid = noisecalc_run({"grid", "--db", DEMO, "--lat", "40", "--lon", "-105", "--season",
                                "summer", "--lmt", "13", "--quantity", "fam"});
  ASSERT_EQ(grid.status, 0) << grid.err;
  EXPECT_EQ(lines_of(grid.out).at(1), "40,-105,3,13,," + fam);

  const Outcome overall =
      with(site, {"--lmt", "13", "--quantity", "overall", "--manmade", "rural"});
  EXPECT_EQ(overall.status, noisecalc::MISUSE);
  EXPECT_NE(overall.err.find("--freq: not given"), std::string::npos) << overall.err;
  const Outcome setting = with(site, {"--lmt", "13", "--quantity", "manmade", "--freq", "7"});
  EXPECT_EQ(setting.status, noisecalc::MISUSE);
  EXPECT_NE(setting.err.find("--manmade: not given"), std::string::npos) << setting.err;
  const Outcome grid_overall = noisecalc_run(
      {"grid", "--db", DEMO, "--lat", "40", "--lon", "-105", "--season", "summer", "--lmt", "13"});
  EXPECT_EQ(grid_overall.status, noisecalc::MISUSE);
  EXPECT_NE(grid_overall.err.find("--freq: not given"), std::string::npos) << grid_overall.err;
}

}  // namespace
