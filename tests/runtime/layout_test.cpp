// Field rendering and the record rules of layouts.
#include "noisemodel/layout.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using noisemodel::INT;
using noisemodel::Layout;
using noisemodel::REAL;
using noisemodel::Value;

// Compares rendered fields and whole records character by character. Real fields are tested
// against a table of edge cases and then against reference_field, which works from the printed
// decimal expansion and shares no code with render_real. The layout tests go through the local
// records(), which parses a notation and applies the values in one call. Errors in the notation
// and values of the wrong kind both have to end in std::invalid_argument.
TEST(RenderReal, FieldsAsTheRulesGiveThem) {
  struct Case {
    REAL value;
    int width;
    int decimals;
    const char* field;
  };
  // The value is rounded first and the width is tested afterwards: 999.96 with one decimal becomes
  // 1000.0, six characters, and fills a field of five with asterisks. A zero before the point is
  // left out when decimals follow, as in .500, but kept when there are none, as in "0.".
  const Case cases[] = {
      {20.0F, 7, 3, " 20.000"},
      {0.5F, 6, 3, "  .500"},
      {-0.3F, 5, 1, "  -.3"},
      {-0.04F, 4, 1, "  .0"},  // rounds to zero: no sign
      {0.96F, 4, 1, " 1.0"},
      {2.25F, 4, 1, " 2.3"},  // an exact half rounds away from zero
      {-2.25F, 4, 1, "-2.3"},
      {1000.0F, 7, 0, "  1000."},
      {0.0F, 5, 1, "   .0"},
      {-0.0F, 5, 1, "   .0"},
      {-0.05F, 4, 1, " -.1"},  // stored just beyond -0.05
      {99.96F, 5, 1, "100.0"},
      {999.96F, 5, 1, "*****"},
      {1234.5F, 5, 1, "*****"},
      {-99.9F, 5, 1, "-99.9"},
      {-1000.0F, 5, 0, "*****"},
      {0.3F, 7, 0, "     0."},
      {-0.4F, 4, 0, "  0."},
      {0.5F, 3, 0, " 1."},
      {2.5F, 3, 0, " 3."},
      {-0.5F, 4, 0, " -1."},
      {0.125F, 5, 2, "  .13"},
      {7.45F, 4, 1, " 7.4"},      // stored as 7.4499998...
      {45.675F, 6, 2, " 45.67"},  // stored as 45.6749992...
      {2.675F, 5, 2, " 2.67"},
      {0.01F, 5, 2, "  .01"},
      {0.01F, 6, 3, "  .010"},
      {-160.44F, 8, 1, "  -160.4"},
      {-33.9F, 6, 2, "-33.90"},
      {18.4F, 7, 2, "  18.40"},
      {2000.0F, 7, 0, "  2000."},
      // Seven significant digits: later positions are printed as 0.
      {123456789.0F, 11, 1, "123456700.0"},
      // The largest mantissa times 10^12 still fits in 64 bits; times 10^13 it does not.
      {16777215.0F, 22, 12, " 16777210.000000000000"},
      {16777215.0F, 23, 13, " 16777210.0000000000000"},
      {-16777215.0F, 23, 12, " -16777210.000000000000"},
      // 2^-64 times 10^19 is 0.542...: rounds up to the last decimal.
      {0x1p-64F, 21, 19, " .0000000000000000001"},
      {0x1p-64F, 21, 18, "  .000000000000000000"},
      {-0x1p-64F, 21, 18, "  .000000000000000000"},
      // 2^40 and 2^41: the last power of two that is scaled in 64 bits, and the first beyond.
      {0x1p40F, 20, 1, "     1099511000000.0"},
      {0x1p41F, 20, 1, "     2199023000000.0"},
      {9999999.5F, 10, 0, " 10000000."},  // the carry adds a digit
      {0.5F, 1, 0, "*"},                  // "1." needs two positions
      {0.1F, 12, 10, " .1000000000"},
      {FLT_MAX, 45, 1, "    340282300000000000000000000000000000000.0"},
      {1.0e-5F, 40, 35, "    .00000999999900000000000000000000000"},
      {std::numeric_limits<REAL>::denorm_min(), 5, 2, "  .00"},
      {std::numeric_limits<REAL>::infinity(), 4, 1, "****"},
      {std::numeric_limits<REAL>::quiet_NaN(), 4, 1, "****"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " in F" + std::to_string(c.width) + "." +
                 std::to_string(c.decimals));
    EXPECT_EQ(noisemodel::render_real(c.value, c.width, c.decimals), c.field);
  }
}

