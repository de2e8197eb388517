// The built programs: noisecoef's command line, the demo data base of the build tree, and a
// noisestats run on the demo data base whose listing shows atmospheric noise in the demo's
// ranges.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "demo.hpp"
#include "test_database.hpp"

namespace {

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs a shell command line in folder with the given standard input; returns the exit status
// and leaves the standard output in folder/stdout (or sends it to /dev/full) and the error
// output in folder/stderr.
int run(const std::filesystem::path& folder, const std::string& command, const std::string& input,
        bool full_output = false) {
  std::ofstream(folder / "stdin", std::ios::binary) << input;
  const std::string line = "cd '" + folder.string() + "' && " + command + " < stdin > " +
                           (full_output ? "/dev/full" : "stdout") + " 2> stderr";
  const int status = std::system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string noisecoef_command(const std::string& arguments) {
  return std::string("'") + NOISECOEF_PROGRAM + "' " + arguments;
}

// Misuse of every kind is two lines on the error output, the argument as typed and the reason,
// then where the options are, and status 2; nothing on the standard output, no usage block and
// none of the parser's own texts.
TEST(Noisecoef, MisuseIsTheArgumentAndTheReason) {
  testdb::TempFolder folder;
  std::ofstream(folder.path() / "afile") << "x";
  const std::string commands = "the commands are dump, build, check, diff, fit and demo";
  struct Case {
    std::string arguments;
    std::string line;  // the first line of the error output
  };
  const std::vector<Case> cases = {
      {"", "noisecoef: COMMAND: no command is given; " + commands},
      {"frobnicate", "noisecoef: frobnicate: is not a command; " + commands},
      {"--colour",
       "noisecoef: --colour: is not an option of noisecoef (the options follow a "
       "command: dump, build, check, diff, fit and demo)"},
      {"dump", "noisecoef: FILE: is required"},
      {"dump ISCOF1 --format xml", "noisecoef: --format: 'xml' is not one of csv|json"},
      {"dump ISCOF1 --format 1", "noisecoef: --format: '1' is not one of csv|json"},
      {"dump ISCOF1 --kind other", "noisecoef: --kind: 'other' is not one of season|vd"},
      {"dump ISCOF1 --kind", "noisecoef: --kind: needs a value"},
      {"dump ISCOF1 ISCOF2",
       "noisecoef: ISCOF2: is no option of noisecoef dump nor the value of one (each option takes "
       "one value)"},
      {"dump --colour=red ISCOF1", "noisecoef: --colour: is not an option of noisecoef dump"},
      {"build text", "noisecoef: --output: is required"},
      {"diff onlyone", "noisecoef: DIR_A: no such folder: onlyone"},
      {"diff . nosuchdir", "noisecoef: DIR_B: no such folder: nosuchdir"},
      {"check", "noisecoef: DIR: is required"},
      {"check nosuchdir", "noisecoef: DIR: no such folder: nosuchdir"},
      {"check afile", "noisecoef: DIR: is a file, not a folder: afile"},
      {"demo afile", "noisecoef: DIR: is a file, not a folder: afile"},
      {"fit grid.csv -o out --block 7", "noisecoef: --block: '7' is not a time block 1 to 6"},
      {"fit grid.csv -o out --block x", "noisecoef: --block: 'x' is not a time block 1 to 6"},
      {"fit grid.csv -o out", "noisecoef: --block: is required"},
      {"fit grid.csv -o out --block 1 --block 2",
       "noisecoef: --block: is given more than once; give it once"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(run(folder.path(), noisecoef_command(c.arguments), ""), 2);
    EXPECT_EQ(read_file(folder.path() / "stderr"),
              c.line + "\nRun noisecoef --help for the options.\n");
    EXPECT_EQ(read_file(folder.path() / "stdout"), "");
  }
}

// The other outcomes: --version, --help with the exit statuses, failures naming the file, and a
// standard output that cannot be written is an error (these once exited 0 on /dev/full, or
// counted eight "missing" defects for a folder that does not exist).
TEST(Noisecoef, CommandLine) {
  testdb::TempFolder folder;
  const std::string demo = std::string("'") + NOISE_DEMO_DIR + "'";
  EXPECT_EQ(run(folder.path(), noisecoef_command("--version"), ""), 0);
  EXPECT_EQ(read_file(folder.path() / "stdout"), "noisecoef 0.1.0\n");
  EXPECT_EQ(read_file(folder.path() / "stderr"), "");
  struct Case {
    std::string arguments;
    int status;
    std::string shown;     // a text the standard output must hold
    std::string error;     // a text the error output must hold
    bool full = false;     // the standard output is /dev/full
    bool limited = false;  // under a file-size limit of 8 blocks of 512 bytes
  };
  const std::string unwritable = "noisecoef: cannot write the standard output: ";
  const std::vector<Case> cases = {
      {"--help", 0, "Exit status:\n  dump: 0 done", ""},
      {"dump --help", 0, "bit pattern", ""},
      {"build --help", 0, "Exit status: 0 written, 1 a defect in the text", ""},
      {"check --help", 0, "Exit status: 0 no defect, 1 a defect, 2 misuse", ""},
      {"diff --help", 0, "Exit status: 0 the same to the bit, 1 different, 2 trouble", ""},
      {"fit --help", 0, "least squares", ""},
      {"demo --help", 0, "ILLUSTRATIVE, NOT A MEASURED CLIMATOLOGY", ""},
      {"dump missing-file", 1, "", "noisecoef: missing-file: no such file\n"},
      {"check .", 1, "DEFECT: missing", ""},
      {"check " + demo, 0, "the data base has no defect", ""},
      {"diff " + demo + " " + demo, 0, "the data bases are the same to the bit", ""},
      {"diff " + demo + " .", 2, "", "missing"},
      // Every write is checked, the standard output's too.
      {"check " + demo, 1, "", unwritable + "no space left on the device\n", true},
      {"diff " + demo + " " + demo, 2, "", unwritable + "no space left on the device\n", true},
      {"dump " + demo + "/ISCOF1", 1, "", unwritable + "no space left on the device\n", true},
      {"--help", 1, "", unwritable + "no space left on the device\n", true},
      // A dump of a season file is some 80 kB of text: past the limit.
      {"dump " + demo + "/ISCOF1", 1, "", unwritable + "the file-size limit is reached\n", false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(
        run(folder.path(), (c.limited ? "ulimit -f 8 && " : "") + noisecoef_command(c.arguments),
            "", c.full),
        c.status);
    if (!c.full) {
      EXPECT_NE(read_file(folder.path() / "stdout").find(c.shown), std::string::npos)
          << read_file(folder.path() / "stdout");
    }
    EXPECT_NE(read_file(folder.path() / "stderr").find(c.error), std::string::npos)
        << read_file(folder.path() / "stderr");
  }
}

// demo leaves a folder that holds a data base alone unless --force (it once overwrote a real
// data base silently); a file-size limit leaves neither a partial file nor a temporary file.
TEST(Noisecoef, DemoKeepsAnExistingDatabase) {
  testdb::TempFolder folder;
  std::ofstream(folder.path() / "VDCOF3") << "my own";
  EXPECT_EQ(run(folder.path(), noisecoef_command("demo ."), ""), 1);
  EXPECT_NE(read_file(folder.path() / "stderr").find("already holds VDCOF3; nothing written"),
            std::string::npos)
      << read_file(folder.path() / "stderr");
  EXPECT_EQ(read_file(folder.path() / "VDCOF3"), "my own");
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "ISCOF1"));

  // 8 blocks of 512 bytes: the season files do not fit.
  EXPECT_EQ(run(folder.path(), "ulimit -f 8 && " + noisecoef_command("demo --force ."), ""), 1);
  EXPECT_NE(read_file(folder.path() / "stderr")
                .find("noisecoef: cannot write ./ISCOF1: the file-size limit is reached; nothing "
                      "written\n"),
            std::string::npos)
      << read_file(folder.path() / "stderr");
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
  }
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "ISCOF1"));
  EXPECT_EQ(read_file(folder.path() / "VDCOF3"), "my own");

  EXPECT_EQ(run(folder.path(), noisecoef_command("demo --force ."), ""), 0);
  EXPECT_EQ(std::filesystem::file_size(folder.path() / "VDCOF3"), 480U);
  EXPECT_EQ(std::filesystem::file_size(folder.path() / "ISCOF1"), 13056U);
}

