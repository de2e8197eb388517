// Runs each program of the suite on the transcript cases: a case folder holds the answers a
// user types, the expected console, error output, exit status and listing, and optionally
// directives that change the default data base of the working folder. The program runs in a
// fresh folder with the answers as its standard input and is compared byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "test_database.hpp"

namespace {

namespace fs = std::filesystem;

struct Program {
  const char* name;     // folder of its cases
  const char* path;     // the built executable
  const char* listing;  // the listing it writes in its working folder
};

const Program PROGRAMS[] = {
    {"noisestats", NOISESTATS_PROGRAM, "NOISE.LST"},
    {"noisestats_basic", NOISESTATS_BASIC_PROGRAM, "NOISE.LST"},
    {"noisebw", NOISEBW_PROGRAM, "NOISBW.OUT"},
};

constexpr int timeout_seconds = 30;

struct Case {
  const Program* program;
  fs::path folder;
  std::string name;  // <program>_<folder>, letters, digits and underscores only
};

std::vector<Case> find_cases() {
  std::vector<Case> cases;
  for (const Program& program : PROGRAMS) {
    const fs::path root = fs::path(TRANSCRIPT_CASES) / program.name;
    std::error_code ec;
    if (!fs::is_directory(root, ec)) continue;
    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(root)) {
      if (entry.is_directory()) folders.push_back(entry.path());
    }
    std::sort(folders.begin(), folders.end());
    for (const fs::path& folder : folders) {
      std::string name = std::string(program.name) + "_" + folder.filename().string();
      for (char& c : name) {
        const bool keep =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!keep) c = '_';
      }
      cases.push_back({&program, folder, name});
    }
  }
  return cases;
}