// The field worked out from the exact decimal expansion of the float, digit by digit.
std::string reference_field(REAL value, int width, int decimals) {
  char buffer[512];
  // The conversion to double is exact, and the smallest REAL, 2^-149, ends at its 149th decimal,
  // so 170 decimals lose nothing. The largest has 39 digits before the point, which makes about
  // 210 characters and fits the buffer.
  std::snprintf(buffer, sizeof buffer, "%.170f", static_cast<double>(std::fabs(value)));
  std::string text(buffer);
  const std::size_t point = text.find('.');
  std::string digits = text.substr(0, point) + text.substr(point + 1, decimals);
  // The first dropped digit alone decides, because the digits before it are not yet rounded. For
  // 2.25 with one decimal, 22 is kept, the next digit is 5, and the result is 23.
  if (text[point + 1 + decimals] >= '5') {
    std::size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    // The carry ran through every digit. 9.96 with one decimal keeps 99, turns into 00 and gets a
    // 1 in front, giving 10.0.
    if (i == 0) {
      digits.insert(0, "1");
    } else {
      ++digits[i - 1];
    }
  }
  std::size_t significant = 0;
  bool zero = true;
  for (char& d : digits) {
    // Leading zeros do not count as significant, later ones do. From the eighth significant digit
    // on, digits are set to 0 without rounding again, so this must come after the carry has been
    // settled.
    if (d != '0' || !zero) {
      zero = false;
      if (++significant > 7) d = '0';
    }
  }
  // Counted from the end, so a digit added by the carry falls into the integer part.
  std::string integer = digits.substr(0, digits.size() - decimals);
  integer.erase(0, integer.find_first_not_of('0'));
  if (integer.empty() && decimals == 0) integer = "0";
  // zero is still true when no digit other than 0 was left after rounding, and the sign is then
  // dropped: -0.04 with one decimal gives .0.
  std::string out = (std::signbit(value) && !zero ? "-" : "") + integer + "." +
                    digits.substr(digits.size() - decimals);
  if (out.size() > static_cast<std::size_t>(width)) return std::string(width, '*');
  return std::string(width - out.size(), ' ') + out;
}

TEST(RenderReal, AgreesWithTheExactExpansionOverManyValues) {
  // The fixed seed repeats the same values on the next run, so a failure can be reproduced.
  std::mt19937 generator(12345);
  std::uniform_int_distribution<std::uint32_t> bits;
  // Up to 24 decimals: the scaled value fits in 64 bits for most small ones, never beyond 19.
  std::uniform_int_distribution<int> decimals(0, 24);
  for (int i = 0; i < 20000; ++i) {
    // Values of every magnitude from bit patterns, and typical table values.
    REAL value = 0.0F;
    if (i % 2 == 0) {
      const std::uint32_t pattern = bits(generator);
      std::memcpy(&value, &pattern, sizeof value);
      // Infinities and NaN have no decimal expansion for reference_field to split at the point;
      // the table above covers them.
      if (!std::isfinite(value)) continue;
    } else {
      // Whole thousandths from -2000.000 to 2000.000.
      value = static_cast<REAL>(static_cast<int>(bits(generator) % 4000001) - 2000000) / 1000.0F;
    }
    const int d = decimals(generator);
    SCOPED_TRACE(std::to_string(value) + " d=" + std::to_string(d));
    // Width 80 holds any of these values, at most 39 digits, 24 decimals, a sign and the point, so
    // the digits themselves are compared. Width 8 then tests the asterisks, which are certain from
    // 8 decimals on.
    ASSERT_EQ(noisemodel::render_real(value, 80, d), reference_field(value, 80, d));
    ASSERT_EQ(noisemodel::render_real(value, 8, d), reference_field(value, 8, d));
  }
}

