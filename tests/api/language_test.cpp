// The request language: one table of texts with the values each reader gives or the reason it
// refuses them, the ranges by first + i * step rounded once, and the programs' running sum
// kept apart.
#include "noisemodel/language.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using noisemodel::ArgumentError;
using noisemodel::REAL;

// Every reader, its values as doubles (a period its number, a man-made setting its MMPARM, a
// unit 0 dbw / 1 fa, a quantity its index in QUANTITIES).
using Reader = std::function<std::vector<double>(std::string_view, std::string_view)>;

template <class T>
std::vector<double> doubles(const std::vector<T>& values) {
  return {values.begin(), values.end()};
}

std::vector<double> periods(const std::vector<noisemodel::Period>& values) {
  std::vector<double> out;
  for (const auto& p : values) out.push_back(p.value());
  return out;
}

const std::map<std::string, Reader>& readers() {
  using namespace noisemodel;
  static const std::map<std::string, Reader> table = {
      {"freq", [](auto t, auto a) { return doubles(frequencies_of(t, a)); }},
      {"hours", [](auto t, auto a) { return doubles(hours_of(t, a)); }},
      {"block", [](auto t, auto a) { return doubles(blocks_of(t, a)); }},
      {"lat", [](auto t, auto a) { return doubles(latitudes_of(t, a)); }},
      {"lon", [](auto t, auto a) { return doubles(longitudes_of(t, a)); }},
      {"axis", [](auto t, auto a) { return axis_of(t, a); }},
      {"season", [](auto t, auto a) { return periods(seasons_of(t, a)); }},
      {"month", [](auto t, auto a) { return periods(months_of(t, a)); }},
      {"manmade",
       [](auto t, auto a) { return std::vector<double>{double(manmade_of(t, a).mmparm)}; }},
      {"unit",
       [](auto t, auto a) {
         return std::vector<double>{unit_of_text(t, a) == Unit::fa ? 1.0 : 0.0};
       }},
      {"quantity",
       [](auto t, auto a) {
         std::vector<double> out;
         for (const Quantity q : quantities_of(t, a)) out.push_back(static_cast<int>(q));
         return out;
       }},
      {"bandwidth", [](auto t, auto a) { return std::vector<double>{bandwidth_of(t, a)}; }},
      {"receiver_nf", [](auto t, auto a) { return std::vector<double>{receiver_nf_of(t, a)}; }},
      {"antenna_loss", [](auto t, auto a) { return std::vector<double>{antenna_loss_of(t, a)}; }},
  };
  return table;
}

std::vector<double> reals(std::initializer_list<float> values) {
  return {values.begin(), values.end()};
}

struct Case {
  const char* reader;
  const char* text;
  std::vector<double> values;  // expected when reason is empty
  std::string reason;
};

