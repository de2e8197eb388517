// Listing files: cut at the first record, kept on reopening, written before reads, whole records
// only.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "noisemodel/io.hpp"
#include "test_database.hpp"

namespace {

using noisemodel::INT;
using noisemodel::Layout;
using noisemodel::Listing;
using noisemodel::ListingFile;
using noisemodel::Session;

// Binary mode keeps each "\r\n" as it is on disk. A file that cannot be opened also gives an empty
// string, so a test that cares must check separately that the file exists.
std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is closed at the end of the statement, so the bytes are in the file before
// the caller goes on. Earlier contents are replaced.
void put(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Runs a routine as a program in a session with the given folder and listing opener.
Outcome run(const std::function<void(Session&)>& routine, const std::string& input = "",
            const std::filesystem::path& folder = {},
            noisemodel::ListingOpener opener = noisemodel::open_listing_file) {
  std::istringstream in(input);
  std::ostringstream out;
  std::ostringstream err;
  Session session(in, out, err, folder, std::move(opener));
  // The streams are read after run_program has returned, so they also hold the stop text or the
  // error report.
  const int status = noisemodel::run_program(session, routine);
  return {status, out.str(), err.str()};
}

// The old file has 36 bytes and the new records 10, so a write that did not cut the file first
// would leave a visible tail of old text. The block before the second listing shows that opening
// and closing without a record changes nothing.
TEST(Listing, OldContentsStayUntilTheFirstRecord) {
  testdb::TempFolder folder;
  const auto path = folder.path() / "NOISE.LST";
  put(path, "OLD CONTENTS THAT ARE LONGER\r\nMORE\r\n");
  {
    Listing listing(folder.path(), noisemodel::open_listing_file);
    listing.open("NOISE.LST");
    listing.close();
  }
  EXPECT_EQ(contents(path), "OLD CONTENTS THAT ARE LONGER\r\nMORE\r\n");
  Listing listing(folder.path(), noisemodel::open_listing_file);
  listing.open("NOISE.LST");
  listing.put_record("NEW");
  EXPECT_EQ(contents(path), "OLD CONTENTS THAT ARE LONGER\r\nMORE\r\n");  // held back
  // An empty record is a bare line end, and a form feed is written as a record of its own with a
  // line end after it.
  listing.put_record("");
  listing.put_record("\f");
  listing.flush();
  EXPECT_EQ(contents(path), "NEW\r\n\r\n\f\r\n");
  // The flush has written everything, so the close has nothing to add.
  listing.close();
  EXPECT_EQ(contents(path), "NEW\r\n\r\n\f\r\n");
}

// Whether each terminal signal is held back (blocked) in the calling thread right now.
std::vector<bool> terminal_signals_held() {
  sigset_t now;
  // With a null set the call changes nothing and just fetches the current mask.
  pthread_sigmask(SIG_BLOCK, nullptr, &now);
  std::vector<bool> held;
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    held.push_back(sigismember(&now, signal_number) == 1);
  }
  return held;
}

// A listing file that notes, at each write, which terminal signals were held back.
class MaskRecordingFile : public ListingFile {
 public:
  // Takes the vector by reference because the listing owns this object; the notes have to outlive
  // it for the test to read them.
  explicit MaskRecordingFile(std::vector<std::vector<bool>>& during) : during_(during) {}
  bool clear() override { return true; }
  bool append(std::string_view) override {
    // The mask is read from inside the write itself, the one moment at which the signals should be
    // held.
    during_.push_back(terminal_signals_held());
    return true;
  }
  bool close() override { return true; }
  std::string reason() const override { return {}; }

