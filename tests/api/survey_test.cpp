// The site survey: each unit's conversion and the receiver's share by worked values, percentiles
// worked by hand, the reading of a measurements table with every refusal, the reduction of
// readings to hourly observations, and 200 seeded draws from the model's own distribution whose
// fitted power and interval must find the true power.
#include "noisemodel/survey.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using noisemodel::ArgumentError;
using noisemodel::Database;
using noisemodel::Distribution;
using noisemodel::LevelUnit;
using noisemodel::Measurement;
using noisemodel::MeasurementTable;

TEST(SurveyLevels, EachUnitGivesFaOfTheWorkedValue) {
  // -120 dBm in 500 Hz: -120 + 174 - 10 log10 500 = 27.0103; the same noise in the other units:
  // -150 dBW, -13.0103 dB(uV) across 50 ohm (sqrt(50 * 1e-15) V = 0.2236 uV), -146.9897 dBm in
  // 1 Hz, and Fa itself.
  struct Case {
    LevelUnit unit;
    double level, bandwidth;
  };
  const Case cases[] = {{LevelUnit::dbm, -120.0, 500.0},
                        {LevelUnit::dbw, -150.0, 500.0},
                        {LevelUnit::dbuv, -13.0103, 500.0},
                        {LevelUnit::dbm_hz, -146.9897, 0.0},
                        {LevelUnit::fa, 27.0103, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(noisemodel::LEVEL_UNIT_NAMES[static_cast<std::size_t>(c.unit)]);
    EXPECT_NEAR(noisemodel::fa_of_level(c.level, c.unit, c.bandwidth), 27.0103, 1e-4);
    EXPECT_EQ(noisemodel::needs_level_bandwidth(c.unit), c.bandwidth > 0.0);
  }
}

TEST(SurveyLevels, ReceiverShareOfTheWorkedValues) {
  struct Case {
    const char* what;
    float nf, loss;
    double reading;
    double fa, share;  // fa NaN: no external noise
    bool limited;
  };
  const Case cases[] = {
      // p = 100, l = 1.99526, f = 199.526, fa = f - 0.99526 - 1.99526 * 9 = 180.573.
      {"the worked reading", 10.0F, 3.0F, 20.0, 22.5665, 0.90501, false},
      // p = 10, fa = 10 - 9 = 1: 0 dB, a share of 0.1.
      {"a share below one half", 10.0F, 0.0F, 10.0, 0.0, 0.1, true},
      // p = 3.16 below the receiver's own 9.
      {"below the receiver's own noise", 10.0F, 0.0F, 5.0, NAN, 0.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const noisemodel::ExternalNoise noise =
        noisemodel::external_noise(c.reading, noisemodel::Receiver{c.nf, c.loss});
    if (std::isnan(c.fa)) {
      EXPECT_TRUE(std::isnan(noise.fa_db));
    } else {
      EXPECT_NEAR(noise.fa_db, c.fa, 1e-4);
      EXPECT_NEAR(noise.share, c.share, 1e-5);
    }
    EXPECT_EQ(noise.limited, c.limited);
  }
}

TEST(SurveyDistribution, PercentilesWorkedByHand) {
  const Distribution d{30.0, 6.0, 9.0};
  struct Case {
    double x, percentile;
  };
  const Case cases[] = {
      {30.0, 50.0},        // the median
      {39.0, 90.0},        // the upper decile
      {24.0, 10.0},        // the lower decile
      {34.5, 73.9165821},  // half the upper deviation: Phi(0.6407758)
      {18.0, 0.5187060},   // twice the lower deviation: Phi(-2.5631032)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_NEAR(noisemodel::percentile(c.x, d), c.percentile, 1e-5);
  }
  // The density jumps at the median: each side holds one half (phi(0) / sigma of its side).
  EXPECT_NEAR(noisemodel::log_density(30.0, d) - noisemodel::log_density(29.9999999, d),
              std::log(6.0 / 9.0), 1e-6);
  EXPECT_TRUE(noisemodel::inside_deciles(24.0, d));
  EXPECT_TRUE(noisemodel::inside_deciles(39.0, d));
  EXPECT_FALSE(noisemodel::inside_deciles(39.01, d));
}

TEST(SurveyReading, UtcOfIsoTimes) {
  struct Case {
    const char* text;
    int month;
    float utc;
  };
  const Case cases[] = {
      {"2026-03-14T10:20:30Z", 3, static_cast<float>(10.0 + 20.0 / 60.0 + 30.0 / 3600.0)},
      {"2026-03-14 23:30-01:30", 3, 1.0F},       // into the next day
      {"2027-01-01T00:30:00+01:00", 12, 23.5F},  // into the previous year
      {"2028-02-29T12:00:00.5+0000", 2, static_cast<float>(12.0 + 0.5 / 3600.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const noisemodel::UtcTime t = noisemodel::utc_time_of(c.text, "time");
    EXPECT_EQ(t.month, c.month);
    EXPECT_EQ(t.utc, c.utc);
  }
  EXPECT_EQ(noisemodel::utc_time_of("2026-03-14 23:30-01:30", "t").day,
            noisemodel::utc_time_of("2026-03-15T00:00Z", "t").day);
}

// The options of a table by name.
noisemodel::OptionText options_of(const std::map<std::string, std::string>& given) {
  return [given](std::string_view name) -> const std::string* {
    const auto it = given.find(std::string(name));
    return it == given.end() ? nullptr : &it->second;
  };
}

MeasurementTable table_of(std::vector<std::string> header,
                          std::vector<std::vector<std::string>> rows) {
  MeasurementTable table;
  table.source = "m.csv";
  table.header = std::move(header);
  for (std::size_t r = 0; r < rows.size(); ++r) table.rows.push_back({r + 2, rows[r]});
  return table;
}

TEST(SurveyReading, RefusalsNameTheLineAndColumn) {
  const std::vector<std::string> header = {"name", "lat",   "lon",        "time",
                                           "freq", "level", "level_unit", "level_bandwidth"};
  const std::vector<std::string> good = {"a", "40",   "-100", "2026-03-14T10:20Z",
                                         "7", "-120", "dbm",  "500"};
  const auto with = [&](std::size_t column, const std::string& cell) {
    std::vector<std::string> row = good;
    row[column] = cell;
    return row;
  };
  struct Case {
    const char* what;
    MeasurementTable table;
    std::map<std::string, std::string> options;
    std::string argument, reason;  // the reason's start
  };
  const std::vector<Case> cases = {
      {"a time without a zone",
       table_of(header, {good, with(3, "2026-03-14T10:20:00")}),
       {},
       "m.csv line 3, column time",
       "'2026-03-14T10:20:00' is not an ISO 8601 date and time: no time zone"},
      {"a frequency above 30 MHz",
       table_of(header, {with(4, "31")}),
       {},
       "m.csv line 2, column freq",
       ""},
      {"a bandwidth not above 0",
       table_of(header, {with(7, "0")}),
       {},
       "m.csv line 2, column level_bandwidth",
       ""},
      {"a missing bandwidth",
       table_of(header, {with(7, "")}),
       {},
       "m.csv line 2, column level_bandwidth",
       "a level in dbm needs its bandwidth"},
      {"a bandwidth refused",
       table_of(header, {with(6, "dbm_hz")}),
       {},
       "m.csv line 2, column level_bandwidth",
       "a level in dbm_hz is in 1 Hz already"},
      {"an unknown unit",
       table_of(header, {with(6, "dbk")}),
       {},
       "m.csv line 2, column level_unit",
       "'dbk' is not a level unit"},
      {"no bandwidth at all",
       table_of({"lat", "lon", "time", "freq", "level", "level_unit"},
                {{"40", "-100", "2026-03-14T10:20Z", "7", "-120", "dbm"}}),
       {},
       "m.csv line 2",
       "a level in dbm needs its bandwidth (no column level_bandwidth, and no "
       "level-bandwidth given)"},
      {"a bandwidth option refused",
       table_of({"lat", "lon", "time", "freq", "level"},
                {{"40", "-100", "2026-03-14T10:20Z", "7", "30"}}),
       {{"level-unit", "fa"}, {"level-bandwidth", "500"}},
       "level-bandwidth",
       "a level in fa is in 1 Hz already"},
      {"an empty cell", table_of(header, {with(5, "")}), {}, "m.csv line 2, column level", "empty"},
      {"time with month",
       table_of({"lat", "lon", "time", "month", "freq", "level"}, {}),
       {},
       "m.csv line 1",
       "column time excludes column month"},
      {"a column and an option",
       table_of(header, {good}),
       {{"lat", "40"}},
       "m.csv",
       "column lat and lat both give lat"},
      {"an unknown column",
       table_of({"lat", "lon", "when"}, {}),
       {},
       "m.csv line 1",
       "column 'when' is not a measurement column"},
      {"no time",
       table_of({"lat", "lon", "month", "freq", "level", "level_unit"}, {}),
       {},
       "m.csv line 1",
       "no column time, nor the columns month and utc"},
      {"a short line", table_of(header, {{"a", "40"}}), {}, "m.csv line 2", "2 fields"},
      {"no measurement", table_of(header, {}), {}, "m.csv", "no measurements"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      noisemodel::measurements_of(c.table, options_of(c.options));
      ADD_FAILURE() << "no error";
    } catch (const ArgumentError& e) {
      EXPECT_EQ(e.argument(), c.argument);
      EXPECT_EQ(e.reason().substr(0, c.reason.size()), c.reason) << e.reason();
    }
  }
  // A good table: month and utc, the options for lat, lon and the unit.
  const std::vector<Measurement> m = noisemodel::measurements_of(
      table_of({"month", "utc", "freq", "level"}, {{"mar", "10.5", "7", "30"}}),
      options_of({{"lat", "40"}, {"lon", "-100"}, {"level-unit", "FA"}}));
  ASSERT_EQ(m.size(), 1U);
  EXPECT_EQ(m[0].month, 3);
  EXPECT_EQ(m[0].utc, 10.5F);
  EXPECT_FALSE(m[0].day);
  EXPECT_EQ(m[0].unit, LevelUnit::fa);
  EXPECT_EQ(m[0].lat, 40.0F);
}

Measurement reading(const std::string& time, double level, float freq = 7.0F) {
  Measurement m;
  m.name = "site";
  m.lat = 40.0F;
  m.lon = -100.0F;
  const noisemodel::UtcTime t = noisemodel::utc_time_of(time, "time");
  m.month = t.month;
  m.utc = t.utc;
  m.day = t.day;
  m.freq = freq;
  m.level = level;
  m.unit = LevelUnit::fa;
  return m;
}

TEST(Survey, ReadingsOfAnHourAreOneObservation) {
  const Database database(NOISE_DEMO_DIR);
  // Three readings in one hour (their median 30), one the next day at that hour, one at 7 MHz.
  const std::vector<Measurement> lines = {
      reading("2026-06-01T10:05Z", 20.0), reading("2026-06-01T10:15Z", 50.0),
      reading("2026-06-01T10:25Z", 30.0), reading("2026-06-02T10:15Z", 25.0),
      reading("2026-06-01T10:15Z", 25.0, 5.0F)};
  noisemodel::SurveyOptions options;
  options.settings = noisemodel::settings_of("rural,-150", "manmade");
  const noisemodel::SurveyResult result = noisemodel::survey(database, lines, options);
  ASSERT_EQ(result.sites.size(), 1U);
  EXPECT_EQ(result.sites[0].lines, 5U);
  EXPECT_EQ(result.sites[0].observations, 3U);
  // Each line against rural, -150 and (where the fit is closed) the fitted power.
  const std::size_t per_line = result.sites[0].fit->power ? 3 : 2;
  ASSERT_EQ(result.records.size(), 5 * per_line);
  for (std::size_t s = 0; s < per_line; ++s) {
    SCOPED_TRACE(s);
    const noisemodel::SurveyRecord& first = result.records[s];
    // The lines of the hour keep the hour's percentile: that of the median reading, 30.
    EXPECT_EQ(result.records[per_line + s].percentile, first.percentile);
    EXPECT_EQ(result.records[2 * per_line + s].percentile, first.percentile);
    EXPECT_DOUBLE_EQ(first.percentile, noisemodel::percentile(30.0, first.model));
    EXPECT_EQ(result.records[per_line + s].measured_fa, 50.0);
    // The next day is an observation of its own.
    EXPECT_DOUBLE_EQ(result.records[3 * per_line + s].percentile,
                     noisemodel::percentile(25.0, result.records[3 * per_line + s].model));
  }
  EXPECT_EQ(result.records[0].setting.mmparm, -3);
  EXPECT_EQ(result.records[1].setting.mmparm, 150);
}

TEST(Survey, ReceiverLimitedLinesHaveNoPercentileAndStayOutOfTheFit) {
  const Database database(NOISE_DEMO_DIR);
  // Behind a receiver of 10 dB: a reading of 5 dB is below its own noise, 10 dB gives a share of
  // 0.1, 40 dB is external noise.
  noisemodel::SurveyOptions options;
  options.settings = noisemodel::settings_of("rural", "manmade");
  options.receiver = noisemodel::Receiver{10.0F, 0.0F};
  const noisemodel::SurveyResult result =
      noisemodel::survey(database,
                         {reading("2026-06-01T10:05Z", 5.0), reading("2026-06-01T11:05Z", 10.0),
                          reading("2026-06-01T12:05Z", 40.0)},
                         options);
  EXPECT_EQ(result.sites[0].observations, 1U);
  const auto& r = result.records;
  EXPECT_TRUE(r[0].receiver_limited);
  EXPECT_TRUE(std::isnan(r[0].measured_fa));
  EXPECT_TRUE(std::isnan(r[0].percentile));
  EXPECT_TRUE(r[1].receiver_limited);
  EXPECT_NEAR(r[1].measured_fa, 0.0, 1e-9);
  EXPECT_TRUE(std::isnan(r[1].percentile));
  // The last line's model is still given for the limited lines' hours.
  EXPECT_FALSE(std::isnan(r[0].model.median));
  const std::size_t last = r.size() - (result.sites[0].fit->power ? 2 : 1);
  EXPECT_FALSE(r[last].receiver_limited);
  EXPECT_FALSE(std::isnan(r[last].percentile));
}

TEST(Survey, FitFindsTheTruePowerInSeededDraws) {
  // 200 draws of 48 observations (two frequencies x 24 UTC hours at one site and month) from
  // the model's own distribution at -150 dBW: the 95 % interval covers the true power in 0.91 to
  // 0.99 of the draws, and the fitted powers average within 0.5 dB of it. The model's
  // distributions are computed once per frequency x hour x power and reused by every draw.
  const Database database(NOISE_DEMO_DIR);
  constexpr int TRUE_POWER = -150;
  const float freqs[] = {2.0F, 5.0F};
  constexpr std::size_t N = 48;
  std::vector<Distribution> table(noisemodel::FIT_POWERS * N);
  const noisemodel::Quantity asked[] = {noisemodel::Quantity::overall, noisemodel::Quantity::dl,
                                        noisemodel::Quantity::du};
  for (std::size_t k = 0; k < noisemodel::FIT_POWERS; ++k) {
    for (std::size_t i = 0; i < N; ++i) {
      noisemodel::Request request;
      request.lat = 40.0F;
      request.lon = -100.0F;
      request.period = noisemodel::Period::calendar_month(6);
      request.time = noisemodel::Time::universal(static_cast<float>(i % 24));
      request.freq = freqs[i / 24];
      request.manmade = noisemodel::ManMade::power(noisemodel::fit_power_at(k));
      request.options.unit = noisemodel::Unit::fa;
      const noisemodel::Result r = noisemodel::evaluate(database, request, asked);
      table[k * N + i] = {r.overall, r.dl, r.du};
    }
  }
  const std::size_t truth = static_cast<std::size_t>(noisemodel::FIT_POWER_HIGHEST - TRUE_POWER);
  std::mt19937_64 random(20270103);
  std::normal_distribution<double> normal;
  std::bernoulli_distribution upper;
  int covered = 0;
  double sum = 0.0;
  constexpr int DRAWS = 200;
  for (int draw = 0; draw < DRAWS; ++draw) {
    std::vector<double> x(N);
    for (std::size_t i = 0; i < N; ++i) {
      const Distribution& d = table[truth * N + i];
      const double z = std::abs(normal(random));
      x[i] = upper(random) ? d.median + z * d.du / noisemodel::DECILE_Z
                           : d.median - z * d.dl / noisemodel::DECILE_Z;
    }
    const noisemodel::PowerFit fit = noisemodel::fit_power(x, table);
    const int low = fit.low ? *fit.low : noisemodel::FIT_POWER_LOWEST;
    const int high = fit.high ? *fit.high : noisemodel::FIT_POWER_HIGHEST;
    covered += low <= TRUE_POWER && TRUE_POWER <= high;
    sum += fit.best;
  }
  const double coverage = covered / static_cast<double>(DRAWS);
  EXPECT_GE(coverage, 0.91);
  EXPECT_LE(coverage, 0.99);
  EXPECT_NEAR(sum / DRAWS, TRUE_POWER, 0.5);
}

TEST(SurveyFit, OpenIntervalsAndSummaries) {
  // A model whose median is the power itself + 200 (Fa) and deciles of 5 dB: one observation
  // at 200 - 82 lies near the top of the range, whose interval is open there.
  std::vector<Distribution> table(noisemodel::FIT_POWERS);
  for (std::size_t k = 0; k < noisemodel::FIT_POWERS; ++k) {
    table[k] = {200.0 + noisemodel::fit_power_at(k), 5.0, 5.0};
  }
  const std::vector<double> top = {118.0};
  const noisemodel::PowerFit open = noisemodel::fit_power(top, table);
  EXPECT_EQ(open.best, -82);
  EXPECT_FALSE(open.power);
  EXPECT_FALSE(open.high);
  ASSERT_TRUE(open.low);
  EXPECT_EQ(open.summary(), "at least " + std::to_string(*open.low) + " dBW");
  // sigma = 5 / 1.2815516 = 3.9015: twice the log-likelihood falls by 3.84 at 7.65 dB.
  const std::vector<double> middle = {50.0};
  const noisemodel::PowerFit closed = noisemodel::fit_power(middle, table);
  EXPECT_EQ(closed.power, -150);
  EXPECT_EQ(closed.low, -157);
  EXPECT_EQ(closed.high, -143);
  EXPECT_EQ(closed.summary(), "-150 dBW (95 % interval -157 to -143 dBW)");
  EXPECT_THROW(noisemodel::fit_power({}, table), ArgumentError);
}

}  // namespace
