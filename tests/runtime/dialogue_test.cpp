// The shared steps of the programs: the questions with their checks, the frequency lists in
// REAL arithmetic with their limits, the start of a season pass, the man-made parameter, and
// the records of the statistics programs' tables.
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "noisemodel/questions.hpp"
#include "noisemodel/season_loop.hpp"
#include "noisemodel/stats_tables.hpp"
#include "test_database.hpp"

namespace {

using namespace noisemodel;

// A listing kept in memory.
class MemoryListing : public ListingFile {
 public:
  // Holds a reference and not a copy, so the string has to outlive the listing. The text can still
  // be read after the session has let go of the file object.
  explicit MemoryListing(std::string& bytes) : bytes_(bytes) {}
  bool clear() override {
    bytes_.clear();
    return true;
  }
  // Adds to what is already there; clear() is what empties the string. The write cannot report a
  // failure here, so these tests cover the listing's contents and not its error paths.
  bool append(std::string_view bytes) override {
    bytes_ += bytes;
    return true;
  }
  bool close() override { return true; }
  std::string reason() const override { return {}; }

 private:
  std::string& bytes_;
};

// A session reading the given answers, with its console and listing in strings.
struct TestSession {
  explicit TestSession(const std::string& answers)
      : in(answers), session(in, out, err, {}, [this](const std::filesystem::path&, std::string&) {
          // The session calls this to open its listing; the path is ignored, so nothing reaches
          // the disk. The lambda keeps the this pointer, which means that a TestSession must stay
          // where it was built: a copy would write its listing into the first object.
          return std::make_unique<MemoryListing>(listing);
        }) {}

  // The listing after its held-back records were written.
  const std::string& listing_bytes() {
    session.listing.flush();
    return listing;
  }

