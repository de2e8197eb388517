// Evaluations asked for some quantities: each quantity asked alone, or with others, is bit for
// bit its value in the full evaluation, at the point and on the grid, and every quantity not
// asked is NaN; a mathematical function without a finite result in a stage that no asked
// quantity needs is no error, while a quantity that needs the stage reports it.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "noisemodel/api.hpp"
#include "test_database.hpp"

namespace {

using noisemodel::Database;
using noisemodel::ManMade;
using noisemodel::Period;
using noisemodel::Quantity;
using noisemodel::REAL;
using noisemodel::Request;
using noisemodel::Time;

std::uint32_t bits(float v) {
  return std::bit_cast<std::uint32_t>(v);
}

// Requests over the whole range of every argument, both kinds of period and the three kinds of
// time, with a bandwidth and a receiver noise figure, from a fixed seed.
std::vector<Request> random_requests(std::size_t n) {
  std::mt19937 random(20261226);
  const auto uniform = [&](double low, double high) {
    return static_cast<REAL>(std::uniform_real_distribution<double>(low, high)(random));
  };
  const auto integer = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  std::vector<Request> requests(n);
  for (Request& r : requests) {
    r.lat = uniform(-90.0, 90.0);
    r.lon = uniform(-360.0, 360.0);
    r.period = integer(0, 1) ? Period::local_season(integer(1, 4))
                             : Period::calendar_month(integer(1, 12));
    switch (integer(0, 2)) {
      case 0:
        r.time = Time::local(uniform(0.0, 23.99));
        break;
      case 1:
        r.time = Time::universal(uniform(0.0, 23.99));
        break;
      default:
        r.time = Time::time_block(integer(1, 6));
    }
    r.freq = uniform(0.01, 30.0);
    r.manmade = integer(0, 1) ? ManMade{-integer(1, 4)} : ManMade::power(-integer(130, 160));
    r.options.unit = integer(0, 1) ? noisemodel::Unit::fa : noisemodel::Unit::dbw;
    r.options.bandwidth = uniform(10.0, 10000.0);
    r.options.receiver = noisemodel::Receiver{uniform(0.0, 20.0), uniform(0.0, 6.0)};
  }
  return requests;
}

TEST(AskedQuantities, EachAloneIsTheFullValueAndTheRestNaN) {
  const Database database(NOISE_DEMO_DIR);
  for (const Request& request : random_requests(1500)) {
    const noisemodel::Result full = noisemodel::evaluate(database, request);
    for (const auto& entry : noisemodel::QUANTITIES) {
      const Quantity asked[] = {entry.quantity};
      const noisemodel::Result r = noisemodel::evaluate(database, request, asked);
      for (const auto& other : noisemodel::QUANTITIES) {
        const REAL v = noisemodel::value(r, other.quantity);
        if (other.quantity == entry.quantity) {
          ASSERT_EQ(bits(v), bits(noisemodel::value(full, other.quantity)))
              << entry.name << " at lat " << request.lat << " lon " << request.lon << " freq "
              << request.freq;
        } else {
          ASSERT_TRUE(std::isnan(v)) << other.name << " not asked with " << entry.name;
        }
      }
      // The request itself is given back whatever is asked.
      ASSERT_EQ(r.lmt, full.lmt);
      ASSERT_EQ(r.file_number, full.file_number);
    }
  }
}

// Sets of quantities that share stages: the medians with some statistics, the receiver view
// with and without its voltage and field strength, the source statistics without the maps.
const std::vector<std::vector<Quantity>> SETS = {
    {Quantity::overall},
    {Quantity::fam},
    {Quantity::sl, Quantity::overall},
    {Quantity::su, Quantity::dl, Quantity::gal},
    {Quantity::noise_p90_dbm, Quantity::noise_dbm},
    {Quantity::field_dbuvm, Quantity::noise_uv, Quantity::vd},
    {Quantity::atmo_su, Quantity::manmade_dl, Quantity::svd},
    {Quantity::external_share, Quantity::atmo, Quantity::fam},
};

TEST(AskedQuantities, GridOfASetIsTheFullGridAndThePoints) {
  const Database database(NOISE_DEMO_DIR);
  noisemodel::GridRequest grid;
  grid.lat = noisemodel::regular_axis(-90.0, 7.5, 25);
  grid.lon = noisemodel::regular_axis(-180.0, 7.5, 49);
  grid.period = Period::calendar_month(4);
  grid.time = Time::universal(5.5F);
  grid.freq = 7.1F;
  grid.manmade = ManMade::category(noisemodel::ManMadeCategory::rural);
  grid.options.bandwidth = 2700.0F;
  grid.options.receiver = noisemodel::Receiver{10.0F};
  grid.threads = 1;
  for (const auto& entry : noisemodel::QUANTITIES) grid.quantities.push_back(entry.quantity);
  const noisemodel::GridResult full = noisemodel::evaluate_grid(database, grid);
  for (const std::vector<Quantity>& set : SETS) {
    noisemodel::GridRequest asked = grid;
    asked.quantities = set;
    const noisemodel::GridResult got = noisemodel::evaluate_grid(database, asked);
    for (const Quantity q : set) {
      const std::vector<float>& values = got[q];
      const std::vector<float>& expected = full[q];
      for (std::size_t at = 0; at < values.size(); ++at) {
        ASSERT_EQ(bits(values[at]), bits(expected[at]))
            << noisemodel::info(q).name << " at point " << at;
      }
    }
    // A point of the grid asked for the same set.
    Request point;
    point.lat = static_cast<REAL>(grid.lat[3]);
    point.lon = static_cast<REAL>(grid.lon[11]);
    point.period = grid.period;
    point.time = grid.time;
    point.freq = grid.freq;
    point.manmade = grid.manmade;
    point.options = grid.options;
    const noisemodel::Result r = noisemodel::evaluate(database, point, set);
    for (const Quantity q : set) {
      EXPECT_EQ(bits(noisemodel::value(r, q)), bits(full[q][3 * grid.lon.size() + 11]))
          << noisemodel::info(q).name;
    }
  }
}

TEST(AskedQuantities, AFaultOnlyInAStageNotNeededIsNoError) {
  // The constant of the SU polynomial of every column made NaN: the standard deviation of the
  // overall upper decile has no square root, while the medians, DU, DL, SM and SL do not use
  // it.
  testdb::TempFolder folder;
  for (const auto& file : std::filesystem::directory_iterator(NOISE_DEMO_DIR)) {
    std::filesystem::copy_file(file.path(), folder.path() / file.path().filename());
  }
  for (int season = 1; season <= 4; ++season) {
    for (int column = 1; column <= 12; ++column) {
      testdb::set_coefficient(folder.path() / ("ISCOF" + std::to_string(season)), "DECCOF",
                              {5, column, 3}, std::numeric_limits<float>::quiet_NaN());
    }
  }
  const Database clean(NOISE_DEMO_DIR);
  const Database faulty(folder.path());
  Request request;
  request.lat = 40.0F;
  request.lon = -105.0F;
  request.time = Time::local(13.0F);
  request.freq = 5.0F;
  request.manmade = ManMade::category(noisemodel::ManMadeCategory::residential);

  const std::vector<Quantity> fine = {Quantity::overall, Quantity::du, Quantity::dl,
                                      Quantity::sm,      Quantity::sl, Quantity::atmo};
  const noisemodel::Result expected = noisemodel::evaluate(clean, request);
  const noisemodel::Result got = noisemodel::evaluate(faulty, request, fine);
  for (const Quantity q : fine) {
    EXPECT_EQ(bits(noisemodel::value(got, q)), bits(noisemodel::value(expected, q)))
        << noisemodel::info(q).name;
  }
  const auto message = [&](auto&& evaluation) {
    try {
      evaluation();
    } catch (const noisemodel::ComputationError& error) {
      return std::string(error.what());
    }
    return std::string("no error");
  };
  const std::string fault =
      "the model has no finite result at lat 40, lon -105, freq 5 MHz: sqrt outside its domain";
  const Quantity su[] = {Quantity::su};
  EXPECT_EQ(message([&] { noisemodel::evaluate(faulty, request); }), fault);
  EXPECT_EQ(message([&] { noisemodel::evaluate(faulty, request, su); }), fault);

  noisemodel::GridRequest grid;
  grid.lat = {40.0};
  grid.lon = {-105.0};
  grid.time = request.time;
  grid.freq = request.freq;
  grid.manmade = request.manmade;
  grid.threads = 1;
  grid.quantities = fine;
  const noisemodel::GridResult values = noisemodel::evaluate_grid(faulty, grid);
  EXPECT_EQ(bits(values[Quantity::overall][0]), bits(expected.overall));
  grid.quantities = {Quantity::overall, Quantity::su};
  EXPECT_EQ(message([&] { noisemodel::evaluate_grid(faulty, grid); }), fault);
}

TEST(AskedQuantities, AskingChecks) {
  const Database database(NOISE_DEMO_DIR);
  Request request;
  request.freq = 10.0F;
  request.manmade = ManMade::category(noisemodel::ManMadeCategory::business);
  const auto reason = [&](std::vector<Quantity> asked) {
    try {
      noisemodel::evaluate(database, request, asked);
    } catch (const noisemodel::ArgumentError& error) {
      return std::string(error.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(reason({}), "quantities: none asked for");
  EXPECT_EQ(reason({Quantity::overall, Quantity::vd}), "quantity vd needs a bandwidth");
  EXPECT_EQ(reason({Quantity::system_nf_db}),
            "quantity system_nf_db needs a receiver noise figure (receiver_nf)");
}

}  // namespace

namespace {

// The frequency and the man-made setting are demanded only by the quantities that depend on
// them: the 1-MHz median alone needs neither, at the point and on the grid, and gives the value
// of a full request bit for bit; a quantity that depends on one still demands it by name.
TEST(AskedQuantities, OnlyWhatTheQuantitiesDependOnIsDemanded) {
  const Database database(NOISE_DEMO_DIR);
  const Quantity fam[] = {Quantity::fam};
  const auto argument = [&](const Request& request, std::vector<Quantity> asked) {
    try {
      noisemodel::evaluate(database, request, asked);
    } catch (const noisemodel::ArgumentError& error) {
      return error.argument();
    }
    return std::string("none");
  };
  for (const Request& full : random_requests(200)) {
    Request bare = full;
    bare.freq = std::numeric_limits<REAL>::quiet_NaN();
    bare.manmade = ManMade{};  // none
    const noisemodel::Result r = noisemodel::evaluate(database, bare, fam);
    ASSERT_EQ(bits(r.fam), bits(noisemodel::evaluate(database, full).fam)) << full.lat;
    ASSERT_TRUE(std::isnan(r.freq));
    // Atmospheric and galactic noise and Vd depend on no man-made setting.
    Request no_setting = full;
    no_setting.manmade = ManMade{};
    ASSERT_EQ(argument(no_setting, {Quantity::atmo, Quantity::gal, Quantity::vd}), "none");
    ASSERT_EQ(argument(no_setting, {Quantity::fam, Quantity::manmade_dl}), "manmade");
    ASSERT_EQ(argument(bare, {Quantity::fam, Quantity::overall}), "freq");
    ASSERT_EQ(argument(bare, {Quantity::atmo_sm}), "freq");
  }

  noisemodel::GridRequest grid;
  grid.lat = noisemodel::regular_axis(-90.0, 15.0, 13);
  grid.lon = noisemodel::regular_axis(-180.0, 15.0, 25);
  grid.period = Period::local_season(2);
  grid.time = Time::universal(17.25F);
  grid.freq = 3.0F;
  grid.manmade = ManMade::category(noisemodel::ManMadeCategory::quiet_rural);
  grid.quantities = {Quantity::fam};
  grid.threads = 1;
  const noisemodel::GridResult given = noisemodel::evaluate_grid(database, grid);
  noisemodel::GridRequest bare = grid;
  bare.freq = std::numeric_limits<REAL>::quiet_NaN();
  bare.manmade = ManMade{};
  const noisemodel::GridResult got = noisemodel::evaluate_grid(database, bare);
  for (std::size_t at = 0; at < got[Quantity::fam].size(); ++at) {
    ASSERT_EQ(bits(got[Quantity::fam][at]), bits(given[Quantity::fam][at])) << at;
  }
  bare.quantities = {Quantity::overall};
  try {
    noisemodel::evaluate_grid(database, bare);
    ADD_FAILURE() << "overall without a frequency";
  } catch (const noisemodel::ArgumentError& error) {
    EXPECT_EQ(error.argument(), "freq");
  }
}

}  // namespace
