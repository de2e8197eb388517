// The value API on small data bases made here: opening a folder (errors, Vd sets, provenance),
// the choice of the season file and the local mean time, the point values of the flat test
// season worked by hand, the receiver view worked by hand, the checks of a request, and errors
// of the model surfacing as exceptions.
#include "noisemodel/api.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "noisemodel/language.hpp"
#include "noisemodel/model.hpp"
#include "sha256.hpp"
#include "test_database.hpp"

namespace {

namespace fs = std::filesystem;
using noisemodel::ArgumentError;
using noisemodel::Database;
using noisemodel::DatabaseError;
using noisemodel::ManMade;
using noisemodel::ManMadeCategory;
using noisemodel::Period;
using noisemodel::REAL;
using noisemodel::Request;
using noisemodel::Time;

// A folder with the four flat season files and, when asked, the four flat Vd files.
struct FlatFolder {
  explicit FlatFolder(bool with_vd = true, REAL fam = 60.0F) {
    for (int n = 1; n <= 4; ++n) {
      testdb::write_coeffs(path() / ("ISCOF" + std::to_string(n)), testdb::flat_season(fam));
      if (with_vd) testdb::write_reals(path() / ("VDCOF" + std::to_string(n)), testdb::flat_vd());
    }
  }
  const fs::path& path() const { return folder.path(); }
  testdb::TempFolder folder;
};

// Expects f to throw E whose message holds every one of the texts.
template <class E, class F>
void expect_error(F&& f, std::initializer_list<std::string> texts) {
  try {
    f();
    ADD_FAILURE() << "no exception";
  } catch (const E& error) {
    for (const std::string& text : texts) {
      EXPECT_NE(std::string(error.what()).find(text), std::string::npos)
          << "'" << error.what() << "' lacks '" << text << "'";
    }
  }
}

Request flat_request() {
  Request r;
  r.lat = 35.0F;
  r.lon = -75.0F;
  r.period = Period::local_season(1);
  r.time = Time::local(14.0F);
  r.freq = 1.0F;
  r.manmade = ManMade::category(ManMadeCategory::quiet_rural);
  return r;
}

TEST(Sha256, KnownDigests) {
  struct Case {
    std::string message;
    const char* digest;
  } const cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // The processor's SHA instructions, where it has them, and the portable code give the same
  // digests.
  for (const auto engine :
       {noisemodel::Sha256::Engine::best, noisemodel::Sha256::Engine::portable}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.message.substr(0, 20));
      noisemodel::Sha256 digest(engine);
      digest.update(std::as_bytes(std::span(c.message.data(), c.message.size())));
      EXPECT_EQ(digest.hex_digest(), c.digest);
    }
  }
}

TEST(Sha256, PiecesOfAnyLengthGiveTheDigestOfTheWhole) {
  // Every length around the block of 64 bytes and its padding, added whole and in pieces of
  // 1 to 130 bytes, by both engines: each digest is that of the whole message by the portable
  // code, which the known digests above check.
  std::string message;
  for (std::size_t i = 0; i < 700; ++i) message += static_cast<char>((i * 37 + 11) % 251);
  for (std::size_t length = 0; length <= message.size(); length += (length < 200 ? 1 : 61)) {
    const auto bytes = std::as_bytes(std::span(message.data(), length));
    noisemodel::Sha256 whole(noisemodel::Sha256::Engine::portable);
    whole.update(bytes);
    const std::string expected = whole.hex_digest();
    for (const auto engine :
         {noisemodel::Sha256::Engine::best, noisemodel::Sha256::Engine::portable}) {
      for (const std::size_t piece : {1U, 7U, 63U, 64U, 65U, 130U}) {
        SCOPED_TRACE(std::to_string(length) + " bytes in pieces of " + std::to_string(piece));
        noisemodel::Sha256 digest(engine);
        for (std::size_t at = 0; at < length; at += piece) {
          digest.update(bytes.subspan(at, std::min(piece, length - at)));
        }
        EXPECT_EQ(digest.hex_digest(), expected);
      }
    }
  }
}

