// The grid evaluation on the demo data base: every value of every quantity bit for bit the
// point evaluation's, for a season and a month, local and universal time (the local time
// crossing midnight along the axis), a time block, both hemispheres, the equator and the poles,
// all quantities and a few alone (each choosing other stages of the row);
// a chunk given slices of the axes equal to the same points of the whole grid; the same values
// on one thread and on many; and the checks of a grid request.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

#include "noisemodel/api.hpp"

namespace {

using noisemodel::GridRequest;
using noisemodel::ManMade;
using noisemodel::Period;
using noisemodel::Quantity;
using noisemodel::REAL;
using noisemodel::Time;

// Holds vd and external_share too, so a grid asking for this list must set both a bandwidth and a
// receiver, or the request is refused.
std::vector<Quantity> all_quantities() {
  std::vector<Quantity> all;
  for (const auto& entry : noisemodel::QUANTITIES) all.push_back(entry.quantity);
  return all;
}

// Comparing bits instead of floats lets a NaN match a NaN of the same pattern, where == would
// fail, and tells -0 from +0, where == would not.
std::uint32_t bits(float v) {
  return std::bit_cast<std::uint32_t>(v);
}

// The point request of grid point (i, j).
noisemodel::Request point_of(const GridRequest& grid, std::size_t i, std::size_t j) {
  // The axes are doubles but a request takes REAL, so each coordinate is rounded here. A bitwise
  // match therefore also requires the grid to round its axes the same way before computing.
  noisemodel::Request r;
  r.lat = static_cast<REAL>(grid.lat[i]);
  r.lon = static_cast<REAL>(grid.lon[j]);
  r.period = grid.period;
  r.time = grid.time;
  r.freq = grid.freq;
  r.manmade = grid.manmade;
  r.options = grid.options;
  return r;
}

TEST(Grid, EveryPointIsThePointEvaluation) {
  const noisemodel::Database database(NOISE_DEMO_DIR);
  struct Case {
    const char* what;
    Period period;
    Time time;
    REAL freq;
    ManMade manmade;
    bool bandwidth;
    // The quantities asked; none: those of the case's options.
    std::vector<Quantity> quantities = {};
  } const cases[] = {
      {"season, local time between blocks", Period::local_season(1), Time::local(7.3F), 10.0F,
       ManMade::category(noisemodel::ManMadeCategory::business), true},
      {"month, universal time: the local time wraps along the axis", Period::calendar_month(7),
       Time::universal(23.5F), 2.5F, ManMade::power(-140), true},
      {"season, a time block", Period::local_season(3), Time::time_block(3), 0.01F,
       ManMade::category(noisemodel::ManMadeCategory::quiet_rural), false},
      {"month, midnight, 30 MHz", Period::calendar_month(12), Time::local(0.0F), 30.0F,
       ManMade::category(noisemodel::ManMadeCategory::rural), false},
      {"the overall median alone",
       Period::calendar_month(1),
       Time::universal(6.0F),
       7.5F,
       ManMade::category(noisemodel::ManMadeCategory::residential),
       false,
       {Quantity::overall}},
      {"the atmospheric median alone",
       Period::local_season(2),
       Time::local(13.0F),
       3.0F,
       ManMade::category(noisemodel::ManMadeCategory::business),
       false,
       {Quantity::atmo}},
      {"the receiver view and the system noise without the statistics",
       Period::calendar_month(5),
       Time::universal(17.2F),
       14.0F,
       ManMade::power(-150),
       true,
       {Quantity::noise_uv, Quantity::field_dbuvm, Quantity::system_nf_db, Quantity::vd}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GridRequest grid;
    grid.lat = noisemodel::regular_axis(-90.0, 12.5, 15);   // -90 to 85: poles, equator, both sides
    grid.lon = noisemodel::regular_axis(-180.0, 17.5, 21);  // -180 to 170
    grid.lon.push_back(359.9);                              // an east longitude as entered
    grid.period = c.period;
    grid.time = c.time;
    grid.freq = c.freq;
    grid.manmade = c.manmade;
    grid.options.unit = noisemodel::Unit::fa;
    grid.threads = 3;
    grid.quantities = {Quantity::fam, Quantity::overall, Quantity::atmo_du};
    if (c.bandwidth) {
      grid.options.bandwidth = 2700.0F;
      grid.options.receiver = noisemodel::Receiver{12.0F, 2.0F};
      grid.quantities = all_quantities();
    }
    if (!c.quantities.empty()) grid.quantities = c.quantities;
    const noisemodel::GridResult result = noisemodel::evaluate_grid(database, grid);
    ASSERT_EQ(result.values.size(), grid.quantities.size());
    int mismatches = 0;
    for (std::size_t i = 0; i < grid.lat.size(); ++i) {
      for (std::size_t j = 0; j < grid.lon.size(); ++j) {
        const noisemodel::Result point = noisemodel::evaluate(database, point_of(grid, i, j));
        for (std::size_t q = 0; q < grid.quantities.size(); ++q) {
          const float expected = noisemodel::value(point, grid.quantities[q]);
          const float got = result.values[q][i * grid.lon.size() + j];
          if (bits(got) != bits(expected) && ++mismatches < 10) {
            ADD_FAILURE() << noisemodel::info(grid.quantities[q]).name << " at lat " << grid.lat[i]
                          << " lon " << grid.lon[j] << ": grid " << got << ", point " << expected;
          }
        }
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

// The one-thread result over the whole grid is the reference, first for another thread setting and
// then for a chunk of the same axes.
TEST(Grid, ChunksAndThreadsGiveTheSameBits) {
  const noisemodel::Database database(NOISE_DEMO_DIR);
  GridRequest whole;
  whole.lat = noisemodel::regular_axis(-90.0, 2.5, 73);
  whole.lon = noisemodel::regular_axis(-180.0, 2.5, 145);
  whole.period = Period::calendar_month(4);
  whole.time = Time::universal(6.0F);
  whole.freq = 5.0F;
  whole.manmade = ManMade::category(noisemodel::ManMadeCategory::residential);
  whole.quantities = {Quantity::fam, Quantity::overall, Quantity::dl};
  whole.threads = 1;
  const noisemodel::GridResult serial = noisemodel::evaluate_grid(database, whole);

  whole.threads = 0;
  // Vector equality compares floats as numbers, so a NaN would fail here even if both runs gave
  // it; the quantities chosen must be finite over the whole grid.
  EXPECT_EQ(noisemodel::evaluate_grid(database, whole).values, serial.values);

  // A chunk of rows 30 to 49 and columns 100 to 144, given as slices of the axes.
  GridRequest chunk = whole;
  // The end iterator is exclusive, so this takes 20 latitudes, and the next line takes the last 45
  // of the 145 longitudes.
  chunk.lat.assign(whole.lat.begin() + 30, whole.lat.begin() + 50);
  chunk.lon.assign(whole.lon.begin() + 100, whole.lon.end());
  const noisemodel::GridResult part = noisemodel::evaluate_grid(database, chunk);
  for (std::size_t q = 0; q < whole.quantities.size(); ++q) {
    for (std::size_t i = 0; i < chunk.lat.size(); ++i) {
      for (std::size_t j = 0; j < chunk.lon.size(); ++j) {
        // The chunk has its own row length, so each side uses its own: chunk point (0, 0) is
        // element 0 of part and element 30 * 145 + 100 = 4450 of serial.
        ASSERT_EQ(bits(part.values[q][i * chunk.lon.size() + j]),
                  bits(serial.values[q][(i + 30) * whole.lon.size() + j + 100]))
            << "quantity " << q << " at " << i << ", " << j;
      }
    }
  }
  EXPECT_EQ(part.lat, chunk.lat);
  // Comparing addresses shows that the lookup by quantity returns the stored vector itself, not a
  // copy; dl was requested third, hence index 2.
  EXPECT_EQ(&part[Quantity::dl], &part.values[2]);
}

TEST(Grid, ChecksNameTheArgument) {
  const noisemodel::Database database(NOISE_DEMO_DIR);
  // A valid request on its own, so that the one thing each case spoils is what raises the error.
  GridRequest good;
  good.lat = {0.0, 10.0};
  good.lon = {0.0};
  good.time = Time::local(12.0F);
  good.freq = 10.0F;
  good.manmade = ManMade::category(noisemodel::ManMadeCategory::rural);
  good.quantities = {Quantity::overall};
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*spoil)(GridRequest&);
    const char* text;
  } const cases[] = {
      {"no quantity", [](GridRequest& g) { g.quantities.clear(); }, "quantities"},
      {"vd without a bandwidth", [](GridRequest& g) { g.quantities = {Quantity::vd}; },
       "needs a bandwidth"},
      {"receiver quantity", [](GridRequest& g) { g.quantities = {Quantity::external_share}; },
       "receiver"},
      {"latitude", [](GridRequest& g) { g.lat.push_back(90.5); }, "lat[2]"},
      {"longitude",
       [](GridRequest& g) {
         // 400 lies beyond the 360-degree limit while the first longitude is valid, so the message
         // must give the index of the offending element.
         g.lon = {0.0, 400.0};
       },
       "lon[1]"},
      {"frequency", [](GridRequest& g) { g.freq = 45.0F; }, "freq"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each case keeps one case's damage out of the next.
    GridRequest grid = good;
    c.spoil(grid);
    try {
      noisemodel::evaluate_grid(database, grid);
      ADD_FAILURE() << "no exception";
    } catch (const noisemodel::ArgumentError& error) {
      // Only part of the message is matched, so its wording may change as long as it still names
      // the argument or the need.
      EXPECT_NE(std::string(error.what()).find(c.text), std::string::npos) << error.what();
    }
  }
  // The grid has two points, so a buffer of one float is too short for its single quantity, though
  // the number of buffers is right.
  std::vector<float> small(1);
  const std::span<float> out[] = {small};
  EXPECT_THROW(noisemodel::evaluate_grid(database, good, out), noisemodel::ArgumentError);
  // Only overall was requested, so looking up dl in the result must throw.
  EXPECT_THROW(noisemodel::evaluate_grid(database, good)[Quantity::dl], noisemodel::ArgumentError);
  // The third argument is the number of values, not the last one. Exact equality holds because
  // multiples of 0.25 have no rounding error in a double.
  EXPECT_EQ(noisemodel::regular_axis(-1.0, 0.25, 3), (std::vector<double>{-1.0, -0.75, -0.5}));
}

}  // namespace