TEST(RenderInteger, FieldsAsTheRulesGiveThem) {
  struct Case {
    INT value;
    int width;
    const char* field;
  };
  // The sign takes a position of its own, so -1000 does not fit four. The lowest INT is included
  // because its magnitude cannot be held in an INT.
  const Case cases[] = {
      {0, 3, "  0"},      {-140, 4, "-140"}, {-1000, 4, "****"},
      {5, 1, "5"},        {-5, 1, "*"},      {std::numeric_limits<INT>::min(), 11, "-2147483648"},
      {123, 6, "   123"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(noisemodel::render_integer(c.value, c.width), c.field);
  }
}

// Text that is too long keeps its first characters, where a number would become asterisks.
TEST(RenderText, CutOrBlankFilledOnTheLeft) {
  EXPECT_EQ(noisemodel::render_text("WINTER", 6), "WINTER");
  EXPECT_EQ(noisemodel::render_text("AB", 4), "  AB");
  EXPECT_EQ(noisemodel::render_text("ABCDEF", 3), "ABC");
}

std::vector<std::string> records(std::string_view notation, std::vector<Value> values = {}) {
  return Layout(notation).records(values);
}

using Records = std::vector<std::string>;

TEST(Layout, RecordsOfPromptsAndTitles) {
  // 6 + 34 characters fill A40 exactly. A shorter name would be moved to the right, since the
  // blanks are added on the left.
  const std::string name = std::string("SITE A") + std::string(34, ' ');
  const std::string long_text(700, 'x');  // longer than the room a record has on the stack
  struct Case {
    const char* notation;
    std::vector<Value> values;
    Records expected;
  };
  // Each slash ends a record, so four slashes alone give five empty ones. A repeat count takes
  // that many values: 3I2 puts three into one record, while I3 with three values runs through the
  // layout three times and gives three records.
  const Case cases[] = {
      {R"(/ 1X " INPUT SEASON, 1=WINTER, 2=SPRING, 3=SUMMER")"
       R"( / "  4=AUTUMN,   5=ALL SEASONS,  ANYTHING ELSE=END OF RUN")",
       {},
       {"", "  INPUT SEASON, 1=WINTER, 2=SPRING, 3=SUMMER",
        "  4=AUTUMN,   5=ALL SEASONS,  ANYTHING ELSE=END OF RUN"}},
      {R"(/ / " ERROR ON INPUT, TRY AGAIN")", {}, {"", "", " ERROR ON INPUT, TRY AGAIN"}},
      {"/ / / /", {}, {"", "", "", "", ""}},
      {R"(/ / / / 2X "LAT = " F6.2 ",  LONG = " F7.2 ",  " A40)",
       {35.0F, -75.0F, std::string_view(name)},
       {"", "", "", "", "  LAT =  35.00,  LONG =  -75.00,  " + name}},
      {R"(2X A6 ",  LMT = " F4.1 ",  " A17 /)",
       {std::string_view("WINTER"), 14.0F, std::string_view("BUSINESS NOISE   ")},
       {"  WINTER,  LMT = 14.0,  BUSINESS NOISE   ", ""}},
      {R"(2X A6 ",  LMT = " F4.1 ",  3 mhz MANMADE NOISE = " I4 " DBW" /)",
       {std::string_view("SUMMER"), 7.5F, INT{-140}},
       {"  SUMMER,  LMT =  7.5,  3 mhz MANMADE NOISE = -140 DBW", ""}},
      {"4X F7.3 4F8.1 5F5.1",
       {10.0F, -144.0F, -175.0F, -154.9F, -143.4F, 7.8F, 9.8F, 1.4F, 3.5F, 1.8F},
       {"     10.000  -144.0  -175.0  -154.9  -143.4  7.8  9.8  1.4  3.5  1.8"}},
      {"2X A9 F8.1 7F5.1",
       {std::string_view("0000-0400"), 60.0F, 8.0F, 10.0F, 1.5F, 4.0F, 2.0F, 3.5F, 0.8F},
       {"  0000-0400    60.0  8.0 10.0  1.5  4.0  2.0  3.5   .8"}},
      {"A1", {std::string_view("\f")}, {"\f"}},
      // Values used up: the items up to the next value item are still written.
      {"4X F7.3 4F8.1 5F5.1", {1.0F, 2.0F}, {"      1.000     2.0"}},
      {"4X F7.3 4F8.1", {}, {""}},
      {R"(I2 " END" / "NEXT" I2 "X")", {INT{7}}, {" 7 END", "NEXT"}},
      // Blanks of nX with nothing after them in the record are not written.
      {R"("A" 3X)", {}, {"A"}},
      {R"("A" 3X / "B")", {}, {"A", "B"}},
      {R"("A" 3X I2)", {}, {"A"}},
      // The layout starts again with a new record while values remain.
      {"I3", {INT{1}, INT{2}, INT{3}}, {"  1", "  2", "  3"}},
      {R"(1X I2 "|")", {INT{1}, INT{2}}, {"  1|", "  2|"}},
      {"3I2", {INT{1}, INT{2}, INT{3}}, {" 1 2 3"}},
      {R"("[" A "]")", {std::string_view("xy")}, {"[xy]"}},
      {R"("SAY ""HI""")", {}, {"SAY \"HI\""}},
      {R"("<" A F6.2 ">")", {std::string_view(long_text), 1.5F}, {"<" + long_text + "  1.50>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.notation);
    EXPECT_EQ(records(c.notation, c.values), c.expected);
  }
}

TEST(Layout, MalformedNotationIsRejected) {
  for (const char* notation : {"F7", "F7.", "I", "\"abc", "Q5", "0X", "X", "4", "F7.3x", "A0"}) {
    // The constructor parses the notation, so the exception comes before there are any values. The
    // braces matter: Layout(notation) as a statement would declare a variable named notation.
    SCOPED_TRACE(notation);
    EXPECT_THROW(Layout{notation}, std::invalid_argument);
  }
}

TEST(Layout, AValueOfTheWrongKindIsRejected) {
  EXPECT_THROW(records("F5.1", {INT{1}}), std::invalid_argument);
  EXPECT_THROW(records("I5", {1.0F}), std::invalid_argument);
  EXPECT_THROW(records("A5", {INT{1}}), std::invalid_argument);
}

}  // namespace