TEST(Database, ProvenanceListsEveryFileWithItsDigest) {
  FlatFolder flat;
  // A longer season file is read whole for its digest; only its first 13056 bytes are used.
  std::ofstream(flat.path() / "ISCOF2", std::ios::app) << "tail";
  const Database database(flat.path());
  ASSERT_TRUE(database.has_vd());
  const auto files = database.files();
  ASSERT_EQ(files.size(), 8U);
  const char* names[] = {"ISCOF1", "ISCOF2", "ISCOF3", "ISCOF4",
                         "VDCOF1", "VDCOF2", "VDCOF3", "VDCOF4"};
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(files[i].name, names[i]);
    EXPECT_EQ(files[i].bytes, fs::file_size(flat.path() / names[i]));
    // The digest as the system's own tool computes it.
    const std::string command = "sha256sum '" + (flat.path() / names[i]).string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[65] = {};
    ASSERT_EQ(std::fread(line, 1, 64, pipe), 64U);
    pclose(pipe);
    EXPECT_EQ(files[i].sha256, std::string(line, 64));
  }
  EXPECT_EQ(files[1].bytes, 13056U + 4U);
  EXPECT_EQ(database.season(2).LINCOF(1, 1), 60.0F);
}

TEST(Database, OpeningErrorsNameTheFileAndCreateNothing) {
  struct Case {
    const char* what;
    void (*spoil)(const fs::path&);
    std::initializer_list<std::string> texts;
  } const cases[] = {
      {"missing", [](const fs::path& p) { fs::remove(p / "ISCOF3"); }, {"ISCOF3", "no such file"}},
      {"one byte short",
       [](const fs::path& p) { fs::resize_file(p / "ISCOF2", 13055); },
       {"ISCOF2", "13055 bytes", "13056"}},
      {"empty", [](const fs::path& p) { fs::resize_file(p / "ISCOF4", 0); }, {"ISCOF4", "0 bytes"}},
      {"a folder",
       [](const fs::path& p) {
         fs::remove(p / "ISCOF1");
         fs::create_directory(p / "ISCOF1");
       },
       {"ISCOF1", "folder"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FlatFolder flat;
    c.spoil(flat.path());
    expect_error<DatabaseError>([&] { Database database(flat.path()); }, c.texts);
  }
  // The folder itself.
  testdb::TempFolder other;
  expect_error<DatabaseError>([&] { Database database(other.path() / "nowhere"); },
                              {"nowhere", "no such folder"});
  std::ofstream(other.path() / "plain") << "x";
  expect_error<DatabaseError>([&] { Database database(other.path() / "plain"); },
                              {"plain", "not a folder"});
  // A missing file stays missing: opening never creates one.
  FlatFolder flat(false);
  fs::remove(flat.path() / "ISCOF3");
  EXPECT_THROW(Database::open(flat.path()), DatabaseError);
  EXPECT_FALSE(fs::exists(flat.path() / "ISCOF3"));
  EXPECT_FALSE(fs::exists(flat.path() / "VDCOF1"));
}

TEST(Database, VdSetsServeOnlyWhenWhole) {
  struct Case {
    const char* what;
    void (*spoil)(const fs::path&);
    std::initializer_list<std::string> texts;
  } const cases[] = {
      {"no Vd files",
       [](const fs::path& p) {
         for (int n = 1; n <= 4; ++n) fs::remove(p / ("VDCOF" + std::to_string(n)));
       },
       {"no Vd files"}},
      {"one missing", [](const fs::path& p) { fs::remove(p / "VDCOF2"); }, {"VDCOF2", "missing"}},
      {"two missing",
       [](const fs::path& p) {
         fs::remove(p / "VDCOF1");
         fs::remove(p / "VDCOF4");
       },
       {"VDCOF1 and VDCOF4", "missing"}},
      {"one short",
       [](const fs::path& p) { fs::resize_file(p / "VDCOF3", 479); },
       {"VDCOF3", "479 bytes", "480"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FlatFolder flat;
    c.spoil(flat.path());
    const Database database(flat.path());
    EXPECT_FALSE(database.has_vd());
    // Without a bandwidth the data base serves; with one the Vd problem is the error.
    Request request = flat_request();
    EXPECT_NO_THROW(noisemodel::evaluate(database, request));
    request.options.bandwidth = 2000.0F;
    expect_error<DatabaseError>([&] { noisemodel::evaluate(database, request); }, c.texts);
  }
}

TEST(Request, SeasonAndMonthChooseTheFile) {
  struct Case {
    const char* what;
    Period period;
    REAL lat;
    int season, month, file;
  } const cases[] = {
      {"northern winter", Period::local_season(1), 35.0F, 1, 0, 1},
      {"southern winter reads June to August", Period::local_season(1), -30.0F, 1, 0, 3},
      {"southern autumn reads March to May", Period::local_season(4), -30.0F, 4, 0, 2},
      {"the equator counts as north", Period::local_season(2), 0.0F, 2, 0, 2},
      {"January in the north is winter", Period::calendar_month(1), 35.0F, 1, 1, 1},
      {"January in the south is summer", Period::calendar_month(1), -35.0F, 3, 1, 1},
      {"December belongs to the first quarter", Period::calendar_month(12), 10.0F, 1, 12, 1},
      {"February", Period::calendar_month(2), 10.0F, 1, 2, 1},
      {"March", Period::calendar_month(3), 10.0F, 2, 3, 2},
      {"August in the south is winter", Period::calendar_month(8), -10.0F, 1, 8, 3},
      {"September", Period::calendar_month(9), 10.0F, 4, 9, 4},
      {"November in the south is spring", Period::calendar_month(11), -10.0F, 2, 11, 4},
  };
  FlatFolder flat(false);
  const Database database(flat.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Request request = flat_request();
    request.period = c.period;
    request.lat = c.lat;
    const noisemodel::Result r = noisemodel::evaluate(database, request);
    EXPECT_EQ(r.season, c.season);
    EXPECT_EQ(r.month, c.month);
    EXPECT_EQ(r.file_number, c.file);
  }
}

TEST(Request, UniversalTimeFollowsTheLongitude) {
  struct Case {
    REAL utc, lon, lmt;
  } const cases[] = {
      {14.0F, -75.0F, 9.0F},     // five hours behind
      {2.0F, -75.0F, 21.0F},     // the day before
      {23.0F, 180.0F, 11.0F},    // the next day
      {12.0F, 360.0F, 12.0F},    // a whole turn
      {0.0F, -360.0F, 0.0F},     //
      {6.5F, 7.5F, 7.0F},        //
      {0.0F, -1e-6F, 0.0F},      // 24 minus a trifle is 24 as a REAL: it becomes 0
      {23.999F, 0.0F, 23.999F},  //
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.utc << " UTC at " << c.lon);
    EXPECT_EQ(noisemodel::lmt_from_utc(c.utc, c.lon), c.lmt);
  }
  FlatFolder flat(false);
  Request request = flat_request();
  request.time = Time::universal(14.0F);
  const noisemodel::Result r = noisemodel::evaluate(Database(flat.path()), request);
  EXPECT_EQ(r.lmt, 9.0F);
  EXPECT_EQ(r.utc, 14.0F);
  request.time = Time::time_block(3);
  EXPECT_EQ(noisemodel::evaluate(Database(flat.path()), request).lmt, 10.0F);
}

TEST(Evaluate, FlatSeasonWorkedValues) {
  // The flat test season: FAA 60 dB, ADU 10, ADL 8, ASU 2, ASL 1.5, ASM 4 at every point.
  // The cases of tests/vectors/flat_season_worked_values.csv.
  struct Case {
    std::string what;
    ManMade manmade;
    REAL freq;
    REAL atmo, gal, manmade_level, overall, dl, du, sl, sm, su;
  };
  const vectors::Table table = vectors::read("flat_season_worked_values.csv");
  std::vector<Case> cases;
  for (std::size_t i = 0; i < table.rows.size(); ++i) {
    cases.push_back(
        {table.text(i, "what"), noisemodel::manmade_of(table.text(i, "manmade"), "manmade"),
         table.real(i, "freq"), table.real(i, "atmo"), table.real(i, "gal"),
         table.real(i, "manmade_dbw"), table.real(i, "overall"), table.real(i, "dl"),
         table.real(i, "du"), table.real(i, "sl"), table.real(i, "sm"), table.real(i, "su")});
    // The setting's text and the model's parameter of a row name the same setting.
    EXPECT_EQ(cases.back().manmade.mmparm, table.integer(i, "mmparm")) << cases.back().what;
  }
  ASSERT_FALSE(cases.empty());
  FlatFolder flat;
  const Database database(flat.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Request request = flat_request();
    request.manmade = c.manmade;
    request.freq = c.freq;
    const noisemodel::Result r = noisemodel::evaluate(database, request);
    EXPECT_NEAR(r.fam, 60.0F, 1e-4);
    EXPECT_NEAR(r.atmo, c.atmo, 0.05);
    EXPECT_NEAR(r.gal, c.gal, 0.05);
    EXPECT_NEAR(r.manmade, c.manmade_level, 0.05);
    EXPECT_NEAR(r.overall, c.overall, 0.05);
    EXPECT_NEAR(r.dl, c.dl, 0.05);
    EXPECT_NEAR(r.du, c.du, 0.05);
    EXPECT_NEAR(r.sl, c.sl, 0.05);
    EXPECT_NEAR(r.sm, c.sm, 0.05);
    EXPECT_NEAR(r.su, c.su, 0.05);
    EXPECT_NEAR(r.atmo_du, 10.0F, 1e-5);
    EXPECT_NEAR(r.atmo_dl, 8.0F, 1e-5);
    EXPECT_NEAR(r.atmo_su, 2.0F, 1e-5);
    EXPECT_NEAR(r.atmo_sl, 1.5F, 1e-5);
    EXPECT_NEAR(r.atmo_sm, 4.0F, 1e-5);
    EXPECT_EQ(r.manmade_dl, 6.0F);
    EXPECT_EQ(r.manmade_du, 9.7F);
    EXPECT_EQ(r.manmade_sl, 1.5F);
    EXPECT_EQ(r.manmade_sm, 5.4F);
    EXPECT_EQ(r.manmade_su, 1.5F);
    // Nothing was asked that needs a bandwidth or a receiver.
    EXPECT_TRUE(std::isnan(r.vd));
    EXPECT_TRUE(std::isnan(r.noise_dbw));
    EXPECT_TRUE(std::isnan(r.system_nf_db));
    EXPECT_TRUE(std::isnan(r.utc));

    // Fa is the REAL dBW value plus 204, for the four medians only.
    request.options.unit = noisemodel::Unit::fa;
    const noisemodel::Result fa = noisemodel::evaluate(database, request);
    EXPECT_EQ(fa.atmo, r.atmo + 204.0F);
    EXPECT_EQ(fa.overall, r.overall + 204.0F);
    EXPECT_EQ(fa.dl, r.dl);
    EXPECT_EQ(fa.fam, r.fam);
  }
}

TEST(Evaluate, BandwidthGivesVdAndTheReceiverView) {
  // Flat Vd: 5.0 dB with a standard deviation of 1.0 at 200 Hz; 2000 Hz is ten times that.
  FlatFolder flat;
  Request request = flat_request();
  request.options.bandwidth = 2000.0F;
  request.options.receiver = noisemodel::Receiver{10.0F, 3.0F};
  const noisemodel::Result r = noisemodel::evaluate(Database(flat.path()), request);
  EXPECT_NEAR(r.vd, 6.5234F, 1e-4);
  EXPECT_NEAR(r.svd, 1.2111F, 1e-4);
  // The overall median of -142.2 dBW in 2000 Hz: + 33.01 dB.
  EXPECT_NEAR(r.noise_dbw, r.overall + 33.0103F, 1e-4);
  EXPECT_NEAR(r.noise_dbm, r.noise_dbw + 30.0F, 1e-4);
  EXPECT_NEAR(r.noise_p10_dbm, r.noise_dbm + r.du, 1e-4);
  EXPECT_NEAR(r.noise_p90_dbm, r.noise_dbm - r.dl, 1e-4);
  EXPECT_FALSE(std::isnan(r.system_nf_db));
}

TEST(ReceiverView, WorkedByHand) {
  // Fa 40 dB is -164 dBW in 1 Hz; in 2700 Hz (34.314 dB) that is -129.686 dBW, -99.686 dBm;
  // 10^(-12.9686) W in 50 ohm is sqrt(5.3747e-12) V = 2.3183 uV; S = 9 - 26.686 / 6 = 4.552; at
  // 10 MHz the field strength is 40 + 20 + 34.314 - 95.5 = -1.186 dB(uV/m); with DU 9.7 and DL 6
  // the 10 % and 90 % levels are -89.986 and -105.686 dBm.
  const noisemodel::ReceiverView v = noisemodel::receiver_view(-164.0F, 9.7F, 6.0F, 10.0F, 2700.0F);
  EXPECT_NEAR(v.noise_dbw, -129.686F, 5e-4);
  EXPECT_NEAR(v.noise_dbm, -99.686F, 5e-4);
  EXPECT_NEAR(v.noise_uv, 2.3183F, 5e-4);
  EXPECT_NEAR(v.s_meter, 4.5523F, 5e-4);
  EXPECT_NEAR(v.field_dbuvm, -1.186F, 5e-4);
  EXPECT_NEAR(v.noise_p10_dbm, -89.986F, 5e-4);
  EXPECT_NEAR(v.noise_p90_dbm, -105.686F, 5e-4);
  // dBuV = dBm + 10 log10(50 10^9) = dBm + 106.99, the 107 of the rule of thumb.
  EXPECT_NEAR(20.0 * std::log10(v.noise_uv), v.noise_dbm + 106.9897, 1e-3);

  // NF 10 dB behind a loss of 3 dB: f = 10^4 + (1.99526 - 1) + 1.99526 (10 - 1) = 10018.953,
  // 40.0082 dB, of which the external noise is 10^4 / 10018.953 = 0.998108.
  const noisemodel::SystemNoise s = noisemodel::system_noise(40.0F, 10.0F, 3.0F);
  EXPECT_NEAR(s.system_nf_db, 40.0082F, 1e-4);
  EXPECT_NEAR(s.external_share, 0.998108F, 1e-6);
  // A lossless antenna and a noiseless receiver leave the external noise alone.
  const noisemodel::SystemNoise ideal = noisemodel::system_noise(40.0F, 0.0F, 0.0F);
  EXPECT_NEAR(ideal.system_nf_db, 40.0F, 1e-5);
  EXPECT_NEAR(ideal.external_share, 1.0F, 1e-7);
}

TEST(Request, ChecksNameTheArgument) {
  struct Case {
    const char* what;
    void (*spoil)(Request&);
    const char* name;
  } const cases[] = {
      {"latitude", [](Request& r) { r.lat = 90.5F; }, "lat"},
      {"longitude", [](Request& r) { r.lon = -360.5F; }, "lon"},
      {"not a number", [](Request& r) { r.lat = std::nanf(""); }, "lat"},
      {"season", [](Request& r) { r.period = Period::local_season(5); }, "season"},
      {"month", [](Request& r) { r.period = Period::calendar_month(0); }, "month"},
      {"lmt 24", [](Request& r) { r.time = Time::local(24.0F); }, "lmt"},
      {"utc negative", [](Request& r) { r.time = Time::universal(-0.5F); }, "utc"},
      {"block", [](Request& r) { r.time = Time::time_block(7); }, "block"},
      {"below 0.01 MHz", [](Request& r) { r.freq = 0.0099F; }, "freq"},
      {"above 30 MHz", [](Request& r) { r.freq = 30.01F; }, "freq"},
      {"no man-made setting", [](Request& r) { r.manmade = ManMade{}; }, "manmade"},
      {"bandwidth 0", [](Request& r) { r.options.bandwidth = 0.0F; }, "bandwidth"},
      {"receiver below 0", [](Request& r) { r.options.receiver = noisemodel::Receiver{-1.0F}; },
       "receiver_nf"},
      {"loss above 300 dB",
       [](Request& r) {
         r.options.receiver = noisemodel::Receiver{10.0F, 301.0F};
       },
       "antenna_loss"},
  };
  FlatFolder flat;
  const Database database(flat.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Request request = flat_request();
    c.spoil(request);
    expect_error<ArgumentError>([&] { noisemodel::evaluate(database, request); }, {c.name});
  }
  // The limits themselves are inside: a REAL 0.01 is not below the REAL 0.01.
  Request request = flat_request();
  request.freq = 0.01F;
  EXPECT_NO_THROW(noisemodel::evaluate(database, request));
  request.freq = 30.0F;
  EXPECT_NO_THROW(noisemodel::evaluate(database, request));
  EXPECT_THROW(ManMade::power(-4), ArgumentError);
  EXPECT_EQ(ManMade::power(-5).mmparm, 5);
  EXPECT_EQ(ManMade::category(ManMadeCategory::rural).mmparm, -3);
}

TEST(Evaluate, ModelWithoutFiniteResultIsAnError) {
  // A 1-MHz median of 1e30 dB has no power that a double holds.
  FlatFolder flat(false, 1e30F);
  expect_error<noisemodel::ComputationError>(
      [&] { noisemodel::evaluate(Database(flat.path()), flat_request()); }, {"exp", "lat 35"});
}

TEST(Database, SharedByThreads) {
  FlatFolder flat;
  const Database database(flat.path());
  Request request = flat_request();
  request.options.bandwidth = 3000.0F;
  const noisemodel::Result expected = noisemodel::evaluate(database, request);
  std::vector<std::thread> threads;
  std::vector<int> agree(8, 0);
  for (std::size_t t = 0; t < agree.size(); ++t) {
    threads.emplace_back([&, t] {
      const Database copy = database;  // copies share the data
      for (int i = 0; i < 200; ++i) {
        const noisemodel::Result r = noisemodel::evaluate(copy, request);
        agree[t] += r.overall == expected.overall && r.vd == expected.vd;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int a : agree) EXPECT_EQ(a, 200);
}

TEST(Quantities, TableServesEveryInterface) {
  using noisemodel::Quantity;
  using noisemodel::Unit;
  EXPECT_EQ(noisemodel::csv_column(Quantity::atmo, Unit::dbw), "atmo_dbw");
  EXPECT_EQ(noisemodel::csv_column(Quantity::atmo, Unit::fa), "atmo_fa");
  EXPECT_EQ(noisemodel::csv_column(Quantity::dl, Unit::fa), "dl_db");
  EXPECT_EQ(noisemodel::csv_column(Quantity::atmo_su, Unit::dbw), "atmo_su_db");
  EXPECT_EQ(noisemodel::csv_column(Quantity::noise_uv, Unit::dbw), "noise_uv");
  EXPECT_EQ(noisemodel::csv_column(Quantity::system_nf_db, Unit::dbw), "system_nf_db");
  EXPECT_EQ(noisemodel::csv_column(Quantity::fam, Unit::fa), "fam_db");
  EXPECT_EQ(noisemodel::csv_column(Quantity::field_dbuvm, Unit::dbw), "field_dbuvm");
  EXPECT_EQ(noisemodel::unit_of(Quantity::overall, Unit::fa), "dB");
  EXPECT_EQ(noisemodel::unit_of(Quantity::overall, Unit::dbw), "dBW");
  EXPECT_EQ(noisemodel::unit_of(Quantity::fam, Unit::dbw), "dB");
  EXPECT_EQ(noisemodel::unit_of(Quantity::noise_dbw, Unit::fa), "dBW");
  for (const noisemodel::QuantityInfo& entry : noisemodel::QUANTITIES) {
    SCOPED_TRACE(std::string(entry.name));
    EXPECT_EQ(noisemodel::quantity_named(entry.name), entry.quantity);
  }
  EXPECT_EQ(noisemodel::quantity_named("nothing"), std::nullopt);
  noisemodel::Result r;
  r.su = 1.25F;
  r.external_share = 0.5F;
  EXPECT_EQ(noisemodel::value(r, Quantity::su), 1.25F);
  EXPECT_EQ(noisemodel::value(r, Quantity::external_share), 0.5F);
}

// The request's coordinates and the quantities share the results (the Python result and its
// Dataset, a cube's variables): a name may be one or the other, never both.
TEST(Quantities, NoRequestCoordinateIsNamedAsAQuantity) {
  std::vector<std::string_view> names;
  for (const noisemodel::CoordinateInfo& entry : noisemodel::REQUEST_COORDINATES) {
    SCOPED_TRACE(std::string(entry.name));
    EXPECT_EQ(noisemodel::quantity_named(entry.name), std::nullopt);
    EXPECT_FALSE(entry.unit.empty());
    EXPECT_EQ(std::count(names.begin(), names.end(), entry.name), 0);
    names.push_back(entry.name);
  }
}

// The words the tools and the Python module take: one table of names for every interface.
TEST(Request, SeasonsAndManMadeSettingsByName) {
  const struct {
    const char* text;
    std::optional<noisemodel::INT> season;
  } seasons[] = {{"winter", 1},  {"spring", 2}, {"summer", 3},   {"autumn", 4},
                 {"1", 1},       {"4", 4},      {"0", {}},       {"5", {}},
                 {"Winter", {}}, {"", {}},      {" winter", {}}, {"01", {}}};
  for (const auto& c : seasons) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(noisemodel::season_named(c.text), c.season);
  }
  const struct {
    const char* text;
    noisemodel::INT mmparm;  // 0: not a setting
    const char* back;        // the setting written back as text
  } settings[] = {
      {"business", -1, "business"},
      {"residential", -2, "residential"},
      {"rural", -3, "rural"},
      {"quiet", -4, "quiet"},
      {"-136", 136, "-136"},
      {"-5", 5, "-5"},
      {"-2000", 2000, "-2000"},
      {"quiet rural", 0, ""},
      {"urban", 0, ""},
      {"-136.0", 0, ""},
      {"", 0, ""},
      {"--5", 0, ""},
  };
  for (const auto& c : settings) {
    SCOPED_TRACE(c.text);
    const std::optional<ManMade> manmade = noisemodel::manmade_named(c.text);
    ASSERT_EQ(manmade.has_value(), c.mmparm != 0);
    if (!manmade) continue;
    EXPECT_EQ(manmade->mmparm, c.mmparm);
    EXPECT_EQ(noisemodel::manmade_text(*manmade), c.back);
  }
  // A whole number that is no power of -5 dBW or below is refused as such, not as a name.
  for (const char* text : {"-4", "0", "5", "+136", "-99999999999"}) {
    SCOPED_TRACE(text);
    expect_error<ArgumentError>([&] { noisemodel::manmade_named(text); }, {"manmade", "power"});
  }
}

// The rule between the options is the API's, naming the options as the caller names them.
TEST(Request, AnAntennaLossNeedsAReceiverNoiseFigure) {
  expect_error<ArgumentError>([&] { noisemodel::receiver_of(std::nullopt, 3.0F); },
                              {"antenna_loss", "receiver_nf"});
  try {
    noisemodel::receiver_of(std::nullopt, 3.0F, [](std::string_view name) {
      return "--" + std::string(name == "antenna_loss" ? "antenna-loss" : "receiver-nf");
    });
    ADD_FAILURE() << "no error";
  } catch (const ArgumentError& error) {
    EXPECT_EQ(error.argument(), "--antenna-loss");
    EXPECT_NE(error.reason().find("--receiver-nf"), std::string::npos) << error.what();
  }
  EXPECT_FALSE(noisemodel::receiver_of(std::nullopt, std::nullopt).has_value());
  const auto receiver = noisemodel::receiver_of(10.0F, std::nullopt);
  ASSERT_TRUE(receiver.has_value());
  EXPECT_EQ(receiver->nf, 10.0F);
  EXPECT_EQ(receiver->antenna_loss, 0.0F);
}

// An axis from its first to its last coordinate: floor((last - first) / step + 1e-9) + 1
// coordinates first + i step.
TEST(Grid, AxisFromFirstToLast) {
  const struct {
    double first, last, step;
    std::size_t count;
  } cases[] = {
      {-90.0, 90.0, 1.0, 181},   {-180.0, 180.0, 0.25, 1441}, {-90.0, 90.0, 0.1, 1801},
      {0.0, 1.0, 0.1, 11},       {0.0, 0.95, 0.1, 10},        {5.0, 5.0, 1.0, 1},
      {-180.0, 179.0, 1.0, 360}, {0.0, 0.3, 0.1, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + ":" + std::to_string(c.last) + ":" +
                 std::to_string(c.step));
    const std::vector<double> a = noisemodel::axis(c.first, c.last, c.step);
    ASSERT_EQ(a.size(), c.count);
    for (std::size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i], c.first + static_cast<double>(i) * c.step);
    }
  }
  const struct {
    double first, last, step;
    const char* words;
  } refused[] = {
      {0.0, 10.0, 0.0, "step"},
      {0.0, 10.0, -1.0, "step"},
      {10.0, 0.0, 1.0, "before the first"},
      {0.0, std::nan(""), 1.0, "finite"},
      {-INFINITY, 0.0, 1.0, "finite"},
      {0.0, 1e9, 1e-3, "more than"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.words);
    expect_error<ArgumentError>([&] { noisemodel::axis(c.first, c.last, c.step, "--lat"); },
                                {"--lat", c.words});
  }
}

// The programs' computed frequency list is the REAL running sum, ending within 0.005 below the
// end or at it, a last sum above the end dropped (a range of the language is first + i * step).
TEST(Request, ComputedFrequencyListsAreTheProgramsLists) {
  const struct {
    REAL first, last, step;
    std::size_t count;
  } cases[] = {
      // The tenth running sum of 0.1 in REAL lies above 1.0: the programs drop it.
      {0.1F, 1.0F, 0.1F, 9},    {0.1F, 3.0F, 0.1F, 30}, {0.5F, 30.0F, 0.5F, 60},
      {1.0F, 1.01F, 0.002F, 4}, {5.0F, 2.0F, 1.0F, 1},  {0.01F, 0.01F, 1.0F, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(noisemodel::real_text(c.first) + ":" + noisemodel::real_text(c.last) + ":" +
                 noisemodel::real_text(c.step));
    const std::vector<REAL> list = noisemodel::computed_frequency_list(c.first, c.last, c.step);
    ASSERT_EQ(list.size(), c.count);
    REAL running = c.first;
    for (std::size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(list[i], running) << i;
      running += c.step;
    }
  }
  // Not first + i step: 0.1 + 2 * 0.1 is not the REAL sum 0.1 + 0.1 + 0.1.
  const std::vector<REAL> tenths = noisemodel::computed_frequency_list(0.1F, 3.0F, 0.1F);
  bool differs = false;
  for (std::size_t i = 0; i < tenths.size(); ++i) {
    differs |= tenths[i] != static_cast<REAL>(0.1 + static_cast<double>(i) * 0.1);
  }
  EXPECT_TRUE(differs);
  const struct {
    REAL first, last, step;
    const char* words;
  } refused[] = {
      {0.005F, 2.0F, 0.1F, "0.005"}, {1.0F, 31.0F, 1.0F, "31"},        {1.0F, 2.0F, 0.0F, "step"},
      {1.0F, 2.0F, -0.5F, "step"},   {1.0F, 2.0F, 1e-6F, "more than"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.words);
    expect_error<ArgumentError>(
        [&] { noisemodel::computed_frequency_list(c.first, c.last, c.step); }, {"freq", c.words});
  }
  EXPECT_EQ(noisemodel::STDFREQ.front(), 0.01F);
  EXPECT_EQ(noisemodel::STDFREQ.back(), 20.0F);
}

// An hour range does not accumulate the error of a REAL running sum: the hours of 0 to 23 by
// 0.1 end at 23 (the running sum would end near 22.9) and each lies within a REAL spacing of
// its tenth of an hour.
TEST(Request, HourRangesReachTheirLastHour) {
  const struct {
    REAL first, last, step;
    std::size_t count;
    REAL back;
  } cases[] = {
      {0.0F, 23.0F, 1.0F, 24, 23.0F},     {0.0F, 23.0F, 0.1F, 231, 23.0F},
      {0.0F, 1.0F, 0.25F, 5, 1.0F},       {22.0F, 23.99F, 2.0F, 1, 22.0F},
      {0.0F, 24.0F, 5.0F, 5, 20.0F},      {6.5F, 6.5F, 1.0F, 1, 6.5F},
      {0.0F, 23.95F, 0.05F, 480, 23.95F},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(noisemodel::real_text(c.first) + ":" + noisemodel::real_text(c.last) + ":" +
                 noisemodel::real_text(c.step));
    const std::vector<REAL> hours = noisemodel::hour_range(c.first, c.last, c.step);
    ASSERT_EQ(hours.size(), c.count);
    EXPECT_EQ(hours.front(), c.first);
    EXPECT_EQ(hours.back(), c.back);
    for (std::size_t i = 0; i < hours.size(); ++i) {
      const double decimal = static_cast<double>(c.first) + static_cast<double>(i) * c.step;
      EXPECT_LE(std::fabs(hours[i] - decimal), 4e-6) << i;
    }
  }
  const struct {
    REAL first, last, step;
    const char* words;
  } refused[] = {
      {-1.0F, 2.0F, 1.0F, "-1 h"},       {20.0F, 30.0F, 2.0F, "24 h"},
      {24.0F, 25.0F, 1.0F, "24 h"},      {0.0F, INFINITY, 1.0F, "inf h"},
      {5.0F, 4.0F, 1.0F, "empty range"}, {0.0F, 2.0F, 0.0F, "step"},
      {0.0F, 2.0F, NAN, "step"},         {0.0F, 23.0F, 1e-4F, "more than 100000 hours"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.words);
    expect_error<ArgumentError>([&] { noisemodel::hour_range(c.first, c.last, c.step, "--utc"); },
                                {"--utc", c.words});
  }
}

}  // namespace