  // Members are built in this order and destroyed in reverse. The streams and the listing string
  // come before the session because the session works on them from its construction to its end.
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  std::string listing;
  Session session;
};

std::string repeat_line(const std::string& line, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += line + "\n";
  return text;
}

// ---------------------------------------------------------------------------------------------

struct FrequencyCase {
  const char* name;
  FrequencyLimits limits;
  // Everything the user types, one answer line after another. The first line is the frequency
  // itself or the code of a list; the lines after it belong to that list.
  std::string answers;
  bool accepted;
  INT count;                   // when accepted
  REAL first;                  // when accepted and not empty
  const char* last = nullptr;  // when given: the last value in F7.3
};

// The first answer decides the path: a positive number is a list of one and is not range checked,
// 0.0 asks for begin, end and increment, -1.0 takes typed values until 0.0, and -2.0 gives the
// built-in list. Other negative numbers are refused, even -0.5, which lies between two codes.
TEST(FrequencyQuestion, ChoosesTheListAndChecksIt) {
  const FrequencyLimits l60 = FREQUENCY_LIMITS_60;
  const FrequencyLimits basic = FREQUENCY_LIMITS_BASIC;
  // The longest typed lists that are accepted. The basic limits stop typed lists at 98 values but
  // let computed ones reach 100, so the two lengths need their own cases; with the other limits
  // both stop at 60.
  const std::string typed60 = repeat_line("1.5", 60);
  const std::string typed98 = repeat_line("1.5", 98);
  // In the computed cases the begin is stored first and the increment is added until a sum comes
  // within 0.005 of the end. From 1.0 to 1.01 by 0.002 the sum 1.004 is still 0.006 short, 1.006
  // is near enough, and the list ends there with 4 values. A sum beyond the end is removed, so 5.0
  // to 2.0 keeps just 5.0. A zero increment below the end makes no progress and is refused.
  const FrequencyCase cases[] = {
      {"specific frequency", l60, "10.0\n", true, 1, 10.0F},
      {"no range check above", l60, "50.0\n", true, 1, 50.0F},
      {"no range check below", l60, "0.005\n", true, 1, 0.005F},
      {"built-in list", l60, "-2.0\n", true, 11, 0.01F, " 20.000"},
      {"other negative code", l60, "-5.0\n", false, 0, 0.0F},
      {"negative code between the codes", l60, "-0.5\n", false, 0, 0.0F},
      {"typed list", l60, "-1.0\n2.5\n3.5\n0.0\n", true, 2, 2.5F, "  3.500"},
      {"empty typed list", l60, "-1.0\n0.0\n", true, 0, 0.0F},
      {"negative typed value", l60, "-1.0\n2.5\n-3.0\n", false, 0, 0.0F},
      {"60 typed values", l60, "-1.0\n" + typed60 + "0.0\n", true, 60, 1.5F},
      {"a 61st typed value", l60, "-1.0\n" + typed60 + "2.0\n", false, 0, 0.0F},
      {"98 typed values", basic, "-1.0\n" + typed98 + "0.0\n", true, 98, 1.5F},
      {"a 99th typed value", basic, "-1.0\n" + typed98 + "2.0\n", false, 0, 0.0F},
      // Computed lists, summed in REAL. Guards against a list formed by multiplication: the
      // tenth running sum of 0.1 in REAL lies above 1.0 and is removed.
      {"tenth sum just above the end is removed", l60, "0.0\n0.1 1.0 0.1\n", true, 9, 0.1F,
       "   .900"},
      {"end met within 0.005 from below", l60, "0.0\n0.5 3.0 0.1\n", true, 26, 0.5F, "  3.000"},
      {"half steps", l60, "0.0\n1.0 2.0 0.5\n", true, 3, 1.0F, "  2.000"},
      {"stops within 0.005 below the end", l60, "0.0\n1.0 1.01 0.002\n", true, 4, 1.0F, "  1.006"},
      {"begin above end keeps the begin", l60, "0.0\n5.0 2.0 1.0\n", true, 1, 5.0F, "  5.000"},
      {"zero increment at the end gives the end twice", l60, "0.0\n2.0 2.0 0.0\n", true, 2, 2.0F,
       "  2.000"},
      {"typed 0.01 is an accepted begin", l60, "0.0\n0.01 0.02 0.01\n", true, 2, 0.01F, "   .020"},
      {"exactly 60 values", l60, "0.0\n0.5 30.0 0.5\n", true, 60, 0.5F, " 30.000"},
      {"exactly 100 values", basic, "0.0\n0.25 25.0 0.25\n", true, 100, 0.25F, " 25.000"},
      {"zero increment below the end", l60, "0.0\n1.0 2.0 0.0\n", false, 0, 0.0F},
      {"a 61st value", l60, "0.0\n0.5 30.0 0.49\n", false, 0, 0.0F},
      {"a 101st value", basic, "0.0\n0.25 25.25 0.25\n", false, 0, 0.0F},
      {"begin below 0.01", l60, "0.0\n0.005 2.0 0.1\n", false, 0, 0.0F},
      {"end above 30", l60, "0.0\n1.0 31.0 1.0\n", false, 0, 0.0F},
      {"an entry of zero", l60, "0.0\n1.0 0.0 -1.0\n", false, 0, 0.0F},
      {"a negative entry", l60, "0.0\n1.0 -1.0 -2.0\n", false, 0, 0.0F},
  };
  for (const FrequencyCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestSession t(c.answers);
    FrequencyAnswers answers;
    std::array<REAL, 100> list{};
    // Starts at a value that no accepted case expects, so a count that was not set shows up as a
    // failure.
    INT count = -1;
    const bool accepted = ask_frequencies(t.session, c.limits, answers, list, count);
    ASSERT_EQ(accepted, c.accepted);
    if (!accepted) continue;
    // Has to stop the test on a mismatch, because the count is used below as an index into the
    // list.
    ASSERT_EQ(count, c.count);
    if (count == 0) continue;
    EXPECT_EQ(list[0], c.first);
    if (c.last != nullptr) {
      // The last value is compared as printed because running sums in REAL carry rounding: nine
      // additions of 0.1 need not give the same bits as 0.9F, but the field is still .900.
      EXPECT_EQ(render_real(list[static_cast<std::size_t>(count - 1)], 7, 3), c.last);
    }
  }
}

TEST(FrequencyQuestion, LimitLineOnlyWhereTheProgramHasIt) {
  const std::string head =
      "\r\n INPUT SPECIFIC FMHZ DESIRED (.01-30.)\r\n OR 0.0 FOR COMPUTER ARRAY LOOP OF FMHZ\r\n"
      " OR -1.0 FOR USER ARRAY LOOP OF FMHZ\r\n OR -2.0 FOR LOGARITHMIC ARRAY LOOP OF FMHZ.";
  const struct {
    FrequencyLimits limits;
    std::string console;
  } cases[] = {
      {FREQUENCY_LIMITS_60, head + "\r\n DO NOT ASK FOR MORE THAN 60 VALUES OF FMHZ.\r\n"},
      {FREQUENCY_LIMITS_BASIC, head + "\r\n"},
  };
  for (const auto& c : cases) {
    // A specific frequency needs one question and no more, so the whole console text can be
    // compared. The CR LF at its end comes from the read that took the answer.
    TestSession t("10.0\n");
    FrequencyAnswers answers;
    std::array<REAL, 100> list{};
    INT count = 0;
    ASSERT_TRUE(ask_frequencies(t.session, c.limits, answers, list, count));
    EXPECT_EQ(t.out.str(), c.console);
  }
}

TEST(FrequencyQuestion, TypedListAsksBeforeEachValue) {
  TestSession t("-1.0\n2.5\n0.0\n");
  FrequencyAnswers answers;
  std::array<REAL, 60> list{};
  INT count = 0;
  ASSERT_TRUE(ask_frequencies(t.session, FREQUENCY_LIMITS_60, answers, list, count));
  const std::string prompt = "\r\n INPUT FREQUENCY (0.0 TO END)\r\n";
  const std::string console = t.out.str();
  // Without this check a short output would make the unsigned subtraction below wrap round, and
  // substr would throw instead of giving a plain failure.
  ASSERT_GE(console.size(), 2 * prompt.size());
  // Two prompts for one frequency: the first is answered by 2.5, the second by the 0.0 that ends
  // the list. Only the tail is compared, since the question about the kind of list stands before
  // it.
  EXPECT_EQ(console.substr(console.size() - 2 * prompt.size()), prompt + prompt);
}

// ---------------------------------------------------------------------------------------------

TEST(TimeQuestion, AcceptsTimesAndTheBlocksCode) {
  // The accepted answers do not form one range: 24.0 is refused, 24.5 and 25.0 pass, and 25.5 is
  // refused again. A simple check from 0 to 25 would fail here. The digits after the point are not
  // checked as minutes, so 7.45 passes.
  const struct {
    const char* answer;
    bool accepted;
  } cases[] = {{"0.0", true},  {"23.5", true},  {"24.5", true},  {"25.0", true},
               {"7.45", true}, {"-0.5", false}, {"24.0", false}, {"25.5", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    TestSession t(std::string(c.answer) + "\n");
    REAL time = 0.0F;
    EXPECT_EQ(ask_time(t.session, time), c.accepted);
  }
}

// A season from 1 to 4 gives a range of that one season and 5 gives 1 to 4. Any other answer tried
// here means no run, and the range is then not looked at.
TEST(SeasonQuestion, SetsTheSeasonRange) {
  const struct {
    const char* answer;
    bool run;
    INT first, last;
  } cases[] = {{"1", true, 1, 1},  {"4", true, 4, 4},  {"5", true, 1, 4},
               {"0", false, 0, 0}, {"6", false, 0, 0}, {"-1", false, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    TestSession t(std::string(c.answer) + "\n");
    SeasonRun run;
    ASSERT_EQ(ask_season(t.session, run), c.run);
    if (!c.run) continue;
    EXPECT_EQ(run.first_season, c.first);
    EXPECT_EQ(run.last_season, c.last);
  }
}

TEST(LocationQuestion, ChecksTheCoordinatesAndGivesTheEastLongitude) {
  // The limits themselves are accepted for both coordinates. A negative longitude has 360 added,
  // so -75.0 becomes 285.0 and -360.0 becomes 0.0, while a positive one is kept as typed, which
  // leaves 360.0 at 360.0.
  const struct {
    const char* answer;
    bool accepted;
    REAL east;
  } cases[] = {
      {"35.0 -75.0 'SITE A'", true, 285.0F}, {"-45.0 -45.75 'S'", true, 314.25F},
      {"90.0 360.0 'N'", true, 360.0F},      {"-90.0 -360.0 'S'", true, 0.0F},
      {"0.0 18.4 'E'", true, 18.4F},         {"90.5 0.0 'X'", false, 0.0F},
      {"-90.5 0.0 'X'", false, 0.0F},        {"0.0 360.5 'X'", false, 0.0F},
      {"0.0 -360.5 'X'", false, 0.0F},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    TestSession t(std::string(c.answer) + "\n");
    Location location;
    ASSERT_EQ(ask_location(t.session, location), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(location.east_longitude, c.east);
    }
  }
}

TEST(SeasonPass, LocationInTheFirstPassAndTheFileOfEachSeason) {
  // There is one location line for four passes. The run keeps the location after the first pass,
  // so the same SeasonRun has to go through the whole loop.
  TestSession t("5\n-30.0 10.0 'S'\n");
  SeasonRun run;
  ASSERT_TRUE(ask_season(t.session, run));
  std::vector<INT> files;
  for (INT season = run.first_season; season <= run.last_season; ++season) {
    ASSERT_TRUE(begin_pass(t.session, run, season));
    EXPECT_EQ(first_pass(run), season == 1);
    EXPECT_EQ(run.current_season, season);
    files.push_back(run.file_number);
  }
  // A southern site: the opposite season's file in every pass.
  EXPECT_EQ(files, (std::vector<INT>{3, 4, 1, 2}));
  const std::string console = t.out.str();
  const std::string location = "INPUT LOCATION LATITUDE";
  // Both searches give npos when the text is missing and would then compare equal, so its presence
  // is checked first. After that, equal first and last positions mean that it appears once.
  EXPECT_NE(console.find(location), std::string::npos);
  EXPECT_EQ(console.find(location), console.rfind(location)) << "asked more than once";
}

TEST(SeasonPass, LocationOutOfRangeIsAnInputError) {
  TestSession t("1\n95.0 0.0 'X'\n");
  SeasonRun run;
  // The season question does not look at the location, so it succeeds here. The latitude of 95.0
  // is refused later, when the first pass asks for it.
  ASSERT_TRUE(ask_season(t.session, run));
  EXPECT_FALSE(begin_pass(t.session, run, 1));
}

TEST(ManMade, ParameterGivenToTheModel) {
  // Answers of -5 and below reach the model with the sign turned, so -140 becomes 140; from -4
  // upwards they pass unchanged. The lowest INT has no positive counterpart, since 2147483648 does
  // not fit, and becomes the largest INT instead.
  const struct {
    const char* answer;
    INT parameter;
  } cases[] = {{"-140", 140},
               {"-5", 5},
               {"-4", -4},
               {"-1", -1},
               {"0", 0},
               {"7", 7},
               {"-2147483648", std::numeric_limits<INT>::max()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // The man-made answer shares its line with a second number. The later lines are needed too,
    // because ask_stats_questions goes through its remaining questions before it returns.
    TestSession t(std::string(c.answer) + " 1\n10.0\n14.0\n1\n");
    StatsAnswers answers;
    std::array<REAL, 60> list{};
    INT count = 0;
    ASSERT_TRUE(ask_stats_questions(t.session, FREQUENCY_LIMITS_60, answers, list, count));
    EXPECT_EQ(answers.manmade.MMPARM, c.parameter);
    EXPECT_EQ(answers.manmade.output_code, 1);
    EXPECT_EQ(answers.statistics_switch, 1);
  }
}

// ---------------------------------------------------------------------------------------------

TEST(StatsRow, MediansByOutputCodeAndStatisticsBySwitch) {
  StatsModel model;
  model.medians = {-150.0F, -170.0F, -160.0F};
  model.tblock.OVERALL = -149.5F;
  // The values differ between the fields and from those in srcstats, so a swapped column or a
  // wrong source shows in the comparison.
  model.tblock.DL = 1, model.tblock.DU = 2, model.tblock.SL = 3, model.tblock.SM = 4,
  model.tblock.SU = 5;
  model.srcstats = {11, 12, 13, 14, 15, 21, 22, 23, 24, 25};
  // With output code 1 the medians stay as they are; codes 2 and 3 raise them by 204, so -150.0
  // becomes 54.0. Independently of that, switch 1 takes the five statistics from tblock, 2 the
  // first five of srcstats, 3 the last five, and 4 gives zeros.
  const struct {
    INT statistics_switch, output_code;
    StatsRow row;
  } cases[] = {
      {1, 1, {-150.0F, -170.0F, -160.0F, -149.5F, 1, 2, 3, 4, 5}},
      {2, 2, {54.0F, 34.0F, 44.0F, 54.5F, 11, 12, 13, 14, 15}},
      {3, 3, {54.0F, 34.0F, 44.0F, 54.5F, 21, 22, 23, 24, 25}},
      {4, 1, {-150.0F, -170.0F, -160.0F, -149.5F, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statistics_switch);
    const StatsRow row = stats_row(c.statistics_switch, c.output_code, model);
    const REAL got[9] = {row.ATMO, row.GAL, row.MANMADE, row.OVERALL, row.DL,
                         row.DU,   row.SL,  row.SM,      row.SU};
    const REAL want[9] = {c.row.ATMO, c.row.GAL, c.row.MANMADE, c.row.OVERALL, c.row.DL,
                          c.row.DU,   c.row.SL,  c.row.SM,      c.row.SU};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(got[i], want[i]) << "value " << i + 1;
  }
}

// ---------------------------------------------------------------------------------------------

// The records of a listing, split at CR LF.
std::vector<std::string> records(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // An empty record stays in the result, so "A\r\n\r\n" gives "A" and "". Text after the last CR
  // LF is not returned; it leaves start short of the size, and the check below reports it.
  for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(bytes.substr(start, end - start));
  }
  EXPECT_EQ(start, bytes.size()) << "the listing ends inside a record";
  return lines;
}

// A statistics run of the test's own: the room of its list and the state, with no
// frequencies, so that a specific-time table is its head alone.
struct TestStatsRun {
  std::array<REAL, 60> room{};
  // The run refers to the array and does not copy it: a frequency put into room later is what the
  // table prints. Hence room is declared first, and copying a TestStatsRun would leave the copy
  // tied to the old array.
  StatsRun stats{FREQUENCY_LIMITS_60, room};
};

TEST(TableHead, SeasonLineByManMadeAnswer) {
  // The line depends on the typed answer and not on MMPARM, which is not set here. Answers -3 and
  // 0 choose a name, while 3 and -140 are printed as a level, the positive one with its sign
  // turned. -1000 needs five positions in a field of four and becomes asterisks. The time 7.45
  // prints as 7.4 because the stored REAL lies just below it.
  const struct {
    INT answer;
    const char* specific;
    const char* blocks;
  } cases[] = {
      {-140, "  WINTER,  LMT =  7.4,  3 mhz MANMADE NOISE = -140 DBW",
       "  WINTER,  FMHZ = 20.000,  3 MHZ MANMADE NOISE = -140 DBW"},
      {-3, "  WINTER,  LMT =  7.4,  RURAL NOISE      ",
       "  WINTER,  FMHZ = 20.000,  RURAL NOISE      "},
      {0, "  WINTER,  LMT =  7.4,  QUIET RURAL NOISE",
       "  WINTER,  FMHZ = 20.000,  QUIET RURAL NOISE"},
      {3, "  WINTER,  LMT =  7.4,  3 mhz MANMADE NOISE =   -3 DBW",
       "  WINTER,  FMHZ = 20.000,  3 MHZ MANMADE NOISE =   -3 DBW"},
      {-1000, "  WINTER,  LMT =  7.4,  3 mhz MANMADE NOISE = **** DBW",
       "  WINTER,  FMHZ = 20.000,  3 MHZ MANMADE NOISE = **** DBW"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    TestStatsRun r;
    StatsRun& stats = r.stats;
    stats.run.location.latitude = 35.0F;
    stats.run.location.longitude = -75.0F;
    stats.run.location.name[0] = 'A';
    stats.run.current_season = 1;
    stats.answers.manmade.answer = c.answer;
    stats.answers.manmade.output_code = 3;
    stats.answers.statistics_switch = 1;
    stats.answers.time_answer = 7.45F;
    TestSession t("");
    t.session.listing.open(STATS_LISTING);
    write_specific_time_table(t.session, stats);
    write_block_head(t.session, stats, 1, 20.0F);
    const std::vector<std::string> lines = records(t.listing_bytes());
    // With output code 3 either head has 10 records: four empty ones, the location at index 4, the
    // season at 5, then the rest. The block head follows the specific one, so its season line is
    // at 10 + 5 = 15.
    ASSERT_EQ(lines.size(), 20U);
    EXPECT_EQ(lines[5], c.specific);
    EXPECT_EQ(lines[15], c.blocks);
  }
}

TEST(TableHead, RecordsInOrderForDbwAndAtmosphericNoise) {
  TestStatsRun r;
  StatsRun& stats = r.stats;
  stats.run.location.latitude = -33.9F;
  stats.run.location.longitude = 18.4F;
  const std::string name = "CAPE SITE";
  // Fills the front of the name and leaves the blanks behind it, which the location record prints
  // up to its full 40 positions.
  std::copy(name.begin(), name.end(), stats.run.location.name.begin());
  stats.run.current_season = 2;
  stats.answers.manmade.answer = -1;
  stats.answers.manmade.output_code = 1;
  stats.answers.statistics_switch = 2;
  stats.answers.time_answer = 14.0F;
  TestSession t("");
  t.session.listing.open(STATS_LISTING);
  write_specific_time_table(t.session, stats);
  const std::vector<std::string> expected = {
      "",
      "",
      "",
      "",
      "  LAT = -33.90,  LONG =   18.40,  CAPE SITE                               ",
      "  SPRING,  LMT = 14.0,  BUSINESS NOISE   ",
      "",
      "             ---MEDIAN NOISE VALUES IN DBW--  STATISTICAL VALUES IN DB",
      "                                                ATMOSPHERIC NOISE",
      "       FMHZ    ATMO     GAL MANMADE OVERALL   DL   DU   SL   SM   SU",
      "",
  };
  EXPECT_EQ(records(t.listing_bytes()), expected);
}

TEST(TableHead, UnitAndNoiseTypeLinesOnlyForTheirCodes) {
  // Nine records are common to these heads. Output codes 1 and 2 add the line with the unit, and
  // switches 1 and 3 add the line with the type of noise, so 1/1 gives 11 while 3/1 and 1/0 give
  // 10.
  const struct {
    INT output_code, statistics_switch;
    INT count;  // records of the head
  } cases[] = {{1, 1, 11}, {2, 3, 11}, {3, 1, 10}, {1, 0, 10}, {0, 4, 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.output_code << "/" << c.statistics_switch);
    TestStatsRun r;
    r.stats.run.current_season = 3;
    r.stats.answers.manmade.answer = -2;
    r.stats.answers.manmade.output_code = c.output_code;
    r.stats.answers.statistics_switch = c.statistics_switch;
    TestSession t("");
    t.session.listing.open(STATS_LISTING);
    write_specific_time_table(t.session, r.stats);
    EXPECT_EQ(records(t.listing_bytes()).size(), static_cast<std::size_t>(c.count));
  }
}

TEST(Rows, FrequencyAndBlockColumns) {
  // The flat test season at 35 N, 75 W, business noise, 10 MHz at 14 h (the centre of block
  // 4): the overall statistics of the worked small run.
  TestStatsRun r;
  StatsRun& stats = r.stats;
  stats.model.coeffs = testdb::flat_season();
  stats.run.location.latitude = 35.0F;
  stats.run.location.longitude = -75.0F;
  // Set by hand because the location question is not asked here; it has to agree with the
  // longitude, -75 + 360 = 285.
  stats.run.location.east_longitude = 285.0F;
  stats.run.current_season = 1;
  stats.answers.manmade.answer = -1;
  stats.answers.manmade.MMPARM = -1;
  stats.answers.manmade.output_code = 1;
  stats.answers.statistics_switch = 1;
  stats.answers.time_answer = 14.0F;
  r.room[0] = 10.0F;
  // The count tells the table how many entries of room to use. At its starting value of 0 the head
  // would be written without a row.
  stats.count = 1;
  TestSession t("");
  t.session.listing.open(STATS_LISTING);
  write_specific_time_table(t.session, stats);
  // The label and the numbers are passed separately: 6 prints 2000-2400, while the row is computed
  // for block 4. Its centre is the 14 h of the specific table, so both rows must show the same
  // nine values. Their first columns are equally wide, which keeps the numbers aligned.
  write_block_row(t.session, 6, compute_block_row(4, 10.0F, stats));
  const std::vector<std::string> lines = records(t.listing_bytes());
  ASSERT_GE(lines.size(), 2U);
  EXPECT_EQ(lines[lines.size() - 2],
            "     10.000  -144.0  -175.0  -154.9  -143.4  7.8  9.8  1.4  3.5  1.8");
  EXPECT_EQ(lines.back(), "  2000-2400  -144.0  -175.0  -154.9  -143.4  7.8  9.8  1.4  3.5  1.8");
}

}  // namespace
