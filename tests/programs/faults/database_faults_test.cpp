// Faults of the data base: every program, for its season file and (noisebw) its Vd file, on
// the small run. A short file ends with the end-of-file message, a folder in place of the file
// with the read error, both with exit status 1 after the stop text; a file that can be
// neither opened nor created is the error stop; a longer file loads its first bytes and runs.
// The old listing is not touched by a failed load.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fault_support.hpp"

namespace faults {
namespace {

namespace fs = std::filesystem;

enum class Fault { missing, empty, one_byte_short, over_long, directory, dangling_link };

struct DataBaseCase {
  const char* name;
  Fault fault;
};

constexpr DataBaseCase CASES[] = {
    {"missing", Fault::missing},
    {"empty", Fault::empty},
    {"one byte short", Fault::one_byte_short},
    {"over-long", Fault::over_long},
    {"a folder of that name", Fault::directory},
    {"a link into a missing folder", Fault::dangling_link},
};

constexpr std::string_view OLD_LISTING = "OLD LISTING\r\n";

void apply(Fault fault, const fs::path& file) {
  switch (fault) {
    case Fault::missing:
      fs::remove(file);
      break;
    case Fault::empty:
      fs::resize_file(file, 0);
      break;
    case Fault::one_byte_short:
      fs::resize_file(file, fs::file_size(file) - 1);
      break;
    case Fault::over_long:
      fs::resize_file(file, fs::file_size(file) + 1000);
      break;
    case Fault::directory:
      fs::remove(file);
      fs::create_directory(file);
      break;
    case Fault::dangling_link:
      fs::remove(file);
      fs::create_symlink("missing-folder/" + file.filename().string(), file);
      break;
  }
}

TEST(DataBaseFaults, EachProgramAndFile) {
  for (const auto& program : programs()) {
    std::vector<std::string> files = {"ISCOF1"};
    if (program.reads_vd) files.push_back("VDCOF1");
    for (const auto& file : files) {
      for (const auto& c : CASES) {
        SCOPED_TRACE(std::string(program.name) + ", " + file + " " + c.name);
        testdb::TempFolder folder;
        write_default_database(folder.path());
        std::ofstream(folder.path() / std::string(program.listing), std::ios::binary)
            << OLD_LISTING;
        apply(c.fault, folder.path() / file);

        const Outcome got =
            run_executable(program, folder.path(), std::string(program.small_run) + "0\n");

        // Every fault is met after the location answer, where the pass loads its files.
        const std::string dialogue = std::string(SEASON_QUESTION) + std::string(READ_LINE_END) +
                                     std::string(LOCATION_QUESTION) + std::string(READ_LINE_END);
        switch (c.fault) {
          case Fault::missing:
          case Fault::empty:
          case Fault::one_byte_short:
            EXPECT_EQ(got.status, 1);
            EXPECT_EQ(got.out, dialogue + std::string(END_OF_FILE_MESSAGE) + "\r\n" +
                                   std::string(STOP_TEXT));
            EXPECT_EQ(got.err, "");
            EXPECT_EQ(got.listing, OLD_LISTING);
            break;
          case Fault::directory:
            EXPECT_EQ(got.status, 1);
            EXPECT_EQ(got.out,
                      dialogue + std::string(READ_ERROR_MESSAGE) + "\r\n" + std::string(STOP_TEXT));
            EXPECT_EQ(got.err, "");
            EXPECT_EQ(got.listing, OLD_LISTING);
            break;
          case Fault::dangling_link: {
            EXPECT_EQ(got.status, 1);
            EXPECT_EQ(got.out, dialogue);
            const std::string first_line = "error 1003: opening " + file + "\r\n- ";
            EXPECT_EQ(got.err.substr(0, first_line.size()), first_line) << got.err;
            EXPECT_TRUE(got.err.ends_with("\r\n")) << got.err;
            EXPECT_EQ(got.listing, OLD_LISTING);
            break;
          }
          case Fault::over_long:
            EXPECT_EQ(got.status, 0);
            EXPECT_EQ(got.err, "");
            EXPECT_EQ(got.listing, small_run_listing(program));
            break;
        }
        // Opening a missing data file leaves it behind, empty.
        if (c.fault == Fault::missing) {
          EXPECT_TRUE(fs::is_regular_file(folder.path() / file));
          EXPECT_EQ(read_file(folder.path() / file).value_or("?"), "");
        }
      }
    }
  }
}

// The Vd file is not opened when the season file of the pass failed: a missing one is not
// left behind.
TEST(DataBaseFaults, VdFileUntouchedAfterFailedSeasonFile) {
  const Program& bw = program("noisebw");
  testdb::TempFolder folder;
  write_default_database(folder.path());
  fs::remove(folder.path() / "ISCOF1");
  fs::remove(folder.path() / "VDCOF1");
  const Outcome got = run_executable(bw, folder.path(), std::string(bw.small_run) + "0\n");
  EXPECT_EQ(got.status, 1);
  EXPECT_TRUE(
      got.out.ends_with(std::string(END_OF_FILE_MESSAGE) + "\r\n" + std::string(STOP_TEXT)));
  EXPECT_TRUE(fs::exists(folder.path() / "ISCOF1"));
  EXPECT_FALSE(fs::exists(folder.path() / "VDCOF1"));
}

// A southern location reads the opposite season's file: a fault there is met, the file of the
// answered season is not read.
TEST(DataBaseFaults, SouthernLocationReadsOppositeSeason) {
  for (const auto& program : programs()) {
    SCOPED_TRACE(program.name);
    testdb::TempFolder folder;
    write_default_database(folder.path());
    fs::resize_file(folder.path() / "ISCOF3", 13055);
    fs::remove(folder.path() / "ISCOF1");
    const Outcome got = run_executable(program, folder.path(), "1\n-30 10 'S'\n");
    EXPECT_EQ(got.status, 1);
    EXPECT_TRUE(
        got.out.ends_with(std::string(END_OF_FILE_MESSAGE) + "\r\n" + std::string(STOP_TEXT)));
    EXPECT_FALSE(fs::exists(folder.path() / "ISCOF1"));
  }
}

}  // namespace
}  // namespace faults