// The bytes of a regular file; nothing for a missing file or a directory.
std::optional<std::string> read_file(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Shows a line with its control characters visible, so that a missing CR is seen.
std::string visible(const std::string& line) {
  std::string out;
  for (const char c : line) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

// Lines that keep their LF, so that a difference in line ends is a difference of a line.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

// Empty when equal; otherwise where the two first differ.
std::string first_difference(const std::string& expected, const std::string& actual) {
  if (expected == actual) return {};
  const auto want = split_lines(expected);
  const auto got = split_lines(actual);
  std::size_t i = 0;
  while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
  std::ostringstream out;
  out << "first difference at line " << i + 1 << " (expected " << expected.size() << " bytes, got "
      << actual.size() << ")\n";
  out << "  expected: " << (i < want.size() ? "\"" + visible(want[i]) + "\"" : "<end>") << "\n";
  out << "  actual:   " << (i < got.size() ? "\"" + visible(got[i]) + "\"" : "<end>") << "\n";
  return out.str();
}

// A name of the working folder as a directive gives it: a plain file name, nothing above.
fs::path working_file(const fs::path& work, const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    throw std::runtime_error("bad file name in a directive: \"" + name + "\"");
  }
  return work / name;
}

float number(const std::string& word) {
  std::size_t used = 0;
  const float value = std::stof(word, &used);
  if (used != word.size()) throw std::runtime_error("bad number in a directive: " + word);
  return value;
}

std::uintmax_t byte_count(const std::string& word) {
  std::size_t used = 0;
  const unsigned long long value = std::stoull(word, &used);
  if (used != word.size() || word.front() == '-') {
    throw std::runtime_error("bad byte count in a directive: " + word);
  }
  return value;
}

// The default data base: the flat test season in every season file, a flat Vd table in every
// Vd file.
void write_default_database(const fs::path& work) {
  for (int k = 1; k <= 4; ++k) {
    testdb::write_coeffs(work / ("ISCOF" + std::to_string(k)), testdb::flat_season());
    testdb::write_reals(work / ("VDCOF" + std::to_string(k)), testdb::flat_vd());
  }
}

// The byte offset of element (i, j, k) of a named array of a season or Vd file, indices from 1
// with the first varying fastest: DECCOF(5,12,5), FRQCOF(14,12), MAPCOF(29,16,6), LINCOF(2,6)
// in a season file, VDCOF(5,12,2) in a Vd file.
std::uintmax_t element_offset(const std::string& array, const std::vector<int>& index) {
  struct Shape {
    const char* name;
    std::uintmax_t first_byte;
    std::vector<int> extents;
  };
  static const Shape shapes[] = {{"DECCOF", 0, {5, 12, 5}},
                                 {"FRQCOF", 1200, {14, 12}},
                                 {"MAPCOF", 1872, {29, 16, 6}},
                                 {"LINCOF", 13008, {2, 6}},
                                 {"VDCOF", 0, {5, 12, 2}}};
  for (const Shape& shape : shapes) {
    if (array != shape.name) continue;
    if (index.size() != shape.extents.size()) {
      throw std::runtime_error("wrong number of indices for " + array);
    }
    std::uintmax_t element = 0;
    std::uintmax_t stride = 1;
    for (std::size_t n = 0; n < index.size(); ++n) {
      if (index[n] < 1 || index[n] > shape.extents[n]) {
        throw std::runtime_error("index out of range for " + array);
      }
      element += static_cast<std::uintmax_t>(index[n] - 1) * stride;
      stride *= static_cast<std::uintmax_t>(shape.extents[n]);
    }
    return shape.first_byte + 4 * element;
  }
  throw std::runtime_error("unknown array " + array);
}

// Sets one REAL of a data base file, stored little-endian at its place in the file.
void set_coefficient(const fs::path& path, const std::string& array, const std::vector<int>& index,
                     float value) {
  const std::uintmax_t offset = element_offset(array, index);
  if (fs::file_size(path) < offset + 4) throw std::runtime_error("file too short for " + array);
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  char bytes[4];
  for (int b = 0; b < 4; ++b) bytes[b] = static_cast<char>((bits >> (8 * b)) & 0xFFU);
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(static_cast<std::streamoff>(offset));
  file.write(bytes, 4);
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

// Applies the directives of a case's `database` file in order.
void apply_directives(const fs::path& work, const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  int number_of_line = 0;
  while (std::getline(lines, line)) {
    ++number_of_line;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    std::istringstream words(line);
    std::string verb;
    std::string name;
    words >> verb >> name;
    std::vector<std::string> rest;
    for (std::string w; words >> w;) rest.push_back(w);
    const auto where = [&] { return " (database line " + std::to_string(number_of_line) + ")"; };
    const auto need = [&](std::size_t n) {
      if (rest.size() != n) throw std::runtime_error("wrong number of values" + where());
    };
    const fs::path path = working_file(work, name);
    if (verb == "remove") {
      need(0);
      if (!fs::remove(path)) throw std::runtime_error("no file to remove" + where());
    } else if (verb == "directory") {
      need(0);
      fs::remove_all(path);
      fs::create_directory(path);
    } else if (verb == "truncate") {
      need(1);
      fs::resize_file(path, byte_count(rest[0]));
    } else if (verb == "extend") {
      need(1);
      std::ofstream out(path, std::ios::binary | std::ios::app);
      const std::string zeros(static_cast<std::size_t>(byte_count(rest[0])), '\0');
      out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
      if (!out) throw std::runtime_error("cannot extend" + where());
    } else if (verb == "season") {
      need(1);
      testdb::write_coeffs(path, testdb::flat_season(number(rest[0])));
    } else if (verb == "vd") {
      need(2);
      testdb::write_reals(path, testdb::flat_vd(number(rest[0]), number(rest[1])));
    } else if (verb == "coefficient") {
      // coefficient NAME ARRAY i [j [k]] VALUE
      if (rest.size() < 3 || rest.size() > 5) {
        throw std::runtime_error("wrong number of values" + where());
      }
      std::vector<int> index;
      for (std::size_t n = 1; n + 1 < rest.size(); ++n) index.push_back(std::stoi(rest[n]));
      set_coefficient(path, rest[0], index, number(rest.back()));
    } else if (verb == "text") {
      // The line is everything after the single blank that follows the name.
      const std::size_t at = line.find(name, line.find(verb) + verb.size()) + name.size();
      const std::string appended = at < line.size() ? line.substr(at + 1) : std::string();
      std::ofstream out(path, std::ios::binary | std::ios::app);
      out << appended << "\r\n";
      if (!out) throw std::runtime_error("cannot append" + where());
    } else {
      throw std::runtime_error("unknown directive \"" + verb + "\"" + where());
    }
  }
}

struct Outcome {
  bool finished = false;  // exited by itself
  int status = -1;        // its exit status when it did
  std::string how;        // otherwise what became of it
};

// Runs the program in `work` with no arguments and PATH as its only environment, standard
// input from `input`, standard output and error into files of `capture`.
Outcome run_program(const char* program, const fs::path& work, const fs::path& input,
                    const fs::path& capture) {
  const std::string out_path = (capture / "stdout").string();
  const std::string err_path = (capture / "stderr").string();
  const std::string in_path = input.string();
  const std::string work_path = work.string();
  const char* path_now = std::getenv("PATH");
  std::string path_entry = std::string("PATH=") + (path_now ? path_now : "/usr/bin:/bin");
  char* argv[] = {const_cast<char*>(program), nullptr};
  char* envp[] = {path_entry.data(), nullptr};

  const pid_t child = fork();
  if (child < 0) return {false, -1, std::string("fork failed: ") + std::strerror(errno)};
  if (child == 0) {
    // Only async-signal-safe calls from here to the exec.
    const int in = open(in_path.c_str(), O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
        chdir(work_path.c_str()) != 0) {
      _exit(126);
    }
    execve(program, argv, envp);
    _exit(127);
  }

  // Wait for it, a hang being a failure: after the time allowed it is killed.
  const timespec pause{0, 5'000'000};
  const long limit = timeout_seconds * 200L;
  int wstatus = 0;
  for (long tick = 0;; ++tick) {
    const pid_t done = waitpid(child, &wstatus, WNOHANG);
    if (done == child) break;
    if (done < 0 && errno != EINTR) return {false, -1, "waitpid failed"};
    if (tick >= limit) {
      kill(child, SIGKILL);
      waitpid(child, &wstatus, 0);
      return {false, -1, "did not finish within " + std::to_string(timeout_seconds) + " s"};
    }
    nanosleep(&pause, nullptr);
  }
  if (WIFEXITED(wstatus)) return {true, WEXITSTATUS(wstatus), {}};
  if (WIFSIGNALED(wstatus)) {
    return {false, -1, "ended by signal " + std::to_string(WTERMSIG(wstatus))};
  }
  return {false, -1, "ended in an unknown way"};
}

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.folder.string();
}

class transcript : public ::testing::TestWithParam<Case> {};

TEST_P(transcript, matches) {
  const Case& c = GetParam();
  SCOPED_TRACE("case " + c.folder.string() + ": " +
               read_file(c.folder / "description").value_or("(no description)"));

  // Every case states its input, console and exit status; a missing one is a broken case.
  const auto answers = c.folder / "answers.txt";
  const auto console = read_file(c.folder / "expected.console");
  const auto status_text = read_file(c.folder / "expected.status");
  ASSERT_TRUE(fs::is_regular_file(answers)) << "the case has no answers.txt";
  ASSERT_TRUE(console) << "the case has no expected.console";
  ASSERT_TRUE(status_text) << "the case has no expected.status";
  std::string digits = *status_text;
  while (!digits.empty() && (digits.back() == '\n' || digits.back() == '\r')) digits.pop_back();
  ASSERT_TRUE(
      !digits.empty() && digits.size() <= 3 &&
      std::all_of(digits.begin(), digits.end(), [](char d) { return d >= '0' && d <= '9'; }))
      << "expected.status must hold the exit status as digits: \"" << visible(*status_text) << "\"";
  const int want_status = std::stoi(digits);
  const std::string want_stderr = read_file(c.folder / "expected.stderr").value_or("");
  const std::string listing_name = c.program->listing;
  const auto want_listing =
      read_file(c.folder / (listing_name == "NOISBW.OUT" ? "expected.out" : "expected.lst"));

  testdb::TempFolder work;
  testdb::TempFolder capture;
  write_default_database(work.path());
  if (const auto directives = read_file(c.folder / "database")) {
    try {
      apply_directives(work.path(), *directives);
    } catch (const std::exception& e) {
      FAIL() << "the case's database directives: " << e.what();
    }
  }

  const Outcome outcome = run_program(c.program->path, work.path(), answers, capture.path());
  ASSERT_TRUE(outcome.finished) << c.program->name << " " << outcome.how;

  const std::string got_stdout = read_file(capture.path() / "stdout").value_or("");
  const std::string got_stderr = read_file(capture.path() / "stderr").value_or("");
  EXPECT_EQ(outcome.status, want_status)
      << "exit status"
      << (outcome.status >= 126 ? " (126 or 127: the program could not be started)" : "");
  const auto same = [](const char* what, const std::string& expected, const std::string& actual) {
    const std::string difference = first_difference(expected, actual);
    EXPECT_TRUE(difference.empty()) << what << ": " << difference;
  };
  same("standard output", *console, got_stdout);
  same("standard error", want_stderr, got_stderr);

  const fs::path listing = work.path() / listing_name;
  const auto got_listing = read_file(listing);
  if (want_listing) {
    ASSERT_TRUE(got_listing) << listing_name << " was not written";
    same(listing_name.c_str(), *want_listing, *got_listing);
  } else {
    // A directory of that name, made by the case's data base, is not a listing.
    EXPECT_FALSE(got_listing) << listing_name << " must not exist after the run";
  }
}

// Names a case by its program and folder, e.g. noisestats_typical_request.
std::string case_name(const ::testing::TestParamInfo<Case>& param) {
  return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(, transcript, ::testing::ValuesIn(find_cases()), case_name);

}  // namespace
