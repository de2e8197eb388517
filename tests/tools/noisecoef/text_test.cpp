// dump and build: values as text, the round trip of whole files, and the defects build rejects.
#include "text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "files.hpp"
#include "test_database.hpp"

namespace {

using noisecoef::FileKind;
using noisecoef::TextFormat;

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& p, const std::string& s) {
  std::ofstream(p, std::ios::binary) << s;
}

void write_words(const std::filesystem::path& p, const std::vector<std::uint32_t>& words) {
  const auto bytes = noisecoef::bytes_from_words(words);
  write_file(p, std::string(bytes.begin(), bytes.end()));
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(Value, WrittenWithTheFewestDigitsOrAsItsBitPattern) {
  struct Case {
    std::uint32_t word;
    const char* text;
  };
  const Case cases[] = {
      {0x3f800000, "1"},          {0x3dcccccd, "0.1"},        {0xc2f00000, "-120"},
      {0x80000000, "-0"},         {0x00000001, "1e-45"},      {0x7f7fffff, "3.4028235e+38"},
      {0x7fc00000, "0x7fc00000"}, {0xff800000, "0xff800000"}, {0x7f800001, "0x7f800001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(noisecoef::format_value(c.word), c.text);
    std::uint32_t back = 0;
    std::string reason;
    ASSERT_TRUE(noisecoef::parse_value(c.text, back, reason)) << reason;
    EXPECT_EQ(back, c.word);
  }
}

TEST(Value, ReadByTheNumberGrammar) {
  struct Case {
    const char* text;
    bool good;
    std::uint32_t word;
  };
  const Case cases[] = {
      {"+5", true, 0x40a00000},
      {"1.5E2", true, 0x43160000},
      {".5", true, 0x3f000000},
      {"30.", true, 0x41f00000},
      {"1e-60", true, 0x00000000},
      {"-1e-60", true, 0x80000000},
      {"0X3F800000", true, 0x3f800000},
      {"inf", false, 0},
      {"nan", false, 0},
      {"1e39", false, 0},
      {"abc", false, 0},
      {"1.5D2", true, 0x43160000},  // the model's grammar: D is an exponent letter too
      {"-2.5d-3", true, 0xbb23d70a},
      {"", false, 0},
      {"0x123456789", false, 0},
      {"0xzz", false, 0},
      {"1e", false, 0},
      {".", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::uint32_t word = 0xdeadbeef;
    std::string reason;
    EXPECT_EQ(noisecoef::parse_value(c.text, word, reason), c.good);
    if (c.good) {
      EXPECT_EQ(word, c.word);
    } else {
      EXPECT_FALSE(reason.empty());
    }
  }
}

// The rows of a dump sit at fixed places: the header, then the values in file order.
TEST(Dump, RowsNameEveryValueInFileOrder) {
  testdb::TempFolder folder;
  auto vd = testdb::flat_vd(5.0F, 1.0F);
  vd[0] = std::numeric_limits<float>::quiet_NaN();
  testdb::write_reals(folder.path() / "VDCOF1", vd);
  testdb::write_coeffs(folder.path() / "ISCOF1", testdb::flat_season());

  std::ostringstream out, err;
  ASSERT_EQ(
      noisecoef::dump_command(folder.path() / "VDCOF1", TextFormat::csv, std::nullopt, out, err),
      0);
  const auto rows = lines_of(out.str());
  ASSERT_EQ(rows.size(), 121U);
  EXPECT_EQ(rows[0], "array,i,j,k,value");
  EXPECT_EQ(rows[1], "VDCOF,1,1,1,0x7fc00000");
  EXPECT_EQ(rows[5], "VDCOF,5,1,1,5");
  EXPECT_EQ(rows[6], "VDCOF,1,2,1,0");
  EXPECT_EQ(rows[120], "VDCOF,5,12,2,1");

  std::ostringstream season;
  ASSERT_EQ(
      noisecoef::dump_command(folder.path() / "ISCOF1", TextFormat::csv, std::nullopt, season, err),
      0);
  const auto s = lines_of(season.str());
  ASSERT_EQ(s.size(), 3265U);
  // DECCOF(5,12,4) is value 5 + 5*11 + 60*3 = 240; FRQCOF(7,1) is 300 + 7; LINCOF(1,6) is 3263.
  EXPECT_EQ(s[240], "DECCOF,5,12,4,1.5");
  EXPECT_EQ(s[307], "FRQCOF,7,1,,1");
  EXPECT_EQ(s[469], "MAPCOF,1,1,1,0");
  EXPECT_EQ(s[3263], "LINCOF,1,6,,60");

  std::ostringstream json;
  ASSERT_EQ(
      noisecoef::dump_command(folder.path() / "ISCOF1", TextFormat::json, std::nullopt, json, err),
      0);
  const auto j = lines_of(json.str());
  ASSERT_EQ(j.size(), 3264U + 5U);
  EXPECT_EQ(j[0], "{");
  EXPECT_EQ(j[1], "  \"kind\": \"season\",");
  EXPECT_EQ(j[2], "  \"values\": [");
  EXPECT_EQ(j[3], "    {\"array\": \"DECCOF\", \"index\": [1, 1, 1], \"value\": 0},");
  EXPECT_EQ(j[3265], "    {\"array\": \"LINCOF\", \"index\": [1, 6], \"value\": 60},");
  EXPECT_EQ(j[3266], "    {\"array\": \"LINCOF\", \"index\": [2, 6], \"value\": 0}");
  EXPECT_EQ(j[3267], "  ]");
  EXPECT_EQ(j[3268], "}");
}

// dump reads a file as the programs do: the kind from --kind, else from the file's name, else
// from its length; of a longer file its first 13056 or 480 bytes, with the tail reported as
// ignored (check accepted such a file, dump once refused it).
TEST(Dump, ReadsAFileAsTheProgramsDo) {
  const std::string flat_vd = [] {
    testdb::TempFolder f;
    testdb::write_reals(f.path() / "v", testdb::flat_vd());
    return read_file(f.path() / "v");
  }();
  struct Case {
    const char* name;
    std::size_t extra;  // bytes added after the Vd table
    int cut;            // bytes cut from its end
    std::optional<noisecoef::FileKind> kind;
    int status;
    const char* first_row;  // the first row after the header, when dumped
    const char* error;      // a text of the error output
  };
  const Case cases[] = {
      {"VDCOF2", 0, 0, std::nullopt, 0, "VDCOF,1,1,1,0", ""},
      {"VDCOF2", 9, 0, std::nullopt, 0, "VDCOF,1,1,1,0",
       "the programs read its first 480 bytes, the last 9 bytes are ignored and not dumped"},
      {"VDCOF2", 1, 0, std::nullopt, 0, "VDCOF,1,1,1,0", "the last 1 byte is ignored"},
      {"copy", 0, 0, std::nullopt, 0, "VDCOF,1,1,1,0", ""},
      {"copy", 9, 0, std::nullopt, 1, nullptr, "give --kind season or --kind vd"},
      {"copy", 9, 0, noisecoef::FileKind::vd, 0, "VDCOF,1,1,1,0", "the last 9 bytes"},
      {"copy", 0, 1, std::nullopt, 1, nullptr, "479 bytes is the length of neither"},
      {"copy", 0, 1, noisecoef::FileKind::vd, 1, nullptr, "479 bytes, short of the 480"},
      {"ISCOF1", 0, 0, std::nullopt, 1, nullptr, "480 bytes, short of the 13056 of a season"},
      {"missing", 0, 0, std::nullopt, 1, nullptr, "no such file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " +" + std::to_string(c.extra) + " -" +
                 std::to_string(c.cut));
    testdb::TempFolder folder;
    if (std::string(c.name) != "missing") {
      write_file(folder.path() / c.name,
                 flat_vd.substr(0, flat_vd.size() - static_cast<std::size_t>(c.cut)) +
                     std::string(c.extra, '\x7f'));
    }
    std::ostringstream out, err;
    EXPECT_EQ(noisecoef::dump_command(folder.path() / c.name, TextFormat::csv, c.kind, out, err),
              c.status);
    EXPECT_NE(err.str().find(c.error), std::string::npos) << err.str();
    if (c.first_row == nullptr) {
      EXPECT_TRUE(out.str().empty());
      continue;
    }
    const auto rows = lines_of(out.str());
    ASSERT_EQ(rows.size(), 121U);
    EXPECT_EQ(rows[1], c.first_row);
  }
}

// Random bits, with every kind of value that is not a finite number among them, come back
// byte for byte through dump and build, in both formats and for both kinds of file.
TEST(RoundTrip, RandomFilesComeBackByteForByte) {
  const std::uint32_t specials[] = {0x7fc00000, 0xffc00001, 0x7f800001, 0x7fbfffff, 0x7f800000,
                                    0xff800000, 0x80000000, 0x00000000, 0x00000001, 0x807fffff,
                                    0x7f7fffff, 0xff7fffff, 0x00800000};
  std::mt19937 random(20261223);
  testdb::TempFolder folder;
  for (FileKind kind : {FileKind::season, FileKind::vd}) {
    for (TextFormat format : {TextFormat::csv, TextFormat::json}) {
      SCOPED_TRACE(std::string(noisecoef::kind_name(kind)) +
                   (format == TextFormat::csv ? " csv" : " json"));
      std::vector<std::uint32_t> words(noisecoef::values_of(kind));
      for (auto& w : words) w = static_cast<std::uint32_t>(random());
      for (std::size_t n = 0; n < std::size(specials); ++n) words[7 * n + 3] = specials[n];
      write_words(folder.path() / "original", words);

      std::ostringstream text, err;
      ASSERT_EQ(
          noisecoef::dump_command(folder.path() / "original", format, std::nullopt, text, err), 0);
      write_file(folder.path() / "text", text.str());
      std::ostringstream out;
      ASSERT_EQ(
          noisecoef::build_command(folder.path() / "text", folder.path() / "rebuilt", out, err), 0)
          << err.str();
      EXPECT_EQ(read_file(folder.path() / "rebuilt"), read_file(folder.path() / "original"));
    }
  }
}

// A defect in the text is reported with its line, and no file is written: neither a new one
// nor a change to an existing one.
TEST(Build, DefectsNameTheLineAndWriteNothing) {
  testdb::TempFolder folder;
  testdb::write_reals(folder.path() / "VDCOF1", testdb::flat_vd());
  std::ostringstream dumped, ignored;
  ASSERT_EQ(noisecoef::dump_command(folder.path() / "VDCOF1", TextFormat::csv, std::nullopt, dumped,
                                    ignored),
            0);
  const std::vector<std::string> good = lines_of(dumped.str());  // line n is good[n - 1]

  struct Case {
    const char* what;
    int line;                 // the line to replace (0: none)
    const char* replacement;  // nullptr: the line is removed
    const char* appended;     // a line added at the end, or nullptr
    const char* message;
  };
  const Case cases[] = {
      {"index out of range", 2, "VDCOF,6,1,1,0", nullptr,
       "line 2: index 6 of VDCOF is outside 1 to 5"},
      {"missing value", 3, nullptr, nullptr, "no value for VDCOF(2,1,1)"},
      {"empty value", 3, "VDCOF,2,1,1,", nullptr, "line 3: VDCOF(2,1,1): '' is not a number"},
      {"unparsable value", 3, "VDCOF,2,1,1,abc", nullptr,
       "line 3: VDCOF(2,1,1): 'abc' is not a number"},
      {"value as a word", 4, "VDCOF,3,1,1,nan", nullptr,
       "line 4: VDCOF(3,1,1): 'nan' is not a number"},
      {"repeated value", 0, nullptr, "VDCOF,1,1,1,0",
       "line 122: VDCOF(1,1,1) is given again (first at line 2)"},
      {"index not a number", 5, "VDCOF,x,1,1,0", nullptr, "line 5: index 'x' of VDCOF"},
      {"too few indices", 2, "VDCOF,1,1,0", nullptr,
       "line 2: VDCOF has 3 indices, the row gives 2"},
      {"array of the other kind", 2, "DECCOF,1,1,1,0", nullptr,
       "line 2: DECCOF belongs to a season file"},
      {"unknown array", 7, "VDCOEF,1,2,1,0", nullptr, "line 7: 'VDCOEF' is not an array"},
      // File content echoed in a message cannot drive the terminal.
      {"control bytes in an array name", 7, "\x1b[2J,1,2,1,0", nullptr,
       "line 7: '\\x1b[2J' is not an array"},
      {"control bytes in a value", 3, "VDCOF,2,1,1,\x1b]0;T\x07", nullptr,
       "line 3: VDCOF(2,1,1): '\\x1b]0;T\\x07' is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text;
    for (std::size_t n = 0; n < good.size(); ++n) {
      if (static_cast<int>(n + 1) == c.line) {
        if (c.replacement != nullptr) text += std::string(c.replacement) + "\n";
      } else {
        text += good[n] + "\n";
      }
    }
    if (c.appended != nullptr) text += std::string(c.appended) + "\n";
    write_file(folder.path() / "text", text);

    std::ostringstream out, err;
    EXPECT_EQ(noisecoef::build_command(folder.path() / "text", folder.path() / "new", out, err), 1);
    EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "new"));

    write_file(folder.path() / "old", "old contents");
    EXPECT_EQ(noisecoef::build_command(folder.path() / "text", folder.path() / "old", out, err), 1);
    EXPECT_EQ(read_file(folder.path() / "old"), "old contents");
  }
  // Nothing but the files the test made is left in the folder: no temporary file either.
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 3U);  // VDCOF1, text, old
}

// The programs take a data base file by its name, so build writes a Vd file under no season
// file's name and a season file under no Vd file's name (the programs would read the first 480
// bytes of a season file named VDCOF2 as Vd); any other name takes either.
TEST(Build, WritesNoFileUnderTheNameOfTheOtherKind) {
  testdb::TempFolder folder;
  testdb::write_reals(folder.path() / "vd", testdb::flat_vd());
  testdb::write_coeffs(folder.path() / "season", testdb::flat_season());
  struct Case {
    const char* text;  // a file of the folder whose dump is built
    const char* output;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"vd", "ISCOF1", 1, "ISCOF1: is the name of a season file, and the text is of a Vd file"},
      {"season", "VDCOF2", 1, "VDCOF2: is the name of a Vd file, and the text is of a season file"},
      {"vd", "VDCOF2", 0, "wrote"},
      {"season", "ISCOF4", 0, "wrote"},
      {"vd", "my-vd-file", 0, "wrote"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " to " + c.output);
    std::ostringstream text, out, err;
    ASSERT_EQ(noisecoef::dump_command(folder.path() / c.text, TextFormat::csv,
                                      c.text == std::string("vd") ? noisecoef::FileKind::vd
                                                                  : noisecoef::FileKind::season,
                                      text, err),
              0);
    write_file(folder.path() / "text", text.str());
    write_file(folder.path() / c.output, "old contents");
    EXPECT_EQ(noisecoef::build_command(folder.path() / "text", folder.path() / c.output, out, err),
              c.status);
    EXPECT_NE((out.str() + err.str()).find(c.message), std::string::npos) << out.str() << err.str();
    if (c.status == 0) {
      EXPECT_EQ(read_file(folder.path() / c.output), read_file(folder.path() / c.text));
    } else {
      EXPECT_EQ(read_file(folder.path() / c.output), "old contents");
    }
  }
}

