// The noise model: the choice of the two time blocks, the 1-MHz atmospheric noise map, the
// atmospheric noise at a frequency, and the galactic, man-made and overall noise.
//
// Every routine computes in double and stores its results as REALs; the constants are the
// model's own values as written (0.008726646 for pi/360, 4.34294 for 10/ln 10, ...), never a
// more precise value. Every mathematical function goes through the checked wrappers.
#include "noisemodel/model.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <tuple>

#include "noisemodel/checked_math.hpp"
#include "processor_features.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace noisemodel {
namespace {

// Fixed statistics of the galactic and the man-made noise, dB.
constexpr double GAL_DU = GALACTIC_STATISTICS.DU, GAL_DL = GALACTIC_STATISTICS.DL,
                 GAL_SM = GALACTIC_STATISTICS.SM, GAL_SU = GALACTIC_STATISTICS.SU,
                 GAL_SL = GALACTIC_STATISTICS.SL;
constexpr double MAN_DU = MANMADE_STATISTICS.DU, MAN_DL = MANMADE_STATISTICS.DL,
                 MAN_SM = MANMADE_STATISTICS.SM, MAN_SU = MANMADE_STATISTICS.SU,
                 MAN_SL = MANMADE_STATISTICS.SL;

// A time block number kept within 1 to 6, so that no block outside the data base is read.
int valid_block(INT IB) {
  return std::clamp(IB, INT{1}, INT{6});
}

// A polynomial of FRQCOF(first..first+6, column) in U by Horner's scheme, the sixth power
// first.
double frequency_polynomial(const COEFFS& coeffs, int first, int column, double u) {
  double p = static_cast<double>(coeffs.FRQCOF(first, column)) * u;
  for (int i = first + 1; i <= first + 5; ++i) {
    p = (p + static_cast<double>(coeffs.FRQCOF(i, column))) * u;
  }
  return p + static_cast<double>(coeffs.FRQCOF(first + 6, column));
}

// The share of the overall power that a source of median level (dBW) carries.
double power_share(REAL level, REAL overall) {
  return checked_pow(10.0, (static_cast<double>(level) - static_cast<double>(overall)) * 0.1);
}

// One source's term of the standard deviation of a decile deviation of the overall noise:
// share P, the source's decile deviation Ds, the standard deviation of its median SMs and of
// its decile deviation Ss, with the overall decile deviation D.
double decile_term(double P, double Ds, double SMs, double Ss, REAL D) {
  const double Q = checked_exp((Ds - static_cast<double>(D)) * 0.23026) * P;
  const double a = (Q - P) * SMs;
  const double b = Ss * Q;
  return a * a + b * b;
}

// The spreads of the fixed decile deviations, the same at every frequency, formed once at their
// first use. The squares are taken as written: 4 for 2.0, 94.09 for 9.7, 36 for 6.0.
struct FixedSpreads {
  SPREAD gal;  // above and below the median alike
  SPREAD manmade_upper;
  SPREAD manmade_lower;
};
static_assert(GAL_DU == GAL_DL, "one galactic spread serves both sides");
const FixedSpreads& fixed_spreads() {
  static const FixedSpreads spreads{source_spread(GAL_DU, 4.0), source_spread(MAN_DU, 94.09),
                                    source_spread(MAN_DL, 36.0)};
  return spreads;
}

// The sums of the maps in the processor's wider vectors where it has them: each sum takes the
// same products in the same order, and without fused multiply-add nothing is contracted, so the
// bits are those of the plain build. The choice reads the C library's record of the processor,
// filled when the program started (a resolver of function clones would ask the processor
// itself, which traps on a virtual machine).
#if defined(__x86_64__) && defined(__ELF__)
#define NOISE_WIDE_VECTORS 1
#define NOISE_WIDE __attribute__((target("avx")))
bool wide_vectors() {
  static const bool wide = CPU_FEATURE_ACTIVE(AVX);
  return wide;
}
#else
#define NOISE_WIDE_VECTORS 0
#define NOISE_WIDE
#endif
// The point's longitude sums in the wider vectors too (of eight doubles where the processor has
// them, else of four), through operations shared by both widths. Clang checks the passing of
// such vectors between those operations before it inlines them into the function of the
// width's target, and refuses it: its builds take the plain sums, whose bits are the same.
#if NOISE_WIDE_VECTORS && !defined(__clang__)
#define NOISE_PAIR_VECTORS 1
#else
#define NOISE_PAIR_VECTORS 0
#endif

// The points of one latitude that map_rows sums at a time, and the latitudes it sums together.
constexpr std::size_t MAP_TILE = 8;
constexpr std::size_t MAP_ROWS = 4;

}  // namespace

int table_column(REAL LAT, INT IB) {
  return LAT < 0.0F ? valid_block(IB) + 6 : valid_block(IB);
}

INT opposite_season(INT season) {
  return season <= 2 ? season + 2 : season - 2;
}

INT season_file_number(INT season, REAL latitude) {
  return latitude >= 0.0F ? season : opposite_season(season);
}

REAL east_longitude(REAL longitude) {
  return longitude < 0.0F ? longitude + 360.0F : longitude;
}

double frequency_variable(double lf) {
  return (8.0 * checked_pow(2.0, lf) - 11.0) / 4.0;
}

double slope_polynomial(const COEFFS& coeffs, int column, double U) {
  return frequency_polynomial(coeffs, 1, column, U);
}

double offset_polynomial(const COEFFS& coeffs, int column, double U) {
  return frequency_polynomial(coeffs, 8, column, U);
}

REAL lmt_from_utc(REAL UTC, REAL LONG) {
  REAL LMT = UTC + LONG / 15.0F;
  while (LMT < 0.0F) LMT += 24.0F;
  // Also a small negative time that rounds to 24 when 24 is added becomes 0.
  while (LMT >= 24.0F) LMT -= 24.0F;
  return LMT;
}

void longitude_sines(REAL LONG, LongitudeSines& SLON) {
  checked_multiple_sines(static_cast<double>(LONG) * 0.008726646, SLON);
}