// Values derived by hand: a REAL is the nearest float of the decimal, a range value the float
// nearest to first + i * step computed in double.
const std::vector<Case> CASES = {
    // Numbers by the model's grammar, the same answer in every reader.
    {"freq", "10", reals({10.0F}), ""},
    {"freq", " 2.5, 5 ,10", reals({2.5F, 5.0F, 10.0F}), ""},
    {"freq", "1D0", reals({1.0F}), ""},
    {"freq", "1.5e1", reals({15.0F}), ""},
    {"freq", "1e39", {}, "'1e39' is too large for a REAL"},
    {"hours", "1e39", {}, "'1e39' is too large for a REAL"},
    {"freq", "10,,20", {}, "'10,,20' holds an empty value"},
    {"lat", "10,,20", {}, "'10,,20' holds an empty value"},
    {"freq", "nan", {}, "'nan' is not a number"},
    {"bandwidth", "nan", {}, "'nan' is not a number"},
    {"freq", "inf", {}, "'inf' is not a number"},
    {"freq", "0x10", {}, "'0x10' is not a number"},
    {"freq", "", {}, "no value given"},
    {"freq", "std", reals({0.01F, 0.02F, 0.05F, 0.1F, 0.2F, 0.5F, 1, 2, 5, 10, 20}), ""},
    {"freq", "STD,25", reals({0.01F, 0.02F, 0.05F, 0.1F, 0.2F, 0.5F, 1, 2, 5, 10, 20, 25}), ""},
    {"freq", "0.01,30", reals({0.01F, 30.0F}), ""},
    {"freq", "31", {}, "'31' is outside 0.01 to 30 MHz"},
    {"freq", "0.005", {}, "'0.005' is outside 0.01 to 30 MHz"},
    // Ranges: first + i * step in double, rounded once, while not above the REAL of last.
    {"freq", "1:2:0.5", reals({1.0F, 1.5F, 2.0F}), ""},
    {"freq", "0.1:0.5:0.1", reals({0.1F, 0.2F, 0.3F, 0.4F, 0.5F}), ""},
    {"freq", "1:31:10", {}, "'1:31:10' holds 31, outside 0.01 to 30 MHz"},
    {"freq", "5:2:1", {}, "'5:2:1' is an empty range: its last value is below its first"},
    {"freq", "1:2:0", {}, "'1:2:0' has a step that is not above 0"},
    {"freq", "1:2:-1", {}, "'1:2:-1' has a step that is not above 0"},
    {"freq", "1:2", {}, "'1:2' is not a range first:last:step"},
    {"freq", "1:2:3:4", {}, "'1:2:3:4' is not a range first:last:step"},
    {"freq", "1:x:1", {}, "'x' is not a number"},
    {"freq", "0.01:30:1e-9", {}, "'0.01:30:1e-9' gives more than 100000 values"},
    {"hours", "0:1:0.25", reals({0.0F, 0.25F, 0.5F, 0.75F, 1.0F}), ""},
    {"hours", "23.99", reals({23.99F}), ""},
    {"hours", "24", {}, "'24' is outside 0 to below 24 hours"},
    {"hours", "-1", {}, "'-1' is outside 0 to below 24 hours"},
    {"hours", "20:30:2", {}, "'20:30:2' holds 24, outside 0 to below 24 hours"},
    {"lat", "-90:90:90", reals({-90.0F, 0.0F, 90.0F}), ""},
    {"lat", "90.5", {}, "'90.5' is outside -90 to 90 degrees"},
    {"lon", "-360,360", reals({-360.0F, 360.0F}), ""},
    {"lon", "361", {}, "'361' is outside -360 to 360 degrees"},
    // A grid axis keeps its doubles first + i * step.
    {"axis", "0:0.3:0.1", {0.0, 0.1, 0.2, 0.1 + 0.2}, ""},
    {"axis", "-12.5", {-12.5}, ""},
    {"axis", "1,2", {}, "'1,2' is not one value or one range first:last:step"},
    {"axis", "1e39", {}, "'1e39' is too large for a REAL"},
    // Words without regard to case.
    {"block", "1,6", {1, 6}, ""},
    {"block", "ALL", {1, 2, 3, 4, 5, 6}, ""},
    {"block", "7", {}, "'7' is not a time block 1 to 6 or all"},
    {"block", "2.5", {}, "'2.5' is not a time block 1 to 6 or all"},
    {"season", "Winter,summer,4", {1, 3, 4}, ""},
    {"season", "all", {1, 2, 3, 4}, ""},
    {"season",
     "monsoon",
     {},
     "'monsoon' is not a season: winter, spring, summer, autumn, 1 to 4, or all"},
    {"month", "jan,February,DEC,7", {1, 2, 12, 7}, ""},
    {"month", "All", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, ""},
    {"month",
     "13",
     {},
     "'13' is not a month: 1 to 12, its name (january) or its first three letters (jan), or all"},
    {"month",
     "ju",
     {},
     "'ju' is not a month: 1 to 12, its name (january) or its first three letters (jan), or all"},
    {"manmade", "Business", {-1}, ""},
    {"manmade", "quiet", {-4}, ""},
    {"manmade", "-136", {136}, ""},
    {"manmade", "-5", {5}, ""},
    {"manmade", "-4", {}, "'-4' is not a power of -5 dBW or below at 3 MHz (for example -136)"},
    {"manmade",
     "-2147483648",
     {},
     "'-2147483648' is not a power of -5 dBW or below at 3 MHz (for example -136)"},
    {"manmade",
     "-1.5",
     {},
     "'-1.5' is not business, residential, rural, quiet or a power in dBW at 3 MHz (for example "
     "-136)"},
    {"unit", "dBW", {0}, ""},
    {"unit", "FA", {1}, ""},
    {"unit", "db", {}, "'db' is not dbw or fa"},
    {"quantity", "atmo,NOISE_DBM", {1, 23}, ""},
    {"quantity", "atmo,Atmo", {}, "'Atmo' is named twice"},
    {"bandwidth", "2700", {2700.0}, ""},
    {"bandwidth", "0", {}, "'0' is not above 0 Hz"},
    // A bandwidth whose ratio to the 200-Hz reference is 0 as a REAL.
    {"bandwidth", "1e-45", {}, "'1e-45' is not above 0 Hz"},
    {"receiver_nf", "300", {300.0}, ""},
    {"receiver_nf", "3100", {}, "'3100' is outside 0 to 300 dB"},
    {"receiver_nf", "-1", {}, "'-1' is outside 0 to 300 dB"},
    {"antenna_loss", "0", {0.0}, ""},
    {"antenna_loss", "301", {}, "'301' is outside 0 to 300 dB"},
};

