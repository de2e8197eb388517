// Runs each program of the suite on the transcript cases: a case folder holds the answers a
// user types, the expected console, error output, exit status and listing, and optionally
// directives that change the default data base of the working folder. The program runs in a
// fresh folder with the answers as its standard input and is compared byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "process.hpp"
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
  testdb::write_default_database(work.path());
  if (const auto directives = read_file(c.folder / "database")) {
    try {
      testdb::apply_directives(work.path(), *directives);
    } catch (const std::exception& e) {
      FAIL() << "the case's database directives: " << e.what();
    }
  }

  const testproc::ProcessOutcome outcome =
      testproc::run_executable(c.program->path, work.path(), read_file(answers).value_or(""),
                               std::nullopt);  // no file-size limit
  ASSERT_FALSE(outcome.timed_out) << c.program->name << " did not finish";
  ASSERT_EQ(outcome.signal, 0) << c.program->name << " ended by a signal";

  const std::string& got_stdout = outcome.out;
  const std::string& got_stderr = outcome.err;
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
