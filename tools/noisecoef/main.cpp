// noisecoef: the data base toolkit. This file only wires the command line to the subcommands.
// Exit status: 0 done, 1 bad data (or a file that cannot be read or written), 2 misuse.
#include <CLI/CLI.hpp>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "demo.hpp"
#include "examine.hpp"
#include "fit.hpp"
#include "noisemodel/checked_math.hpp"
#include "text.hpp"

int main(int argc, char** argv) {
  CLI::App app{
      "noisecoef: look into, check, compare, build and fit the coefficient data base of the "
      "noise programs (the season files ISCOF1 to ISCOF4 and the Vd files VDCOF1 to VDCOF4), "
      "and write a demo data base."};
  app.set_version_flag("--version", std::string(NOISE_VERSION));
  app.require_subcommand(1);

  std::string dump_file;
  std::string dump_format = "csv";
  CLI::App* dump = app.add_subcommand(
      "dump",
      "Writes a season or Vd file (recognised by its length) as text: one value per row with "
      "its array name and 1-based indices. Finite values are written with enough digits to "
      "read back exactly, other values as their bit pattern (e.g. 0x7fc00000), so build gives "
      "the file back byte for byte.");
  dump->add_option("FILE", dump_file, "season file (13056 bytes) or Vd file (480 bytes)")
      ->required();
  dump->add_option("--format", dump_format, "csv (array,i,j,k,value) or json")
      ->check(CLI::IsMember({"csv", "json"}));

  std::string build_text, build_output;
  CLI::App* build = app.add_subcommand(
      "build",
      "Writes a season or Vd file from a text in the form dump writes (CSV or JSON). Every "
      "value must be given exactly once; defects are reported with their line and then "
      "nothing is written.");
  build->add_option("TEXT", build_text, "the text")->required();
  build->add_option("-o,--output", build_output, "the file to write")->required();

  std::string check_folder;
  CLI::App* check = app.add_subcommand(
      "check",
      "Checks the eight files of a data base: lengths, values that are not finite, the 1-MHz "
      "map of every time block over the world, the statistics from 0.01 to 30 MHz, P1 at "
      "1 MHz, and Vd. Exit status 1 when a file has a defect.");
  check->add_option("DIR", check_folder, "the folder of the data base")->required();

  std::string diff_a, diff_b;
  CLI::App* diff = app.add_subcommand(
      "diff",
      "Compares two data bases: the largest difference per array and file, and the largest "
      "difference of the 1-MHz map over the world in dB. Exit status 1 when a file of either "
      "cannot be read whole.");
  diff->add_option("DIR_A", diff_a, "the first data base")->required();
  diff->add_option("DIR_B", diff_b, "the second data base")->required();

  std::string fit_grid, fit_output, fit_base;
  int fit_block = 0;
  CLI::App* fit = app.add_subcommand(
      "fit",
      "Fits the 1-MHz map of one time block (MAPCOF and LINCOF) of a season file to a grid of "
      "medians by linear least squares, and reports the RMS and the largest residual. The "
      "grid is CSV with the columns latitude, longitude (west may be negative) and value in dB "
      "above kT0b; a first row of column names is allowed. The other coefficients come from "
      "--base, or else from the existing output file.");
  fit->add_option("GRID", fit_grid, "the grid of 1-MHz medians (CSV)")->required();
  fit->add_option("--block", fit_block, "the time block 1 to 6 (1 is 0000-0400)")
      ->required()
      ->check(CLI::Range(1, 6));
  fit->add_option("-o,--output", fit_output, "the season file to write")->required();
  fit->add_option("--base", fit_base, "the season file the other coefficients come from");

  std::string demo_folder;
  CLI::App* demo = app.add_subcommand(
      "demo",
      "Writes the demo data base (ISCOF1 to ISCOF4, VDCOF1 to VDCOF4) into DIR. It is "
      "ILLUSTRATIVE, NOT A MEASURED CLIMATOLOGY: it is made from a short analytic description "
      "so that the programs show numbers that look like real atmospheric noise, but they are "
      "not the noise of any real site and must not be used for planning.");
  demo->add_option("DIR", demo_folder, "the folder to write into (made when missing)")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int status = app.exit(e);
    return status == 0 ? 0 : 2;
  }

  const auto run_subcommand = [&]() -> int {
    if (*dump) {
      return noisecoef::dump_command(
          dump_file,
          dump_format == "json" ? noisecoef::TextFormat::json : noisecoef::TextFormat::csv,
          std::cout, std::cerr);
    }
    if (*build) return noisecoef::build_command(build_text, build_output, std::cout, std::cerr);
    if (*check) return noisecoef::check_command(check_folder, std::cout);
    if (*diff) return noisecoef::diff_command(diff_a, diff_b, std::cout);
    if (*fit) {
      std::optional<std::filesystem::path> base;
      if (!fit_base.empty()) base = fit_base;
      return noisecoef::fit_command(fit_grid, fit_block, base, fit_output, std::cout, std::cerr);
    }
    if (*demo) return noisecoef::demo_command(demo_folder, std::cout, std::cerr);
    return 2;
  };
  try {
    return run_subcommand();
  } catch (const noisemodel::MathError& e) {
    // A mathematical function of the model without a finite result: for the toolkit that is
    // bad data.
    std::cerr << "noisecoef: the data base gives the model a value without a finite result ("
              << e.what() << ")\n";
  } catch (const std::exception& e) {
    std::cerr << "noisecoef: " << e.what() << '\n';
  }
  return 1;
}
