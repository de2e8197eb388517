// The request builder: one table of the options given and the quantities asked, with the shape
// of the request or the argument and reason of its refusal; the records a request expands to;
// and the table of defaults.
#include "noisemodel/requests.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using noisemodel::ArgumentError;
using noisemodel::Period;
using noisemodel::Quantity;
using noisemodel::Time;

struct Case {
  const char* what;
  std::set<std::string> given;
  std::optional<std::vector<Quantity>> asked;
  noisemodel::RequestForm form;
  // The shape, or the refusal.
  std::optional<Period::Kind> period;
  std::optional<Time::Kind> time;
  bool needs_frequency, needs_manmade;
  std::string argument, reason;
};

TEST(RequestBuilder, RulesBetweenTheOptions) {
  const std::set<std::string> site = {"lat", "lon", "season", "lmt", "freq", "manmade"};
  const auto with = [&](std::set<std::string> add, std::set<std::string> remove = {}) {
    std::set<std::string> options = site;
    for (const auto& o : remove) options.erase(o);
    options.insert(add.begin(), add.end());
    return options;
  };
  const std::vector<Quantity> fam = {Quantity::fam}, gal = {Quantity::gal};
  const std::vector<Quantity> manmade = {Quantity::gal, Quantity::manmade_dl};
  const std::vector<Case> cases = {
      {"every quantity",
       site,
       std::nullopt,
       {},
       Period::Kind::season,
       Time::Kind::lmt,
       true,
       true,
       "",
       ""},
      {"a month and a block",
       with({"month", "block"}, {"season", "lmt"}),
       std::nullopt,
       {},
       Period::Kind::month,
       Time::Kind::block,
       true,
       true,
       "",
       ""},
      {"fam needs neither",
       with({}, {"freq", "manmade"}),
       fam,
       {},
       Period::Kind::season,
       Time::Kind::lmt,
       false,
       false,
       "",
       ""},
      {"gal needs a frequency",
       with({}, {"manmade"}),
       gal,
       {},
       Period::Kind::season,
       Time::Kind::lmt,
       true,
       false,
       "",
       ""},
      {"a map has no site",
       with({}, {"lat", "lon"}),
       fam,
       {false},
       Period::Kind::season,
       Time::Kind::lmt,
       false,
       false,
       "",
       ""},
      {"four seasons against the hour",
       with({}, {"season", "lmt"}),
       std::nullopt,
       {true, false, false},
       std::nullopt,
       std::nullopt,
       true,
       true,
       "",
       ""},
      {"no latitude", with({}, {"lat"}), std::nullopt, {}, {}, {}, {}, {}, "lat", "not given"},
      {"no period",
       with({}, {"season"}),
       std::nullopt,
       {},
       {},
       {},
       {},
       {},
       "season or month",
       "none given"},
      {"two periods",
       with({"month"}),
       std::nullopt,
       {},
       {},
       {},
       {},
       {},
       "season",
       "excludes month"},
      {"no time",
       with({}, {"lmt"}),
       std::nullopt,
       {},
       {},
       {},
       {},
       {},
       "lmt or utc or block",
       "none given"},
      {"two times, not required",
       with({"utc", "block"}, {"lmt"}),
       std::nullopt,
       {true, true, false},
       {},
       {},
       {},
       {},
       "utc",
       "excludes block"},
      {"an antenna loss alone",
       with({"antenna-loss"}),
       std::nullopt,
       {},
       {},
       {},
       {},
       {},
       "antenna-loss",
       "given without receiver-nf (the receiver noise figure)"},
      {"vd without a bandwidth",
       site,
       std::vector<Quantity>{Quantity::vd},
       {},
       {},
       {},
       {},
       {},
       "quantity",
       "vd needs bandwidth"},
      {"a receiver quantity without one",
       with({"bandwidth"}),
       std::vector<Quantity>{Quantity::system_nf_db},
       {},
       {},
       {},
       {},
       {},
       "quantity",
       "system_nf_db needs receiver-nf"},
      {"no quantity",
       site,
       std::vector<Quantity>{},
       {},
       {},
       {},
       {},
       {},
       "quantity",
       "none asked for"},
      {"every quantity without a frequency",
       with({}, {"freq"}),
       std::nullopt,
       {},
       {},
       {},
       {},
       {},
       "freq",
       "not given"},
      {"the man-made noise without a setting",
       with({}, {"manmade"}),
       manmade,
       {},
       {},
       {},
       {},
       {},
       "manmade",
       "not given; manmade_dl depends on the man-made setting"},
      {"a cube's frequency axis",
       with({}, {"freq"}),
       fam,
       {true, true, true, true},
       {},
       {},
       {},
       {},
       "freq",
       "not given"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto given = [&](std::string_view option) {
      return c.given.count(std::string(option)) != 0;
    };
    if (!c.argument.empty()) {
      try {
        noisemodel::check_request(given, c.asked, {}, c.form);
        ADD_FAILURE() << "accepted";
      } catch (const ArgumentError& e) {
        EXPECT_EQ(e.argument(), c.argument);
        EXPECT_EQ(e.reason(), c.reason);
      }
      continue;
    }
    const noisemodel::RequestShape shape = noisemodel::check_request(given, c.asked, {}, c.form);
    EXPECT_EQ(shape.period, c.period);
    EXPECT_EQ(shape.time, c.time);
    EXPECT_EQ(shape.needs_frequency, c.needs_frequency);
    EXPECT_EQ(shape.needs_manmade, c.needs_manmade);
  }
}

TEST(RequestBuilder, NamesTheOptionsAsTheCallerDoes) {
  const auto dashes = [](std::string_view option) { return "--" + std::string(option); };
  try {
    noisemodel::check_request([](std::string_view o) { return o == "lat" || o == "lon"; },
                              std::nullopt, dashes);
    ADD_FAILURE() << "accepted";
  } catch (const ArgumentError& e) {
    EXPECT_STREQ(e.what(), "--season or --month: none given");
  }
}

TEST(RequestBuilder, RecordsArePeriodsByTimesByFrequencies) {
  const std::map<std::string, std::string> options = {
      {"lat", "52"},      {"lon", "-3"},        {"season", "Winter,summer"}, {"utc", "0:12:12"},
      {"freq", "2,5,10"}, {"manmade", "QUIET"}, {"quantity", "overall"}};
  const std::vector<noisemodel::PointRecord> records = noisemodel::point_records(options);
  ASSERT_EQ(records.size(), 2U * 2U * 3U);
  const noisemodel::Request& last = records.back().request;
  EXPECT_EQ(last.period, Period::local_season(3));
  EXPECT_EQ(last.time, Time::universal(12.0F));
  EXPECT_EQ(last.freq, 10.0F);
  EXPECT_EQ(last.manmade.mmparm, -4);
  EXPECT_EQ(records[1].request.freq, 5.0F);
  EXPECT_EQ(records[3].request.time, Time::universal(12.0F));
  EXPECT_EQ(records[6].request.period, Period::local_season(3));

  // fam alone: no frequency, no setting.
  const std::vector<noisemodel::PointRecord> fam = noisemodel::point_records(
      {{"lat", "52"}, {"lon", "-3"}, {"month", "jan"}, {"block", "2"}, {"quantity", "fam"}});
  ASSERT_EQ(fam.size(), 1U);
  EXPECT_TRUE(std::isnan(fam.front().request.freq));
  EXPECT_EQ(fam.front().request.manmade.mmparm, 0);
}

TEST(RequestBuilder, EveryDefaultHasItsReasonAndReadsAsGiven) {
  for (const noisemodel::RequestDefault& d : noisemodel::REQUEST_DEFAULTS) {
    SCOPED_TRACE(std::string(d.command) + " " + std::string(d.option));
    EXPECT_FALSE(d.words.empty());
    EXPECT_FALSE(d.reason.empty());
    EXPECT_EQ(noisemodel::request_default(d.command, d.option), &d);
    if (d.value.empty()) continue;
    if (d.option == "quantity") EXPECT_NO_THROW(noisemodel::quantities_of(d.value, "q"));
    if (d.option == "freq") EXPECT_NO_THROW(noisemodel::frequencies_of(d.value, "f"));
    if (d.option == "lmt" || d.option == "utc") {
      EXPECT_NO_THROW(noisemodel::hours_of(d.value, "h"));
    }
  }
  EXPECT_EQ(noisemodel::request_default("noisecalc grid", "quantity")->value, "overall");
  EXPECT_EQ(noisemodel::request_default("plot map", "quantity")->value, "fam");
  EXPECT_EQ(noisemodel::request_default("cube", "utc")->value, "0:23:1");
  EXPECT_EQ(noisemodel::request_default("noisecalc grid", "utc"), nullptr);
}

}  // namespace
