// The command line of the tools: the one form of a misuse ("PROG: ARGUMENT: REASON" and the
// line "Run PROG --help for the options.", exit status 2), the parser's errors in that form,
// the version line, and the demo data base that the tool's manual page names.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace CLI {
class ParseError;
}

namespace noisetools {

// The exit status of a misuse.
inline constexpr int MISUSE_STATUS = 2;

// A misuse of the command line: the argument as the user typed it (an option such as --freq,
// a positional's name such as DIR or FILE, or a word no option takes) and the reason in plain
// words, both already shown escaped where they hold the user's words.
struct Misuse {
  std::string argument;
  std::string reason;
};

// The two lines of a misuse: "PROG: ARGUMENT: REASON\nRun PROG --help for the options.\n".
std::string misuse_text(std::string_view program, const Misuse& misuse);
// The same for a message that already reads "ARGUMENT: REASON".
std::string misuse_text(std::string_view program, std::string_view argument_and_reason);

// The misuse a parse error of the command line stands for, whatever its kind (a required
// option or positional missing, a word no option takes, a value a check refused or that cannot
// be converted, an option given too often or without its value, options that require or
// exclude each other); command names the program or its subcommand in a reason
// ("noisecoef dump").
Misuse misuse_of(const CLI::ParseError& error, std::string_view command);

// What --version prints (and a line end): "PROG 0.1.0".
std::string version_line(std::string_view program);

// The demo data base of this build or installation, as the tool's manual page names it: the
// folder installed beside the tool (share/noisesuite/demo of its prefix), or, for a tool run
// from the build tree, the build tree's demo folder.
std::filesystem::path demo_folder();

}  // namespace noisetools
