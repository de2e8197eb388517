// noisecoef: the data base toolkit. This file only wires the command line to the subcommands
// and writes what they report: the standard output is written at the end and checked, so that
// a report that cannot be written is an error, never a silent success.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <iostream>
#include <map>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

#include "atomic_file.hpp"
#include "command_line.hpp"
#include "demo.hpp"
#include "examine.hpp"
#include "fit.hpp"
#include "noisemodel/checked_math.hpp"
#include "noisemodel/signals_held.hpp"
#include "noisemodel/text.hpp"
#include "text.hpp"

namespace {

// The exit statuses of each subcommand, as --help and the README list them.
struct Command {
  const char* name;
  const char* status;
};
constexpr Command COMMANDS[] = {
    {"dump", "0 done, 1 a file that cannot be read or is too short, 2 misuse"},
    {"build",
     "0 written, 1 a defect in the text or a file that cannot be read or written, 2 misuse"},
    {"check", "0 no defect, 1 a defect, 2 misuse"},
    {"diff", "0 the same to the bit, 1 different, 2 trouble (a file that cannot be read, misuse)"},
    {"fit", "0 written, 1 bad data or a map that fails the world test (nothing written), 2 misuse"},
    {"demo",
     "0 written, 1 a folder that already holds a data base (without --force) or a file that "
     "cannot be written, 2 misuse"},
};

std::string status_of(const std::string& name) {
  for (const Command& c : COMMANDS) {
    if (name == c.name) return c.status;
  }
  return {};
}

std::string statuses() {
  std::string s = "Exit status:";
  for (const Command& c : COMMANDS) s += std::string("\n  ") + c.name + ": " + c.status;
  return s + "\n";
}

// Writes the report to the standard output; false and a reason when it cannot be written.
bool write_standard_output(const std::string& text, std::string& reason) {
  errno = 0;
  std::cout << text;
  std::cout.flush();
  if (std::cout) return true;
  reason = errno != 0 ? noisetools::errno_text(errno) : std::string("the write failed");
  return false;
}

// The commands, as a misuse names them.
std::string command_names() {
  std::string names;
  const std::size_t count = std::size(COMMANDS);
  for (std::size_t n = 0; n < count; ++n) {
    names += std::string(n == 0 ? "" : n + 1 == count ? " and " : ", ") + COMMANDS[n].name;
  }
  return names;
}

// A time block 1 to 6, in plain words.
const CLI::Validator TIME_BLOCK =
    CLI::Validator(
        [](std::string& text) -> std::string {
          if (text.size() == 1 && text[0] >= '1' && text[0] <= '6') return {};
          return noisecoef::in_quotes(text) + " is not a time block 1 to 6";
        },
        "1..6")
        .name("TIME_BLOCK");

// A folder argument: it must exist and be a folder.
const CLI::Validator EXISTING_FOLDER =
    CLI::Validator(
        [](std::string& path) -> std::string {
          std::error_code ec;
          if (std::filesystem::is_directory(path, ec)) return {};
          if (std::filesystem::exists(path, ec))
            return "is a file, not a folder: " + noisecoef::shown_path(path);
          return "no such folder: " + noisecoef::shown_path(path);
        },
        "FOLDER")
        .name("FOLDER");

// A folder argument that is made when missing: it must not be something else.
const CLI::Validator FOLDER_OR_NEW =
    CLI::Validator(
        [](std::string& path) -> std::string {
          std::error_code ec;
          if (std::filesystem::exists(path, ec) && !std::filesystem::is_directory(path, ec)) {
            return "is a file, not a folder: " + noisecoef::shown_path(path);
          }
          return {};
        },
        "FOLDER")
        .name("FOLDER_OR_NEW");

// An option that takes one of a few names (--format, --kind): the name becomes its value, and
// anything else, the numbers the names stand for included, is refused with the names.
template <typename T>
CLI::Validator choice_of(const std::map<std::string, T>& choices) {
  std::string names;
  for (const auto& choice : choices) names += (names.empty() ? "" : "|") + choice.first;
  return CLI::Validator(
      [choices, names](std::string& input) -> std::string {
        const auto found = choices.find(input);
        if (found == choices.end()) return noisecoef::in_quotes(input) + " is not one of " + names;
        input = std::to_string(static_cast<int>(found->second));
        return {};
      },
      names);
}

}  // namespace

