// Loading a season file into COEFFS: the load statuses and where each value lands.
#include "noisemodel/coefficients.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "noisemodel/io.hpp"
#include "test_database.hpp"

namespace {

namespace fs = std::filesystem;
using noisemodel::COEFFS;
using noisemodel::LOADCOEFFS;
using noisemodel::REAL;

// A season file whose values count 1, 2, 3, ... trimmed or extended to the given byte count.
void write_numbered_file(const fs::path& path, std::uintmax_t bytes) {
  // Eight values beyond the needed 3264 are written first, so the longest case (13076 bytes, 3269
  // values) is cut from real numbers, not padded with the zeros resize_file adds when it lengthens
  // a file.
  testdb::write_reals(path, testdb::numbered_reals(COEFFS::VALUES + 8));
  fs::resize_file(path, bytes);
}

TEST(LoadCoeffs, StatusFollowsTheFileLength) {
  struct Case {
    const char* what;
    std::uintmax_t bytes;
    int sign;  // of the status
  } const cases[] = {
      {"exactly 13056 bytes", 13056, 0},
      {"one byte short", 13055, -1},
      {"empty", 0, -1},
      {"longer than needed", 13056 + 20, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testdb::TempFolder folder;
    write_numbered_file(folder.path() / "ISCOF2", c.bytes);
    testdb::FolderSession s(folder.path());
    COEFFS coeffs{};
    const auto status = LOADCOEFFS(2, coeffs, s.session);
    // Reduces the status to -1, 0 or 1, because the cases fix its sign and not its exact value.
    EXPECT_EQ((status > 0) - (status < 0), c.sign);
    if (c.sign == 0) {
      // The last value loaded is the 3264th of the file, whatever follows it.
      EXPECT_EQ(coeffs.LINCOF(2, 6), 3264.0F);
    }
  }
}

TEST(LoadCoeffs, MissingFileIsCreatedEmptyAndEndsAtOnce) {
  testdb::TempFolder folder;
  testdb::FolderSession s(folder.path());
  COEFFS coeffs{};
  EXPECT_LT(LOADCOEFFS(4, coeffs, s.session), 0);
  ASSERT_TRUE(fs::exists(folder.path() / "ISCOF4"));
  EXPECT_EQ(fs::file_size(folder.path() / "ISCOF4"), 0U);
  // The empty file left behind reads as empty the next time too.
  EXPECT_LT(LOADCOEFFS(4, coeffs, s.session), 0);
}

TEST(LoadCoeffs, FolderOfThatNameIsAReadError) {
  testdb::TempFolder folder;
  // The name exists, so nothing is created in its place, and the status must be positive, which
  // tells this failure from the negative status of a short file.
  fs::create_directory(folder.path() / "ISCOF1");
  testdb::FolderSession s(folder.path());
  COEFFS coeffs{};
  EXPECT_GT(LOADCOEFFS(1, coeffs, s.session), 0);
}

TEST(LoadCoeffs, FileThatCanNeitherBeOpenedNorCreatedIsTheErrorStop) {
  testdb::TempFolder folder;
  // The link points into a folder that does not exist. Opening it finds no file, and creating one
  // through the link fails as well, unlike the plainly missing file above.
  fs::create_symlink(folder.path() / "missing" / "ISCOF3", folder.path() / "ISCOF3");
  testdb::FolderSession s(folder.path());
  COEFFS coeffs{};
  const auto end = testdb::stop_of([&] { LOADCOEFFS(3, coeffs, s.session); });
  ASSERT_TRUE(end) << "the load returned";
  EXPECT_EQ(end->kind, noisemodel::ProgramEnd::Kind::error);
  EXPECT_EQ(end->status, 1);
}

TEST(LoadCoeffs, NoFileBeyondTheFourSeasonsIsRead) {
  testdb::TempFolder folder;
  testdb::FolderSession s(folder.path());
  COEFFS coeffs{};
  // These are the numbers next to either end of 1 to 4. The folder is empty, so a number treated
  // like season 4 above would give a negative status; a positive one shows it was refused.
  for (const int number : {0, 5}) {
    SCOPED_TRACE(number);
    EXPECT_GT(LOADCOEFFS(number, coeffs, s.session), 0);
  }
}

TEST(LoadCoeffs, ValuesLandInFileOrder) {
  testdb::TempFolder folder;
  write_numbered_file(folder.path() / "ISCOF1", COEFFS::BYTES);
  testdb::FolderSession s(folder.path());
  COEFFS coeffs{};
  // Stops the test here on a failed load, since the comparisons below mean nothing without loaded
  // values.
  ASSERT_EQ(LOADCOEFFS(1, coeffs, s.session), 0);
  // The value k of the file is k: offsets from the layout of the four arrays.
  struct Case {
    const char* what;
    REAL got;
    // A REAL holds whole numbers of this size exactly, so plain equality works. The first
    // subscript runs fastest: MAPCOF(1,2,1) comes after 300 + 168 values of the earlier arrays and
    // one column of 29, so 468 + 29 + 1 = 498.
    REAL position;
  } const cases[] = {
      {"DECCOF(1,1,1) first", coeffs.DECCOF(1, 1, 1), 1},
      {"DECCOF(2,1,1)", coeffs.DECCOF(2, 1, 1), 2},
      {"DECCOF(1,2,1)", coeffs.DECCOF(1, 2, 1), 6},
      {"DECCOF(1,1,2)", coeffs.DECCOF(1, 1, 2), 61},
      {"DECCOF(5,12,5) last of DECCOF", coeffs.DECCOF(5, 12, 5), 300},
      {"FRQCOF(1,1) 301st", coeffs.FRQCOF(1, 1), 301},
      {"FRQCOF(1,2)", coeffs.FRQCOF(1, 2), 315},
      {"FRQCOF(14,12) last of FRQCOF", coeffs.FRQCOF(14, 12), 468},
      {"MAPCOF(1,1,1) 469th", coeffs.MAPCOF(1, 1, 1), 469},
      {"MAPCOF(1,2,1)", coeffs.MAPCOF(1, 2, 1), 498},
      {"MAPCOF(1,1,2)", coeffs.MAPCOF(1, 1, 2), 933},
      {"MAPCOF(29,16,6) last of MAPCOF", coeffs.MAPCOF(29, 16, 6), 3252},
      {"LINCOF(1,1)", coeffs.LINCOF(1, 1), 3253},
      {"LINCOF(2,6) last", coeffs.LINCOF(2, 6), 3264},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.got, c.position);
  }
}

TEST(LoadCoeffs, FileBytesAreLeastSignificantFirst) {
  // 1.0 is 0x3F800000: in the file 00 00 80 3F.
  testdb::TempFolder folder;
  // The file has its full length, so the load succeeds and only the first value differs from zero.
  std::vector<unsigned char> bytes(COEFFS::BYTES, 0);
  bytes[2] = 0x80;
  bytes[3] = 0x3F;
  {
    // The inner block closes the stream, which flushes the bytes to disk before the load opens the
    // file.
    std::ofstream out(folder.path() / "ISCOF1", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  testdb::FolderSession s(folder.path());
  COEFFS coeffs{};
  ASSERT_EQ(LOADCOEFFS(1, coeffs, s.session), 0);
  EXPECT_EQ(coeffs.DECCOF(1, 1, 1), 1.0F);
}

}  // namespace
