// The point writers of the API: the CSV header from the schema with the kept columns after
// name and the setting as manmade_setting, JSON that parses with the provenance's keys and
// stays UTF-8, and the refusal of a user's text that is not UTF-8.
#include "noisemodel/writers.hpp"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

namespace {

using noisemodel::Quantity;
using noisemodel::Unit;

noisemodel::PointRecord record() {
  noisemodel::PointRecord r;
  r.name = "Cape, \"south\"";
  r.kept =
      std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"K\xC3\xB8ge"});
  r.request.manmade = noisemodel::ManMade::power(-136);
  r.result.lat = -33.9F;
  r.result.lon = 18.4F;
  r.result.season = 3;
  r.result.lmt = 7.45F;
  r.result.utc = std::numeric_limits<float>::quiet_NaN();
  r.result.freq = 2.5F;
  r.result.overall = -150.25F;
  r.result.dl = std::numeric_limits<float>::quiet_NaN();
  return r;
}

TEST(Writers, CsvHeaderAndRowFollowTheSchema) {
  const std::vector<noisemodel::PointRecord> records = {record()};
  const auto columns =
      noisemodel::point_columns(records, {"station"}, std::vector{Quantity::overall, Quantity::dl});
  EXPECT_EQ(noisemodel::csv_head(columns, Unit::dbw),
            "name,station,lat_deg,lon_deg,season,month,lmt_h,utc_h,block,freq_mhz,"
            "manmade_setting,overall_dbw,dl_db\r\n");
  std::string rows;
  noisemodel::csv_rows(records, columns, rows);
  EXPECT_EQ(rows, "\"Cape, \"\"south\"\"\",K\xC3\xB8ge,-33.9,18.4,3,,7.45,,,2.5,-136,-150.25,\r\n");
  // A quantity of the bandwidth asked of records without one.
  try {
    noisemodel::point_columns(records, {}, std::vector{Quantity::vd});
    ADD_FAILURE();
  } catch (const noisemodel::ArgumentError& error) {
    EXPECT_EQ(std::string(error.what()), "quantity: vd needs bandwidth");
  }
  EXPECT_TRUE(noisemodel::is_output_column("manmade_setting"));
  EXPECT_TRUE(noisemodel::is_output_column("atmo_fa"));
  EXPECT_FALSE(noisemodel::is_output_column("station"));
}

TEST(Writers, JsonParsesWithTheProvenanceKeysAndStaysUtf8) {
  const std::vector<noisemodel::PointRecord> records = {record()};
  const auto columns =
      noisemodel::point_columns(records, {"station"}, std::vector{Quantity::overall});
  // A path as the system gave it, with a byte that is not UTF-8.
  const std::vector<noisemodel::Attribute> provenance = {
      {"database_folder", std::string("/data/caf\xE9")}, {"database_is_demo", std::int64_t{0}}};
  std::string text = noisemodel::json_head(columns, Unit::dbw, {{"lat", "-33.9"}}, provenance);
  noisemodel::json_rows(records, columns, true, text);
  text += noisemodel::json_tail();
  const nlohmann::json json = nlohmann::json::parse(text);
  EXPECT_EQ(json["provenance"]["database_folder"], "/data/caf\xEF\xBF\xBD");
  EXPECT_EQ(json["provenance"]["database_is_demo"], 0);
  EXPECT_EQ(json["units"]["overall"], "dBW");
  EXPECT_EQ(json["records"][0]["station"], "K\xC3\xB8ge");
  EXPECT_EQ(json["records"][0]["manmade_setting"], "-136");
  EXPECT_EQ(json["records"][0]["overall"].get<float>(), -150.25F);
  EXPECT_TRUE(json["records"][0]["utc"].is_null());

  EXPECT_NO_THROW(noisemodel::check_utf8("K\xC3\xB8ge", "--name"));
  try {
    noisemodel::check_utf8("caf\xE9", "--name");
    ADD_FAILURE();
  } catch (const noisemodel::ArgumentError& error) {
    EXPECT_EQ(error.argument(), "--name");
    EXPECT_EQ(error.reason(), "'caf\\xe9' is not UTF-8 (byte 4)");
  }
}

}  // namespace

// Every column of the table is written by CSV under its header, by JSON under its key and by
// the table (when shown) under its header, each cell of the kind the table states.
TEST(Writers, EveryOutputIsWrittenFromTheColumnTable) {
  noisemodel::PointRecord r = record();
  r.request.options.bandwidth = 2700.0F;
  r.result.bandwidth = 2700.0F;
  r.result.block = 0;
  const std::vector<noisemodel::PointRecord> records = {r};
  const auto columns = noisemodel::point_columns(records, {}, std::vector{Quantity::overall});
  std::string csv = noisemodel::csv_head(columns, Unit::dbw);
  noisemodel::csv_rows(records, columns, csv);
  std::string json = noisemodel::json_head(columns, Unit::dbw, {}, {});
  noisemodel::json_rows(records, columns, true, json);
  const nlohmann::json parsed = nlohmann::json::parse(json + noisemodel::json_tail());
  const nlohmann::json& row = parsed["records"][0];
  // The cells of the record by hand: month and block do not apply, utc is NaN.
  struct Cell {
    std::string_view csv, json;
  };
  const std::map<std::string_view, Cell> expected = {
      {"name", {"\"Cape, \"\"south\"\"\"", "Cape, \"south\""}},
      {"lat_deg", {"-33.9", "-33.9"}},
      {"lon_deg", {"18.4", "18.4"}},
      {"season", {"3", "3"}},
      {"month", {"", "null"}},
      {"lmt_h", {"7.45", "7.45"}},
      {"utc_h", {"", "null"}},
      {"block", {"", "null"}},
      {"freq_mhz", {"2.5", "2.5"}},
      {"manmade_setting", {"-136", "-136"}},
      {"bandwidth_hz", {"2700", "2700"}},
  };
  std::string header, cells;
  for (const noisemodel::PointColumn& column : noisemodel::POINT_COLUMNS) {
    const Cell& cell = expected.at(column.csv);
    header += std::string(column.csv) + ",";
    cells += std::string(cell.csv) + ",";
    const nlohmann::json& value = row.at(std::string(column.json));
    switch (column.kind) {
      case noisemodel::CellKind::text:
        EXPECT_EQ(value.get<std::string>(), cell.json) << column.json;
        break;
      case noisemodel::CellKind::real:
      case noisemodel::CellKind::count:
        EXPECT_EQ(value.dump(), cell.json) << column.json;
        break;
    }
  }
  EXPECT_EQ(csv, header + "overall_dbw\r\n" + cells + "-150.25\r\n");
  EXPECT_EQ(row.size(), noisemodel::POINT_COLUMNS.size() + 1);
  // The table: the columns always shown and those a record gives, under their CSV headers.
  const std::string table = noisemodel::points_table(records, columns, Unit::dbw, false);
  EXPECT_EQ(table,
            "name           season  lmt_h  freq_mhz  overall_dbw\n"
            "Cape, \"south\"  summer   7.45     2.500       -150.2\n");
}