// A JSON defect is named by the path of its element; a syntax error by its line. Each defect
// is named once (a value whose member has the wrong type is not also said to lack it).
TEST(Build, JsonDefectsNameTheElement) {
  struct Case {
    const char* text;
    const char* message;  // all the defects, one a line
  };
  const Case cases[] = {
      {"{\"kind\": \"vd\", \"values\": [\n",
       "line 2: not a JSON document: unexpected end of input; expected '[', '{', or a literal"},
      // In the order of the text: the syntax error comes after what was read before it (it was
      // once listed first).
      {"{\"kind\": \"vd\", \"values\": [\n {\"array\": \"VDCOF\", \"index\": [1, 1, 1], "
       "\"value\": \"zz\"},\n {{\n",
       "values[0]: VDCOF(1,1,1): 'zz' is not a number\n"
       "line 3: not a JSON document: unexpected '{'; expected string literal"},
      {"{\"kind\": \"vd\",\n \"values\": [\n {\"array\": \"VDCOF\", \"index\": [1, 1, 9], "
       "\"value\": 1}\n]}\n",
       "values[0]: index 9 of VDCOF is outside 1 to 2"},
      {"{\"kind\": \"season\",\n \"values\": [\n {\"array\": \"VDCOF\", \"index\": [1, 1, 1], "
       "\"value\": 1}\n]}\n",
       "values[0]: VDCOF belongs to a Vd file, the text is of a season file as its \"kind\" says"},
      {"{\"values\": [\n {\"array\": \"VDCOF\", \"index\": [1, 1, 1], \"valu\": 1}\n]}\n",
       "values[0].valu: unknown member"},
      {"{\"values\": [{\"array\": \"VDCOF\", \"index\": [1, \"1\", 1], \"value\": 1}]}",
       "values[0].index[1]: an index must be a number"},
      {"{\"values\": [{\"array\": \"VDCOF\", \"index\": [1, [1], 1], \"value\": 1}]}",
       "values[0].index[1]: an index must be a number"},
      {"{\"values\": [{\"array\": [\"VDCOF\"], \"index\": [1, 1, 1], \"value\": 1}]}",
       "values[0].array: must be the name of an array"},
      {"{\"values\": [{\"array\": \"VDCOF\", \"index\": [1, 1, 1], \"value\": 1e39}]}",
       "values[0]: VDCOF(1,1,1): '1e39' is too large for a REAL"},
      {"{\"values\": [{\"array\": \"VDCOF\", \"index\": [1, 1, 1], \"value\": true}]}",
       "values[0].value: must be a number or a bit pattern in a string"},
      {"{\"values\": [7]}", "values[0]: each value must be an object"},
      {"{\"values\": [{\"array\": \"VDCOF\", \"index\": [1, 1, 1], \"value\": 1, \"value\": 2}]}",
       "values[0].value: given twice"},
      {"{\"values\": [{\"array\": \"VDCOF\", \"index\": [1, 1, 1], \"index\": [2, 1, 1], "
       "\"value\": 1}]}",
       "values[0].index: given twice"},
      {"{\"kind\": 3, \"values\": []}", "kind: must be \"season\" or \"vd\""},
      {"{\"values\": {}}", "values: must be an array of values"},
      {"{\"kind\": \"vd\"}", "the document needs an array \"values\""},
      {"{\"extra\": {\"deep\": [1]}, \"values\": [{\"array\": \"VDCOF\"}]}",
       "extra: unknown member\nvalues[0]: each value needs \"array\", \"index\" and \"value\""},
      {"{\"values\": [{\"array\": \"V\\u001b[2J\", \"index\": [1], \"value\": 1}]}",
       "values[0]: 'V\\x1b[2J' is not an array of the data base"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> errors;
    EXPECT_FALSE(noisecoef::parse_text(c.text, errors).has_value());
    std::string all;
    for (const auto& e : errors) all += e + "\n";
    EXPECT_EQ(all, std::string(c.message) + "\n");
  }
}

// The defects are listed in the order of the text, whoever found them, the first 20 with a
// count of the rest; a JSON value goes through the same exact conversion as a CSV one.
TEST(Build, DefectsInTextOrderWithACountOfTheRest) {
  testdb::TempFolder folder;
  // Line 2 has a bad value (found when the rows are placed), line 3 too few fields (found when
  // the text is read): once listed as line 3 before line 2.
  std::string text = "array,i,j,k,value\nVDCOF,1,1,1,abc\nVDCOF\n";
  for (int n = 0; n < 19; ++n) text += "VDCOF,9,1,1,0\n";  // lines 4 to 22
  write_file(folder.path() / "text", text);
  std::ostringstream out, err;
  EXPECT_EQ(noisecoef::build_command(folder.path() / "text", folder.path() / "new", out, err), 1);
  const std::vector<std::string> lines = lines_of(err.str());
  ASSERT_EQ(lines.size(), 22U) << err.str();
  EXPECT_NE(lines[0].find(": line 2: VDCOF(1,1,1): 'abc' is not a number"), std::string::npos);
  EXPECT_NE(lines[1].find(": line 3: a row needs the array"), std::string::npos);
  EXPECT_NE(lines[19].find(": line 21: index 9"), std::string::npos);
  EXPECT_NE(lines[20].find(": and 1 more defect"), std::string::npos) << lines[20];
  EXPECT_EQ(lines[20].find("defects"), std::string::npos) << lines[20];

  // Missing values: five named, then "and 1 more value is missing".
  std::string six_missing = "array,i,j,k,value\n";
  for (int c = 1; c <= 5; ++c) {
    for (int b = 1; b <= 12; ++b) {
      for (int q = 1; q <= 2; ++q) {
        if (b == 1 && q == 1) continue;
        if (b == 2 && q == 1 && c == 1) continue;
        six_missing += "VDCOF," + std::to_string(c) + "," + std::to_string(b) + "," +
                       std::to_string(q) + ",0\n";
      }
    }
  }
  std::vector<std::string> errors;
  EXPECT_FALSE(noisecoef::parse_text(six_missing, errors).has_value());
  ASSERT_EQ(errors.size(), 6U);
  EXPECT_EQ(errors[5], "and 1 more value is missing");

  // JSON numbers keep their exact text: 0.1 is the REAL nearest 0.1, -0.0 keeps its sign, and
  // 16777217 rounds to the REAL 16777216 as in the CSV form.
  std::string json = "{\"kind\": \"vd\", \"values\": [";
  for (int n = 0; n < 120; ++n) {
    const int c = n % 5 + 1, b = n / 5 % 12 + 1, q = n / 60 + 1;
    const char* value = n == 0 ? "0.1" : n == 1 ? "-0.0" : n == 2 ? "16777217" : "1.5e-3";
    json += std::string(n ? ", " : "") + "{\"array\": \"VDCOF\", \"index\": [" + std::to_string(c) +
            ", " + std::to_string(b) + ", " + std::to_string(q) + "], \"value\": " + value + "}";
  }
  json += "]}";
  errors.clear();
  const auto parsed = noisecoef::parse_text(json, errors);
  ASSERT_TRUE(parsed.has_value()) << (errors.empty() ? "" : errors[0]);
  EXPECT_EQ(noisecoef::real_of(parsed->words[0]), 0.1F);
  EXPECT_EQ(parsed->words[1], 0x80000000U);
  EXPECT_EQ(noisecoef::real_of(parsed->words[2]), 16777216.0F);
  EXPECT_EQ(noisecoef::real_of(parsed->words[3]), 1.5e-3F);
}

}  // namespace