namespace {

// The longitude sums of the block whose terms begin at terms, each column of the 29 terms of
// one sine COLUMN apart, the constant terms the last.
template <class T, std::ptrdiff_t COLUMN>
[[gnu::always_inline]] inline void longitude_sums_in(const T* terms, const double* SLON, double* G,
                                                     std::size_t stride) {
  // Each sum runs from k = 1 upward; the 29 sums are carried side by side, term k of every
  // sum at a time, as MAPCOF holds them (j fastest).
  double sum[LATITUDE_TERMS] = {};
  for (int k = 0; k < LONGITUDE_TERMS; ++k) {
    const double s = SLON[k];
    const T* column = terms + k * COLUMN;
    for (int j = 0; j < LATITUDE_TERMS; ++j) sum[j] += static_cast<double>(column[j]) * s;
  }
  const T* constant = terms + LONGITUDE_TERMS * COLUMN;
  for (int j = 0; j < LATITUDE_TERMS; ++j) {
    G[static_cast<std::size_t>(j) * stride] = static_cast<double>(constant[j]) + sum[j];
  }
}

// The first term of a block in MAPCOF.
const REAL* block_terms(const COEFFS& coeffs, int block) {
  static_assert(MAPCOF_SHAPE.element(2, 1, 1) == MAPCOF_SHAPE.element(1, 1, 1) + 1 &&
                MAPCOF_SHAPE.element(1, 2, 1) == MAPCOF_SHAPE.element(1, 1, 1) + LATITUDE_TERMS);
  return &coeffs.mapcof[MAPCOF_SHAPE.element(1, 1, block)];
}

[[gnu::always_inline]] inline void longitude_sums_of(INT IB, const double* SLON,
                                                     const COEFFS& coeffs, double* G,
                                                     std::size_t stride) {
  longitude_sums_in<REAL, LATITUDE_TERMS>(block_terms(coeffs, valid_block(IB)), SLON, G, stride);
}

// FAM of a tile from its sums: the line of the block at the angle, then the series.
template <std::size_t ROWS>
[[gnu::always_inline]] inline void store_tile(const LatitudeSines* latitudes, std::size_t first,
                                              std::size_t m, const double (*S)[MAP_TILE],
                                              const double* L1, const double* L2, REAL* FAM,
                                              std::size_t fam_stride) {
  for (std::size_t r = 0; r < ROWS; ++r) {
    const double y = latitudes[r].y;
    REAL* fam = FAM + r * fam_stride + first;
    for (std::size_t c = 0; c < m; ++c) {
      fam[c] = static_cast<REAL>((L2[first + c] * y + L1[first + c]) + S[r][c]);
    }
  }
}

// The series of ROWS latitudes over one tile of m points: each point's sum from j = 1 upward,
// the points of the tile side by side and the rows together, so that each longitude sum is read
// once for all of them.
template <std::size_t ROWS>
[[gnu::always_inline]] inline void map_tile(const LatitudeSines* latitudes, std::size_t n,
                                            std::size_t first, std::size_t m, const double* G,
                                            const double* L1, const double* L2, REAL* FAM,
                                            std::size_t fam_stride) {
  double S[ROWS][MAP_TILE];
  for (std::size_t r = 0; r < ROWS; ++r) std::fill_n(S[r], m, 0.0);
  for (int j = 0; j < LATITUDE_TERMS; ++j) {
    double s[ROWS];
    for (std::size_t r = 0; r < ROWS; ++r) s[r] = latitudes[r].SLAT[static_cast<std::size_t>(j)];
    const double* g = G + static_cast<std::size_t>(j) * n + first;
    for (std::size_t c = 0; c < m; ++c) {
      const double gc = g[c];
      for (std::size_t r = 0; r < ROWS; ++r) S[r][c] += s[r] * gc;
    }
  }
  store_tile<ROWS>(latitudes, first, m, S, L1, L2, FAM, fam_stride);
}

// The same over a whole tile of MAP_TILE points in vectors of four: the sums of a tile stay in
// registers while the 29 terms are added (the same products, added in the same order).
template <std::size_t ROWS>
[[gnu::always_inline]] inline void map_full_tile(const LatitudeSines* latitudes, std::size_t n,
                                                 std::size_t first, const double* G,
                                                 const double* L1, const double* L2, REAL* FAM,
                                                 std::size_t fam_stride) {
  using V = double __attribute__((vector_size(32)));
  constexpr std::size_t VECTORS = MAP_TILE / 4;
  V S[ROWS][VECTORS] = {};
  for (int j = 0; j < LATITUDE_TERMS; ++j) {
    const double* g = G + static_cast<std::size_t>(j) * n + first;
    // Loaded by copies: the sums of a column need not lie on a vector's alignment, which a
    // compiler may otherwise assume of a vector it loads.
    V gv[VECTORS];
    for (std::size_t v = 0; v < VECTORS; ++v) std::memcpy(&gv[v], g + 4 * v, sizeof(V));
    for (std::size_t r = 0; r < ROWS; ++r) {
      const double s = latitudes[r].SLAT[static_cast<std::size_t>(j)];
      const V sv = {s, s, s, s};
      for (std::size_t v = 0; v < VECTORS; ++v) S[r][v] += sv * gv[v];
    }
  }
  double sums[ROWS][MAP_TILE];
  std::memcpy(sums, S, sizeof sums);
  store_tile<ROWS>(latitudes, first, MAP_TILE, sums, L1, L2, FAM, fam_stride);
}

[[gnu::always_inline]] inline void map_rows_of(const LatitudeSines* latitudes, std::size_t rows,
                                               std::size_t n, const double* G, const double* L1,
                                               const double* L2, REAL* FAM,
                                               std::size_t fam_stride) {
  std::size_t first = 0;
  for (; first + MAP_TILE <= n; first += MAP_TILE) {
    std::size_t r = 0;
    for (; r + MAP_ROWS <= rows; r += MAP_ROWS) {
      map_full_tile<MAP_ROWS>(latitudes + r, n, first, G, L1, L2, FAM + r * fam_stride, fam_stride);
    }
    for (; r < rows; ++r) {
      map_full_tile<1>(latitudes + r, n, first, G, L1, L2, FAM + r * fam_stride, fam_stride);
    }
  }
  if (first < n) {
    for (std::size_t r = 0; r < rows; ++r) {
      map_tile<1>(latitudes + r, n, first, n - first, G, L1, L2, FAM + r * fam_stride, fam_stride);
    }
  }
}

#if NOISE_WIDE_VECTORS
NOISE_WIDE void longitude_sums_wide(INT IB, const LongitudeSines& SLON, const COEFFS& coeffs,
                                    double* G, std::size_t stride) {
  longitude_sums_of(IB, SLON.data(), coeffs, G, stride);
}
NOISE_WIDE void map_rows_wide(const LatitudeSines* latitudes, std::size_t rows, std::size_t n,
                              const double* G, const double* L1, const double* L2, REAL* FAM,
                              std::size_t fam_stride) {
  map_rows_of(latitudes, rows, n, G, L1, L2, FAM, fam_stride);
}
#endif

}  // namespace