 private:
  std::vector<std::vector<bool>>& during_;
};

TEST(Listing, TheTerminalSignalsAreOnlyHeldDuringTheWrite) {
  const std::vector<bool> none(3, false);
  const std::vector<bool> all(3, true);
  // If the test began with one of these signals blocked, the later comparisons with none would say
  // nothing about the listing.
  ASSERT_EQ(terminal_signals_held(), none);
  std::vector<std::vector<bool>> during;
  Listing listing({}, [&](const std::filesystem::path&, std::string&) {
    return std::make_unique<MaskRecordingFile>(during);
  });
  listing.open("NOISE.LST");
  listing.put_record(" A");
  EXPECT_EQ(terminal_signals_held(), none) << "held while a record is only taken";
  // Writes " A" and so makes the first note; the close below writes " B" and makes the second.
  listing.flush();
  listing.put_record(" B");
  listing.close();
  // One note for each write. The test must stop here on another count, as both entries are indexed
  // next.
  ASSERT_EQ(during.size(), 2U);
  EXPECT_EQ(during[0], all) << "the first write";
  EXPECT_EQ(during[1], all) << "the write at the close";
  EXPECT_EQ(terminal_signals_held(), none) << "still held after the writes";
}

TEST(Listing, OpeningCreatesAMissingFile) {
  testdb::TempFolder folder;
  Listing listing(folder.path(), noisemodel::open_listing_file);
  listing.open("NOISBW.OUT");
  EXPECT_TRUE(listing.is_open());
  // Checked apart from the contents, which would be empty for a missing file too.
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "NOISBW.OUT"));
  listing.close();
  EXPECT_FALSE(listing.is_open());
  EXPECT_EQ(contents(folder.path() / "NOISBW.OUT"), "");
}

TEST(Listing, ReopeningKeepsThePosition) {
  testdb::TempFolder folder;
  const auto path = folder.path() / "NOISE.LST";
  put(path, "STALE\r\n");
  for (int run = 0; run < 2; ++run) {  // a second program run replaces the first one's records
    // A new Listing in each pass stands for a new program run, so its first record cuts the file.
    // Without that cut the second pass would find four records.
    Listing listing(folder.path(), noisemodel::open_listing_file);
    listing.open("NOISE.LST");
    listing.put_record(" FIRST");
    listing.flush();
    // Opening the same name again within one Listing must not cut the file: " SECOND" goes after "
    // FIRST".
    listing.open("NOISE.LST");
    listing.put_record(" SECOND");
    listing.close();
    EXPECT_EQ(contents(path), " FIRST\r\n SECOND\r\n");
  }
}

TEST(Listing, AnOpeningThatFailsIsTheErrorStop) {
  testdb::TempFolder folder;
  // A folder under the listing's name makes the opening fail even for root, which missing access
  // rights would not do.
  std::filesystem::create_directory(folder.path() / "NOISE.LST");
  const Outcome got = run(
      [](Session& s) {
        s.listing.open("NOISE.LST");
        noisemodel::normal_stop();
      },
      "", folder.path());
  EXPECT_EQ(got.status, 1);
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.err, "error 1003: opening NOISE.LST\r\n- Is a directory\r\n");
}

// A listing file that takes a limited number of bytes, and then only whole records.
struct LimitedFile : ListingFile {
  // Points at a string of the test, so what was stored can still be looked at after the listing
  // has destroyed this object.
  std::string* stored;
  std::size_t limit;
  bool close_fails;
  int* appends;
  LimitedFile(std::string* s, std::size_t l, bool c, int* a)
      : stored(s), limit(l), close_fails(c), appends(a) {}
  bool clear() override {
    stored->clear();
    return true;
  }
  bool append(std::string_view bytes) override {
    // Counts the failed attempts too, so a retry after a failure would show.
    ++*appends;
    if (stored->size() + bytes.size() <= limit) {
      stored->append(bytes);
      return true;
    }
    // Keeps the whole records among the bytes that still fit. With a limit of 20 and 8 bytes
    // stored, 12 of the next 16 fit; the last line end among them is at index 7, so 8 bytes are
    // kept. If no line end fits, rfind gives npos, adding 1 wraps it to 0, and nothing is kept.
    const std::string_view fits = bytes.substr(0, limit - stored->size());
    stored->append(fits.substr(0, fits.rfind('\n') + 1));
    return false;
  }
  bool close() override { return !close_fails; }
  // This text becomes the second line of the error report.
  std::string reason() const override {
    return close_fails ? "Input/output error" : "No space left on device";
  }
};

