// check and diff over whole data bases made in the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>

#include "examine.hpp"
#include "test_database.hpp"

namespace {

using noisemodel::COEFFS;

// The flat test season in ISCOF1 to ISCOF4 and a flat Vd table in VDCOF1 to VDCOF4.
void write_flat_database(const std::filesystem::path& folder, float fam = 60.0F) {
  // Each n gives one season file and one Vd file, so the folder ends up with eight. Only fam can
  // vary, and it goes to all four season files alike; a test that needs one odd file overwrites,
  // resizes or removes it after this call.
  for (int n = 1; n <= 4; ++n) {
    testdb::write_coeffs(folder / ("ISCOF" + std::to_string(n)), testdb::flat_season(fam));
    testdb::write_reals(folder / ("VDCOF" + std::to_string(n)), testdb::flat_vd());
  }
}

// The report lines of one file: from its head line to its "ok" or "defective" line.
std::string report_of(const std::string& report, const std::string& file) {
  // The colon and space pick out the head line that check prints, such as "ISCOF1: season file";
  // diff heads its files with the colon and a line break, which this search does not match.
  const std::size_t start = report.find(file + ": ");
  // An empty result makes the caller's searches for a message fail, so a file that was never
  // reported cannot pass for a good one.
  if (start == std::string::npos) return {};
  std::size_t end = report.find("\n  ok\n", start);
  const std::size_t defective = report.find("\n  defective\n", start);
  // npos is the largest size_t, so this comparison also covers a verdict that is not there: the
  // nearer of the two wins, and end stays npos only when neither follows.
  if (defective < end) end = defective;
  // The longer verdict, "\n  defective\n", has 13 characters, so 14 more from end take it in
  // whole. After the shorter "\n  ok\n" a few characters of what follows come along too.
  return report.substr(start, end == std::string::npos ? std::string::npos : end - start + 14);
}

TEST(Check, TheFlatDatabasePasses) {
  testdb::TempFolder folder;
  write_flat_database(folder.path());
  std::ostringstream out;
  EXPECT_EQ(noisecoef::check_command(folder.path(), out), 0) << out.str();
  const std::string r = out.str();
  EXPECT_NE(r.find("ISCOF1: season file, 13056 bytes\n"), std::string::npos) << r;
  EXPECT_NE(r.find("VDCOF4: Vd file, 480 bytes\n"), std::string::npos) << r;
  // On a flat map the lowest and highest values tie everywhere, and the expected text has both
  // ends of the range name the same first point. The 60.0 is the default fam.
  EXPECT_NE(r.find("60.0 dB at block 1, LAT -90, LONG 0 to 60.0 dB at block 1, LAT -90, LONG 0"),
            std::string::npos)
      << r;
  EXPECT_NE(r.find("DU 10.0 to 10.0, DL 8.0 to 8.0, SU 2.0 to 2.0, SL 1.5 to 1.5, SM 4.0 to 4.0"),
            std::string::npos)
      << r;
  EXPECT_NE(r.find("P1 at 1 MHz: 1 in every column"), std::string::npos) << r;
  EXPECT_NE(r.find("Vd 5.0 to 5.0 dB, its standard deviation 1.0 to 1.0 dB"), std::string::npos)
      << r;
  EXPECT_NE(r.find(": the data base has no defect\n"), std::string::npos) << r;
}

// A file longer than its data base is what the programs read (its first 13056 or 480 bytes): no
// defect, and the tail is named.
TEST(Check, ALongerFileIsNoDefect) {
  testdb::TempFolder folder;
  write_flat_database(folder.path());
  // Growing the file by one byte leaves the first 13056 as they were. One byte here and nine in
  // the Vd file cover both the singular and the plural wording.
  std::filesystem::resize_file(folder.path() / "ISCOF2", 13057);
  std::filesystem::resize_file(folder.path() / "VDCOF1", 489);
  std::ostringstream out;
  EXPECT_EQ(noisecoef::check_command(folder.path(), out), 0) << out.str();
  const std::string r = out.str();
  EXPECT_NE(report_of(r, "ISCOF2").find("13057 bytes\n  the last 1 byte is never read\n"),
            std::string::npos)
      << r;
  EXPECT_NE(report_of(r, "VDCOF1").find("489 bytes\n  the last 9 bytes are never read\n"),
            std::string::npos)
      << r;
  EXPECT_NE(r.find(": the data base has no defect\n"), std::string::npos) << r;
}

TEST(Check, FlagsEachDefectInItsFile) {
  // spoil gets a folder that already holds the flat data base and must damage only the named file.
  // message is a substring looked for in that file's part of the report, so it may leave out the
  // text around it.
  struct Case {
    const char* what;
    const char* file;
    std::function<void(const std::filesystem::path&)> spoil;
    const char* message;
  };
  const Case cases[] = {
      {"a NaN", "ISCOF2",
       [](const std::filesystem::path& f) {
         COEFFS c = testdb::flat_season();
         c.MAPCOF(3, 4, 2) = std::numeric_limits<float>::quiet_NaN();
         testdb::write_coeffs(f / "ISCOF2", c);
       },
       "DEFECT: 1 value is not finite, the first MAPCOF(3,4,2) = 0x7fc00000"},
      {"an infinity in a Vd file", "VDCOF2",
       [](const std::filesystem::path& f) {
         auto v = testdb::flat_vd();
         // The table lies with its first index running fastest, 60 values for each step of the
         // third: 61 = 1 + 60, which is VDCOF(2,1,2) counted from 1.
         v[61] = -std::numeric_limits<float>::infinity();
         testdb::write_reals(f / "VDCOF2", v);
       },
       "DEFECT: 1 value is not finite, the first VDCOF(2,1,2) = 0xff800000"},
      {"a short file", "VDCOF3",
       [](const std::filesystem::path& f) { std::filesystem::resize_file(f / "VDCOF3", 479); },
       "DEFECT: 479 bytes, short of the 480 of a Vd file"},
      {"a short season file", "ISCOF1",
       [](const std::filesystem::path& f) { std::filesystem::resize_file(f / "ISCOF1", 13055); },
       "DEFECT: 13055 bytes, short of the 13056 of a season file"},
      {"a missing file", "ISCOF4",
       [](const std::filesystem::path& f) { std::filesystem::remove(f / "ISCOF4"); },
       "DEFECT: missing"},
      {"a negative standard deviation", "ISCOF1",
       [](const std::filesystem::path& f) {
         COEFFS c = testdb::flat_season();
         // Replaces the flat 1.5 dB of SL in column 9 alone; the other columns stay positive, so
         // the report has to name this one.
         c.DECCOF(5, 9, 4) = -1.0F;
         testdb::write_coeffs(f / "ISCOF1", c);
       },
       "DEFECT: SL is not positive: -1.00 dB at column 9, 0.01 MHz"},
      {"P1 at 1 MHz not 1", "ISCOF3",
       [](const std::filesystem::path& f) {
         COEFFS c = testdb::flat_season();
         c.FRQCOF(7, 2) = 0.5F;
         testdb::write_coeffs(f / "ISCOF3", c);
       },
       "DEFECT: P1 at 1 MHz is 0.5 in column 2, not 1"},
      {"a map out of range", "ISCOF3",
       [](const std::filesystem::path& f) {
         COEFFS c = testdb::flat_season();
         // The second index is the block, so only the map of block 5 leaves the range.
         c.LINCOF(1, 5) = 200.0F;
         testdb::write_coeffs(f / "ISCOF3", c);
       },
       "200.0 dB at block 5, LAT -90, LONG 0, outside -10 to 130 dB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case keeps the damage from adding up, which the count of exactly one
    // defect at the end relies on.
    testdb::TempFolder folder;
    write_flat_database(folder.path());
    c.spoil(folder.path());
    std::ostringstream out;
    EXPECT_EQ(noisecoef::check_command(folder.path(), out), 1);
    // Searching only this file's part makes the case fail if the right message is printed under
    // another file.
    const std::string file = report_of(out.str(), c.file);
    EXPECT_NE(file.find(c.message), std::string::npos) << out.str();
    EXPECT_NE(file.find("\n  defective\n"), std::string::npos) << file;
    EXPECT_NE(out.str().find(": 1 defect\n"), std::string::npos) << out.str();
  }
}

TEST(Diff, NamesTheLargestDifferences) {
  testdb::TempFolder a, b;
  write_flat_database(a.path());
  write_flat_database(b.path());
  // Going from 60 to 70 moves six LINCOF values by the same 10, and the tie is expected to go to
  // the first of them, LINCOF(1,1).
  testdb::write_coeffs(b.path() / "ISCOF2", testdb::flat_season(70.0F));
  auto v = testdb::flat_vd();
  // Counted from 0, the indices 4, 7 and 1 give 4 + 35 + 60 = 99. The flat value is 1, and 1.25 is
  // exact in binary, so the difference prints as 0.25.
  v[4 + 5 * 7 + 60] = 1.25F;  // VDCOF(5,8,2)
  testdb::write_reals(b.path() / "VDCOF4", v);

  std::ostringstream out, err;
  EXPECT_EQ(noisecoef::diff_command(a.path(), b.path(), out, err), 1);
  const std::string r = out.str();
  // Matching the whole block at once also fixes the order of its lines and shows that nothing is
  // printed between them.
  EXPECT_NE(r.find("ISCOF1:\n  DECCOF: no difference\n  FRQCOF: no difference\n"
                   "  MAPCOF: no difference\n  LINCOF: no difference\n"
                   "  1-MHz map: no difference\n"),
            std::string::npos)
      << r;
  EXPECT_NE(r.find("ISCOF2:\n  DECCOF: no difference\n  FRQCOF: no difference\n"
                   "  MAPCOF: no difference\n"
                   "  LINCOF: 6 values differ, the largest difference 10 at LINCOF(1,1)\n"
                   "  1-MHz map: largest difference 10.00 dB at block 1, LAT -90, LONG 0\n"),
            std::string::npos)
      << r;
  EXPECT_NE(r.find("VDCOF4:\n  VDCOF: 1 value differs, the largest difference 0.25 at "
                   "VDCOF(5,8,2)\n"),
            std::string::npos)
      << r;
  EXPECT_NE(r.find("\nthe data bases differ\n"), std::string::npos) << r;
}

// diff exits as diff does: 0 when every bit is the same, 1 when the data bases differ (also in
// bits that compare equal as numbers, and in bytes the programs never read), 2 on trouble.
TEST(Diff, ExitStatusSaysSameDifferentOrTrouble) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> change;
    int status;
    const char* shown;
    // Entries that leave this out hold an empty function, which the loop tests before calling.
    std::function<void(const std::filesystem::path&)> both = nullptr;  // done to both first
  };
  const auto append = [](const std::filesystem::path& file, const char* bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are on disk before
    // anything reads the file. Binary mode keeps them unchanged.
    std::ofstream(file, std::ios::app | std::ios::binary) << bytes;
  };
  const Case cases[] = {
      {"nothing changed", [](const std::filesystem::path&) {}, 0,
       "the data bases are the same to the bit"},
      {"tails of one length, one byte apart",
       [&](const std::filesystem::path& f) {
         // Folder b already carries "tail-x" from the shared step, so it is cut back to 13056
         // first. Appending straight away would leave 12 bytes, and the lengths would differ
         // instead of one byte.
         std::filesystem::resize_file(f / "ISCOF1", 13056);
         append(f / "ISCOF1", "tail-y");
       },
       1, "the bytes after the first 13056 (never read by the programs) differ: 6 and 6 of them",
       [&](const std::filesystem::path& f) { append(f / "ISCOF1", "tail-x"); }},
      {"the same tails", [](const std::filesystem::path&) {}, 0,
       "the data bases are the same to the bit",
       [&](const std::filesystem::path& f) { append(f / "VDCOF4", "tail"); }},
      {"-0 for 0",
       [](const std::filesystem::path& f) {
         COEFFS c = testdb::flat_season();
         // Both zeros compare equal, so only the sign bit tells them apart. The expected line ends
         // right after "differs", with no largest difference named.
         c.MAPCOF(1, 1, 1) = -0.0F;
         testdb::write_coeffs(f / "ISCOF3", c);
       },
       1, "MAPCOF: 1 value differs\n"},
      {"a tail the programs never read",
       [](const std::filesystem::path& f) { std::ofstream(f / "VDCOF2", std::ios::app) << "x"; }, 1,
       "the bytes after the first 480 (never read by the programs) differ: 0 and 1 of them"},
      {"a missing file",
       [](const std::filesystem::path& f) { std::filesystem::remove(f / "VDCOF1"); }, 2,
       "VDCOF1: missing"},
      {"a short file",
       [](const std::filesystem::path& f) { std::filesystem::resize_file(f / "ISCOF4", 100); }, 2,
       "100 bytes, short of the 13056"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testdb::TempFolder a, b;
    write_flat_database(a.path());
    write_flat_database(b.path());
    // The shared step has to come before change, which may undo part of it in b.
    if (c.both) {
      c.both(a.path());
      c.both(b.path());
    }
    c.change(b.path());
    std::ostringstream out, err;
    EXPECT_EQ(noisecoef::diff_command(a.path(), b.path(), out, err), c.status);
    // The text is looked for in out even when the status is 2, so trouble must be told in the
    // report itself and not only in err.
    EXPECT_NE(out.str().find(c.shown), std::string::npos) << out.str();
  }
}

}  // namespace