TEST(Language, TextsGiveTheirValuesOrTheirReasons) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(std::string(c.reader) + " '" + c.text + "'");
    const Reader& read = readers().at(c.reader);
    if (c.reason.empty()) {
      EXPECT_EQ(read(c.text, "--arg"), c.values);
      continue;
    }
    try {
      read(c.text, "--arg");
      ADD_FAILURE() << "accepted";
    } catch (const ArgumentError& error) {
      EXPECT_EQ(error.argument(), "--arg");
      EXPECT_EQ(error.reason(), c.reason);
      EXPECT_EQ(std::string(error.what()), "--arg: " + c.reason);
    }
  }
}

TEST(Language, RangesHitTheirDecimals) {
  const std::vector<REAL> f = noisemodel::frequencies_of("1.8:30:0.1", "freq");
  ASSERT_EQ(f.size(), 283U);
  EXPECT_EQ(f.front(), 1.8F);
  EXPECT_EQ(f.back(), 30.0F);
  for (const REAL wanted : {2.4F, 7.0F, 11.9F, 14.0F}) {
    EXPECT_NE(std::find(f.begin(), f.end(), wanted), f.end()) << wanted;
  }
  const std::vector<REAL> h = noisemodel::hours_of("0:23:0.1", "lmt");
  ASSERT_EQ(h.size(), 231U);
  EXPECT_EQ(h[9], 0.9F);
  EXPECT_EQ(h.back(), 23.0F);
  // A user's control bytes are shown escaped in the reason.
  try {
    noisemodel::frequencies_of("\x1b[2J", "freq");
    ADD_FAILURE();
  } catch (const ArgumentError& error) {
    EXPECT_EQ(error.reason(), "'\\x1b[2J' is not a number");
  }
}

TEST(Language, TheProgramsRunningSumStaysAvailable) {
  // 1.8 by 0.1 summed in REAL drifts from the decimals: its 53rd value is not 7.
  const std::vector<REAL> sum = noisemodel::computed_frequency_list(1.8F, 30.0F, 0.1F);
  REAL running = 1.8F;
  for (std::size_t i = 1; i < sum.size(); ++i) {
    running += 0.1F;
    ASSERT_EQ(sum[i], running);
  }
  EXPECT_NE(sum[52], 7.0F);
  EXPECT_EQ(sum.size(), 282U);
  // The programs' rule: a first above the last gives the first alone.
  EXPECT_EQ(noisemodel::computed_frequency_list(5.0F, 2.0F, 1.0F), std::vector<REAL>{5.0F});
}

TEST(Language, OptionsSetInCodeAreRefusedInTheSameWords) {
  noisemodel::Options options;
  options.receiver = noisemodel::Receiver{3100.0F};
  try {
    noisemodel::check_options(options);
    ADD_FAILURE();
  } catch (const ArgumentError& error) {
    EXPECT_EQ(error.argument(), "receiver_nf");
    EXPECT_EQ(error.reason(), "3100 is outside 0 to 300 dB");
  }
}

}  // namespace