TEST(Listing, AFailedWriteEndsAtARecordAndIsTheErrorStop) {
  // Cleared before the first record is stored, so OLD does not count towards the limit of 20.
  std::string stored = "OLD\r\n";
  int appends = 0;
  const auto opener = [&](const std::filesystem::path& path, std::string&) {
    // An empty folder joined with the name gives the bare name.
    EXPECT_EQ(path, std::filesystem::path("NOISE.LST"));
    return std::make_unique<LimitedFile>(&stored, 20, false, &appends);
  };
  std::string at_first_read;
  const auto routine = [&](Session& s) {
    s.listing.open("NOISE.LST");
    const Layout row{"1X I5"};
    noisemodel::write_listing(s, row, INT{1});
    noisemodel::write_console(s, Layout{R"(" ASK")"});
    INT answer = 0;
    noisemodel::read(s, answer);
    at_first_read = stored;  // the record was written before the read
    // The layout has room for one number, so the second value starts a new record. Both are held
    // and go out in one append of 16 bytes.
    noisemodel::write_listing(s, row, INT{2}, INT{3});
    // The held records are written before this read, and that write fails, so the normal stop
    // below is not reached.
    noisemodel::read(s, answer);
    noisemodel::normal_stop();
  };
  // Each read has an answer waiting, so the end of input cannot be the cause of the stop.
  const Outcome got = run(routine, "1\n2\n", {}, opener);
  EXPECT_EQ(got.status, 1);
  EXPECT_EQ(at_first_read, "     1\r\n");
  EXPECT_EQ(stored, "     1\r\n     2\r\n");
  EXPECT_EQ(appends, 2);          // given up after the failure, never retried
  EXPECT_EQ(got.out, "ASK\r\n");  // no stop text
  EXPECT_EQ(got.err, "error 1002: writing NOISE.LST\r\n- No space left on device\r\n");
}

// The limit of 100 leaves ample room, so the record is stored and the close alone fails. The
// normal stop closes the listing before it writes its text, which is why the console stays empty.
TEST(Listing, AFailedCloseIsTheErrorStop) {
  std::string stored;
  int appends = 0;
  const Outcome got = run(
      [&](Session& s) {
        s.listing.open("NOISE.LST");
        noisemodel::write_listing(s, Layout{R"(" LAST")"});
        noisemodel::normal_stop();
      },
      "", {},
      [&](const std::filesystem::path&, std::string&) {
        return std::make_unique<LimitedFile>(&stored, 100, true, &appends);
      });
  EXPECT_EQ(got.status, 1);
  EXPECT_EQ(stored, " LAST\r\n");
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.err, "error 1004: closing NOISE.LST\r\n- Input/output error\r\n");
}

TEST(Listing, AHostFileThatIsFullEndsAtARecord) {
  testdb::TempFolder folder;
  const auto path = folder.path() / "NOISE.LST";
  // Longer than the size limit set below, so the file has to be cut before the new records can go
  // in.
  put(path, std::string(500, 'x'));
  // The file size limit makes the write stop after 100 bytes, in the middle of a record.
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit limited = before;
  // The hard limit stays as it was, so the old soft limit can be set again afterwards without
  // special rights.
  limited.rlim_cur = 100;
  // By default this signal ends the process when a write passes the limit. Ignored, it lets the
  // write fail with an error that the listing can report.
  auto* const old_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const Outcome got = run(
      [](Session& s) {
        s.listing.open("NOISE.LST");
        // Thirty records of 11 bytes make 330, well past the limit.
        for (INT i = 10; i < 40; ++i) noisemodel::write_listing(s, Layout{R"("RECORD" I3)"}, i);
        noisemodel::normal_stop();
      },
      "", folder.path());
  // The limit and the handler belong to the whole process, so both are put back before the checks
  // and before other tests write files.
  setrlimit(RLIMIT_FSIZE, &before);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(got.status, 1);
  std::string expected;
  for (int i = 10; i < 19; ++i) expected += "RECORD " + std::to_string(i) + "\r\n";  // 9 x 11 bytes
  EXPECT_EQ(contents(path), expected);
  // Compares the start of the report alone and leaves the system's reason open.
  EXPECT_EQ(got.err.rfind("error 1002: writing NOISE.LST\r\n- ", 0), 0U);
}

}  // namespace
