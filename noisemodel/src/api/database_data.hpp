// What an opened data base holds: the four season files, the four Vd files when all of them
// could be read, and the record of every file read.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "noisemodel/api.hpp"
#include "noisemodel/coefficients.hpp"
#include "noisemodel/model.hpp"
#include "noisemodel/vd.hpp"

namespace noisemodel {

struct Database::Data {
  std::filesystem::path folder;
  std::filesystem::path resolved_folder;
  std::array<COEFFS, 4> seasons{};  // by file number - 1
  // The map's terms of each season as doubles, for the point evaluation.
  std::array<MAPTERMS, 4> map_terms{};
  // The polynomials at the 1-MHz reference of each season, for the point evaluation.
  std::array<REFERENCETERMS, 4> reference_terms{};
  std::array<VDCOF, 4> vd{};
  bool has_vd = false;
  std::string vd_problem;  // why the Vd files cannot be used
  std::vector<FileRecord> files;

  // The Vd table of a file number, or the DatabaseError of vd_problem.
  const VDCOF& vd_table(INT file_number) const;
};

}  // namespace noisemodel
