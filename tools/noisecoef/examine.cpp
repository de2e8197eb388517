// check and diff over the eight files of a data base.
#include "examine.hpp"

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "files.hpp"
#include "noisemodel/model.hpp"
#include "noisemodel/vd.hpp"
#include "text.hpp"

namespace noisecoef {

namespace {

// The world grid over which maps are looked at: every 5 degrees of latitude from pole to pole
// and of longitude from 0 to 360.
constexpr int GRID_STEP = 5;

// Frequencies at which the statistics are looked at: 0.01 to 30 MHz, 20 per decade.
std::vector<REAL> check_frequencies() {
  std::vector<REAL> f;
  // The loop ends at 0.01·10^(69/20), about 28.2 MHz. The next step, n = 70, would be about 31.6
  // MHz and past the end of the range, so 30 MHz is added below as a point of its own, closer than
  // the usual spacing.
  for (int n = 0; n <= 69; ++n) f.push_back(static_cast<REAL>(0.01 * std::pow(10.0, n / 20.0)));
  f.push_back(30.0F);
  return f;
}

// A running minimum and maximum with the place where each occurs.
struct Range {
  // The limits start the wrong way round, so the first finite value added replaces both of them.
  // Until then low is greater than high and both places are empty.
  double low = std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();
  std::string low_at, high_at;
  bool finite = true;
  std::string not_finite_at;