void longitude_sums(INT IB, const LongitudeSines& SLON, const COEFFS& coeffs, double* G,
                    std::size_t stride) {
#if NOISE_WIDE_VECTORS
  if (wide_vectors()) return longitude_sums_wide(IB, SLON, coeffs, G, stride);
#endif
  longitude_sums_of(IB, SLON.data(), coeffs, G, stride);
}

void latitude_sines(REAL LAT, LatitudeSines& latitude) {
  latitude.y = (static_cast<double>(LAT) + 90.0) * 0.01745329;
  checked_multiple_sines(latitude.y, latitude.SLAT);
}

void map_rows(const LatitudeSines* latitudes, std::size_t rows, std::size_t n, const double* G,
              const double* L1, const double* L2, REAL* FAM, std::size_t fam_stride) {
#if NOISE_WIDE_VECTORS
  if (wide_vectors()) return map_rows_wide(latitudes, rows, n, G, L1, L2, FAM, fam_stride);
#endif
  map_rows_of(latitudes, rows, n, G, L1, L2, FAM, fam_stride);
}

void map_values(const LatitudeSines& latitude, std::size_t n, const double* G, const double* L1,
                const double* L2, REAL* FAM) {
  map_rows(&latitude, 1, n, G, L1, L2, FAM, n);
}

void FAMMAP(INT IB, REAL LAT, REAL LONG, REAL& FAM, const COEFFS& coeffs) {
  // A block number above 6 counts as 6 (and one below 1 as 1).
  const int block = valid_block(IB);
  LongitudeSines SLON;
  longitude_sines(LONG, SLON);
  double G[LATITUDE_TERMS];
  longitude_sums(block, SLON, coeffs, G, 1);
  LatitudeSines latitude;
  latitude_sines(LAT, latitude);
  const double L1 = coeffs.LINCOF(1, block);
  const double L2 = coeffs.LINCOF(2, block);
  map_values(latitude, 1, G, &L1, &L2, &FAM);
}

void time_blocks(REAL LMT, TBLOCK& tblock) {
  tblock.LMT = LMT;
  // The block is chosen in REAL arithmetic: LMT/4 + 1 formed as a REAL, then truncated. A
  // time before 0 (or no number at all) would give no valid block: it is held to block 1 or 6.
  if (LMT - 22.0F >= 0.0F) {
    tblock.IB1 = 6;
  } else {
    const REAL position = LMT / 4.0F + 1.0F;
    if (position >= 1.0F && position < 6.0F) {
      tblock.IB1 = static_cast<INT>(position);
    } else {
      tblock.IB1 = position < 1.0F ? 1 : 6;
    }
  }
  tblock.TC1 = BLOCKHOUR[static_cast<std::size_t>(tblock.IB1 - 1)];

  // The neighbour lies on the side of the time from the block centre; block 6 and block 1
  // are neighbours across midnight.
  // Formed without a jump: which side the time lies on is as often one as the other.
  INT next = tblock.IB1 + static_cast<INT>(LMT > tblock.TC1) - static_cast<INT>(LMT < tblock.TC1);
  next += 6 * static_cast<INT>(next <= 0) - 6 * static_cast<INT>(next > 6);
  tblock.IB2 = next;
}

void TIMEBLOCK(REAL LMT, REAL LAT, REAL LONG, const COEFFS& coeffs, TBLOCK& tblock) {
  time_blocks(LMT, tblock);
  block_pair_maps(tblock.IB1, tblock.IB2, LAT, LONG, coeffs, tblock.FAM1, tblock.FAM2);
}

void block_maps(REAL LAT, REAL LONG, const COEFFS& coeffs, BLOCKMAPS& FAM) {
  // FAMMAP of each block as one point of map_values, in the order FAMMAP takes its steps: the
  // longitude sines, the longitude sums of the block, the latitude sines, the series.
  constexpr std::size_t BLOCKS = std::tuple_size_v<BLOCKMAPS>;
  LongitudeSines SLON;
  longitude_sines(LONG, SLON);
  double G[LATITUDE_TERMS * BLOCKS];
  double L1[BLOCKS];
  double L2[BLOCKS];
  for (std::size_t b = 0; b < BLOCKS; ++b) {
    const auto IB = static_cast<INT>(b + 1);
    longitude_sums(IB, SLON, coeffs, G + b, BLOCKS);
    L1[b] = coeffs.LINCOF(1, IB);
    L2[b] = coeffs.LINCOF(2, IB);
  }
  LatitudeSines latitude;
  latitude_sines(LAT, latitude);
  map_values(latitude, BLOCKS, G, L1, L2, FAM.data());
}

