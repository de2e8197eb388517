// The test vectors of tests/vectors: CSV tables of reference values that the C++ and the Python
// tests read alike (see tests/vectors/README.md).
#pragma once

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "noisemodel/real.hpp"

namespace vectors {

// The folder of the vectors, beside this header's folder.
inline std::filesystem::path folder() {
  return std::filesystem::path(__FILE__).parent_path().parent_path() / "vectors";
}

// A table: its header and its rows of cells, by column name.
struct Table {
  std::string name;
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;

  const std::string& text(std::size_t row, std::string_view column) const {
    for (std::size_t c = 0; c < header.size(); ++c) {
      if (header[c] == column) return rows.at(row).at(c);
    }
    throw std::runtime_error(name + " has no column " + std::string(column));
  }
  // The nearest REAL of a cell, as a literal of the same digits is.
  noisemodel::REAL real(std::size_t row, std::string_view column) const {
    const std::string& cell = text(row, column);
    char* end = nullptr;
    const float value = std::strtof(cell.c_str(), &end);
    if (cell.empty() || *end != '\0') {
      throw std::runtime_error(name + ": " + std::string(column) + " '" + cell +
                               "' is not a number");
    }
    return value;
  }
  int integer(std::size_t row, std::string_view column) const {
    return std::stoi(text(row, column));
  }
};

// The table of a file of the folder; cells are split at commas (none holds one).
inline Table read(const std::string& file) {
  std::ifstream in(folder() / file);
  if (!in) throw std::runtime_error("cannot read the test vectors " + (folder() / file).string());
  Table table{file, {}, {}};
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::vector<std::string> cells;
    for (std::size_t start = 0;;) {
      const std::size_t comma = line.find(',', start);
      cells.push_back(line.substr(start, comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    if (table.header.empty()) {
      table.header = std::move(cells);
    } else {
      if (cells.size() != table.header.size()) {
        throw std::runtime_error(file + ": a row of " + std::to_string(cells.size()) +
                                 " cells under a header of " + std::to_string(table.header.size()));
      }
      table.rows.push_back(std::move(cells));
    }
  }
  return table;
}

// A value of the flat test season (flat_season.csv) by name.
inline noisemodel::REAL flat_season_value(std::string_view name) {
  const Table table = read("flat_season.csv");
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    if (table.text(r, "name") == name) return table.real(r, "value");
  }
  throw std::runtime_error("flat_season.csv has no " + std::string(name));
}

}  // namespace vectors
