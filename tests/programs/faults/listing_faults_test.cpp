// Faults of the listing: it cannot be opened, its writes fail at once (a full device), or the
// file below it fails after any number of bytes. Each is the error stop with exit status 1,
// never a silent success, and what reached the file is whole records of the complete listing.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "fault_support.hpp"

namespace faults {
namespace {

namespace fs = std::filesystem;

// The console up to the location answer, after which the first load opens the listing.
std::string dialogue_to_location() {
  return std::string(SEASON_QUESTION) + std::string(READ_LINE_END) +
         std::string(LOCATION_QUESTION) + std::string(READ_LINE_END);
}

enum class Fault { directory, dangling_link, full_device };

struct ListingCase {
  const char* name;
  Fault fault;
  const char* report;  // first line of the error report, before the listing's name
};

constexpr ListingCase CASES[] = {
    {"a folder of the listing's name", Fault::directory, "error 1003: opening "},
    {"a link into a missing folder", Fault::dangling_link, "error 1003: opening "},
    {"a link to a full device", Fault::full_device, "error 1002: writing "},
};

TEST(ListingFaults, CannotOpenOrWrite) {
  for (const auto& program : programs()) {
    for (const auto& c : CASES) {
      SCOPED_TRACE(std::string(program.name) + ": " + c.name);
      testdb::TempFolder folder;
      write_default_database(folder.path());
      const fs::path listing = folder.path() / std::string(program.listing);
      switch (c.fault) {
        case Fault::directory:
          fs::create_directory(listing);
          break;
        case Fault::dangling_link:
          fs::create_symlink("missing-folder/LISTING", listing);
          break;
        case Fault::full_device:
          fs::create_symlink("/dev/full", listing);
          break;
      }
      const Outcome got =
          run_executable(program, folder.path(), std::string(program.small_run) + "0\n");
      EXPECT_EQ(got.status, 1);
      const std::string report = std::string(c.report) + std::string(program.listing) + "\r\n- ";
      EXPECT_TRUE(starts_with(got.err, report)) << got.err;
      EXPECT_TRUE(got.err.ends_with("\r\n")) << got.err;
      EXPECT_EQ(got.out.find(STOP_TEXT), std::string::npos);
      if (c.fault != Fault::full_device) {
        EXPECT_EQ(got.out, dialogue_to_location());
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// A listing file that takes no more than a given number of bytes. An append that does not fit
// fails as a whole (the file below a listing takes whole records or nothing) and stores none
// of its bytes; the fake also records how the listing used it.

constexpr std::string_view FAKE_REASON = "no space left on the test device";

struct FakeFile {
  std::string stored;
  int opened = 0;
  bool cleared = false;
  bool closed = false;
  bool failed = false;
  std::string misuse;  // how the listing broke the rules of the file below it
};

class LimitedListingFile : public noisemodel::ListingFile {
 public:
  enum class Fails { after_limit, on_close, on_clear };
  LimitedListingFile(FakeFile& file, std::size_t limit, Fails fails)
      : file_(file), limit_(limit), fails_(fails) {}
  bool clear() override {
    if (file_.cleared) file_.misuse += "cleared twice; ";
    if (!file_.stored.empty()) file_.misuse += "cleared after records; ";
    file_.cleared = true;
    if (fails_ == Fails::on_clear) {
      file_.failed = true;
      return false;
    }
    return true;
  }
  bool append(std::string_view bytes) override {
    if (!file_.cleared) file_.misuse += "records before the old contents were dropped; ";
    if (file_.closed) file_.misuse += "records after the close; ";
    if (!bytes.ends_with("\r\n")) file_.misuse += "a write that is not whole records; ";
    if (file_.stored.size() + bytes.size() > limit_) {
      file_.failed = true;
      return false;
    }
    file_.stored += bytes;
    return true;
  }
  bool close() override {
    if (file_.closed) file_.misuse += "closed twice; ";
    file_.closed = true;
    if (fails_ == Fails::on_close) {
      file_.failed = true;
      return false;
    }
    return true;
  }
  std::string reason() const override { return std::string(FAKE_REASON); }

 private:
  FakeFile& file_;
  std::size_t limit_;
  Fails fails_;
};

noisemodel::ListingOpener limited_opener(FakeFile& file, std::size_t limit,
                                         LimitedListingFile::Fails fails) {
  return [&file, limit, fails](const fs::path&, std::string&) {
    ++file.opened;
    return std::make_unique<LimitedListingFile>(file, limit, fails);
  };
}

// Two small runs: the first table is flushed before the second run's first question, the
// second before the last season question.
std::string two_runs(const Program& program) {
  return std::string(program.small_run) + std::string(program.small_run) + "0\n";
}

TEST(ListingFaults, WritesFailAfterEveryByteCount) {
  for (const auto& program : programs()) {
    const std::string table = small_run_listing(program);
    const std::string complete = table + table;
    testdb::TempFolder folder;
    write_default_database(folder.path());
    const int failures_before = failures();
    for (std::size_t limit = 0; limit <= complete.size(); ++limit) {
      SCOPED_TRACE(std::string(program.name) + ", the file takes " + std::to_string(limit) +
                   " bytes");
      FakeFile file;
      const Outcome got =
          run_in_process(program, folder.path(), two_runs(program),
                         limited_opener(file, limit, LimitedListingFile::Fails::after_limit));
      EXPECT_EQ(file.misuse, "");
      EXPECT_EQ(file.opened, 1);
      EXPECT_TRUE(file.closed);
      if (limit == complete.size()) {
        EXPECT_EQ(got.status, 0);
        EXPECT_EQ(got.err, "");
        EXPECT_EQ(file.stored, complete);
        continue;
      }
      EXPECT_EQ(got.status, 1);
      EXPECT_EQ(got.err, "error 1002: writing " + std::string(program.listing) + "\r\n- " +
                             std::string(FAKE_REASON) + "\r\n");
      EXPECT_EQ(got.out.find(STOP_TEXT), std::string::npos);
      // Whole records of the complete listing, and every table that fitted is kept.
      EXPECT_EQ(complete.substr(0, file.stored.size()), file.stored);
      EXPECT_TRUE(ends_at_record_boundary(file.stored));
      EXPECT_GE(file.stored.size(), limit >= table.size() ? table.size() : 0U);
      if (failures() > failures_before) break;  // one byte count is enough to see the fault
    }
  }
}

TEST(ListingFaults, CloseOrClearFails) {
  struct Case {
    const char* name;
    LimitedListingFile::Fails fails;
    const char* report;
  };
  const Case cases[] = {
      {"the close fails", LimitedListingFile::Fails::on_close, "error 1004: closing "},
      {"dropping the old contents fails", LimitedListingFile::Fails::on_clear,
       "error 1002: writing "},
  };
  for (const auto& program : programs()) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(program.name) + ": " + c.name);
      testdb::TempFolder folder;
      write_default_database(folder.path());
      FakeFile file;
      const Outcome got = run_in_process(program, folder.path(), two_runs(program),
                                         limited_opener(file, std::string::npos, c.fails));
      EXPECT_EQ(got.status, 1);
      EXPECT_EQ(got.err, std::string(c.report) + std::string(program.listing) + "\r\n- " +
                             std::string(FAKE_REASON) + "\r\n");
      EXPECT_EQ(got.out.find(STOP_TEXT), std::string::npos);
      if (c.fails == LimitedListingFile::Fails::on_clear) {
        EXPECT_EQ(file.stored, "");
      }
      if (c.fails == LimitedListingFile::Fails::on_close) {
        const std::string table = small_run_listing(program);
        EXPECT_EQ(file.stored, table + table);
      }
    }
  }
}

// The real listing file on a file system that refuses bytes past a size: a write that does not
// fit must not leave a part of a record behind.
TEST(ListingFaults, FileSizeLimitLeavesWholeRecords) {
  for (const auto& program : programs()) {
    const std::string table = small_run_listing(program);
    const std::string complete = table + table;
    // The byte counts of the listings in-process above are all tried; here, with a process
    // per count, a sample that falls at every offset within a record over the two tables.
    const std::size_t step = program.name == "noisestats" ? 7 : 41;
    const int failures_before = failures();
    for (std::size_t limit = 0; limit < complete.size(); limit += step) {
      SCOPED_TRACE(std::string(program.name) + ", files capped at " + std::to_string(limit) +
                   " bytes");
      testdb::TempFolder folder;
      write_default_database(folder.path());
      const Outcome got = run_executable(program, folder.path(), two_runs(program), limit);
      EXPECT_EQ(got.status, 1);
      EXPECT_TRUE(
          starts_with(got.err, "error 1002: writing " + std::string(program.listing) + "\r\n- "))
          << got.err;
      EXPECT_EQ(got.out.find(STOP_TEXT), std::string::npos);
      EXPECT_EQ(complete.substr(0, got.listing.size()), got.listing);
      EXPECT_TRUE(ends_at_record_boundary(got.listing));
      EXPECT_GE(got.listing.size(), limit >= table.size() ? table.size() : 0U);
      if (failures() > failures_before) break;
    }
  }
}

// A file-size limit reached during a run of all five seasons: the write past the limit fails
// (no SIGXFSZ ends the program half-way through a record), the error stop for writing is
// reported, and the listing is cut back to the last whole record within the limit.
TEST(ListingFaults, FileSizeLimitDuringAFiveSeasonRun) {
  for (const auto& program : programs()) {
    SCOPED_TRACE(program.name);
    const std::string answers = std::string(program.second_run) + std::string(END_PROGRAM);
    testdb::TempFolder plain;
    write_default_database(plain.path());
    const Outcome complete = run_executable(program, plain.path(), answers);
    ASSERT_EQ(complete.status, 0);
    // A limit inside a record, about half-way through the listing.
    std::size_t limit = complete.listing.size() / 2;
    while (complete.listing[limit - 1] == '\n') ++limit;
    const std::size_t whole = complete.listing.rfind('\n', limit - 1) + 1;

    testdb::TempFolder folder;
    write_default_database(folder.path());
    const Outcome got = run_executable(program, folder.path(), answers, limit);
    EXPECT_EQ(got.signal, 0);
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err,
              "error 1002: writing " + std::string(program.listing) + "\r\n- File too large\r\n");
    EXPECT_EQ(got.out.find(STOP_TEXT), std::string::npos);
    EXPECT_EQ(got.listing, complete.listing.substr(0, whole));
  }
}

// The console is a pipe whose reader has gone before the program starts (as in a pipe into
// "head -c 10" that has ended): the failed write is the error stop, not a SIGPIPE.
TEST(ConsoleFaults, ConsoleClosedEarly) {
  for (const auto& program : programs()) {
    SCOPED_TRACE(program.name);
    testdb::TempFolder folder;
    write_default_database(folder.path());
    Child child(program, folder.path(), {}, {.closed = true});
    child.write_input(std::string(program.small_run) + std::string(END_PROGRAM));
    const Outcome got = child.finish();
    EXPECT_EQ(got.signal, 0);
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err,
              "error 1002: writing the console (standard output)\r\n"
              "- the standard output cannot be written\r\n");
    EXPECT_FALSE(got.listing_exists);
  }
}

// The console's own output cannot be written: the error stop, never a silent success.
TEST(ConsoleFaults, StandardOutputOnAFullDevice) {
  for (const auto& program : programs()) {
    SCOPED_TRACE(program.name);
    testdb::TempFolder folder;
    write_default_database(folder.path());
    Child child(program, folder.path(), {}, {.file = "/dev/full"});
    child.write_input(std::string(program.small_run) + "0\n");
    const Outcome got = child.finish();
    EXPECT_EQ(got.status, 1);
    EXPECT_TRUE(starts_with(got.err, "error 1002: writing the console (standard output)\r\n- "))
        << got.err;
  }
}

}  // namespace
}  // namespace faults