namespace {

// The longitude sums of the two blocks of a point, G1 and G2 (G2 only when the blocks differ),
// each G(j) as longitude_sums forms it: the sine terms from k = 1 upward, then the term that does
// not depend on longitude. The 29 sums of both blocks are carried side by side, each sine read
// once for both; G1 and G2 hold PADDED_TERMS values, of which the first 29 are the sums.
constexpr std::size_t PADDED_TERMS = 32;

template <class T, std::ptrdiff_t COLUMN>
void pair_sums_plain(bool two, const double* SLON, const T* terms1, const T* terms2, double* G1,
                     double* G2) {
  longitude_sums_in<T, COLUMN>(terms1, SLON, G1, 1);
  if (two) longitude_sums_in<T, COLUMN>(terms2, SLON, G2, 1);
}

#if NOISE_PAIR_VECTORS
// The vectors pass between functions of this file alone, each called from a function of its
// processor's target, so the passing of wide vectors without that target is never used. The
// compiler's own intrinsics leave lanes undefined on purpose, which it would report.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// The same in vectors of V lanes: Ops gives the loads of the terms (REALs or doubles) as doubles,
// the products and the sums of its vectors. Every column of a season file's REALs but the last of
// a block is followed by another, so the last vector of a column reads the next column's first
// terms, whose lanes are not kept; the last column, the constant terms, is read no further than
// its own. The columns of a table of doubles are padded to whole vectors.
template <class Ops, class T, std::ptrdiff_t COLUMN>
[[gnu::always_inline]] inline void pair_sums_in(bool two, const double* SLON, const T* terms1,
                                                const T* terms2, double* G1, double* G2) {
  using V = typename Ops::V;
  constexpr std::size_t W = Ops::LANES;
  constexpr std::size_t VECTORS = PADDED_TERMS / W;
  static_assert(VECTORS * W >= LATITUDE_TERMS);
  V sum1[VECTORS], sum2[VECTORS];
  for (std::size_t v = 0; v < VECTORS; ++v) sum1[v] = sum2[v] = Ops::zero();
  for (int k = 0; k < LONGITUDE_TERMS; ++k) {
    const V s = Ops::broadcast(SLON[k]);
    const T* column1 = terms1 + k * COLUMN;
    for (std::size_t v = 0; v < VECTORS; ++v) {
      sum1[v] = Ops::add(sum1[v], Ops::mul(Ops::load(column1 + v * W), s));
    }
    if (two) {
      const T* column2 = terms2 + k * COLUMN;
      for (std::size_t v = 0; v < VECTORS; ++v) {
        sum2[v] = Ops::add(sum2[v], Ops::mul(Ops::load(column2 + v * W), s));
      }
    }
  }
  // The constant terms added, each the block's last column, read no further than its own.
  constexpr std::size_t LAST = (VECTORS - 1) * W;
  for (int block = 0; block < (two ? 2 : 1); ++block) {
    const T* c = (block == 0 ? terms1 : terms2) + LONGITUDE_TERMS * COLUMN;
    const V* sum = block == 0 ? sum1 : sum2;
    double* G = block == 0 ? G1 : G2;
    for (std::size_t v = 0; v + 1 < VECTORS; ++v) {
      Ops::store(G + v * W, Ops::add(Ops::load(c + v * W), sum[v]));
    }
    // A padded table holds whole vectors; the REALs of a season file end with the block's.
    const V last = COLUMN >= static_cast<std::ptrdiff_t>(PADDED_TERMS)
                       ? Ops::load(c + LAST)
                       : Ops::load_first(c + LAST, LATITUDE_TERMS - LAST);
    Ops::store(G + LAST, Ops::add(last, sum[VECTORS - 1]));
  }
}

struct AvxOps {
  using V = __m256d;
  static constexpr std::size_t LANES = 4;
  NOISE_WIDE static V zero() { return _mm256_setzero_pd(); }
  NOISE_WIDE static V broadcast(double s) { return _mm256_set1_pd(s); }
  NOISE_WIDE static V load(const REAL* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
  NOISE_WIDE static V load(const double* p) { return _mm256_loadu_pd(p); }
  // The first n REALs at p, the other lanes 0, nothing past them read.
  NOISE_WIDE static V load_first(const double* p, std::size_t) { return load(p); }
  NOISE_WIDE static V load_first(const REAL* p, std::size_t n) {
    const __m128i lanes = _mm_set_epi32(3, 2, 1, 0);
    const __m128i mask = _mm_cmpgt_epi32(_mm_set1_epi32(static_cast<int>(n)), lanes);
    return _mm256_cvtps_pd(_mm_maskload_ps(p, mask));
  }
  NOISE_WIDE static V mul(V a, V b) { return _mm256_mul_pd(a, b); }
  NOISE_WIDE static V add(V a, V b) { return _mm256_add_pd(a, b); }
  NOISE_WIDE static void store(double* p, V a) { _mm256_storeu_pd(p, a); }
};

#define NOISE_WIDEST __attribute__((target("avx512f")))
struct Avx512Ops {
  using V = __m512d;
  static constexpr std::size_t LANES = 8;
  NOISE_WIDEST static V zero() { return _mm512_setzero_pd(); }
  NOISE_WIDEST static V broadcast(double s) { return _mm512_set1_pd(s); }
  NOISE_WIDEST static V load(const REAL* p) { return _mm512_cvtps_pd(_mm256_loadu_ps(p)); }
  NOISE_WIDEST static V load(const double* p) { return _mm512_loadu_pd(p); }
  NOISE_WIDEST static V load_first(const double* p, std::size_t) { return load(p); }
  NOISE_WIDEST static V load_first(const REAL* p, std::size_t n) {
    const auto mask = static_cast<__mmask16>((1U << n) - 1U);
    return _mm512_cvtps_pd(_mm512_castps512_ps256(_mm512_maskz_loadu_ps(mask, p)));
  }
  NOISE_WIDEST static V mul(V a, V b) { return _mm512_mul_pd(a, b); }
  NOISE_WIDEST static V add(V a, V b) { return _mm512_add_pd(a, b); }
  NOISE_WIDEST static void store(double* p, V a) { _mm512_storeu_pd(p, a); }
};

template <class T, std::ptrdiff_t COLUMN>
NOISE_WIDE void pair_sums_wide(bool two, const double* SLON, const T* terms1, const T* terms2,
                               double* G1, double* G2) {
  pair_sums_in<AvxOps, T, COLUMN>(two, SLON, terms1, terms2, G1, G2);
  // The code around runs without the wider registers: their upper halves are cleared so that
  // it does not wait on them.
  _mm256_zeroupper();
}
template <class T, std::ptrdiff_t COLUMN>
NOISE_WIDEST void pair_sums_widest(bool two, const double* SLON, const T* terms1, const T* terms2,
                                   double* G1, double* G2) {
  pair_sums_in<Avx512Ops, T, COLUMN>(two, SLON, terms1, terms2, G1, G2);
  _mm256_zeroupper();
}
bool widest_vectors() {
  static const bool widest = CPU_FEATURE_ACTIVE(AVX512F);
  return widest;
}
#pragma GCC diagnostic pop
#endif

// The sums of the blocks whose terms begin at terms1 and terms2 (the second only when two).
template <class T, std::ptrdiff_t COLUMN>
void pair_sums(bool two, const double* SLON, const T* terms1, const T* terms2, double* G1,
               double* G2) {
#if NOISE_PAIR_VECTORS
  if (widest_vectors()) return pair_sums_widest<T, COLUMN>(two, SLON, terms1, terms2, G1, G2);
  if (wide_vectors()) return pair_sums_wide<T, COLUMN>(two, SLON, terms1, terms2, G1, G2);
#endif
  pair_sums_plain<T, COLUMN>(two, SLON, terms1, terms2, G1, G2);
}

// block_pair_maps with the longitude sums of the two blocks by sums(two, SLON, G1, G2).
template <class Sums>
[[gnu::always_inline]] inline void pair_maps(int b1, int b2, REAL LAT, REAL LONG,
                                             const COEFFS& coeffs, Sums&& sums, REAL& FAM1,
                                             REAL& FAM2) {
  // FAMMAP of each block in the order FAMMAP takes its steps: the longitude sines, the
  // longitude sums, the latitude sines, the series of each block summed from j = 1 upward as
  // map_values sums it. The sines of the position are formed in one pass, the longitude's
  // angles first, then the latitude's.
  static_assert(LONGITUDE_TERMS <= LATITUDE_TERMS);
  const double x = static_cast<double>(LONG) * 0.008726646;
  const double y = (static_cast<double>(LAT) + 90.0) * 0.01745329;
  double sines[LONGITUDE_TERMS + LATITUDE_TERMS];
  double* const SLON = sines;
  double* const SLAT = sines + LONGITUDE_TERMS;
  double longitude_angle = 0.0, latitude_angle = 0.0;
  for (std::size_t k = 0; k < LONGITUDE_TERMS; ++k) {
    SLON[k] = longitude_angle += x;
    SLAT[k] = latitude_angle += y;
  }
  for (std::size_t j = LONGITUDE_TERMS; j < LATITUDE_TERMS; ++j) SLAT[j] = latitude_angle += y;
  if (!sound_multiples({SLON, LONGITUDE_TERMS}) || !sound_multiples({SLAT, LATITUDE_TERMS}))
      [[unlikely]] {
    // Either series' fault as its own routine reports it.
    LongitudeSines longitude;
    longitude_sines(LONG, longitude);
    LatitudeSines latitude;
    latitude_sines(LAT, latitude);
  }
  // The longitude sums wait on the longitude's sines alone, and each term of the series on its
  // latitude sine: the sums are added, each in its own order, as the latitude's sines come.
  sines_of_sound_angles({SLON, LONGITUDE_TERMS});
  double G1[PADDED_TERMS], G2[PADDED_TERMS];
  sums(b2 != b1, SLON, G1, G2);
  const auto fam = [&](double S, int block) {
    const double L1 = coeffs.LINCOF(1, block);
    const double L2 = coeffs.LINCOF(2, block);
    return static_cast<REAL>((L2 * y + L1) + S);
  };
  if (b2 == b1) {
    double S = 0.0;
    for (int j = 0; j < LATITUDE_TERMS; ++j) S += sine_of_sound_angle(SLAT[j]) * G1[j];
    FAM1 = FAM2 = fam(S, b1);
    return;
  }
  double S1 = 0.0, S2 = 0.0;
  for (int j = 0; j < LATITUDE_TERMS; ++j) {
    const double s = sine_of_sound_angle(SLAT[j]);
    S1 += s * G1[j];
    S2 += s * G2[j];
  }
  FAM1 = fam(S1, b1);
  FAM2 = fam(S2, b2);
}

}  // namespace

void block_pair_maps(INT IB1, INT IB2, REAL LAT, REAL LONG, const COEFFS& coeffs, REAL& FAM1,
                     REAL& FAM2) {
  const int b1 = valid_block(IB1), b2 = valid_block(IB2);
  const auto sums = [&](bool two, const double* SLON, double* G1, double* G2) {
    pair_sums<REAL, LATITUDE_TERMS>(two, SLON, block_terms(coeffs, b1), block_terms(coeffs, b2), G1,
                                    G2);
  };
  pair_maps(b1, b2, LAT, LONG, coeffs, sums, FAM1, FAM2);
}

void map_terms(const COEFFS& coeffs, MAPTERMS& terms) {
  terms.terms.fill(0.0);
  for (int block = 1; block <= 6; ++block) {
    for (int k = 1; k <= LONGITUDE_TERMS + 1; ++k) {
      for (int j = 1; j <= LATITUDE_TERMS; ++j) {
        terms.terms[MAPTERMS::element(j, k, block)] = coeffs.MAPCOF(j, k, block);
      }
    }
  }
}

void block_pair_maps(INT IB1, INT IB2, REAL LAT, REAL LONG, const COEFFS& coeffs,
                     const MAPTERMS& terms, REAL& FAM1, REAL& FAM2) {
  const int b1 = valid_block(IB1), b2 = valid_block(IB2);
  const auto sums = [&](bool two, const double* SLON, double* G1, double* G2) {
    pair_sums<double, MAPTERMS::COLUMN>(two, SLON, &terms.terms[MAPTERMS::element(1, 1, b1)],
                                        &terms.terms[MAPTERMS::element(1, 1, b2)], G1, G2);
  };
  pair_maps(b1, b2, LAT, LONG, coeffs, sums, FAM1, FAM2);
}

void TIMEBLOCK(REAL LMT, const BLOCKMAPS& FAM, TBLOCK& tblock) {
  time_blocks(LMT, tblock);
  tblock.FAM1 = FAM[static_cast<std::size_t>(tblock.IB1 - 1)];
  tblock.FAM2 = FAM[static_cast<std::size_t>(tblock.IB2 - 1)];
}

void TIMEBLOCK(REAL LMT, REAL LAT, REAL LONG, const COEFFS& coeffs, PASSMAPS& maps,
               TBLOCK& tblock) {
  if (!maps.made || std::bit_cast<std::uint32_t>(maps.LAT) != std::bit_cast<std::uint32_t>(LAT) ||
      std::bit_cast<std::uint32_t>(maps.LONG) != std::bit_cast<std::uint32_t>(LONG)) {
    block_maps(LAT, LONG, coeffs, maps.FAM);
    maps.LAT = LAT;
    maps.LONG = LONG;
    maps.made = true;
  }
  TIMEBLOCK(LMT, maps.FAM, tblock);
}

bool one_block(const TBLOCK& tblock) {
  return tblock.IB1 == tblock.IB2 &&
         std::bit_cast<std::uint32_t>(tblock.FAM1) == std::bit_cast<std::uint32_t>(tblock.FAM2);
}

void frequency_terms(REAL F, FREQTERMS& frequency) {
  frequency.f = F;
  frequency.lf = checked_log10(frequency.f);
  frequency.U = frequency_variable(frequency.lf);
  frequency.L = frequency.f > 20.0 ? checked_log10(20.0) : frequency.lf;
}

void atmo_terms(REAL LAT, INT IB, REAL F, const COEFFS& coeffs, ATMOTERMS& terms) {
  FREQTERMS frequency;
  frequency_terms(F, frequency);
  atmo_terms(LAT, IB, frequency, coeffs, terms);
}

void atmo_terms(REAL LAT, INT IB, const FREQTERMS& frequency, const COEFFS& coeffs,
                ATMOTERMS& terms) {
  atmo_median_terms(LAT, IB, frequency, coeffs, terms);
  atmo_statistics_terms(LAT, IB, frequency, coeffs, terms);
}

void atmo_median_terms(REAL LAT, INT IB, const FREQTERMS& frequency, const COEFFS& coeffs,
                       ATMOTERMS& terms) {
  const int column = table_column(LAT, IB);

  // Frequency dependence of the median: the slope polynomial P1 and the offset polynomial P2
  // at the 1-MHz reference and at U.
  terms.P1R = slope_polynomial(coeffs, column, U_1MHZ);
  terms.P2R = offset_polynomial(coeffs, column, U_1MHZ);
  terms.P1U = slope_polynomial(coeffs, column, frequency.U);
  terms.P2U = offset_polynomial(coeffs, column, frequency.U);
}

void reference_terms(const COEFFS& coeffs, REFERENCETERMS& terms) {
  for (int column = 1; column <= 12; ++column) {
    terms.P1R[static_cast<std::size_t>(column - 1)] = slope_polynomial(coeffs, column, U_1MHZ);
    terms.P2R[static_cast<std::size_t>(column - 1)] = offset_polynomial(coeffs, column, U_1MHZ);
  }
}

void atmo_median_terms(REAL LAT, INT IB, const FREQTERMS& frequency, const COEFFS& coeffs,
                       const REFERENCETERMS& reference, ATMOTERMS& terms) {
  const int column = table_column(LAT, IB);
  terms.P1R = reference.P1R[static_cast<std::size_t>(column - 1)];
  terms.P2R = reference.P2R[static_cast<std::size_t>(column - 1)];
  terms.P1U = slope_polynomial(coeffs, column, frequency.U);
  terms.P2U = offset_polynomial(coeffs, column, frequency.U);
}

void atmo_statistics_terms(REAL LAT, INT IB, const FREQTERMS& frequency, const COEFFS& coeffs,
                           ATMOTERMS& terms) {
  const int column = table_column(LAT, IB);

  // Statistics: polynomials in log10 F, held at 20 MHz, and at 10 MHz for SM.
  double L = frequency.L;
  double V[6] = {};
  for (int q = 1; q <= 5; ++q) {
    if (q == 5 && frequency.f > 10.0) L = 1.0;
    double p = static_cast<double>(coeffs.DECCOF(1, column, q)) * L;
    for (int i = 2; i <= 4; ++i) p = (p + static_cast<double>(coeffs.DECCOF(i, column, q))) * L;
    V[q] = p + static_cast<double>(coeffs.DECCOF(5, column, q));
  }
  terms.DU = static_cast<REAL>(V[1]);
  terms.DL = static_cast<REAL>(V[2]);
  terms.SU = static_cast<REAL>(V[3]);
  terms.SL = static_cast<REAL>(V[4]);
  terms.SM = static_cast<REAL>(V[5]);
}

void ATMOFREQ(REAL LAT, INT IB, REAL F, REAL FAM, REAL& FA, REAL& DU, REAL& DL, REAL& SM, REAL& SU,
              REAL& SL, const COEFFS& coeffs) {
  FREQTERMS frequency;
  frequency_terms(F, frequency);
  ATMOFREQ(LAT, IB, frequency, FAM, FA, DU, DL, SM, SU, SL, coeffs);
}

void ATMOFREQ(REAL LAT, INT IB, const FREQTERMS& frequency, REAL FAM, REAL& FA, REAL& DU, REAL& DL,
              REAL& SM, REAL& SU, REAL& SL, const COEFFS& coeffs) {
  ATMOTERMS terms;
  atmo_terms(LAT, IB, frequency, coeffs, terms);
  FA = atmo_median(terms, FAM);
  DU = terms.DU;
  DL = terms.DL;
  SU = terms.SU;
  SL = terms.SL;
  SM = terms.SM;
}

SPREAD source_spread(double D, double D2) {
  const double ratio = D / 7.87384;
  return {ratio * ratio, checked_exp(D2 / 30.99872) - 1.0};
}

MOMENTS source_moments(double F, const SPREAD& spread) {
  const double exponent = F / 4.34294 + spread.ratio2;
  // A double holds these powers and their sums for every median below about 1500 dB. Beyond
  // that the exponential, or the logarithm of the sum, gives the overflow report; the square
  // of the mean is formed as one exponential so that it cannot overflow unreported.
  const double mean = checked_exp(exponent);
  const double variance = spread.factor * checked_exp(2.0 * exponent);
  return {mean, variance};
}

void source_lines(REAL FMHZ, INT MMPARM, SOURCELINES& lines) {
  source_lines_of_log10(checked_log10(static_cast<double>(FMHZ)), MMPARM, lines);
}

void source_lines_of_log10(double lf, INT MMPARM, SOURCELINES& lines) {
  source_medians_of_log10(lf, MMPARM, lines);
  source_line_moments(true, true, lines);
}

void source_medians_of_log10(double lf, INT MMPARM, SOURCELINES& lines) {
  // Galactic and man-made medians (Fa, dB): straight lines in log10 of the frequency. A
  // positive MMPARM is the man-made power at 3 MHz in dB below 1 W (217.22 is 204 plus
  // 27.7 log10 3); otherwise it names a category, 0 and -4 or less being quiet rural.
  lines.FAG = 52.0 - 23.0 * lf;
  if (MMPARM > 0) {
    lines.FAMAN = (217.22 - static_cast<double>(MMPARM)) - MANMADE_LEVEL_SLOPE * lf;
  } else {
    const INT n = (MMPARM == 0 || MMPARM <= -4) ? 4 : -MMPARM;
    lines.FAMAN = static_cast<double>(MMLEVEL[n - 1]) - static_cast<double>(MMSLOPE[n - 1]) * lf;
  }
  lines.GAL = static_cast<REAL>(lines.FAG - static_cast<double>(FA_OFFSET));
  lines.MANMADE = static_cast<REAL>(lines.FAMAN - static_cast<double>(FA_OFFSET));
}

void source_line_moments(bool upper, bool lower, SOURCELINES& lines) {
  const FixedSpreads& spreads = fixed_spreads();
  // The galactic noise has one decile deviation above and below its median: one set of moments.
  if (upper || lower) lines.gal_upper = source_moments(lines.FAG, spreads.gal);
  if (upper) lines.manmade_upper = source_moments(lines.FAMAN, spreads.manmade_upper);
  lines.gal_lower = lines.gal_upper;
  if (lower) lines.manmade_lower = source_moments(lines.FAMAN, spreads.manmade_lower);
}

unsigned combination_closure(unsigned parts) {
  // The statistics of the overall noise rest on its median, and SU and SL on DU and DL.
  if (parts & COMBINE_SU) parts |= COMBINE_DU;
  if (parts & (COMBINE_DU | COMBINE_SM | COMBINE_SL)) parts |= COMBINE_UPPER;
  if (parts & COMBINE_SL) parts |= COMBINE_LOWER;
  return parts;
}

void combine_sources(REAL FAA, const SRCSTATS& srcstats, const SPREAD& upper, const SPREAD& lower,
                     const SOURCELINES& lines, TBLOCK& tblock, MEDIANS& medians) {
  combine_sources(FAA, srcstats, upper, lower, lines, COMBINE_ALL, tblock, medians);
}

void combine_sources(REAL FAA, const SRCSTATS& srcstats, const SPREAD& upper, const SPREAD& lower,
                     const SOURCELINES& lines, unsigned parts, TBLOCK& tblock, MEDIANS& medians) {
  parts = combination_closure(parts);
  const MOMENTS au = parts & COMBINE_UPPER ? source_moments(FAA, upper) : MOMENTS{};
  combine_sources(FAA, au, srcstats, lower, lines, parts, tblock, medians);
}

MOMENTS lower_sums(double fa, const SPREAD& lower, const SOURCELINES& lines) {
  const MOMENTS al = source_moments(fa, lower);
  return {al.mean + lines.gal_lower.mean + lines.manmade_lower.mean,
          al.variance + lines.gal_lower.variance + lines.manmade_lower.variance};
}

REAL decile_deviation(double X) {
  return static_cast<REAL>(5.56765 * checked_sqrt(X));
}

POWERSHARES power_shares(const MEDIANS& medians, REAL OVERALL) {
  return {power_share(medians.ATMO, OVERALL), power_share(medians.GAL, OVERALL),
          power_share(medians.MANMADE, OVERALL)};
}

REAL median_deviation(const POWERSHARES& shares, const SRCSTATS& srcstats) {
  const double sa = static_cast<double>(srcstats.ASM) * shares.PA;
  const double sm = MAN_SM * shares.PM;
  const double sg = GAL_SM * shares.PG;
  return static_cast<REAL>(checked_sqrt(sa * sa + sm * sm + sg * sg));
}

REAL upper_deviation_spread(const POWERSHARES& shares, const SRCSTATS& srcstats, REAL DU) {
  const double atmo_sm = srcstats.ASM;
  const double upper_sum = decile_term(shares.PA, srcstats.ADU, atmo_sm, srcstats.ASU, DU) +
                           decile_term(shares.PG, GAL_DU, GAL_SM, GAL_SU, DU) +
                           decile_term(shares.PM, MAN_DU, MAN_SM, MAN_SU, DU);
  return static_cast<REAL>(checked_sqrt(upper_sum));
}

REAL lower_deviation_spread(const POWERSHARES& shares, const SRCSTATS& srcstats, REAL DL) {
  const double atmo_sm = srcstats.ASM;
  const double lower_sum = decile_term(shares.PA, srcstats.ADL, atmo_sm, srcstats.ASL, DL) +
                           decile_term(shares.PG, GAL_DL, GAL_SM, GAL_SL, DL) +
                           decile_term(shares.PM, MAN_DL, MAN_SM, MAN_SL, DL);
  return static_cast<REAL>(checked_sqrt(lower_sum));
}

void combine_sources(REAL FAA, const MOMENTS& au, const SRCSTATS& srcstats, const SPREAD& lower,
                     const SOURCELINES& lines, unsigned parts, TBLOCK& tblock, MEDIANS& medians) {
  parts = combination_closure(parts);
  // Each source as a log-normal power, separately above and below its median: the means and
  // the variances of the three powers are added, atmospheric, galactic, man-made.
  const double fa = FAA;
  MOMENTS upper_side, lower_side;
  if (parts & COMBINE_UPPER) upper_side = upper_sums(au, lines);
  if (parts & COMBINE_LOWER) lower_side = lower_sums(fa, lower, lines);

  medians.ATMO = static_cast<REAL>(fa - static_cast<double>(FA_OFFSET));
  medians.GAL = lines.GAL;
  medians.MANMADE = lines.MANMADE;

  // One log-normal distribution fitted to the sums; the overall median comes from the upper
  // side alone.
  if (parts & COMBINE_UPPER) {
    const double XU = checked_log(spread_argument(upper_side));
    tblock.OVERALL = overall_median(checked_log(upper_side.mean), XU);
    if (parts & COMBINE_DU) tblock.DU = decile_deviation(XU);
  }
  if (parts & COMBINE_LOWER) tblock.DL = decile_deviation(checked_log(spread_argument(lower_side)));
  combine_statistics(srcstats, medians, parts, tblock);
}

void combine_statistics(const SRCSTATS& srcstats, const MEDIANS& medians, unsigned parts,
                        TBLOCK& tblock) {
  if (!(parts & (COMBINE_SM | COMBINE_SU | COMBINE_SL))) return;
  // Standard deviations of the overall statistics from the power share of each source.
  const POWERSHARES shares = power_shares(medians, tblock.OVERALL);
  if (parts & COMBINE_SM) tblock.SM = median_deviation(shares, srcstats);
  if (parts & COMBINE_SU) tblock.SU = upper_deviation_spread(shares, srcstats, tblock.DU);
  if (parts & COMBINE_SL) tblock.SL = lower_deviation_spread(shares, srcstats, tblock.DL);
}

void manmade_statistics(SRCSTATS& srcstats) {
  srcstats.MDL = static_cast<REAL>(MAN_DL);
  srcstats.MDU = static_cast<REAL>(MAN_DU);
  srcstats.MSL = static_cast<REAL>(MAN_SL);
  srcstats.MSM = static_cast<REAL>(MAN_SM);
  srcstats.MSU = static_cast<REAL>(MAN_SU);
}

// The routine and its stages in one body, so that the stages of the full evaluation are known
// where they are tested.
[[gnu::flatten]] void NOISEFREQ(REAL FMHZ, INT MMPARM, REAL LAT, const COEFFS& coeffs,
                                TBLOCK& tblock, MEDIANS& medians, SRCSTATS& srcstats) {
  // The terms of the frequency of the atmospheric noise, at most 55 MHz, serve both blocks.
  FREQTERMS frequency;
  frequency_terms(std::min(FMHZ, 55.0F), frequency);
  NOISEFREQ(FMHZ, MMPARM, LAT, coeffs, frequency, NOISESTAGES{}, tblock, medians, srcstats);
}

NOISESTAGES noise_stages_closure(NOISESTAGES stages) {
  stages.combination = combination_closure(stages.combination);
  if (stages.combination != 0) {
    stages.atmo_median = stages.atmo_statistics = stages.lines = true;
  }
  return stages;
}

[[gnu::flatten]] void NOISEFREQ(REAL FMHZ, INT MMPARM, REAL LAT, const COEFFS& coeffs,
                                const FREQTERMS& frequency, const NOISESTAGES& asked,
                                TBLOCK& tblock, MEDIANS& medians, SRCSTATS& srcstats) {
  // The steps before the 1-MHz medians take no mathematical function of those after them: in
  // turn they are NOISEFREQ's order.
  NOISETERMS terms;
  noise_terms(FMHZ, MMPARM, LAT, coeffs, frequency, asked, tblock, terms, medians, srcstats);
  noise_of_maps(terms, terms.stages.combination, tblock, medians, srcstats);
}

[[gnu::flatten]] void noise_terms(REAL FMHZ, INT MMPARM, REAL LAT, const COEFFS& coeffs,
                                  const FREQTERMS& frequency, const NOISESTAGES& asked,
                                  const TBLOCK& tblock, NOISETERMS& terms, MEDIANS& medians,
                                  SRCSTATS& srcstats, const REFERENCETERMS* reference) {
  const NOISESTAGES stages = noise_stages_closure(asked);
  terms.stages = stages;
  // At a block centre the second block is the first: its values are those computed for the
  // first (the terms depend on the block alone).
  const bool one = tblock.IB1 == tblock.IB2;
  terms.W = time_weight(tblock);
  ATMOTERMS& t1 = terms.t1;
  ATMOTERMS& t2 = terms.t2;
  if (stages.atmo_median) {
    const auto median_terms = [&](INT IB, ATMOTERMS& t) {
      if (reference) return atmo_median_terms(LAT, IB, frequency, coeffs, *reference, t);
      atmo_median_terms(LAT, IB, frequency, coeffs, t);
    };
    median_terms(tblock.IB1, t1);
    if (!one) median_terms(tblock.IB2, t2);
  }
  if (stages.atmo_statistics) {
    atmo_statistics_terms(LAT, tblock.IB1, frequency, coeffs, t1);
    if (!one) atmo_statistics_terms(LAT, tblock.IB2, frequency, coeffs, t2);
  }
  if (one) t2 = t1;
  const REAL W = terms.W;
  if (stages.atmo_statistics) {
    srcstats.ADU = interpolate(t1.DU, t2.DU, W);
    srcstats.ADL = interpolate(t1.DL, t2.DL, W);
    srcstats.ASM = interpolate(t1.SM, t2.SM, W);
    srcstats.ASU = interpolate(t1.SU, t2.SU, W);
    srcstats.ASL = interpolate(t1.SL, t2.SL, W);
  }

  // Up to 55 MHz the lines are at the frequency of the atmospheric noise, whose log10 is formed.
  const REAL FAF = std::min(FMHZ, 55.0F);
  SOURCELINES& lines = terms.lines;
  if (stages.lines) {
    source_medians_of_log10(FAF == FMHZ ? frequency.lf : checked_log10(static_cast<double>(FMHZ)),
                            MMPARM, lines);
    source_line_moments((stages.combination & COMBINE_UPPER) != 0,
                        (stages.combination & COMBINE_LOWER) != 0, lines);
    medians.GAL = lines.GAL;
    medians.MANMADE = lines.MANMADE;
  }
  if (stages.combination != 0) {
    const double adu = srcstats.ADU;
    const double adl = srcstats.ADL;
    if (stages.combination & COMBINE_UPPER) terms.upper = source_spread(adu, adu * adu);
    if (stages.combination & COMBINE_LOWER) terms.lower = source_spread(adl, adl * adl);
  }
}

[[gnu::flatten]] void noise_of_maps(const NOISETERMS& terms, unsigned parts, TBLOCK& tblock,
                                    MEDIANS& medians, SRCSTATS& srcstats) {
  // Atmospheric noise of the two blocks, at most at 55 MHz, interpolated in time. At a block
  // centre the second block is the first: its values are those computed for the first.
  const NOISESTAGES& stages = terms.stages;
  REAL FAA = 0.0F;
  if (stages.atmo_median) {
    const REAL FA1 = atmo_median(terms.t1, tblock.FAM1);
    const REAL FA2 = one_block(tblock) ? FA1 : atmo_median(terms.t2, tblock.FAM2);
    FAA = interpolate(FA1, FA2, terms.W);
    medians.ATMO = static_cast<REAL>(static_cast<double>(FAA) - static_cast<double>(FA_OFFSET));
  }
  if (parts != 0) {
    combine_sources(FAA, srcstats, terms.upper, terms.lower, terms.lines, parts, tblock, medians);
  }
  manmade_statistics(srcstats);
}

}  // namespace noisemodel
