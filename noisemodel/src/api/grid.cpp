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
  detail::VdOfBandwidth vd;  // for the bandwidth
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

// The threads of one grid: body(first, last) over parts of a range, on the caller's thread or
// on one pool of that many threads for the whole grid (0: all cores), each part at least about
// grain long.
class Threads {
 public:
  explicit Threads(unsigned threads) : threads_(threads) {
    if (threads_ > 1) arena_.emplace(static_cast<int>(threads_));
  }

  template <class Body>
  void for_parts(std::size_t size, std::size_t grain, const Body& body) {
    if (threads_ == 1 || size <= grain) {
      body(std::size_t{0}, size);
      return;
    }
    const auto run = [&] {
      tbb::parallel_for(
          tbb::blocked_range<std::size_t>(0, size, grain),
          [&](const tbb::blocked_range<std::size_t>& part) { body(part.begin(), part.end()); });
    };
    if (arena_) {
      arena_->execute(run);
    } else {
      run();
    }
  }

 private:
  unsigned threads_;
  std::optional<tbb::task_arena> arena_;
};

// The columns whose set-up one thread takes at a time.
constexpr std::size_t COLUMNS_AT_ONCE = 32;

ColumnMaps column_maps(const COEFFS& coeffs, std::span<const REAL> east,
                       std::span<const TBLOCK> blocks, Threads& threads) {
  const std::size_t n = east.size();
  ColumnMaps maps;
  maps.G1.resize(LATITUDE_TERMS * n);
  maps.G2.resize(LATITUDE_TERMS * n);
  maps.L1a.resize(n), maps.L2a.resize(n), maps.L1b.resize(n), maps.L2b.resize(n);
  threads.for_parts(n, COLUMNS_AT_ONCE, [&](std::size_t first, std::size_t last) {
    for (std::size_t c = first; c < last; ++c) {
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
  });
  return maps;
}

// The latitudes whose maps are summed together.
constexpr std::size_t ROWS_TOGETHER = 4;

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

  Threads threads(request.threads);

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
            if (!file_maps) {
              file_maps = column_maps(*hemisphere.coeffs, east, blocks, threads);
            }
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
          threads.for_parts(n, COLUMNS_AT_ONCE, [&](std::size_t first, std::size_t last) {
            for (std::size_t c = first; c < last; ++c) {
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
                column.vd = detail::vd_of_bandwidth(VD, SVD, *options.bandwidth);
              }
            }
          });
        }
      },
      LAT.front(), LON.front(), request.freq);

  // What the receiver view and the system noise take from the request.
  const detail::RequestTerms terms =
      detail::computing([&] { return detail::request_terms(request.freq, options, stages); },
                        LAT.front(), LON.front(), request.freq);

  // The writer of each quantity asked, chosen once: it writes the quantity of one row's points
  // from their records.
  struct Row {
    std::vector<TBLOCK> t;
    std::vector<MEDIANS> m;
    std::vector<ReceiverView> view;
    std::vector<SystemNoise> system;
    const Hemisphere* hemisphere = nullptr;
  };
  using Writer = void (*)(const Row&, Unit, float*);
  std::vector<Writer> writers;
  for (const Quantity quantity : request.quantities) {
    detail::with_quantity(quantity, [&](auto q) {
      writers.push_back([](const Row& row, Unit unit, float* to) {
        const std::size_t size = row.t.size();
        const std::vector<ColumnAtmosphere>& columns = row.hemisphere->columns;
        for (std::size_t c = 0; c < size; ++c) {
          const ColumnAtmosphere& column = columns[c];
          to[c] = detail::quantity_value<decltype(q)::value>(
              {row.t[c], row.m[c], column.srcstats, column.vd, row.view[c], row.system[c], unit});
        }
      });
    });
  }

  // Each thread takes a few times the rows whose maps are summed together.
  threads.for_parts(LAT.size(), 2 * ROWS_TOGETHER, [&](std::size_t first, std::size_t last) {
    std::vector<REAL> FAM1(ROWS_TOGETHER * n), FAM2(ROWS_TOGETHER * n), FAA(n);
    std::vector<MOMENTS> AU(n), upper(n), lower(n);
    std::vector<double> XU(n), LE(n), XL(n);
    std::vector<POWERSHARES> shares(n);
    Row row;
    row.t.resize(n);
    row.m.resize(n);
    row.view.resize(n);
    row.system.resize(n);
    std::array<LatitudeSines, ROWS_TOGETHER> latitudes;
    // One row of points from its maps.
    const auto evaluate_row = [&](std::size_t i, const REAL* fam1, const REAL* fam2) {
      const Hemisphere& hemisphere = *row.hemisphere;
      std::size_t c = 0;
      try {
        // The atmospheric medians of the row, and the moments of their powers on the upper side
        // up to the first column where they have no finite value (whose combination then
        // reports it in its turn), so that the exponentials of neighbouring points run together.
        std::size_t formed = 0;
        if (model.atmo_median) {
          for (std::size_t k = 0; k < n; ++k) {
            const REAL FA1 =
                atmo_median(hemisphere.terms[static_cast<std::size_t>(blocks[k].IB1 - 1)], fam1[k]);
            const REAL FA2 =
                atmo_median(hemisphere.terms[static_cast<std::size_t>(blocks[k].IB2 - 1)], fam2[k]);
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
        // The records of the row's points.
        for (std::size_t k = 0; k < n; ++k) {
          TBLOCK& t = row.t[k];
          t = blocks[k];
          t.FAM1 = fam1[k];
          t.FAM2 = fam2[k];
          MEDIANS& medians = row.m[k];
          if (model.atmo_median) {
            medians.ATMO =
                static_cast<REAL>(static_cast<double>(FAA[k]) - static_cast<double>(FA_OFFSET));
          }
          medians.GAL = lines.GAL;
          medians.MANMADE = lines.MANMADE;
        }
        // The combination of the sources step by step, each step over the points in turn up to
        // the first point where it has no finite value, so that the functions of neighbouring
        // points run together. From the first point where a step failed the points are combined
        // one by one, so that the first fault in the order of the points (and of each point's
        // steps) is the one reported.
        const bool combined = model.atmo_median && parts != 0;
        std::size_t done = 0;
        if (combined) {
          done = parts & COMBINE_UPPER ? formed : n;
          const auto in_turn = [&](const auto& step) {
            std::size_t k = 0;
            try {
              for (; k < done; ++k) step(k);
            } catch (const MathError&) {
              done = k;
            }
          };
          const std::vector<ColumnAtmosphere>& columns = hemisphere.columns;
          if (parts & COMBINE_UPPER) {
            for (std::size_t k = 0; k < done; ++k) upper[k] = upper_sums(AU[k], lines);
          }
          if (parts & COMBINE_LOWER) {
            in_turn([&](std::size_t k) { lower[k] = lower_sums(FAA[k], columns[k].lower, lines); });
          }
          if (parts & COMBINE_UPPER) {
            in_turn([&](std::size_t k) { XU[k] = checked_log(spread_argument(upper[k])); });
            in_turn([&](std::size_t k) { LE[k] = checked_log(upper[k].mean); });
            for (std::size_t k = 0; k < done; ++k) row.t[k].OVERALL = overall_median(LE[k], XU[k]);
            if (parts & COMBINE_DU) {
              in_turn([&](std::size_t k) { row.t[k].DU = decile_deviation(XU[k]); });
            }
          }
          if (parts & COMBINE_LOWER) {
            in_turn([&](std::size_t k) { XL[k] = checked_log(spread_argument(lower[k])); });
            in_turn([&](std::size_t k) { row.t[k].DL = decile_deviation(XL[k]); });
          }
          if (parts & (COMBINE_SM | COMBINE_SU | COMBINE_SL)) {
            in_turn([&](std::size_t k) { shares[k] = power_shares(row.m[k], row.t[k].OVERALL); });
          }
          if (parts & COMBINE_SM) {
            in_turn([&](std::size_t k) {
              row.t[k].SM = median_deviation(shares[k], columns[k].srcstats);
            });
          }
          if (parts & COMBINE_SU) {
            in_turn([&](std::size_t k) {
              row.t[k].SU = upper_deviation_spread(shares[k], columns[k].srcstats, row.t[k].DU);
            });
          }
          if (parts & COMBINE_SL) {
            in_turn([&](std::size_t k) {
              row.t[k].SL = lower_deviation_spread(shares[k], columns[k].srcstats, row.t[k].DL);
            });
          }
        }
        for (; c < n; ++c) {
          TBLOCK& t = row.t[c];
          if (combined && c >= done) {
            const ColumnAtmosphere& column = hemisphere.columns[c];
            if (c < formed) {
              combine_sources(FAA[c], AU[c], column.srcstats, column.lower, lines, parts, t,
                              row.m[c]);
            } else {
              combine_sources(FAA[c], column.srcstats, column.upper, column.lower, lines, parts, t,
                              row.m[c]);
            }
          }
          if (stages.receiver) row.view[c] = detail::receiver_of(t, terms, stages);
          if (stages.system) row.system[c] = detail::system_of(t, terms);
        }
      } catch (const MathError& error) {
        detail::throw_computation_error(error, LAT[i], LON[std::min(c, n - 1)], request.freq);
      }
      for (std::size_t q = 0; q < writers.size(); ++q) {
        writers[q](row, options.unit, out[q].data() + i * n);
      }
    };
    for (std::size_t i = first; i < last;) {
      const bool south = LAT[i] < 0.0F;
      row.hemisphere = &hemispheres[south ? 1 : 0];
      // The rows of one hemisphere whose maps are summed together; a row whose latitude has no
      // sines ends them, and reports it when it comes first.
      std::size_t rows = 1;
      if (stages.map) {
        rows = 0;
        while (rows < ROWS_TOGETHER && i + rows < last && (LAT[i + rows] < 0.0F) == south) {
          try {
            latitude_sines(LAT[i + rows], latitudes[rows]);
          } catch (const MathError& error) {
            if (rows == 0) detail::throw_computation_error(error, LAT[i], LON[0], request.freq);
            break;
          }
          ++rows;
        }
        const ColumnMaps& m = *row.hemisphere->maps;
        map_rows(latitudes.data(), rows, n, m.G1.data(), m.L1a.data(), m.L2a.data(), FAM1.data(),
                 n);
        // At a block centre in every column both maps are the same.
        if (!same_blocks) {
          map_rows(latitudes.data(), rows, n, m.G2.data(), m.L1b.data(), m.L2b.data(), FAM2.data(),
                   n);
        }
      }
      const std::vector<REAL>& second = same_blocks ? FAM1 : FAM2;
      for (std::size_t r = 0; r < rows; ++r) {
        evaluate_row(i + r, FAM1.data() + r * n, second.data() + r * n);
      }
      i += rows;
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
