// The grid evaluation: one period, time, frequency and man-made setting over a latitude axis
// and a longitude axis. The model routines' stages are computed where they change: the
// longitude sines and sums once per column, the latitude sines once per row, the frequency
// terms once per block and hemisphere, the atmospheric statistics once per column and
// hemisphere, the galactic and man-made lines once per grid; each point then costs its latitude
// series and the combination of the sources. Every value is bit for bit the point evaluation's.
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <optional>

#include "database_data.hpp"
#include "noisemodel/vd.hpp"
#include "point.hpp"

namespace noisemodel {

std::vector<double> regular_axis(double first, double step, std::size_t n) {
  std::vector<double> coordinates(n);
  for (std::size_t i = 0; i < n; ++i) coordinates[i] = first + static_cast<double>(i) * step;
  return coordinates;
}

const std::vector<float>& GridResult::operator[](Quantity quantity) const {
  for (std::size_t q = 0; q < quantities.size(); ++q) {
    if (quantities[q] == quantity) return values[q];
  }
  throw ArgumentError("quantity " + std::string(info(quantity).name) +
                      " was not asked of this grid");
}

namespace {

// The longitude sums of every column for its two time blocks in one season file, laid out as
// map_values reads them, with the lines of those blocks.
struct ColumnMaps {
  std::vector<double> G1, G2;              // G(j) of column c at (j - 1) * n + c, for IB1 and IB2
  std::vector<double> L1a, L2a, L1b, L2b;  // LINCOF(1 and 2, IB1), LINCOF(1 and 2, IB2)
};

// What a hemisphere adds per column: the atmospheric statistics at the column's time with the
// spreads of their decile deviations, and Vd with its standard deviation for the bandwidth.
struct ColumnAtmosphere {
  SRCSTATS srcstats;
  SPREAD upper, lower;
  REAL vd = 0, svd = 0;  // for the bandwidth
};

// One hemisphere of the grid: its season file, the frequency terms of its six blocks and the
// per-column values.
struct Hemisphere {
  bool used = false;
  REAL sign_lat = 0.0F;  // a latitude of the hemisphere, for the table column
  INT file_number = 0;
  const COEFFS* coeffs = nullptr;
  const ColumnMaps* maps = nullptr;
  std::array<ATMOTERMS, 6> terms{};  // by block - 1
  std::vector<ColumnAtmosphere> columns;
};

ColumnMaps column_maps(const COEFFS& coeffs, std::span<const REAL> east,
                       std::span<const TBLOCK> blocks) {
  const std::size_t n = east.size();
  ColumnMaps maps;
  maps.G1.resize(LATITUDE_TERMS * n);
  maps.G2.resize(LATITUDE_TERMS * n);
  maps.L1a.resize(n), maps.L2a.resize(n), maps.L1b.resize(n), maps.L2b.resize(n);
  for (std::size_t c = 0; c < n; ++c) {
    LongitudeSines SLON;
    longitude_sines(east[c], SLON);
    const INT IB1 = blocks[c].IB1, IB2 = blocks[c].IB2;
    longitude_sums(IB1, SLON, coeffs, maps.G1.data() + c, n);
    longitude_sums(IB2, SLON, coeffs, maps.G2.data() + c, n);
    maps.L1a[c] = coeffs.LINCOF(1, IB1);
    maps.L2a[c] = coeffs.LINCOF(2, IB1);
    maps.L1b[c] = coeffs.LINCOF(1, IB2);
    maps.L2b[c] = coeffs.LINCOF(2, IB2);
  }
  return maps;
}

void check_grid(const GridRequest& request, std::span<const std::span<float>> out) {
  if (request.quantities.empty()) throw ArgumentError("quantities: none asked for");
  if (out.size() != request.quantities.size()) {
    throw ArgumentError("out: " + std::to_string(out.size()) + " arrays for " +
                        std::to_string(request.quantities.size()) + " quantities");
  }
  const std::size_t points = request.lat.size() * request.lon.size();
  for (std::size_t q = 0; q < out.size(); ++q) {
    if (out[q].size() != points) {
      throw ArgumentError("out: the array of " + std::string(info(request.quantities[q]).name) +
                          " holds " + std::to_string(out[q].size()) + " values, the grid " +
                          std::to_string(points));
    }
  }
  check_quantities(request.quantities, request.options);
}

// The axis as REALs, each coordinate checked.
std::vector<REAL> real_axis(const std::vector<double>& coordinates, bool latitude) {
  std::vector<REAL> reals(coordinates.size());
  for (std::size_t i = 0; i < coordinates.size(); ++i) {
    reals[i] = static_cast<REAL>(coordinates[i]);
    const std::string name = std::string(latitude ? "lat" : "lon") + "[" + std::to_string(i) + "]";
    if (latitude) {
      detail::check_latitude(reals[i], name);
    } else {
      detail::check_longitude(reals[i], name);
    }
  }
  return reals;
}

// Runs body(first, last) over the rows, on the caller's thread or on a pool of that many
// threads (0: all cores).
template <class Body>
void for_rows(std::size_t rows, unsigned threads, const Body& body) {
  if (threads == 1 || rows <= 1) {
    body(std::size_t{0}, rows);
    return;
  }
  const auto run = [&] {
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, rows),
        [&](const tbb::blocked_range<std::size_t>& range) { body(range.begin(), range.end()); });
  };
  if (threads == 0) {
    run();
  } else {
    tbb::task_arena arena(static_cast<int>(threads));
    arena.execute(run);
  }
}

}  // namespace