int main(int argc, char** argv) {
  // A write into a closed pipe or past a file-size limit fails and is reported like any failed
  // write, the standard output's included, instead of ending the tool by the signal.
  noisemodel::make_failed_writes_errors();
  // An interrupt or a termination request removes a partial output before it ends the tool.
  noisetools::remove_partial_outputs_on_terminal_signals();

  CLI::App app{
      "noisecoef: look into, check, compare, build and fit the coefficient data base of the "
      "noise programs (the season files ISCOF1 to ISCOF4 and the Vd files VDCOF1 to VDCOF4), "
      "and write a demo data base."};
  app.set_version_flag("--version", noisetools::version_line("noisecoef"));
  app.require_subcommand(1);
  app.footer(statuses());

  const auto add = [&](const char* name, const std::string& description) {
    CLI::App* sub = app.add_subcommand(name, description);
    sub->footer("Exit status: " + status_of(name) + "\n");
    return sub;
  };

  std::string dump_file;
  noisecoef::TextFormat dump_format = noisecoef::TextFormat::csv;
  std::optional<noisecoef::FileKind> dump_kind;
  CLI::App* dump =
      add("dump",
          "Writes a season or Vd file as text: one value per row with its array name and 1-based "
          "indices. Finite values are written with enough digits to read back exactly, other "
          "values as their bit pattern (e.g. 0x7fc00000), so build gives the file back byte for "
          "byte. The kind of file comes from --kind, else from its name (ISCOF1 to ISCOF4, "
          "VDCOF1 to VDCOF4), else from its length; a longer file is read as the programs read "
          "it, its first 13056 or 480 bytes, and the tail is reported as ignored.");
  dump->add_option("FILE", dump_file, "season file (13056 bytes) or Vd file (480 bytes)")
      ->required();
  const std::map<std::string, noisecoef::TextFormat> formats = {
      {"csv", noisecoef::TextFormat::csv}, {"json", noisecoef::TextFormat::json}};
  dump->add_option("--format", dump_format, "csv (array,i,j,k,value) or json")
      ->transform(choice_of(formats));
  const std::map<std::string, noisecoef::FileKind> kinds = {{"season", noisecoef::FileKind::season},
                                                            {"vd", noisecoef::FileKind::vd}};
  dump->add_option("--kind", dump_kind, "season or vd, whatever the file's name and length")
      ->transform(choice_of(kinds));

  std::string build_text, build_output;
  CLI::App* build = add(
      "build",
      "Writes a season or Vd file from a text in the form dump writes (CSV or JSON). Every "
      "value must be given exactly once; defects are reported with their line, and then "
      "nothing is written. Through a symbolic link the link's target is written. A file named as "
      "the programs name their files is written only with a text of its kind (no Vd file "
      "as ISCOF1 to ISCOF4, no season file as VDCOF1 to VDCOF4).");
  build->add_option("TEXT", build_text, "the text")->required();
  build->add_option("-o,--output", build_output, "the file to write")->required();

  std::string check_folder;
  CLI::App* check =
      add("check",
          "Checks the eight files of a data base: lengths, values that are not finite, the 1-MHz "
          "map of every time block over the world, the statistics from 0.01 to 30 MHz, P1 at "
          "1 MHz, and Vd.");
  check->add_option("DIR", check_folder, "the folder of the data base")
      ->required()
      ->check(EXISTING_FOLDER);

  std::string diff_a, diff_b;
  CLI::App* diff =
      add("diff",
          "Compares two data bases: the values that differ per array and file with the largest "
          "difference, and the largest difference of the 1-MHz map over the world in dB.");
  diff->add_option("DIR_A", diff_a, "the first data base")->required()->check(EXISTING_FOLDER);
  diff->add_option("DIR_B", diff_b, "the second data base")->required()->check(EXISTING_FOLDER);

  std::string fit_grid, fit_output, fit_base;
  int fit_block = 0;
  CLI::App* fit = add(
      "fit",
      "Fits the 1-MHz map of one time block (MAPCOF and LINCOF) of a season file to a grid of "
      "medians by linear least squares: the map becomes the base's plus the smallest correction "
      "that fits the grid, and is written only when it passes the world test of check. Reports "
      "the RMS and the largest residual, how many of the 466 coefficients the grid "
      "determines, and how far the map moved from the base anywhere in the world. The grid is CSV "
      "with the columns latitude, longitude (west may be negative) "
      "and value in dB above kT0b; a first row of column names is allowed. The base is --base, "
      "or else the existing output file. The grid holds at most " +
          std::to_string(noisecoef::MAX_GRID_POINTS) + " points in at most " +
          std::to_string(noisecoef::MAX_GRID_BYTES / 1'000'000) +
          " MB of text; memory stays in proportion to the coefficients, and the time grows "
          "with the points (about a minute for a million).");
  fit->add_option("GRID", fit_grid, "the grid of 1-MHz medians (CSV)")->required();
  fit->add_option("--block", fit_block, "the time block 1 to 6 (1 is 0000-0400)")
      ->required()
      ->check(TIME_BLOCK);
  fit->add_option("-o,--output", fit_output, "the season file to write")->required();
  fit->add_option("--base", fit_base, "the season file the fit starts from");

  std::string demo_folder;
  bool demo_force = false;
  CLI::App* demo =
      add("demo",
          "Writes the demo data base (ISCOF1 to ISCOF4, VDCOF1 to VDCOF4) into DIR. It is "
          "ILLUSTRATIVE, NOT A MEASURED CLIMATOLOGY: it is made from a short analytic description "
          "so that the programs show numbers that look like real atmospheric noise, but they are "
          "not the noise of any real site and must not be used for planning. A folder that already "
          "holds a coefficient file is left alone unless --force is given.");
  demo->add_option("DIR", demo_folder, "the folder to write into (made when missing)")
      ->required()
      ->check(FOLDER_OR_NEW);
  demo->add_flag("--force", demo_force, "replace the coefficient files the folder holds");

  // An unknown subcommand or option before one is named as such (the parser would only miss
  // a subcommand).
  if (argc > 1) {
    const std::string first = argv[1];
    const bool option = first.size() > 1 && first.front() == '-';
    if (!option && status_of(first).empty()) {
      std::cerr << noisetools::misuse_text(
          "noisecoef",
          {noisemodel::shown(first), "is not a command; the commands are " + command_names()});
      return noisetools::MISUSE_STATUS;
    }
    if (option && first != "-h" && first != "--help" && first != "--version") {
      std::cerr << noisetools::misuse_text(
          "noisecoef", {noisemodel::shown(first.substr(0, first.find('='))),
                        "is not an option of noisecoef (the options follow a command: " +
                            command_names() + ")"});
      return noisetools::MISUSE_STATUS;
    }
  }

  std::string reason;
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() != 0) {
      // Misuse, named with the command it was given to.
      const std::vector<CLI::App*> given = app.get_subcommands();
      noisetools::Misuse misuse = noisetools::misuse_of(
          e, given.empty() ? "noisecoef" : "noisecoef " + given.front()->get_name());
      if (misuse.argument == "COMMAND") misuse.reason += "; the commands are " + command_names();
      std::cerr << noisetools::misuse_text("noisecoef", misuse);
      return noisetools::MISUSE_STATUS;
    }
    // --help and --version end here with status 0; their text must reach the output, too.
    const int status = app.exit(e);
    if (!write_standard_output("", reason)) {
      std::cerr << "noisecoef: " << noisetools::write_failure("", reason) << '\n';
      return status == 0 ? 1 : 2;
    }
    return status == 0 ? 0 : 2;
  }

  std::ostringstream out;
  const auto run_subcommand = [&]() -> int {
    if (*dump) return noisecoef::dump_command(dump_file, dump_format, dump_kind, out, std::cerr);
    if (*build) return noisecoef::build_command(build_text, build_output, out, std::cerr);
    if (*check) return noisecoef::check_command(check_folder, out);
    if (*diff) return noisecoef::diff_command(diff_a, diff_b, out, std::cerr);
    if (*fit) {
      std::optional<std::filesystem::path> base;
      if (!fit_base.empty()) base = fit_base;
      return noisecoef::fit_command(fit_grid, fit_block, base, fit_output, out, std::cerr);
    }
    if (*demo) return noisecoef::demo_command(demo_folder, demo_force, out, std::cerr);
    return 2;
  };
  // diff reports trouble as 2, the others as 1.
  const int trouble = *diff ? 2 : 1;
  int status = trouble;
  try {
    status = run_subcommand();
  } catch (const std::bad_alloc&) {
    const std::vector<CLI::App*> given = app.get_subcommands();
    std::cerr << "noisecoef: out of memory in "
              << (given.empty() ? std::string("the command") : given.front()->get_name())
              << "; nothing written\n";
  } catch (const noisemodel::MathError& e) {
    // A mathematical function of the model without a finite result: for the toolkit that is
    // bad data.
    std::cerr << "noisecoef: the data base gives the model a value without a finite result ("
              << e.what() << ")\n";
  } catch (const std::exception& e) {
    std::cerr << "noisecoef: " << noisemodel::shown(e.what()) << '\n';
  }
  if (!write_standard_output(out.str(), reason)) {
    std::cerr << "noisecoef: " << noisetools::write_failure("", reason) << '\n';
    return status == 0 || *diff ? trouble : status;
  }
  return status;
}
