// The README cannot go stale: its example sessions are run as written, by a shell, in a fresh
// home folder where the build has been installed into ~/.local, and the listing shown after
// each session is compared line by line with the listing the program wrote.
//
// In the README a session is a fenced block of the kind "sh" whose lines are "$ command" and
// whose last command pipes the answers into one of the programs; the next fenced block of the
// kind "text" is the listing it writes. Sessions run one after the
// other, each in the folder where the one before ended.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string rstrip(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
  return s;
}

// A text in single quotes for the shell.
std::string shell_quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct Fence {
  std::string kind;
  int line;  // the README line of the opening fence
  std::vector<std::string> lines;
};

std::vector<Fence> fences_of(const std::string& text) {
  std::vector<Fence> fences;
  std::istringstream in(text);
  bool open = false;
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (line.starts_with("```")) {
      if (!open) fences.push_back({line.substr(3), number, {}});
      open = !open;
      continue;
    }
    if (open) fences.back().lines.push_back(line);
  }
  return fences;
}

struct Example {
  int line;
  std::vector<std::string> commands;
  std::string program;  // the program the last command pipes into
  std::vector<std::string> listing;
};

std::vector<Example> examples_of(const std::string& readme) {
  const std::vector<Fence> fences = fences_of(readme);
  std::vector<Example> examples;
  for (std::size_t n = 0; n < fences.size(); ++n) {
    if (fences[n].kind != "sh" || fences[n].lines.empty()) continue;
    Example e{fences[n].line, {}, {}, {}};
    for (const std::string& line : fences[n].lines) {
      if (line.starts_with("$ ")) e.commands.push_back(line.substr(2));
    }
    // A session of one of the programs: its last command pipes the answers into it.
    if (e.commands.size() != fences[n].lines.size()) continue;
    const std::string& last = e.commands.back();
    e.program = last.substr(last.find_last_of("| ") + 1);
    if (e.program != "noisestats" && e.program != "noisestats_basic" && e.program != "noisebw") {
      continue;
    }
    for (std::size_t k = n + 1; k < fences.size() && fences[k].kind != "sh"; ++k) {
      if (fences[k].kind != "text") continue;
      e.listing = fences[k].lines;
      break;
    }
    examples.push_back(std::move(e));
  }
  return examples;
}

// The listing as the README shows it: lines without their CR LF and trailing blanks; the page
// end of NOISE.LST and the empty lines that end a table of NOISBW.OUT are left out.
std::vector<std::string> shown_lines(const std::string& bytes, bool& crlf) {
  std::vector<std::string> lines;
  crlf = true;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find('\n', start);
    std::string line = bytes.substr(start, end - start);
    if (line.empty() || line.back() != '\r') crlf = false;
    lines.push_back(rstrip(line));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (!lines.empty() && lines.back() == "\f") lines.pop_back();
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

TEST(Readme, ExampleSessionsPrintWhatTheReadmeShows) {
  const std::vector<Example> examples = examples_of(read_file(README_FILE));
  ASSERT_GE(examples.size(), 1U) << "the README shows no example session";

  std::string pattern = (std::filesystem::temp_directory_path() / "readme-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path home = pattern;
  const std::string install = shell_quoted(CMAKE_COMMAND_PATH) + " --install " +
                              shell_quoted(BUILD_TREE) + " --prefix " +
                              shell_quoted((home / ".local").string()) + " > install.log 2>&1";
  ASSERT_EQ(std::system(("cd " + shell_quoted(home.string()) + " && " + install).c_str()), 0)
      << read_file(home / "install.log");

  std::filesystem::path folder = home;
  for (const Example& e : examples) {
    SCOPED_TRACE("README line " + std::to_string(e.line) + ": " + e.commands.back());
    ASSERT_FALSE(e.listing.empty()) << "no listing shown after the session";
    const std::string listing_name = e.program == "noisebw" ? "NOISBW.OUT" : "NOISE.LST";
    std::string script = "cd " + shell_quoted(folder.string());
    for (const std::string& command : e.commands) script += " && " + command;
    script += " > " + shell_quoted((home / "console").string()) + " 2>&1 && pwd > " +
              shell_quoted((home / "where").string());
    const std::string line = "env -i HOME=" + shell_quoted(home.string()) + " PATH=" +
                             shell_quoted((home / ".local/bin").string() + ":/usr/bin:/bin") +
                             " /bin/sh -c " + shell_quoted(script);
    const int status = std::system(line.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(home / "console");
    folder = rstrip(read_file(home / "where").substr(0, read_file(home / "where").find('\n')));

    bool crlf = false;
    const std::vector<std::string> written = shown_lines(read_file(folder / listing_name), crlf);
    EXPECT_TRUE(crlf) << listing_name << " has a line without CR LF";
    std::vector<std::string> shown;
    for (const std::string& s : e.listing) shown.push_back(rstrip(s));
    while (!shown.empty() && shown.back().empty()) shown.pop_back();
    EXPECT_EQ(shown, written);
  }
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
}

}  // namespace