void evaluate_grid(const Database& database, const GridRequest& request,
                   std::span<const std::span<float>> out) {
  check_grid(request, out);
  detail::check_request(request.period, request.time, request.freq, request.manmade,
                        request.options, detail::mask_of(request.quantities));
  detail::check_database(database, request.options);
  const std::vector<REAL> LAT = real_axis(request.lat, true);
  const std::vector<REAL> LON = real_axis(request.lon, false);
  const std::size_t n = LON.size();
  if (LAT.empty() || n == 0) return;
  const Options& options = request.options;
  const detail::Stages stages = detail::stages_of(detail::mask_of(request.quantities));
  const NOISESTAGES& model = stages.model;
  const unsigned parts = model.combination;

  // Per column: the east longitude, the time and its two blocks.
  std::vector<REAL> east(n);
  std::vector<TBLOCK> blocks(n);
  std::vector<REAL> W(n);
  bool same_blocks = true;
  for (std::size_t c = 0; c < n; ++c) {
    east[c] = east_longitude(LON[c]);
    time_blocks(detail::lmt_of(request.time, LON[c]), blocks[c]);
    W[c] = time_weight(blocks[c]);
    same_blocks = same_blocks && blocks[c].IB1 == blocks[c].IB2;
  }

  // The hemispheres, each with its season file; the maps once per file.
  std::array<Hemisphere, 2> hemispheres;  // north (latitude 0 included), south
  std::array<std::optional<ColumnMaps>, 4> maps;
  for (const REAL lat : LAT) hemispheres[lat < 0.0F ? 1 : 0].used = true;
  const REAL FAF = std::min(request.freq, 55.0F);
  SOURCELINES lines;
  detail::computing(
      [&] {
        FREQTERMS frequency;
        if (stages.frequency) frequency_terms(FAF, frequency);
        if (model.lines) {
          source_medians_of_log10(
              FAF == request.freq ? frequency.lf : checked_log10(static_cast<double>(request.freq)),
              request.manmade.mmparm, lines);
          source_line_moments((parts & COMBINE_UPPER) != 0, (parts & COMBINE_LOWER) != 0, lines);
        }
        for (std::size_t h = 0; h < 2; ++h) {
          Hemisphere& hemisphere = hemispheres[h];
          if (!hemisphere.used) continue;
          hemisphere.sign_lat = h == 0 ? 0.0F : -1.0F;
          hemisphere.file_number =
              detail::setting_of(request.period, hemisphere.sign_lat).file_number;
          hemisphere.coeffs = &database.season(hemisphere.file_number);
          if (stages.map) {
            auto& file_maps = maps[static_cast<std::size_t>(hemisphere.file_number - 1)];
            if (!file_maps) file_maps = column_maps(*hemisphere.coeffs, east, blocks);
            hemisphere.maps = &*file_maps;
          }
          for (INT IB = 1; IB <= 6; ++IB) {
            ATMOTERMS& terms = hemisphere.terms[static_cast<std::size_t>(IB - 1)];
            if (model.atmo_median) {
              atmo_median_terms(hemisphere.sign_lat, IB, frequency, *hemisphere.coeffs, terms);
            }
            if (model.atmo_statistics) {
              atmo_statistics_terms(hemisphere.sign_lat, IB, frequency, *hemisphere.coeffs, terms);
            }
          }
          hemisphere.columns.resize(n);
          for (std::size_t c = 0; c < n; ++c) {
            const ATMOTERMS& t1 = hemisphere.terms[static_cast<std::size_t>(blocks[c].IB1 - 1)];
            const ATMOTERMS& t2 = hemisphere.terms[static_cast<std::size_t>(blocks[c].IB2 - 1)];
            ColumnAtmosphere& column = hemisphere.columns[c];
            SRCSTATS& s = column.srcstats;
            if (model.atmo_statistics) {
              s.ADU = interpolate(t1.DU, t2.DU, W[c]);
              s.ADL = interpolate(t1.DL, t2.DL, W[c]);
              s.ASM = interpolate(t1.SM, t2.SM, W[c]);
              s.ASU = interpolate(t1.SU, t2.SU, W[c]);
              s.ASL = interpolate(t1.SL, t2.SL, W[c]);
            }
            manmade_statistics(s);
            const double adu = s.ADU;
            const double adl = s.ADL;
            if (parts & COMBINE_UPPER) column.upper = source_spread(adu, adu * adu);
            if (parts & COMBINE_LOWER) column.lower = source_spread(adl, adl * adl);
            if (stages.vd) {
              REAL VD = 0.0F, SVD = 0.0F;
              vd_of_time(hemisphere.sign_lat, blocks[c], frequency,
                         database.data().vd_table(hemisphere.file_number), VD, SVD);
              Result bandwidth;
              detail::fill_vd(bandwidth, VD, SVD, *options.bandwidth);
              column.vd = bandwidth.vd;
              column.svd = bandwidth.svd;
            }
          }
        }
      },
      LAT.front(), LON.front(), request.freq);

  // What the receiver view and the system noise take from the request.
  const detail::RequestTerms terms =
      detail::computing([&] { return detail::request_terms(request.freq, options, stages); },
                        LAT.front(), LON.front(), request.freq);

  // A result holding what every point shares: the unit, the frequency, the man-made setting.
  const Result shared = detail::request_echo(LAT.front(), LON.front(), request.period, request.time,
                                             request.freq, request.manmade, options);

  for_rows(LAT.size(), request.threads, [&](std::size_t first, std::size_t last) {
    std::vector<REAL> FAM1(n), FAM2(n), FAA(n);
    std::vector<MOMENTS> AU(n);
    LatitudeSines latitude;
    Result r = shared;
    for (std::size_t i = first; i < last; ++i) {
      const Hemisphere& hemisphere = hemispheres[LAT[i] < 0.0F ? 1 : 0];
      std::size_t c = 0;
      try {
        if (stages.map) {
          const ColumnMaps& m = *hemisphere.maps;
          latitude_sines(LAT[i], latitude);
          map_values(latitude, n, m.G1.data(), m.L1a.data(), m.L2a.data(), FAM1.data());
          // At a block centre in every column both maps are the same.
          if (same_blocks) {
            FAM2 = FAM1;
          } else {
            map_values(latitude, n, m.G2.data(), m.L1b.data(), m.L2b.data(), FAM2.data());
          }
        }
        // The atmospheric medians of the row, and the moments of their powers on the upper side
        // up to the first column where they have no finite value (whose combination then
        // reports it in its turn), so that the exponentials of neighbouring points run together.
        std::size_t formed = 0;
        if (model.atmo_median) {
          for (std::size_t k = 0; k < n; ++k) {
            const REAL FA1 =
                atmo_median(hemisphere.terms[static_cast<std::size_t>(blocks[k].IB1 - 1)], FAM1[k]);
            const REAL FA2 =
                atmo_median(hemisphere.terms[static_cast<std::size_t>(blocks[k].IB2 - 1)], FAM2[k]);
            FAA[k] = interpolate(FA1, FA2, W[k]);
          }
          if (parts & COMBINE_UPPER) {
            try {
              for (; formed < n; ++formed) {
                AU[formed] = source_moments(FAA[formed], hemisphere.columns[formed].upper);
              }
            } catch (const MathError&) {
            }
          }
        }
        for (; c < n; ++c) {
          const std::size_t at = i * n + c;
          TBLOCK t = blocks[c];
          t.FAM1 = FAM1[c];
          t.FAM2 = FAM2[c];
          const ColumnAtmosphere& column = hemisphere.columns[c];
          MEDIANS medians;
          if (model.atmo_median) {
            medians.ATMO =
                static_cast<REAL>(static_cast<double>(FAA[c]) - static_cast<double>(FA_OFFSET));
            if (c < formed) {
              combine_sources(FAA[c], AU[c], column.srcstats, column.lower, lines, parts, t,
                              medians);
            } else if (parts != 0) {
              combine_sources(FAA[c], column.srcstats, column.upper, column.lower, lines, parts, t,
                              medians);
            }
          }
          medians.GAL = lines.GAL;
          medians.MANMADE = lines.MANMADE;
          detail::fill_model(r, t, medians, column.srcstats);
          if (stages.vd) r.vd = column.vd, r.svd = column.svd;
          if (stages.receiver) detail::fill_receiver(r, t, terms, stages);
          if (stages.system) detail::fill_system(r, t, terms);
          for (std::size_t q = 0; q < out.size(); ++q) {
            out[q][at] = value(r, request.quantities[q]);
          }
        }
      } catch (const MathError& error) {
        detail::throw_computation_error(error, LAT[i], LON[std::min(c, n - 1)], request.freq);
      }
    }
  });
}

GridResult evaluate_grid(const Database& database, const GridRequest& request) {
  GridResult result;
  result.lat = request.lat;
  result.lon = request.lon;
  result.quantities = request.quantities;
  result.values.assign(request.quantities.size(),
                       std::vector<float>(request.lat.size() * request.lon.size()));
  std::vector<std::span<float>> out(result.values.begin(), result.values.end());
  evaluate_grid(database, request, out);
  return result;
}

}  // namespace noisemodel
