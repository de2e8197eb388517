// The programs, their small runs with the listings worked out by hand, and the two runners.
#include "fault_support.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "noisebw.hpp"
#include "noisestats.hpp"
#include "noisestats_basic.hpp"

namespace faults {

// Each row fills the Program fields in their declaration order, so a field added in the middle of
// the struct shifts every later value here. The table is built once and lives until the process
// exits, which keeps the references handed out by program() and stored in Child valid.
const std::vector<Program>& programs() {
  static const std::vector<Program> all = {
      {"noisestats", NOISESTATS_PROGRAM, noisestats::main_routine, "NOISE.LST", false,
       "1\n35.0 -75.0 'SITE A'\n-1 1\n10.0\n14.0\n1\n", "1\n35 -75 'A'\n-1 1\n",
       "5\n-33.9, 18.4, 'CAPE SITE'\n-140 2\n0.0\n1.0 2.0 0.5\n25\n2\n",
       "2\n10 20 'X'\n-3 1\n-1.0\n1.0\n2.0\n0.0\n7.5\n3\n", 60},
      {"noisestats_basic", NOISESTATS_BASIC_PROGRAM, noisestats_basic::main_routine, "NOISE.LST",
       false, "1\n35.0 -75.0 'SITE A'\n-1 1\n10.0\n14.0\n1\n", "1\n35 -75 'A'\n-1 1\n",
       "5\n-33.9, 18.4, 'CAPE SITE'\n-140 2\n0.0\n1.0 2.0 0.5\n25\n2\n",
       "2\n10 20 'X'\n-3 1\n-1.0\n1.0\n2.0\n0.0\n7.5\n3\n", 98},
      {"noisebw", NOISEBW_PROGRAM, noisebw::main_routine, "NOISBW.OUT", true,
       "1\n35.0 -75.0 'SITE A'\n2000 1\n10.0\n14.0\n", "1\n35 -75 'A'\n2000 1\n",
       "5\n-20 100 'S'\n20 3\n-2.0\n25\n", "4\n0 0 'Z'\n1e4 2\n0.0\n1 5 2\n3.5\n", 60},
  };
  return all;
}

const Program& program(std::string_view name) {
  for (const auto& p : programs())
    if (p.name == name) return p;
  throw std::invalid_argument("no program " + std::string(name));
}

// Builds the expected text rather than running anything. The name is cut at 40 characters and
// padded with blanks to exactly 40, so 'SITE A' is followed by 34 blanks before the CR LF.
std::string small_run_listing(const Program& program, std::string_view name) {
  std::string a40(name.substr(0, std::min<std::size_t>(name.size(), 40)));
  a40.resize(40, ' ');
  // The location line: four empty records, then 2X "LAT = " F6.2 ",  LONG = " F7.2 ",  " A40.
  std::string listing = "\r\n\r\n\r\n\r\n  LAT =  35.00,  LONG =  -75.00,  " + a40 + "\r\n";
  if (program.name == "noisebw") {
    listing +=
        "  WINTER,  LMT = 14.0,  BANDWIDTH =   2000.\r\n"
        "\r\n"
        "             ---MEDIAN ATMOSPHERIC NOISE OR DBW(1HZ)--\r\n"
        "       FMHZ   NOISE   DL   DU   SL   SM   SU   VD  SVD\r\n"
        "\r\n"
        "     10.000  -144.0  8.0 10.0  1.5  4.0  2.0  6.5  1.2\r\n"
        "\r\n\r\n\r\n\r\n\r\n";
    return listing;
  }
  listing +=
      "  WINTER,  LMT = 14.0,  BUSINESS NOISE   \r\n"
      "\r\n"
      "             ---MEDIAN NOISE VALUES IN DBW--  STATISTICAL VALUES IN DB\r\n" +
      std::string(50, ' ') +
      "OVERALL NOISE\r\n"
      "       FMHZ    ATMO     GAL MANMADE OVERALL   DL   DU   SL   SM   SU\r\n"
      "\r\n"
      "     10.000  -144.0  -175.0  -154.9  -143.4  7.8  9.8  1.4  3.5  1.8\r\n";
  // Only noisestats ends its page with a form feed; noisestats_basic shares every line above but
  // stops after the table row.
  if (program.name == "noisestats") listing += "\f\r\n";  // the page end
  return listing;
}

// Replaces the second line of the small run. With first = 2 (just after "1\n") and second = 22
// (just after the 19 characters of the location and their line end), the season line and
// everything from the third line on are kept.
std::string small_run_with_location(const Program& program, std::string_view location_line) {
  const std::string run(program.small_run);
  const std::size_t first = run.find('\n') + 1;
  const std::size_t second = run.find('\n', first) + 1;
  return run.substr(0, first) + std::string(location_line) + "\n" + run.substr(second);
}

// All four seasons get the same tables, so a run gives the same numbers whichever season it asks
// for. The VDCOF files are written for the programs that do not load them too.
void write_default_database(const std::filesystem::path& folder) {
  const auto season = testdb::flat_season();
  const auto vd = testdb::flat_vd();
  for (int n = 1; n <= 4; ++n) {
    testdb::write_coeffs(folder / ("ISCOF" + std::to_string(n)), season);
    testdb::write_reals(folder / ("VDCOF" + std::to_string(n)), vd);
  }
}

// Binary mode keeps CR LF and form feeds as they are, since listings are compared byte for byte.
// The error_code overload makes a missing path a plain nullopt instead of an exception.
std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace {

// A missing listing and an empty one both give an empty string; listing_exists is what tells them
// apart.
void take_listing(Outcome& outcome, const Program& program, const std::filesystem::path& folder) {
  const auto listing = read_file(folder / std::string(program.listing));
  outcome.listing_exists = listing.has_value();
  outcome.listing = listing.value_or("");
}

}  // namespace

Outcome run_in_process(const Program& program, const std::filesystem::path& folder,
                       std::string_view input, const noisemodel::ListingOpener& opener) {
  std::istringstream in{std::string(input)};
  std::ostringstream out;
  std::ostringstream err;
  // The inner block destroys the session before the output strings and the listing are collected,
  // so the result also includes anything written while the session shuts down.
  Outcome outcome;
  {
    noisemodel::Session session(in, out, err, folder, opener);
    outcome.status = noisemodel::run_program(session, program.main_routine);
  }
  outcome.out = out.str();
  outcome.err = err.str();
  take_listing(outcome, program, folder);
  return outcome;
}

Outcome run_in_fresh_folder(const Program& program, std::string_view input) {
  testdb::TempFolder folder;
  write_default_database(folder.path());
  return run_in_process(program, folder.path(), input);
}

// ---------------------------------------------------------------------------------------------
// Child processes.

namespace {

// Reports errno, so it must directly follow the failed call, with nothing in between that could
// change it.
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// Reads what is there from a pipe into text; false at its end.
bool drain(int fd, std::string& text) {
  char buffer[65536];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0) {
    text.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  // An interrupted or empty read is not the end: the caller closes the descriptor on false, so
  // only a real end or another error may return it.
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  return false;
}

// Half a millisecond between two looks at a process, for at most 20 seconds.
constexpr int WAIT_ATTEMPTS = 40000;
void pause_briefly() {
  const timespec pause{0, 500000};
  ::nanosleep(&pause, nullptr);
}

// One round of feeding the input and collecting both outputs; returns when something moved.
void pump(int& in, std::string& pending, int& out, std::string& out_text, int& err,
          std::string& err_text) {
  // The input is polled only while bytes are pending. An idle pipe is nearly always writable, so
  // watching it without data would make poll return at once and turn the callers' loops into busy
  // waiting. owners maps each slot back to the caller's descriptor, because the slots shift when
  // one is left out.
  pollfd fds[3];
  nfds_t count = 0;
  int* owners[3];
  if (in >= 0 && !pending.empty()) {
    fds[count] = {in, POLLOUT, 0};
    owners[count++] = &in;
  }
  if (out >= 0) {
    fds[count] = {out, POLLIN, 0};
    owners[count++] = &out;
  }
  if (err >= 0) {
    fds[count] = {err, POLLIN, 0};
    owners[count++] = &err;
  }
  if (count == 0) return;
  if (::poll(fds, count, -1) < 0) {
    check(errno == EINTR, "poll");
    return;
  }
  for (nfds_t i = 0; i < count; ++i) {
    if (fds[i].revents == 0) continue;
    int& fd = *owners[i];
    if (&fd == &in) {
      // The pipe may take only part of the text; just the bytes written are dropped and the rest
      // waits for the next round.
      const ssize_t n = ::write(in, pending.data(), pending.size());
      if (n > 0) {
        pending.erase(0, static_cast<std::size_t>(n));
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        pending.clear();  // the program has stopped reading
      }
    } else if (!drain(fd, &fd == &out ? out_text : err_text)) {
      ::close(fd);
      // The caller's own descriptor becomes -1 through owners, which takes it out of later rounds
      // and ends the loops that test for it.
      fd = -1;
    }
  }
}

}  // namespace

Child::Child(const Program& program, const std::filesystem::path& folder,
             std::optional<std::size_t> file_size_limit, ChildOutput output)
    : program_(program), folder_(folder) {
  // Without this, writing to a program that has already ended would kill the test process;
  // ignored, the write fails with an error that pump handles.
  std::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  // Close-on-exec keeps the program from inheriting spare pipe ends. If it held the write end of
  // its own input, closing the input here would never give it an end of file.
  check(::pipe2(in, O_CLOEXEC) == 0 && ::pipe2(out, O_CLOEXEC) == 0 && ::pipe2(err, O_CLOEXEC) == 0,
        "pipe");
  // With the only read end gone before the fork, the program's first write to its output already
  // meets a broken pipe. Setting -1 tells pump and finish that there is nothing to read.
  if (output.closed) {
    ::close(out[0]);
    out[0] = -1;
  }
  // Both strings are built before the fork, because allocating memory is not async-signal-safe in
  // the child.
  const std::string path(program.executable);
  const std::string where = folder.string();
  pid_ = ::fork();
  check(pid_ >= 0, "fork");
  if (pid_ == 0) {
    // Only async-signal-safe calls from here to the exec.
    ::dup2(in[0], 0);
    if (output.file == nullptr) {
      ::dup2(out[1], 1);
    } else {
      const int fd = ::open(output.file, O_WRONLY);
      if (fd < 0) ::_exit(127);
      ::dup2(fd, 1);
    }
    ::dup2(err[1], 2);
    if (::chdir(where.c_str()) != 0) ::_exit(127);
    // The signal mask survives exec, so a signal blocked in the test process would otherwise stay
    // blocked in the program.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // The program starts with every signal at its default action, as from a shell, so that
    // what it ignores it ignores by itself.
    for (const int signal : {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM, SIGHUP}) ::signal(signal, SIG_DFL);
    if (file_size_limit) {
      const rlimit cap{static_cast<rlim_t>(*file_size_limit),
                       static_cast<rlim_t>(*file_size_limit)};
      if (::setrlimit(RLIMIT_FSIZE, &cap) != 0) ::_exit(127);
    }
    char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
    char env_path[] = "PATH=/usr/bin:/bin";
    char* const envp[] = {env_path, nullptr};
    ::execve(path.c_str(), argv, envp);
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // The parent keeps the opposite ends. The input is made non-blocking so that a long text cannot
  // stall the test in write while the program itself waits for its output to be read.
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
  ::fcntl(in_, F_SETFL, O_NONBLOCK);
}

// Covers a test that leaves before finish(): the program is killed and then reaped, so neither a
// running process nor a zombie remains. After finish() pid_ is -1 and this part is skipped.
Child::~Child() {
  for (int fd : {in_, out_, err_})
    if (fd >= 0) ::close(fd);
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

// Collects both outputs while feeding, since a program blocked on a full output pipe would never
// read the rest of its input.
void Child::write_input(std::string_view bytes) {
  std::string pending(bytes);
  while (!pending.empty() && in_ >= 0) pump(in_, pending, out_, out_text_, err_, err_text_);
}

void Child::close_input() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
}

// Counts occurrences in everything read since the start, not since the last call. To wait for a
// question asked a second time, pass 2; text that has already arrived returns at once without
// reading.
bool Child::read_output_until(std::string_view text, int occurrences) {
  std::string none;
  const auto seen = [&] {
    int count = 0;
    for (auto at = out_text_.find(text); at != std::string::npos;
         at = out_text_.find(text, at + text.size()))
      ++count;
    return count;
  };
  while (seen() < occurrences) {
    if (out_ < 0) return false;
    pump(in_, none, out_, out_text_, err_, err_text_);
  }
  return true;
}

void Child::wait_until_reading() {
  // Standard input is descriptor 0.
  wait_until_in_system_call(std::to_string(SYS_read), "0x0");
}

void Child::wait_until_writing() {
  wait_until_in_system_call(std::to_string(SYS_write), {});
}

// Polls the host's view of the process until the call number, and the first argument if given,
// match. For reading, that argument is 0x0, so a read on a data base file does not count. A
// timeout or an unreadable entry records a test failure and returns without throwing.
void Child::wait_until_in_system_call(std::string_view number, std::string_view first_argument) {
  const std::string file = "/proc/" + std::to_string(pid_) + "/syscall";
  for (int attempt = 0; attempt < WAIT_ATTEMPTS; ++attempt) {
    std::ifstream in(file);
    std::string shown_number, shown_argument;
    if (!(in >> shown_number)) {
      ADD_FAILURE() << "the host does not show the system call of process " << pid_;
      return;
    }
    // A process that is not blocked shows "running".
    if (shown_number == number && (in >> shown_argument) &&
        (first_argument.empty() || shown_argument == first_argument))
      return;
    pause_briefly();
  }
  ADD_FAILURE() << "process " << pid_ << " never blocked in system call " << number;
}

void Child::send(int signal) {
  ::kill(pid_, signal);
}

void Child::wait_until_signal_taken(int signal) {
  const std::string file = "/proc/" + std::to_string(pid_) + "/status";
  // The masks in the status file are hexadecimal with signal n at bit n - 1: SIGTERM, 15, is
  // 0x4000. substr(7) cuts the label, and stoull skips the tab after it.
  const unsigned long long bit = 1ULL << (signal - 1);
  for (int attempt = 0; attempt < WAIT_ATTEMPTS; ++attempt) {
    std::ifstream in(file);
    std::string line;
    bool ended = !in;
    unsigned long long pending = 0, blocked = 0;
    while (std::getline(in, line)) {
      const auto field = [&](std::string_view name) { return line.rfind(name, 0) == 0; };
      // An ended child stays a zombie, state Z, until it is waited for, so its status file is
      // still there to show the end.
      if (field("State:")) ended = ended || line.find('Z') != std::string::npos;
      if (field("SigPnd:") || field("ShdPnd:")) pending |= std::stoull(line.substr(7), nullptr, 16);
      if (field("SigBlk:")) blocked = std::stoull(line.substr(7), nullptr, 16);
    }
    // Pending alone is not enough, as the signal may be about to be delivered; pending and blocked
    // together mean that the program is holding it back.
    if (ended || ((pending & bit) != 0 && (blocked & bit) != 0)) return;
    pause_briefly();
  }
  ADD_FAILURE() << "signal " << signal << " sent to process " << pid_ << " never took effect";
}

// The order matters: closing the input lets a waiting read see the end, both outputs are drained
// so that the program cannot block on a full pipe, and only then is it waited for.
Outcome Child::finish() {
  close_input();
  std::string none;
  while (out_ >= 0 || err_ >= 0) pump(in_, none, out_, out_text_, err_, err_text_);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) check(errno == EINTR, "waitpid");
  // The process is reaped and its number may be reused, so the destructor must no longer signal or
  // wait for it.
  pid_ = -1;
  Outcome outcome;
  if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  outcome.out = std::move(out_text_);
  outcome.err = std::move(err_text_);
  take_listing(outcome, program_, folder_);
  return outcome;
}

Outcome run_executable(const Program& program, const std::filesystem::path& folder,
                       std::string_view input, std::optional<std::size_t> file_size_limit) {
  Child child(program, folder, file_size_limit);
  child.write_input(input);
  return child.finish();
}

}  // namespace faults
