// The number grammar of decimal text: what is an integer and a REAL, the one rounding to a
// REAL, and why a text is not read.
#include "noisemodel/number_text.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

namespace {

using noisemodel::INT;
using noisemodel::NumberText;
using noisemodel::REAL;

TEST(ParseReal, TheFormsOfAReal) {
  struct Case {
    const char* text;
    REAL value;
  };
  const Case cases[] = {
      {"+5", 5.0F},
      {"5", 5.0F},
      {"1.5D2", 150.0F},
      {"1.5d2", 150.0F},
      {"1.0E+2", 100.0F},
      {".01", 0.01F},
      {"30.", 30.0F},
      {"-2.5E-3", -0.0025F},
      {"7.45", 7.45F},
      {"45.675", 45.675F},
      {"0.01", 0.01F},
      {"3.4028235E38", FLT_MAX},
      {"1E-40", 1e-40F},  // a subnormal REAL
      {"1E-50", 0.0F},    // below the smallest REAL: zero, not an error
      {"0E999", 0.0F},
      {"000000000000000000000000000000000000000000000001.5", 1.5F},
      // Just above the midpoint between 1 and the next REAL: one rounding gives the next REAL
      // (rounding through a double would land on the midpoint and then on 1).
      {"1.000000059604644775390625000001", 1.00000012F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto value = noisemodel::parse_real(c.text);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, c.value);
  }
  EXPECT_TRUE(std::signbit(*noisemodel::parse_real("-0.0")));
}

TEST(ParseReal, WhatIsNotAReal) {
  for (const char* text : {"inf",
                           "INF",
                           "nan",
                           "NaN",
                           "0x1p3",
                           "1.0.0",
                           ".",
                           "+",
                           "-",
                           "E5",
                           "1E",
                           "1E+",
                           "1.5Q2",
                           "1,5",
                           "",
                           "1 5",
                           "4E38",
                           "1D39",
                           "3.40282357E38",
                           "1E99999999999999999999",
                           "'5'",
                           "5*"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(noisemodel::parse_real(text).has_value());
  }
}

TEST(ParseInteger, TheFormsOfAnInteger) {
  EXPECT_EQ(noisemodel::parse_integer("+5"), 5);
  EXPECT_EQ(noisemodel::parse_integer("-140"), -140);
  EXPECT_EQ(noisemodel::parse_integer("007"), 7);
  EXPECT_EQ(noisemodel::parse_integer("2147483647"), std::numeric_limits<INT>::max());
  EXPECT_EQ(noisemodel::parse_integer("-2147483648"), std::numeric_limits<INT>::min());
  for (const char* text : {"2147483648", "-2147483649", "99999999999999999999", "1.0", "ONE", "1E2",
                           "", "-", "0x10", " 5", "5 "}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(noisemodel::parse_integer(text).has_value());
  }
}

// Out of range is told from malformed, so that a reader can say which; a failed read leaves
// the value as it was.
TEST(NumberText, WhyATextIsNotRead) {
  struct Case {
    const char* text;
    NumberText integer, real;
  };
  const Case cases[] = {
      {"2147483648", NumberText::out_of_range, NumberText::ok},
      {"-2147483649", NumberText::out_of_range, NumberText::ok},
      {"+99999999999999999999", NumberText::out_of_range, NumberText::ok},
      {"1D39", NumberText::malformed, NumberText::out_of_range},
      {"-4E38", NumberText::malformed, NumberText::out_of_range},
      {"1E99999999999999999999", NumberText::malformed, NumberText::out_of_range},
      {"1E-99999999999999999999", NumberText::malformed, NumberText::ok},
      {"1.5", NumberText::malformed, NumberText::ok},
      {"1.5Q2", NumberText::malformed, NumberText::malformed},
      {"inf", NumberText::malformed, NumberText::malformed},
      {"", NumberText::malformed, NumberText::malformed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    INT integer = 77;
    REAL real = 77.0F;
    EXPECT_EQ(noisemodel::read_integer(c.text, integer), c.integer);
    EXPECT_EQ(noisemodel::read_real(c.text, real), c.real);
    if (c.integer != NumberText::ok) {
      EXPECT_EQ(integer, 77);
    }
    if (c.real != NumberText::ok) {
      EXPECT_EQ(real, 77.0F);
    }
  }
}

// The same grammar read as a double: one rounding to the nearest double, the double's range.
TEST(ReadDouble, TheGrammarToTheNearestDouble) {
  struct Case {
    const char* text;
    NumberText result;
    double value;
  };
  const Case cases[] = {
      {"1.5D1", NumberText::ok, 15.0},
      {"-2.5e-3", NumberText::ok, -0.0025},
      {"0.1", NumberText::ok, 0.1},    // the double nearest 0.1, not the REAL
      {"4E38", NumberText::ok, 4e38},  // beyond a REAL, within a double
      {"1.7976931348623157E308", NumberText::ok, DBL_MAX},
      {"1E-320", NumberText::ok, 1e-320},  // a subnormal double
      {"1E-400", NumberText::ok, 0.0},
      {"1E309", NumberText::out_of_range, 77.0},
      {"1D99999999999999999999", NumberText::out_of_range, 77.0},
      {"inf", NumberText::malformed, 77.0},
      {"nan", NumberText::malformed, 77.0},
      {"1e", NumberText::malformed, 77.0},
      {"0x10", NumberText::malformed, 77.0},
      {" 1", NumberText::malformed, 77.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    double value = 77.0;
    EXPECT_EQ(noisemodel::read_double(c.text, value), c.result);
    EXPECT_EQ(value, c.value);
  }
}

}  // namespace
