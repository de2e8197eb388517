// The core's loaders of the two data bases: the load statuses from bytes and from a file, where
// each value lands, and the byte order of the files.
#include "noisemodel/coefficients.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <vector>

#include "noisemodel/vd.hpp"
#include "test_database.hpp"

namespace {

namespace fs = std::filesystem;
using noisemodel::COEFFS;
using noisemodel::INT;
using noisemodel::REAL;
using noisemodel::VDCOF;

// One loader of the core, with the table it fills: the numbered value k (counted from 1) at
// the last position of the table tells that the table was filled up to its end.
struct Loader {
  const char* name;
  std::size_t bytes;  // of a whole file
  std::function<INT(std::span<const std::byte>, REAL& last)> from_bytes;
  std::function<INT(const fs::path&, REAL& last)> from_file;
};

// The loader of a table, with the value at the table's last position.
template <class Table>
Loader loader(const char* name, INT (*from_bytes)(std::span<const std::byte>, Table&),
              INT (*from_file)(const fs::path&, Table&), REAL (*last)(const Table&)) {
  return {name, Table::BYTES,
          [=](std::span<const std::byte> bytes, REAL& got) {
            Table table{};
            const INT status = from_bytes(bytes, table);
            got = last(table);
            return status;
          },
          [=](const fs::path& file, REAL& got) {
            Table table{};
            const INT status = from_file(file, table);
            got = last(table);
            return status;
          }};
}

const Loader LOADERS[] = {
    loader<COEFFS>("season", noisemodel::load_coeffs, noisemodel::load_coeffs,
                   [](const COEFFS& c) { return c.LINCOF(2, 6); }),
    loader<VDCOF>("Vd", noisemodel::load_vdcof, noisemodel::load_vdcof,
                  [](const VDCOF& v) { return v(5, 12, 2); }),
};

// The file bytes of the REALs 1, 2, 3, ... cut or extended to the given count.
std::vector<std::byte> numbered_bytes(std::size_t count) {
  const std::vector<REAL> values = testdb::numbered_reals(count / noisemodel::REAL_BYTES + 1);
  std::vector<std::byte> bytes(values.size() * noisemodel::REAL_BYTES);
  noisemodel::reals_to_file(std::array<std::span<const REAL>, 1>{values}, bytes);
  bytes.resize(count);
  return bytes;
}

int sign(INT status) {
  return (status > 0) - (status < 0);
}

TEST(Loaders, StatusFollowsTheLength) {
  struct Case {
    const char* what;
    std::ptrdiff_t extra;  // bytes beyond a whole file
    int sign;              // of the status
  } const cases[] = {
      {"exactly a whole file", 0, 0},
      {"one byte short", -1, -1},
      {"longer than needed", 20, 0},
  };
  for (const Loader& loader : LOADERS) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << loader.name << ": " << c.what);
      const auto length =
          static_cast<std::size_t>(static_cast<std::ptrdiff_t>(loader.bytes) + c.extra);
      const std::vector<std::byte> bytes = numbered_bytes(length);
      testdb::TempFolder folder;
      const fs::path file = folder.path() / "FILE";
      testdb::write_bytes(file, bytes);

      REAL last = 0.0F;
      EXPECT_EQ(sign(loader.from_bytes(bytes, last)), c.sign);
      // The last value loaded is the last of the table, whatever follows it.
      if (c.sign == 0) {
        EXPECT_EQ(last, static_cast<REAL>(loader.bytes / 4));
      }
      last = 0.0F;
      EXPECT_EQ(sign(loader.from_file(file, last)), c.sign);
      if (c.sign == 0) {
        EXPECT_EQ(last, static_cast<REAL>(loader.bytes / 4));
      }
    }
  }
}

TEST(Loaders, FileStatusesWithoutCreatingAnything) {
  for (const Loader& loader : LOADERS) {
    SCOPED_TRACE(loader.name);
    testdb::TempFolder folder;
    REAL last = 0.0F;
    REAL none = 0.0F;
    EXPECT_LT(loader.from_bytes({}, none), 0) << "no bytes";
    testdb::write_bytes(folder.path() / "EMPTY", {});
    EXPECT_LT(loader.from_file(folder.path() / "EMPTY", last), 0) << "an empty file";
    // A missing file is short, and the core leaves it missing.
    EXPECT_LT(loader.from_file(folder.path() / "MISSING", last), 0);
    EXPECT_FALSE(fs::exists(folder.path() / "MISSING"));
    // A folder of that name opens but cannot be read.
    fs::create_directory(folder.path() / "FOLDER");
    EXPECT_GT(loader.from_file(folder.path() / "FOLDER", last), 0);
  }
}

TEST(Loaders, SeasonValuesLandInFileOrder) {
  COEFFS coeffs{};
  ASSERT_EQ(noisemodel::load_coeffs(numbered_bytes(COEFFS::BYTES), coeffs), 0);
  // The value k of the file is k: offsets from the layout of the four arrays.
  struct Case {
    const char* what;
    REAL got;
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

TEST(Loaders, VdValuesLandInFileOrderAndReplaceTheLastFile) {
  VDCOF vdcof{};
  ASSERT_EQ(noisemodel::load_vdcof(numbered_bytes(VDCOF::BYTES), vdcof), 0);
  EXPECT_EQ(vdcof(1, 1, 1), 1.0F);  // first
  EXPECT_EQ(vdcof(2, 1, 1), 2.0F);
  EXPECT_EQ(vdcof(1, 2, 1), 6.0F);     // next block
  EXPECT_EQ(vdcof(1, 1, 2), 61.0F);    // first standard deviation coefficient
  EXPECT_EQ(vdcof(5, 12, 2), 120.0F);  // last
  // A second load leaves nothing of the first.
  const std::vector<REAL> later = testdb::numbered_reals(VDCOF::VALUES, 1001.0F);
  std::vector<std::byte> bytes(VDCOF::BYTES);
  noisemodel::reals_to_file(std::array<std::span<const REAL>, 1>{later}, bytes);
  ASSERT_EQ(noisemodel::load_vdcof(bytes, vdcof), 0);
  for (const REAL v : vdcof.values) EXPECT_GE(v, 1001.0F);
  EXPECT_EQ(vdcof(5, 12, 2), 1120.0F);
}

TEST(Loaders, FileBytesAreLeastSignificantFirst) {
  // 1.0 is 0x3F800000: in the file 00 00 80 3F.
  std::vector<std::byte> bytes(COEFFS::BYTES, std::byte{0});
  bytes[2] = std::byte{0x80};
  bytes[3] = std::byte{0x3F};
  COEFFS coeffs{};
  ASSERT_EQ(noisemodel::load_coeffs(bytes, coeffs), 0);
  EXPECT_EQ(coeffs.DECCOF(1, 1, 1), 1.0F);
  // And back: the file bytes of the record are the bytes it was loaded from.
  const auto again = noisemodel::file_bytes(coeffs);
  EXPECT_TRUE(std::equal(again.begin(), again.end(), bytes.begin()));
}

}  // namespace
