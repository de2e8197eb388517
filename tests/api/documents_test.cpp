// The documents of option texts: the grid's JSON document, evaluated a block of rows at a time by
// the grid evaluation and written in pieces, is byte for byte the document of the point
// evaluation of every point written by json_rows (seasons and months, local and universal time
// and a time block, one quantity, several and all, a bandwidth, several maps, the poles and the
// equator, more points than a block); and a record of the flat season worked by hand pins the
// layout of a record.
#include "noisemodel/documents.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "noisemodel/api.hpp"
#include "test_database.hpp"

namespace {

using noisemodel::PointRecord;
using noisemodel::Quantity;
using noisemodel::REAL;
using Texts = std::map<std::string, std::string>;

// The grid's document as the point path makes it: the records of one point, each evaluated at
// every point of the grid (map-major, then latitude-major), written by json_rows under the
// head of the grid's request.
std::string point_document(const noisemodel::Database& database, const Texts& options,
                           const std::string& history) {
  const std::vector<double> lat = noisemodel::axis_of(options.at("lat"), "lat");
  const std::vector<double> lon = noisemodel::axis_of(options.at("lon"), "lon");
  Texts one = options;
  one["lat"] = "0";
  one["lon"] = "0";
  const std::vector<PointRecord> maps = noisemodel::point_records(one);
  std::optional<std::vector<Quantity>> asked;
  if (options.contains("quantity")) {
    asked = noisemodel::quantities_of(options.at("quantity"), "quantity");
  }
  const noisemodel::PointColumns columns = noisemodel::point_columns(maps, {}, asked);
  std::vector<PointRecord> records;
  for (const PointRecord& map : maps) {
    for (const double a : lat) {
      for (const double b : lon) {
        PointRecord& r = records.emplace_back(map);
        r.request.lat = static_cast<REAL>(a);
        r.request.lon = static_cast<REAL>(b);
        r.result = asked ? noisemodel::evaluate(database, r.request, *asked)
                         : noisemodel::evaluate(database, r.request);
      }
    }
  }
  std::string out = noisemodel::json_head(
      columns, maps.front().request.options.unit, options,
      noisemodel::provenance(database, noisemodel::request_words("grid", options), history));
  noisemodel::json_rows(records, columns, true, out);
  return out + noisemodel::json_tail();
}

// Where two documents first differ, with a little of each from there; empty when they are the
// same (a document of a million bytes is not shown whole).
std::string difference(const std::string& got, const std::string& expected) {
  if (got == expected) return {};
  const auto at = static_cast<std::size_t>(
      std::mismatch(
          got.begin(),
          got.begin() + static_cast<std::ptrdiff_t>(std::min(got.size(), expected.size())),
          expected.begin())
          .first -
      got.begin());
  const std::size_t from = at < 80 ? 0 : at - 80;
  return "byte " + std::to_string(at) + " of " + std::to_string(got.size()) + " (expected " +
         std::to_string(expected.size()) + "): got '" + got.substr(from, 160) + "', expected '" +
         expected.substr(from, 160) + "'";
}

TEST(GridJson, IsThePointDocumentByteForByte) {
  struct Case {
    const char* what;
    Texts options;
  } const cases[] = {
      {"a month at a universal time, one quantity, the world at 1 degree in one block",
       {{"lat", "-90:90:1"},
        {"lon", "-180:180:1"},
        {"month", "3"},
        {"utc", "7"},
        {"freq", "2.5"},
        {"manmade", "rural"},
        {"quantity", "overall"}}},
      {"two months: two maps of more points than a block",
       {{"lat", "-90:90:1"},
        {"lon", "-180:180:1"},
        {"month", "1,7"},
        {"utc", "23.5"},
        {"freq", "10"},
        {"manmade", "quiet"},
        {"quantity", "overall,dl"}}},
      {"a season at a local time, every quantity, the poles and the equator",
       {{"lat", "-90:90:30"},
        {"lon", "-180:180:45"},
        {"season", "2"},
        {"lmt", "13.5"},
        {"freq", "5"},
        {"manmade", "business"}}},
      {"every season in a time block, two frequencies, a bandwidth and its quantities",
       {{"lat", "-30:40:5"},
        {"lon", "-20:30:7"},
        {"season", "all"},
        {"block", "3"},
        {"freq", "5,7"},
        {"manmade", "-140"},
        {"bandwidth", "2700"},
        {"quantity", "noise_dbm,vd,svd,overall,atmo"}}},
      {"Fa, a receiver, an edge latitude alone and longitudes beyond 180",
       {{"lat", "90"},
        {"lon", "170:250:20"},
        {"month", "12"},
        {"utc", "0"},
        {"freq", "0.5"},
        {"manmade", "residential"},
        {"unit", "fa"},
        {"bandwidth", "500"},
        {"receiver-nf", "10"},
        {"antenna-loss", "3"},
        {"quantity", "overall,external_share,system_nf_db,fam"}}},
  };
  const noisemodel::Database database(NOISE_DEMO_DIR);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string expected = point_document(database, c.options, "grid test");
    EXPECT_EQ(difference(noisemodel::grid_json(database, c.options, "grid test"), expected), "");
    // The pieces, each written before the next is asked for, join to the same document.
    noisemodel::JsonPieces pieces = noisemodel::grid_json_pieces(database, c.options, "grid test");
    std::string joined, piece;
    std::size_t count = 0;
    while (pieces.next(piece)) {
      joined += piece;
      ++count;
    }
    EXPECT_EQ(difference(joined, expected), "");
    EXPECT_GE(count, 3U);  // the head, the records, the tail
  }
}

