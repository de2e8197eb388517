// Interruption by a terminating signal with its default action (Ctrl-C, a kill): while the
// program waits at a question everything it has written is in the listing; at any moment of
// a long piped run the listing is a prefix of the complete one that ends at a record boundary.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <random>
#include <string>
#include <thread>

#include "fault_support.hpp"

namespace faults {
namespace {

TEST(Interruption, SignalWhileWaitingAtAQuestion) {
  struct Case {
    const char* name;
    bool after_small_run;       // the small run's answers come first
    bool up_to_frequency;       // then the next run's answers up to the frequency question
    std::string_view wait_for;  // the question the program then waits at...
    int occurrence;             // ...the how-manieth time it is asked
  };
  const Case cases[] = {
      {"at the first frequency question", false, true, "LOOP OF FMHZ.", 1},
      {"at the season question after a table", true, false, SEASON_QUESTION, 2},
      {"at the frequency question of the next run", true, true, "LOOP OF FMHZ.", 2},
  };
  for (const auto& program : programs()) {
    for (const int signal : {SIGINT, SIGTERM}) {
      for (const auto& c : cases) {
        SCOPED_TRACE(std::string(program.name) + ", signal " + std::to_string(signal) + " " +
                     c.name);
        testdb::TempFolder folder;
        write_default_database(folder.path());
        Child child(program, folder.path());
        std::string answers;
        if (c.after_small_run) answers += program.small_run;
        if (c.up_to_frequency) answers += program.up_to_frequency;
        child.write_input(answers);
        ASSERT_TRUE(child.read_output_until(std::string(c.wait_for) + "\r\n", c.occurrence));
        child.wait_until_reading();
        child.send(signal);
        const Outcome got = child.finish();
        EXPECT_EQ(got.signal, signal);
        EXPECT_EQ(got.listing, c.after_small_run ? small_run_listing(program) : "");
      }
    }
  }
}

// All seasons in time blocks for 60 frequencies, twice over: a listing of many records, written
// in large blocks.
std::string long_run(const Program& program) {
  const std::string run = program.name == "noisebw"
                              ? "5\n-20 100 'S'\n20 3\n0.0\n0.5 30 0.5\n25\n"
                              : "5\n-33.9 18.4 'CAPE SITE'\n-140 2\n0.0\n0.5 30 0.5\n25\n2\n";
  return run + run + std::string(END_PROGRAM);
}

TEST(Interruption, SignalAtAnyMomentOfALongPipedRun) {
  for (const auto& program : programs()) {
    SCOPED_TRACE(program.name);
    const std::string answers = long_run(program);

    testdb::TempFolder folder;
    write_default_database(folder.path());
    const auto start = std::chrono::steady_clock::now();
    const Outcome complete = run_executable(program, folder.path(), answers);
    const auto duration = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(complete.status, 0);
    ASSERT_FALSE(complete.listing.empty());

    // Moments spread over the length of a whole run, in a fixed pseudo-random order.
    std::mt19937 moments(20240607U);
    std::uniform_real_distribution<double> fraction(0.0, 1.1);
    for (int trial = 0; trial < 12; ++trial) {
      testdb::TempFolder trial_folder;
      write_default_database(trial_folder.path());
      Child child(program, trial_folder.path());
      child.write_input(answers);
      child.close_input();
      std::this_thread::sleep_for(
          std::chrono::duration_cast<std::chrono::microseconds>(duration * fraction(moments)));
      child.send(trial % 2 == 0 ? SIGTERM : SIGINT);
      const Outcome got = child.finish();
      SCOPED_TRACE("trial " + std::to_string(trial) + ", " + std::to_string(got.listing.size()) +
                   " bytes written");
      EXPECT_EQ(complete.listing.substr(0, got.listing.size()), got.listing);
      EXPECT_TRUE(ends_at_record_boundary(got.listing));
      if (got.signal == 0) {
        EXPECT_EQ(got.listing, complete.listing);
      }
    }
  }
}

// The listing is a named pipe that the test reads slowly, so the signal comes while the
// program is blocked in the middle of writing a block of records: the block must still arrive
// whole before the program ends.
TEST(Interruption, SignalInTheMiddleOfAListingWrite) {
  for (const auto& program : programs()) {
    const std::string answers = long_run(program);
    testdb::TempFolder plain;
    write_default_database(plain.path());
    const Outcome complete = run_executable(program, plain.path(), answers);
    ASSERT_EQ(complete.status, 0) << program.name;
    for (const int signal : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(std::string(program.name) + ", signal " + std::to_string(signal));
      testdb::TempFolder folder;
      write_default_database(folder.path());
      const std::string pipe = (folder.path() / std::string(program.listing)).string();
      ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
      Child child(program, folder.path());
      child.write_input(answers);
      child.close_input();
      const int reader = ::open(pipe.c_str(), O_RDONLY | O_CLOEXEC);  // waits for the program
      ASSERT_GE(reader, 0);
      std::string got;
      char buffer[4096];
      // Take records a page at a time until the program is blocked on the full pipe with the
      // bytes in it ending inside a record: it is then half-way through writing a block.
      for (;;) {
        child.wait_until_writing();
        int queued = 0;
        ASSERT_EQ(::ioctl(reader, FIONREAD, &queued), 0);
        const std::size_t sent = got.size() + static_cast<std::size_t>(queued);
        ASSERT_LT(sent, complete.listing.size());
        if (!ends_at_record_boundary(std::string_view(complete.listing).substr(0, sent))) break;
        const ssize_t n = ::read(reader, buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        got.append(buffer, static_cast<std::size_t>(n));
      }
      child.send(signal);
      child.wait_until_signal_taken(signal);
      for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;)
        got.append(buffer, static_cast<std::size_t>(n));
      ::close(reader);
      const Outcome ended = child.finish();
      EXPECT_EQ(ended.signal, signal);
      EXPECT_LT(got.size(), complete.listing.size());
      EXPECT_EQ(complete.listing.substr(0, got.size()), got);
      EXPECT_TRUE(ends_at_record_boundary(got)) << got.size() << " bytes arrived";
    }
  }
}

}  // namespace
}  // namespace faults