// The normal build leaves the demo data base in the build tree.
TEST(Noisecoef, BuildTreeHoldsTheDemoDatabase) {
  const std::filesystem::path demo = NOISE_DEMO_DIR;
  for (const char* name : {"ISCOF1", "ISCOF2", "ISCOF3", "ISCOF4"}) {
    EXPECT_EQ(std::filesystem::file_size(demo / name), 13056U) << name;
  }
  for (const char* name : {"VDCOF1", "VDCOF2", "VDCOF3", "VDCOF4"}) {
    EXPECT_EQ(std::filesystem::file_size(demo / name), 480U) << name;
  }
}

// One block row of a time-block table: the nine values by their listing columns.
struct BlockRow {
  double atmo, dl, du, sl, sm, su;
};

double field(const std::string& line, std::size_t first, std::size_t width) {
  return std::stod(line.substr(first - 1, width));
}

// All seasons, the built-in frequencies, the time blocks, Fa, atmospheric statistics, at a
// mid-latitude site: the listing has one table per frequency and season; its values lie in the
// ranges of real atmospheric noise.
TEST(Noisestats, DemoDatabaseGivesAtmosphericNoiseInItsRanges) {
  testdb::TempFolder folder;
  std::ostringstream ignored;
  ASSERT_EQ(noisecoef::demo_command(folder.path(), false, ignored, ignored), 0);
  const std::string answers = "5\n40.0 -100.0 'PLAINS'\n-4 2\n-2\n25\n2\n0\n";
  ASSERT_EQ(run(folder.path(), std::string("'") + NOISESTATS_PROGRAM + "'", answers), 0)
      << read_file(folder.path() / "stderr");
  EXPECT_NE(read_file(folder.path() / "stdout").find("NORMAL PROGRAM TERMINATION"),
            std::string::npos);

  // Rows by frequency (the season line's FMHZ, columns 19 to 24) and block label.
  std::map<std::string, std::vector<std::map<std::string, BlockRow>>> tables;
  std::istringstream listing(read_file(folder.path() / "NOISE.LST"));
  std::string frequency;
  int rows = 0;
  for (std::string line; std::getline(listing, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 24 && line.substr(8, 10) == ",  FMHZ = ") {
      frequency = line.substr(18, 6);
      tables[frequency].emplace_back();
      continue;
    }
    if (line.size() >= 68 && line[2] != ' ' && line.substr(6, 1) == "-" && line[1] == ' ') {
      const std::string label = line.substr(2, 9);
      const BlockRow row{field(line, 12, 8), field(line, 44, 5), field(line, 49, 5),
                         field(line, 54, 5), field(line, 59, 5), field(line, 64, 5)};
      ASSERT_FALSE(tables[frequency].empty());
      tables[frequency].back()[label] = row;
      ++rows;
      // Atmospheric statistics of real noise.
      EXPECT_GE(row.du, 6.0) << line;
      EXPECT_LE(row.du, 13.0) << line;
      EXPECT_GE(row.dl, 4.0) << line;
      EXPECT_LE(row.dl, 9.0) << line;
      EXPECT_GE(row.su, 1.5) << line;
      EXPECT_LE(row.su, 4.0) << line;
      EXPECT_GE(row.sl, 1.5) << line;
      EXPECT_LE(row.sl, 4.0) << line;
      EXPECT_GE(row.sm, 2.0) << line;
      EXPECT_LE(row.sm, 6.0) << line;
    }
  }
  EXPECT_EQ(rows, 11 * 4 * 6);
  ASSERT_EQ(tables[" 1.000"].size(), 4U);
  ASSERT_EQ(tables["  .010"].size(), 4U);
  ASSERT_EQ(tables["10.000"].size(), 4U);
  for (std::size_t season = 0; season < 4; ++season) {
    SCOPED_TRACE(season + 1);
    auto& one = tables[" 1.000"][season];
    for (const auto& [label, row] : one) {
      EXPECT_GE(row.atmo, 10.0) << label;
      EXPECT_LE(row.atmo, 100.0) << label;
    }
    for (const char* night : {"0000-0400", "2000-2400"}) {
      SCOPED_TRACE(night);
      EXPECT_GE(tables["  .010"][season][night].atmo, 130.0);
      EXPECT_LE(tables["  .010"][season][night].atmo, 160.0);
      EXPECT_GE(tables["10.000"][season][night].atmo, 20.0);
      EXPECT_LE(tables["10.000"][season][night].atmo, 50.0);
      for (const char* midday : {"0800-1200", "1200-1600"}) {
        const double d = one[night].atmo - one[midday].atmo;
        EXPECT_GE(d, 20.0) << midday;
        EXPECT_LE(d, 30.0) << midday;
      }
    }
  }
}

// The set-up command of the README: noisestats started in the build tree's demo folder asks
// the season question and finds its data base.
TEST(Noisestats, StartsInTheBuildTreesDemoFolder) {
  testdb::TempFolder folder;
  for (const char* name :
       {"ISCOF1", "ISCOF2", "ISCOF3", "ISCOF4", "VDCOF1", "VDCOF2", "VDCOF3", "VDCOF4"}) {
    std::filesystem::copy_file(std::filesystem::path(NOISE_DEMO_DIR) / name, folder.path() / name);
  }
  const std::string answers = "1\n35.0 -75.0 'SITE A'\n-1 1\n10.0\n14.0\n1\n0\n";
  EXPECT_EQ(run(folder.path(), std::string("'") + NOISESTATS_PROGRAM + "'", answers), 0);
  const std::string console = read_file(folder.path() / "stdout");
  EXPECT_EQ(console.rfind("\r\n INPUT SEASON, 1=WINTER, 2=SPRING, 3=SUMMER\r\n", 0), 0U) << console;
  EXPECT_EQ(console.find("DATA BASE"), std::string::npos) << console;
  EXPECT_NE(read_file(folder.path() / "NOISE.LST").find("     10.000  "), std::string::npos);
}

}  // namespace