TEST(GridJson, RecordOfTheFlatSeasonByHand) {
  // The flat season's man-made statistics are the same at every point: DL 6.0 and DU 9.7 dB.
  // January at 06:00 UTC: at 10 degrees south it is summer (season 3); at 15 degrees east the
  // local mean time is 07:00. No bandwidth: null in JSON, which writes every column.
  testdb::TempFolder folder;
  for (int n = 1; n <= 4; ++n) {
    testdb::write_coeffs(folder.path() / ("ISCOF" + std::to_string(n)), testdb::flat_season());
  }
  const noisemodel::Database database(folder.path());
  const Texts options = {{"lat", "-10:10:20"},
                         {"lon", "0:15:15"},
                         {"month", "1"},
                         {"utc", "6"},
                         {"freq", "2"},
                         {"manmade", "quiet"},
                         {"quantity", "manmade_dl,manmade_du"}};
  const std::string text = noisemodel::grid_json(database, options, "");
  // The records, one a line after the head, the last before the tail.
  const std::string head_end = "\"records\": [\n    ", tail = "\n  ]\n}\n";
  const std::size_t begin = text.find(head_end);
  ASSERT_NE(begin, std::string::npos);
  ASSERT_TRUE(text.ends_with(tail));
  std::vector<std::string> records;
  const std::string all =
      text.substr(begin + head_end.size(), text.size() - tail.size() - begin - head_end.size());
  for (std::size_t at = 0, next; at <= all.size(); at = next + 6) {
    next = all.find(",\n    ", at);
    if (next == std::string::npos) next = all.size();
    records.push_back(all.substr(at, next - at));
  }
  ASSERT_EQ(records.size(), 4U);
  const std::string same =
      "\"month\": 1, \"lmt\": 7, \"utc\": 6, \"block\": null, \"freq\": 2, "
      "\"manmade_setting\": \"quiet\", \"bandwidth\": null, \"manmade_dl\": 6, \"manmade_du\": "
      "9.7}";
  EXPECT_EQ(records[1], "{\"name\": \"\", \"lat\": -10, \"lon\": 15, \"season\": 3, " + same);
  EXPECT_EQ(records[3], "{\"name\": \"\", \"lat\": 10, \"lon\": 15, \"season\": 1, " + same);
  EXPECT_NE(text.find("\"units\": {\n    \"manmade_dl\": \"dB\",\n    \"manmade_du\": \"dB\"\n  }"),
            std::string::npos);
}

}  // namespace
