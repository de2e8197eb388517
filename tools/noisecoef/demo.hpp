// The demo data base: an illustrative atmospheric-noise climatology made from a short analytic
// description, so that the programs have something meaningful to show on a fresh machine. It
// is not a measured climatology; its numbers only look like real atmospheric noise.
//
// Season file n (and Vd file n) holds the quarter of the year in which the northern hemisphere
// has season n (1 winter, 2 spring, 3 summer, 4 autumn): the northern table columns 1 to 6
// describe season n, the southern columns 7 to 12 the opposite season, which the southern
// hemisphere has at the same time. The world map of file n holds both hemispheres at that time.
#pragma once

#include <array>
#include <filesystem>
#include <iosfwd>
#include <vector>

#include "fit.hpp"
#include "noisemodel/coefficients.hpp"
#include "noisemodel/vd.hpp"

namespace noisecoef {

// The season the southern hemisphere has while the northern one has season (1 to 4).
int opposite_season(int season);

// The described 1-MHz median (dB above kT0b) of file 1 to 4 and time block 1 to 6 at a
// latitude and east longitude in degrees: what the fitted map approximates.
double demo_fam(int file, int block, double lat, double lon);

// The grid the demo maps are fitted on: every 5 degrees of latitude and of east longitude.
std::vector<GridPoint> demo_grid();

struct DemoDatabase {
  std::array<noisemodel::COEFFS, 4> seasons{};
  std::array<noisemodel::VDCOF, 4> vd{};
  // The misfit of the fitted maps against the description, per file, over all six blocks.
  std::array<Residuals, 4> fit{};
};

// Makes all eight files in memory.
DemoDatabase make_demo();

// The subcommand: writes ISCOF1 to ISCOF4 and VDCOF1 to VDCOF4 into folder (created when
// missing). A folder that holds any of the eight files already is refused (status 1, nothing
// written) unless force. Returns the exit status.
int demo_command(const std::filesystem::path& folder, bool force, std::ostream& out,
                 std::ostream& err);

}  // namespace noisecoef
