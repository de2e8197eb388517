// The output schema: every quantity read from its own member of Result by name, the units and
// long names of the variables (each units attribute a unit string udunits converts to its
// reference), the coordinates' CF names, the provenance keys with the demo mark, and the
// rounding of the table.
#include "noisemodel/schema.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <string>

#include "demo_sums.hpp"
#include "test_database.hpp"

namespace {

namespace fs = std::filesystem;
using noisemodel::Quantity;
using noisemodel::REAL;
using noisemodel::Unit;

// Goes through the two steps a caller takes, quantity_named to turn a name into a Quantity and
// value to read that Quantity from a Result, so a wrong name and a wrong member pointer both show
// up here.
TEST(Schema, EveryQuantityIsReadFromItsOwnMemberByName) {
  // Each member set by hand to a value of its own: a table entry pointing at another member
  // (atmo_dl for atmo_du) reads the wrong value.
  noisemodel::Result r;
  // Small whole numbers are exact in a REAL, so the comparison at the end can be EXPECT_EQ without
  // a tolerance. No two members may share a number, or a swap between them would pass.
  r.fam = 1, r.atmo = 2, r.gal = 3, r.manmade = 4, r.overall = 5;
  r.dl = 6, r.du = 7, r.sl = 8, r.sm = 9, r.su = 10;
  r.atmo_dl = 11, r.atmo_du = 12, r.atmo_sl = 13, r.atmo_sm = 14, r.atmo_su = 15;
  r.manmade_dl = 16, r.manmade_du = 17, r.manmade_sl = 18, r.manmade_sm = 19, r.manmade_su = 20;
  r.vd = 21, r.svd = 22;
  r.noise_dbw = 23, r.noise_dbm = 24, r.noise_uv = 25, r.s_meter = 26;
  r.noise_p10_dbm = 27, r.noise_p90_dbm = 28, r.field_dbuvm = 29;
  r.system_nf_db = 30, r.external_share = 31;
  const std::map<std::string, REAL> wanted = {{"fam", 1},
                                              {"atmo", 2},
                                              {"gal", 3},
                                              {"manmade", 4},
                                              {"overall", 5},
                                              {"dl", 6},
                                              {"du", 7},
                                              {"sl", 8},
                                              {"sm", 9},
                                              {"su", 10},
                                              {"atmo_dl", 11},
                                              {"atmo_du", 12},
                                              {"atmo_sl", 13},
                                              {"atmo_sm", 14},
                                              {"atmo_su", 15},
                                              {"manmade_dl", 16},
                                              {"manmade_du", 17},
                                              {"manmade_sl", 18},
                                              {"manmade_sm", 19},
                                              {"manmade_su", 20},
                                              {"vd", 21},
                                              {"svd", 22},
                                              {"noise_dbw", 23},
                                              {"noise_dbm", 24},
                                              {"noise_uv", 25},
                                              {"s_meter", 26},
                                              {"noise_p10_dbm", 27},
                                              {"noise_p90_dbm", 28},
                                              {"field_dbuvm", 29},
                                              {"system_nf_db", 30},
                                              {"external_share", 31}};
  // A quantity added to QUANTITIES without an entry in wanted stops the test here. A name typed
  // twice in wanted does too, since the map keeps one entry per key.
  ASSERT_EQ(wanted.size(), noisemodel::QUANTITIES.size());
  for (const auto& [name, value] : wanted) {
    SCOPED_TRACE(name);
    const auto q = noisemodel::quantity_named(name);
    ASSERT_TRUE(q.has_value());
    EXPECT_EQ(noisemodel::value(r, *q), value);
  }
}

// The variables come back in the order of asked, and the checks below index them by that position:
// 0 is overall, 1 fam, 2 noise_dbm, 3 s_meter, 4 field_dbuvm. Inserting a quantity in the middle
// shifts the indices after it.
TEST(Schema, VariablesNameTheirUnitsAndReferences) {
  const std::vector<Quantity> asked = {Quantity::overall, Quantity::fam, Quantity::noise_dbm,
                                       Quantity::s_meter, Quantity::field_dbuvm};
  const auto dbw = noisemodel::variables(asked, Unit::dbw);
  ASSERT_EQ(dbw.size(), 5U);
  EXPECT_EQ(dbw[0].name, "overall");
  EXPECT_EQ(dbw[0].units, "dBW");
  EXPECT_EQ(dbw[0].long_name, "median overall noise in 1 Hz");
  // fam stays in dB although dBW was asked for, and its reference is then found only in the long
  // name. The same holds for field_dbuvm below.
  EXPECT_EQ(dbw[1].units, "dB");
  EXPECT_NE(dbw[1].long_name.find("dB above kT0b"), std::string::npos);
  EXPECT_EQ(dbw[2].units, "dBm");
  EXPECT_EQ(dbw[3].units, "1");
  EXPECT_EQ(dbw[4].units, "dB");
  EXPECT_NE(dbw[4].long_name.find("dB above 1 uV/m"), std::string::npos);
  // The same quantities with the other unit: overall changes both its unit and its long name.
  const auto fa = noisemodel::variables(asked, Unit::fa);
  EXPECT_EQ(fa[0].units, "dB");
  EXPECT_EQ(fa[0].long_name, "median overall noise Fa, dB above kT0b");
  EXPECT_EQ(fa[2].units, "dBm");  // a power in the bandwidth keeps its unit
}

TEST(Schema, CoordinatesCarryTheirCfNames) {
  std::map<std::string, noisemodel::CoordinateInfo> by_name;
  // The names are copied into strings as keys. A coordinate missing from the schema makes at()
  // throw below, which fails the test.
  for (const auto& c : noisemodel::coordinates()) by_name[std::string(c.name)] = c;
  EXPECT_EQ(by_name.at("lat").unit, "degrees_north");
  EXPECT_EQ(by_name.at("lat").standard_name, "latitude");
  EXPECT_EQ(by_name.at("lat").axis, "Y");
  EXPECT_EQ(by_name.at("lon").unit, "degrees_east");
  EXPECT_EQ(by_name.at("lon").standard_name, "longitude");
  EXPECT_EQ(by_name.at("lon").axis, "X");
  EXPECT_EQ(by_name.at("freq").unit, "MHz");
  EXPECT_EQ(by_name.at("lmt").unit, "hours");
  EXPECT_EQ(by_name.at("utc").unit, "hours");
}

// What udunits2 makes of a unit string: the line after "You have:" with its definition.
std::string udunits_definition(const std::string& unit) {
  // An empty -W asks for the definition of the unit instead of a conversion. The unit stands
  // between single quotes for the shell, so it must not hold one itself. Error output is merged in
  // so that a rejected unit shows its message in the failed expectation.
  const std::string command = "udunits2 -H '" + unit + "' -W '' 2>&1";
  // pclose as the deleter ends the process on every return path; unique_ptr does not call it for a
  // null pointer.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  // The empty text holds none of the references, so a pipe that could not be opened fails the
  // caller's check instead of passing unnoticed.
  if (!pipe) return {};
  std::string out;
  // A line longer than the buffer arrives in pieces, which are joined again in out.
  std::array<char, 256> buffer{};
  while (fgets(buffer.data(), buffer.size(), pipe.get())) out += buffer.data();
  return out;
}

TEST(Schema, EveryUnitOtherThanDbConvertsToItsReference) {
  // A trial conversion of the metre: the shell returns a non-zero status when the program is not
  // found, and the test is then skipped, not failed.
  if (std::system("udunits2 -H m -W '' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "udunits2 is not installed (Debian: udunits-bin): the units are not checked";
  }
  // The reference each unit string must convert to, in udunits' words.
  const std::map<std::string, std::string> reference = {{"dBW", "lg(re 1 m²·kg·s⁻³)"},
                                                        {"dBm", "lg(re 0.001 m²·kg·s⁻³)"},
                                                        {"uV", "m²·kg·s⁻³·A⁻¹"},
                                                        {"MHz", "s⁻¹"},
                                                        {"hours", "3600 s"},
                                                        {"Hz", "s⁻¹"},
                                                        {"degrees_north", "rad"},
                                                        {"degrees_east", "rad"},
                                                        {"1", "1"}};
  std::vector<std::string> units;
  // The unit of some quantities depends on the unit asked for, as overall does, so both choices
  // are collected. Repeated strings are simply checked again.
  for (const auto& q : noisemodel::QUANTITIES) {
    for (const Unit u : {Unit::dbw, Unit::fa})
      units.emplace_back(noisemodel::unit_of(q.quantity, u));
  }
  for (const auto& c : noisemodel::coordinates()) units.emplace_back(c.unit);
  for (const std::string& unit : units) {
    // A plain dB is a ratio without a reference of its own; the long name states it, as the test
    // of the variables checks for fam and field_dbuvm.
    if (unit == "dB") continue;
    SCOPED_TRACE(unit);
    // Must come before reference.at, which would throw without naming the problem. A new unit in
    // the schema needs an entry in the table above.
    ASSERT_EQ(reference.count(unit), 1U) << "a unit without a stated reference";
    const std::string definition = udunits_definition(unit);
    // The reference is searched for within the output, so a factor may stand before it: Hz and MHz
    // share the entry s⁻¹.
    EXPECT_NE(definition.find(reference.at(unit)), std::string::npos) << definition;
  }
}

// The sums kept with the API's source are those of the demo files that noisecoef demo writes.
TEST(DemoSums, AreThoseOfTheDemoFilesTheBuildWrites) {
  const noisemodel::Database demo(NOISE_DEMO_DIR);
  ASSERT_EQ(demo.files().size(), noisemodel::detail::DEMO_SUMS.size());
  for (const noisemodel::FileRecord& file : demo.files()) {
    const auto kept =
        std::find_if(noisemodel::detail::DEMO_SUMS.begin(), noisemodel::detail::DEMO_SUMS.end(),
                     [&](const noisemodel::detail::DemoSum& sum) { return sum.name == file.name; });
    ASSERT_NE(kept, noisemodel::detail::DEMO_SUMS.end()) << file.name;
    EXPECT_EQ(kept->sha256, file.sha256)
        << "the demo file " << file.name << " changed: write its sum " << file.sha256
        << " into noisemodel/src/api/demo_sums.cpp";
  }
}

TEST(Schema, ProvenanceNamesTheDataBaseAndTheDemo) {
  const noisemodel::Database demo(NOISE_DEMO_DIR);
  const auto attributes = noisemodel::provenance(demo, "lat=10 lon=20", "noisecalc --lat 10");
  // std::get throws when the variant holds the other type, so the checks below also fix the type
  // of each attribute: text, except for the integer demo mark.
  std::map<std::string, std::variant<std::string, std::int64_t>> by_name;
  for (const auto& a : attributes) {
    // Checked before the assignment, which would silently replace an earlier attribute of the same
    // name.
    EXPECT_EQ(by_name.count(a.name), 0U) << a.name;
    by_name[a.name] = a.value;
  }
  EXPECT_EQ(std::get<std::string>(by_name.at("noisemodel_version")),
            std::string(noisemodel::tool_version()));
  // One key holds the resolved path, the next the folder just as it was passed to Database.
  EXPECT_EQ(std::get<std::string>(by_name.at("database_folder")),
            fs::canonical(NOISE_DEMO_DIR).string());
  EXPECT_EQ(std::get<std::string>(by_name.at("database_folder_as_given")), NOISE_DEMO_DIR);
  for (const auto& file : demo.files()) {
    EXPECT_EQ(std::get<std::string>(by_name.at("database_sha256_" + file.name)), file.sha256);
  }
  EXPECT_EQ(std::get<std::int64_t>(by_name.at("database_is_demo")), 1);
  EXPECT_EQ(std::get<std::string>(by_name.at("request")), "lat=10 lon=20");
  EXPECT_EQ(std::get<std::string>(by_name.at("history")), "noisecalc --lat 10");
  // Six keys do not depend on the files: version, two folders, demo mark, request and history.
  // Each file adds one, so four files would give 7 + 4 - 1 = 10. Any further attribute fails here
  // until the count is changed.
  EXPECT_EQ(by_name.size(), 7U + demo.files().size() - 1U);

  // A data base of other coefficients is not the demo.
  const fs::path other = fs::path(testing::TempDir()) / "schema_other_db";
  // Clears what an interrupted run may have left, since the folder name is fixed and the removal
  // at the end is not reached after an exception.
  fs::remove_all(other);
  fs::create_directories(other);
  testdb::write_default_database(other);
  EXPECT_FALSE(noisemodel::is_demo(noisemodel::Database(other)));
  fs::remove_all(other);
}

// Rounding works on the stored binary value, not on the decimal literal. A negative value that
// rounds to zero keeps its sign, and NaN gives a dash whatever the number of decimals.
TEST(Schema, TableTextRoundsTheExactReal) {
  // 45.675 is stored as 45.67499923...: two places give 45.67; 7.45 (7.44999981) gives 7.4.
  EXPECT_EQ(noisemodel::table_text(45.675F, 2), "45.67");
  EXPECT_EQ(noisemodel::table_text(7.45F, 1), "7.4");
  EXPECT_EQ(noisemodel::table_text(-0.04F, 1), "-0.0");
  EXPECT_EQ(noisemodel::table_text(std::numeric_limits<REAL>::quiet_NaN(), 3), "-");
}

TEST(Schema, TableTextOfAQuantityHasItsDecimals) {
  using noisemodel::Quantity;
  const REAL nan = std::numeric_limits<REAL>::quiet_NaN();
  const struct {
    Quantity quantity;
    REAL value;
    const char* text;
  } cases[] = {
      {Quantity::overall, 45.675F, "45.7"},
      {Quantity::fam, 45.675F, "45.7"},
      {Quantity::noise_dbm, 45.675F, "45.67"},  // the REAL is 45.67499923...
      {Quantity::field_dbuvm, -3.125F, "-3.12"},
      {Quantity::noise_uv, 0.0005F, "0.001"},
      {Quantity::external_share, 0.125F, "0.12"},  // exactly 0.125: ties to even
      {Quantity::external_share, 0.995F, "1.00"},  // the REAL is 0.99500000476...
      {Quantity::system_nf_db, 7.45F, "7.4"},      // the REAL is 7.44999980...
      {Quantity::system_nf_db, 12.0F, "12.0"},
      {Quantity::s_meter, 4.5523F, "S4.55"},
      {Quantity::s_meter, 9.0F, "S9.00"},
      {Quantity::s_meter, 0.0F, "S0.00"},
      {Quantity::s_meter, -0.004F, "<S0"},  // below S0 though it rounds to S-0.00
      {Quantity::s_meter, -0.2F, "<S0"},
      {Quantity::s_meter, 11.0F, "S9+12"},   // two S units above S9 at 6 dB each
      {Quantity::s_meter, 13.75F, "S9+28"},  // 28.5 rounds to even
      {Quantity::s_meter, nan, "-"},
      {Quantity::dl, nan, "-"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(noisemodel::table_cell(c.quantity, c.value), c.text)
        << noisemodel::info(c.quantity).name;
  }
  EXPECT_EQ(noisemodel::table_decimals(Quantity::atmo_su), 1);
  EXPECT_EQ(noisemodel::table_decimals(Quantity::noise_p90_dbm), 2);
  EXPECT_EQ(noisemodel::table_decimals(Quantity::noise_uv), 3);
  EXPECT_EQ(noisemodel::table_decimals(Quantity::system_nf_db), 1);
  EXPECT_EQ(noisemodel::table_decimals(Quantity::external_share), 2);
}

}  // namespace