  // Values that are not finite are kept out of the limits: a NaN fails both comparisons and would
  // vanish unnoticed, and an infinity would hide the real extreme. Callers must therefore look at
  // finite before they rely on low and high. Only the first such place is kept.
  void add(double v, const std::string& where) {
    if (!std::isfinite(v)) {
      if (finite) not_finite_at = where;
      finite = false;
      return;
    }
    // Two separate tests, not an else: the first value has to set both limits. With strict
    // comparisons the earliest place is the one reported when a value occurs again.
    if (v < low) low = v, low_at = where;
    if (v > high) high = v, high_at = where;
  }
};

std::string map_place(int block, int lat, int lon) {
  return "block " + std::to_string(block) + ", LAT " + std::to_string(lat) + ", LONG " +
         std::to_string(lon);
}

// The table column of a block for the northern (column 1 to 6) or the southern hemisphere
// (7 to 12), and a latitude that selects it.
REAL latitude_of_column(int column) {
  return column <= 6 ? 45.0F : -45.0F;
}
// Goes with latitude_of_column, and the two together address one column: column 9 becomes latitude
// -45 and block 3, column 3 becomes latitude 45 and block 3.
INT block_of_column(int column) {
  return column <= 6 ? column : column - 6;
}

// Gathers the findings on one file so that its heading can be printed first. Only defect() counts
// towards the verdict and the exit status; note() is for information.
struct FileReport {
  std::vector<std::string> lines;
  int defects = 0;
  void note(std::string line) { lines.push_back("  " + std::move(line)); }
  void defect(std::string line) {
    lines.push_back("  DEFECT: " + std::move(line));
    ++defects;
  }
};

// check_command calls this only when every stored value is finite. A result that is not finite
// here therefore arises while the maps or polynomials are evaluated, for example by overflow from
// very large coefficients.
void check_season(const noisemodel::COEFFS& c, FileReport& report) {
  const MapTest map = world_map_test(c);
  if (map.passed) {
    report.note(map.line);
  } else {
    report.defect(map.line);
  }

  // The order here is that of v in the loop below, not that of the ATMOFREQ arguments, where sm
  // comes before su and sl. A change to one list needs the same change in the other, or ranges
  // appear under the wrong name.
  static const char* const NAMES[5] = {"DU", "DL", "SU", "SL", "SM"};
  Range stats[5];
  const std::vector<REAL> frequencies = check_frequencies();
  for (int column = 1; column <= 12; ++column) {
    for (REAL f : frequencies) {
      REAL fa = 0, du = 0, dl = 0, sm = 0, su = 0, sl = 0;
      // Only the five statistics of this call are examined; fa is filled in but not used.
      noisemodel::ATMOFREQ(latitude_of_column(column), block_of_column(column), f, 60.0F, fa, du,
                           dl, sm, su, sl, c);
      const std::string where =
          "column " + std::to_string(column) + ", " + general(4, static_cast<double>(f)) + " MHz";
      const REAL v[5] = {du, dl, su, sl, sm};
      for (int q = 0; q < 5; ++q) stats[q].add(v[q], where);
    }
  }
  std::string ranges = "statistics from 0.01 to 30 MHz:";
  for (int q = 0; q < 5; ++q) {
    // The limits of such a statistic leave out the bad values, so it is reported as a defect and
    // does not appear in the line of ranges.
    if (!stats[q].finite) {
      report.defect(std::string(NAMES[q]) + " is not finite at " + stats[q].not_finite_at);
      continue;
    }
    // Zero is a defect here as well, while check_vd accepts a zero and objects only to negative
    // values. The range is still listed after the defect.
    if (stats[q].low <= 0.0) {
      report.defect(std::string(NAMES[q]) + " is not positive: " + fixed(2, stats[q].low) +
                    " dB at " + stats[q].low_at);
    }
    ranges += std::string(q == 0 ? " " : ", ") + NAMES[q] + " " + fixed(1, stats[q].low) + " to " +
              fixed(1, stats[q].high);
  }
  report.note(ranges + " dB");

  // P1 at the 1-MHz value of the frequency variable: it must be 1 for Fa at 1 MHz to equal
  // the 1-MHz median.
  Range p1;
  for (int column = 1; column <= 12; ++column) {
    p1.add(noisemodel::slope_polynomial(c, column, noisemodel::U_1MHZ),
           "column " + std::to_string(column));
  }
  // Testing the two extremes is enough for all twelve columns: if P1 of any column is further than
  // P1_TOLERANCE from 1, then the lowest or the highest value is too.
  const auto far_from_one = [](double p) { return std::fabs(p - 1.0) > P1_TOLERANCE; };
  if (!p1.finite) {
    report.defect("P1 at 1 MHz is not finite in " + p1.not_finite_at);
  } else if (far_from_one(p1.low) || far_from_one(p1.high)) {
    // When both extremes are out of tolerance, the message names the lowest.
    const bool low = far_from_one(p1.low);
    report.defect("P1 at 1 MHz is " + general(6, low ? p1.low : p1.high) + " in " +
                  (low ? p1.low_at : p1.high_at) + ", not 1");
  } else if (p1.low == 1.0 && p1.high == 1.0) {
    report.note("P1 at 1 MHz: 1 in every column");
  } else {
    // Within the tolerance but not exactly 1 in every column: no defect, though the spread is
    // shown.
    report.note("P1 at 1 MHz: " + general(7, p1.low) + " to " + general(7, p1.high));
  }
}

void check_vd(const noisemodel::VDCOF& v, FileReport& report) {
  // ATMOFREQVD also takes season coefficients, which a Vd file does not hold. Zeros stand in for
  // them, and of the results only d and s are used.
  const noisemodel::COEFFS none{};
  Range vd, svd;
  for (int column = 1; column <= 12; ++column) {
    for (REAL f : check_frequencies()) {
      // The last frequency that passes is 0.01·10^(66/20), about 19.95 MHz; the next one, about
      // 22.4 MHz, is skipped.
      if (f > 20.0F) continue;  // Vd stops changing at 20 MHz
      REAL fa = 0, du = 0, dl = 0, sm = 0, su = 0, sl = 0, d = 0, s = 0;
      noisemodel::ATMOFREQVD(latitude_of_column(column), block_of_column(column), f, 60.0F, fa, du,
                             dl, sm, su, sl, d, s, none, v);
      const std::string where =
          "column " + std::to_string(column) + ", " + general(4, static_cast<double>(f)) + " MHz";
      vd.add(d, where);
      svd.add(s, where);
    }
  }
  // Leaves before the ranges are printed, since they would cover only part of the values. If both
  // quantities have a bad value, the place given is that of Vd.
  if (!vd.finite || !svd.finite) {
    report.defect("Vd is not finite at " + (vd.finite ? svd.not_finite_at : vd.not_finite_at));
    return;
  }
  report.note("from 0.01 to 20 MHz: Vd " + fixed(1, vd.low) + " to " + fixed(1, vd.high) +
              " dB, its standard deviation " + fixed(1, svd.low) + " to " + fixed(1, svd.high) +
              " dB");
  if (vd.low < 0.0) report.defect("Vd is negative: " + fixed(2, vd.low) + " dB at " + vd.low_at);
  if (svd.low < 0.0) {
    report.defect("the standard deviation of Vd is negative: " + fixed(2, svd.low) + " dB at " +
                  svd.low_at);
  }
}

// A file of the data base as the programs read it, or the reason why it cannot be used.
struct LoadedFile {
  FileKind kind;
  std::filesystem::path path;
  std::optional<std::vector<std::uint32_t>> words;
  std::uintmax_t bytes = 0;  // the length of the file; the bytes after the data base are never read
  std::string problem;
};

LoadedFile load(const std::filesystem::path& folder, std::string_view name) {
  // Both commands pass names from DATABASE_FILES; the fallback to a season file only gives a name
  // of no known kind a defined value.
  LoadedFile f{kind_of_name(name).value_or(FileKind::season), folder / name, std::nullopt, 0, {}};
  std::error_code ec;
  // exists follows symbolic links, so a link whose target is gone counts as missing. With the
  // error_code argument a failed query does not throw.
  if (!std::filesystem::exists(f.path, ec)) {
    f.problem = "missing";
    return f;
  }
  std::string reason;
  const auto start = read_start(f.path, bytes_of(f.kind), reason);
  if (!start) {
    f.problem = reason;
    return f;
  }
  // The length of the whole file is kept, not the number of bytes read: check_command reports the
  // surplus from it and diff_command compares it.
  f.bytes = start->length;
  // Only a file that is too short is refused. A longer one is usable, and so bytes is at least
  // bytes_of(kind) whenever words is set.
  if (start->bytes.size() < bytes_of(f.kind)) {
    f.problem = std::to_string(start->bytes.size()) + " bytes, short of the " +
                std::to_string(bytes_of(f.kind)) + " of a " + std::string(kind_name(f.kind));
    return f;
  }
  f.words = words_from_bytes(start->bytes);
  return f;
}

}  // namespace

// Evaluates both maps at 37 latitudes by 73 longitudes, 2701 points a block, both block numbers
// included. A NaN difference fails the comparison and would go unnoticed, so the coefficients
// should be finite; diff_command checks that before it calls.
MapDifference map_difference(const noisemodel::COEFFS& a, const noisemodel::COEFFS& b,
                             int first_block, int last_block) {
  MapDifference d;
  for (int block = first_block; block <= last_block; ++block) {
    for (int lat = -90; lat <= 90; lat += GRID_STEP) {
      for (int lon = 0; lon <= 360; lon += GRID_STEP) {
        REAL ma = 0, mb = 0;
        noisemodel::FAMMAP(block, static_cast<REAL>(lat), static_cast<REAL>(lon), ma, a);
        noisemodel::FAMMAP(block, static_cast<REAL>(lat), static_cast<REAL>(lon), mb, b);
        const double change = std::fabs(static_cast<double>(ma) - static_cast<double>(mb));
        if (change > d.largest) d.largest = change, d.where = map_place(block, lat, lon);
      }
    }
  }
  return d;
}

MapTest world_map_test(const noisemodel::COEFFS& c) {
  Range map;
  for (int block = 1; block <= 6; ++block) {
    for (int lat = -90; lat <= 90; lat += GRID_STEP) {
      for (int lon = 0; lon <= 360; lon += GRID_STEP) {
        REAL fam = 0;
        noisemodel::FAMMAP(block, static_cast<REAL>(lat), static_cast<REAL>(lon), fam, c);
        map.add(fam, map_place(block, lat, lon));
      }
    }
  }
  // Must come before the test of the limits: Range leaves out values that are not finite, so a map
  // with a NaN could otherwise pass on its remaining points.
  if (!map.finite) return {false, "the 1-MHz map is not finite at " + map.not_finite_at};
  const std::string range = "1-MHz map over the world (blocks 1 to 6): " + fixed(1, map.low) +
                            " dB at " + map.low_at + " to " + fixed(1, map.high) + " dB at " +
                            map.high_at;
  // A map that just touches MAP_LOWEST or MAP_HIGHEST still passes.
  if (map.low < MAP_LOWEST || map.high > MAP_HIGHEST) {
    return {false,
            range + ", outside " + fixed(0, MAP_LOWEST) + " to " + fixed(0, MAP_HIGHEST) + " dB"};
  }
  return {true, range};
}

// Goes through all the files even after a defect, so that one run shows everything. A file that is
// missing or too short counts as one defect.
int check_command(const std::filesystem::path& folder, std::ostream& out) {
  int defects = 0;
  for (std::string_view name : DATABASE_FILES) {
    const LoadedFile f = load(folder, name);
    FileReport report;
    std::string head = std::string(name) + ": ";
    if (!f.words) {
      head += kind_name(f.kind);
      report.defect(f.problem);
    } else {
      head += std::string(kind_name(f.kind)) + ", " + std::to_string(f.bytes) + " bytes";
      if (f.bytes > bytes_of(f.kind)) {
        report.note("the last " + counted(f.bytes - bytes_of(f.kind), "byte is", "bytes are") +
                    " never read");
      }
      // The stored values are looked at before anything is computed from them. One bad coefficient
      // would spread into many results, so the first is named by its element and the checks of
      // maps and statistics are left out for this file.
      std::size_t not_finite = 0;
      std::string first;
      for (std::size_t n = 0; n < f.words->size(); ++n) {
        if (std::isfinite(real_of((*f.words)[n]))) continue;
        if (not_finite++ == 0) {
          first = element_name(f.kind, n) + " = " + format_value((*f.words)[n]);
        }
      }
      if (not_finite > 0) {
        report.defect(std::to_string(not_finite) + (not_finite == 1 ? " value is" : " values are") +
                      " not finite, the first " + first);
      } else if (f.kind == FileKind::season) {
        check_season(coeffs_from_words(*f.words), report);
      } else {
        check_vd(vdcof_from_words(*f.words), report);
      }
    }
    out << head << '\n';
    for (const std::string& line : report.lines) out << line << '\n';
    out << "  " << (report.defects == 0 ? "ok" : "defective") << '\n';
    defects += report.defects;
  }
  if (defects == 0) {
    out << shown_path(folder) << ": the data base has no defect\n";
  } else {
    out << shown_path(folder) << ": " << defects << (defects == 1 ? " defect" : " defects") << '\n';
  }
  return defects == 0 ? 0 : 1;
}

int diff_command(const std::filesystem::path& a, const std::filesystem::path& b, std::ostream& out,
                 std::ostream& err) {
  bool trouble = false;
  bool differ = false;
  for (std::string_view name : DATABASE_FILES) {
    const LoadedFile fa = load(a, name);
    const LoadedFile fb = load(b, name);
    out << name << ":\n";
    if (!fa.words || !fb.words) {
      for (const auto* f : {&fa, &fb}) {
        if (f->words) continue;
        const std::filesystem::path path = (f == &fa ? a : b) / name;
        out << "  " << shown_path(path) << ": " << f->problem << '\n';
        err << "noisecoef: " << shown_path(path) << ": " << f->problem << '\n';
      }
      trouble = true;
      continue;
    }
    const auto& wa = *fa.words;
    const auto& wb = *fb.words;
    bool all_finite = true;
    for (const ArrayShape& shape : arrays_of(fa.kind)) {
      double largest = 0;
      std::size_t at = 0;
      std::size_t different = 0;
      std::size_t not_finite = 0;
      for (std::size_t n = shape.first; n < shape.first + shape.size(); ++n) {
        if (wa[n] == wb[n]) continue;
        ++different;
        const double va = real_of(wa[n]);
        const double vb = real_of(wb[n]);
        if (!std::isfinite(va) || !std::isfinite(vb)) {
          ++not_finite;
          continue;
        }
        const double d = std::fabs(va - vb);
        if (d > largest) largest = d, at = n;
      }
      for (std::size_t n = shape.first; n < shape.first + shape.size(); ++n) {
        if (!std::isfinite(real_of(wa[n])) || !std::isfinite(real_of(wb[n]))) all_finite = false;
      }
      out << "  " << shape.name << ": ";
      if (different == 0) {
        out << "no difference";
      } else {
        differ = true;
        out << different << (different == 1 ? " value differs" : " values differ");
        if (largest > 0) {
          out << ", the largest difference " << general(7, largest) << " at "
              << element_name(fa.kind, at);
        }
        if (not_finite > 0) out << "; " << not_finite << " of them not finite";
      }
      out << '\n';
    }
    if (fa.bytes != fb.bytes || !same_bytes_after(fa.path, fb.path, bytes_of(fa.kind))) {
      differ = true;
      out << "  the bytes after the first " << bytes_of(fa.kind)
          << " (never read by the programs) differ: " << fa.bytes - bytes_of(fa.kind) << " and "
          << fb.bytes - bytes_of(fb.kind) << " of them\n";
    }
    if (fa.kind != FileKind::season) continue;
    if (!all_finite) {
      out << "  1-MHz map: not compared, the files hold values that are not finite\n";
      continue;
    }
    const MapDifference d = map_difference(coeffs_from_words(wa), coeffs_from_words(wb), 1, 6);
    if (d.largest == 0) {
      out << "  1-MHz map: no difference\n";
    } else {
      out << "  1-MHz map: largest difference " << fixed(2, d.largest) << " dB at " << d.where
          << '\n';
    }
  }
  if (trouble) {
    out << "not every file of both data bases could be read\n";
    return 2;
  }
  out << (differ ? "the data bases differ\n" : "the data bases are the same to the bit\n");
  return differ ? 1 : 0;
}

}  // namespace noisecoef
