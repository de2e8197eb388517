/// \file
/// The noise model: the records TBLOCK, MEDIANS and SRCSTATS and the routines TIMEBLOCK, FAMMAP,
/// ATMOFREQ and NOISEFREQ.
///
/// The routines take the arguments in the order the model gives them, followed by the season
/// coefficients they read and the records they write. They keep nothing between calls, check
/// nothing and write nothing to the console. Inside, sums, polynomials and functions are
/// evaluated in double precision; results are stored as REALs.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>

#include "noisemodel/coefficients.hpp"
#include "noisemodel/real.hpp"

namespace noisemodel {

/// The time and its two time blocks, their 1-MHz medians, and the overall noise.
struct TBLOCK {
  REAL FAM1 = 0;     ///< 1-MHz median atmospheric noise of block IB1, dB above kT0b
  REAL FAM2 = 0;     ///< the same for block IB2
  REAL LMT = 0;      ///< local mean time, hours
  REAL TC1 = 0;      ///< centre of block IB1, hours
  REAL OVERALL = 0;  ///< median overall noise, dBW
  REAL DU = 0;       ///< overall statistics, dB
  /// The overall lower decile deviation, its standard deviation, the standard deviation
  /// of the median and of the upper decile deviation, dB.
  ///@{
  REAL DL = 0;
  REAL SM = 0;
  REAL SU = 0;
  REAL SL = 0;
  ///@}
  INT IB1 = 0;  ///< block that holds LMT, 1 to 6
  INT IB2 = 0;  ///< neighbouring block towards which LMT lies, 1 to 6
};

/// Median noise of the three sources, dBW.
struct MEDIANS {
  /// The medians of the atmospheric, the galactic and the man-made noise.
  ///@{
  REAL ATMO = 0;
  REAL GAL = 0;
  REAL MANMADE = 0;
  ///@}
};

/// Statistics of the atmospheric and the man-made noise, dB, in the order of the listing
/// columns DL, DU, SL, SM, SU.
struct SRCSTATS {
  /// The atmospheric noise's DL, DU, SL, SM and SU.
  ///@{
  REAL ADL = 0, ADU = 0, ASL = 0, ASM = 0, ASU = 0;
  ///@}
  /// The man-made noise's DL, DU, SL, SM and SU.
  ///@{
  REAL MDL = 0, MDU = 0, MSL = 0, MSM = 0, MSU = 0;
  ///@}
};

/// Centre hours of the six time blocks (4n - 2).
inline constexpr std::array<REAL, 6> BLOCKHOUR = {2.0F, 6.0F, 10.0F, 14.0F, 18.0F, 22.0F};

/// Fa in dB above kT0b is the noise power in dBW in 1 Hz plus this.
inline constexpr REAL FA_OFFSET = 204.0F;

/// The fixed statistics of a noise source, dB: the decile deviations DU and DL, and the standard
/// deviations of the median (SM) and of the decile deviations (SU, SL).
struct SourceStatistics {
  /// DU, DL, SM, SU and SL, dB.
  ///@{
  double DU, DL, SM, SU, SL;
  ///@}
};
/// The fixed statistics of the galactic noise.
inline constexpr SourceStatistics GALACTIC_STATISTICS{2.0, 2.0, 0.5, 0.2, 0.2};
/// The fixed statistics of the man-made noise.
inline constexpr SourceStatistics MANMADE_STATISTICS{9.7, 6.0, 5.4, 1.5, 1.5};

/// The slope of the man-made line of a level answer, dB per decade of frequency. The level line
/// is evaluated in double with this double; the category table below holds the REAL of the
/// same slope. Each keeps its own precision, which the printed digits depend on.
///@{
inline constexpr double MANMADE_LEVEL_SLOPE = 27.7;
inline constexpr REAL MANMADE_CATEGORY_SLOPE = 27.7F;
///@}

/// Man-made noise categories 1 to 4 (business, residential, rural, quiet rural): Fa at 1 MHz and
/// the slope in dB per decade of frequency.
///@{
inline constexpr REAL MMLEVEL[4] = {76.8F, 72.5F, 67.2F, 53.6F};
inline constexpr REAL MMSLOPE[4] = {MANMADE_CATEGORY_SLOPE, MANMADE_CATEGORY_SLOPE,
                                    MANMADE_CATEGORY_SLOPE, 28.6F};
///@}

/// The table column of time block IB (held to 1 to 6) for a position at latitude LAT: the block
/// for a northern position (latitude 0 included), the block plus 6 for a southern one.
int table_column(REAL LAT, INT IB);

/// The opposite season of season 1 to 4 (1 and 3, 2 and 4): a southern site has the season of
/// the opposite northern one.
INT opposite_season(INT season);
/// The file number of a season at a latitude: the season itself, or the opposite season for a
/// latitude below 0.0.
INT season_file_number(INT season, REAL latitude);

/// The east longitude 0 to 360 that the model takes for a longitude as entered (west negative):
/// 360 is added to a negative longitude.
REAL east_longitude(REAL longitude);

/// The frequency dependence of the median. U is the variable of the slope polynomial P1 and the
/// offset polynomial P2 at log10 F = lf; U_1MHZ is its value at 1 MHz, where the reference pass
/// sets the scale. P1 and P2 of a table column are FRQCOF(1..7, column) and FRQCOF(8..14,
/// column), the sixth power first.
///@{
double frequency_variable(double lf);
inline constexpr double U_1MHZ = -0.75;
double slope_polynomial(const COEFFS& coeffs, int column, double U);
double offset_polynomial(const COEFFS& coeffs, int column, double U);
///@}

/// The 1-MHz median atmospheric noise FAM (dB above kT0b) of time block IB at latitude LAT and
/// east longitude LONG (degrees). A block above 6 counts as 6 (and one below 1 as 1).
void FAMMAP(INT IB, REAL LAT, REAL LONG, REAL& FAM, const COEFFS& coeffs);

/// Chooses the two time blocks of the local mean time LMT (hours, 0 to below 26) and evaluates
/// the 1-MHz map of both at the position: writes FAM1, FAM2, LMT, TC1, IB1, IB2. A time before
/// 0 has no block of its own and is held to block 1.
void TIMEBLOCK(REAL LMT, REAL LAT, REAL LONG, const COEFFS& coeffs, TBLOCK& tblock);

/// \cond INTERNAL
/// The 1-MHz medians FAM (dB above kT0b) of the six time blocks at one position, FAM of block IB
/// being BLOCKMAPS[IB - 1]: each the value FAMMAP gives for that block, the sines of the
/// position formed once for all six.
///@{
using BLOCKMAPS = std::array<REAL, 6>;
///@}
/// The six block maps at the position.
void block_maps(REAL LAT, REAL LONG, const COEFFS& coeffs, BLOCKMAPS& FAM);

/// TIMEBLOCK at a position whose six block maps are known: the same TBLOCK, FAM1 and FAM2 taken
/// from the maps instead of evaluating them again for every time.
void TIMEBLOCK(REAL LMT, const BLOCKMAPS& FAM, TBLOCK& tblock);

/// The six block maps of the position and the season of a pass, evaluated when a time of the
/// pass first asks for them and used for every later time at that position. A new season file
/// makes them stale: the caller forgets them (made = false) at every load.
struct PASSMAPS {
  /// The six block maps.
  BLOCKMAPS FAM{};
  /// the position they were evaluated at
  ///@{
  REAL LAT = 0, LONG = 0;
  ///@}
  /// The maps are those of the position and the season (false: forgotten).
  bool made = false;
};
/// TIMEBLOCK for a time of the pass: the maps are evaluated at the first call for the position
/// after they were forgotten (the call that evaluated them before), and taken from there later.
void TIMEBLOCK(REAL LMT, REAL LAT, REAL LONG, const COEFFS& coeffs, PASSMAPS& maps, TBLOCK& tblock);

/// Both blocks of tblock are one block with one 1-MHz median (a time at a block centre), so
/// everything evaluated for block IB1 holds for block IB2 as well.
bool one_block(const TBLOCK& tblock);

/// The interpolation weight of the time in tblock: 0 at a block centre, 0.5 at a boundary.
inline REAL time_weight(const TBLOCK& tblock) {
  return static_cast<REAL>(
      std::fabs(static_cast<double>(tblock.LMT) - static_cast<double>(tblock.TC1)) / 4.0);
}
/// The value between X1 of block IB1 and X2 of block IB2 for the weight W.
inline REAL interpolate(REAL X1, REAL X2, REAL W) {
  const double x1 = X1;
  return static_cast<REAL>((static_cast<double>(X2) - x1) * static_cast<double>(W) + x1);
}
/// \endcond

/// The local mean time of a universal time UTC (hours) at the longitude LONG as entered (degrees,
/// west negative): UTC + LONG / 15 in REAL arithmetic, brought into 0 to below 24 by adding or
/// subtracting 24 (a result of exactly 24 is 0).
REAL lmt_from_utc(REAL UTC, REAL LONG);

/// Carries FAM of block IB to the frequency F (MHz) and gives the atmospheric statistics there.
void ATMOFREQ(REAL LAT, INT IB, REAL F, REAL FAM, REAL& FA, REAL& DU, REAL& DL, REAL& SM, REAL& SU,
              REAL& SL, const COEFFS& coeffs);

/// The noise of the three sources and their combination at FMHZ (MHz), for the time and
/// position last given to TIMEBLOCK. MMPARM: a man-made power at 3 MHz in dB below 1 W when
/// positive; 0 or below a category (-1 business, -2 residential, -3 rural, -4 or less and 0
/// quiet rural). Writes MEDIANS, TBLOCK OVERALL to SL, and SRCSTATS.
void NOISEFREQ(REAL FMHZ, INT MMPARM, REAL LAT, const COEFFS& coeffs, TBLOCK& tblock,
               MEDIANS& medians, SRCSTATS& srcstats);

/// \cond INTERNAL
// ---------------------------------------------------------------------------------------------
// The routines in stages. FAMMAP, TIMEBLOCK, ATMOFREQ and NOISEFREQ are made of these stages, so
// that a caller that evaluates many points (a grid, a table) can compute what depends only on
// the longitude once per column, what depends only on the latitude once per row, and what
// depends only on the frequency, the block and the hemisphere once in all, and get the values
// of the routines bit for bit: every value is formed by the same operations in the same order.

/// The series of the noise map has exactly 29 latitude and 15 longitude terms.
///@{
inline constexpr int LATITUDE_TERMS = 29;
inline constexpr int LONGITUDE_TERMS = 15;
///@}

/// The sines of k x, k = 1 to 15, x = LONG 0.008726646 (half the east longitude in radians),
/// each angle one step of x further. SLON(k) is SLON[k - 1].
///@{
using LongitudeSines = std::array<double, LONGITUDE_TERMS>;
///@}
/// The sines of the east longitude LONG (degrees).
void longitude_sines(REAL LONG, LongitudeSines& SLON);

/// The longitude sums G(j), j = 1 to 29, of time block IB: the sine terms from k = 1 upward, then
/// the term that does not depend on longitude. G(j) is written to G[(j - 1) * stride].
void longitude_sums(INT IB, const LongitudeSines& SLON, const COEFFS& coeffs, double* G,
                    std::size_t stride);

/// The angle y = (LAT + 90) 0.01745329 from the south pole and the sines of j y, j = 1 to 29.
struct LatitudeSines {
  /// The angle from the south pole, radians.
  double y = 0.0;
  std::array<double, LATITUDE_TERMS> SLAT{};  ///< SLAT(j) is SLAT[j - 1]
};
/// The angle and the sines of the latitude LAT (degrees).
void latitude_sines(REAL LAT, LatitudeSines& latitude);

/// FAM of n points on one latitude: the latitude series over the longitude sums of each point
/// plus the line of its block. G(j) of point c is G[(j - 1) * n + c]; LINCOF(1, IB) and
/// LINCOF(2, IB) of its block are L1[c] and L2[c].
void map_values(const LatitudeSines& latitude, std::size_t n, const double* G, const double* L1,
                const double* L2, REAL* FAM);
/// map_values of several latitudes over the same n points: FAM of latitudes[r] is written to
/// FAM[r * fam_stride + c]. Each value is map_values' bit for bit; the rows are summed together
/// so that the longitude sums are read once for several of them.
void map_rows(const LatitudeSines* latitudes, std::size_t rows, std::size_t n, const double* G,
              const double* L1, const double* L2, REAL* FAM, std::size_t fam_stride);

/// The time blocks of TIMEBLOCK without the maps: writes LMT, IB1, TC1 and IB2.
void time_blocks(REAL LMT, TBLOCK& tblock);

/// What ATMOFREQ computes from the table column and the frequency alone: the slope and offset
/// polynomials at U and at the 1-MHz reference U = -0.75, and the five statistics.
struct ATMOTERMS {
  /// P1(U), P2(U)
  ///@{
  double P1U = 0.0, P2U = 0.0;
  double P1R = 0.0, P2R = 0.0;  ///< P1(-0.75), P2(-0.75)
  /// The atmospheric statistics DU, DL, SM, SU and SL, dB.
  ///@{
  REAL DU = 0, DL = 0, SM = 0, SU = 0, SL = 0;
  ///@}
  ///@}
};
/// The terms of block IB at latitude LAT and frequency F (MHz).
void atmo_terms(REAL LAT, INT IB, REAL F, const COEFFS& coeffs, ATMOTERMS& terms);
/// What atmo_terms takes from the frequency F alone, the same for every block: f = F,
/// lf = log10 f, the frequency variable U at lf, and the variable L of the statistics
/// polynomials (lf, held at log10 20 above 20 MHz).
struct FREQTERMS {
  /// f, lf, U and L.
  ///@{
  double f = 0.0, lf = 0.0, U = 0.0, L = 0.0;
  ///@}
};
/// The terms of the frequency F (MHz), and the terms of a block at a frequency whose
/// terms are formed.
///@{
void frequency_terms(REAL F, FREQTERMS& frequency);
void atmo_terms(REAL LAT, INT IB, const FREQTERMS& frequency, const COEFFS& coeffs,
                ATMOTERMS& terms);
///@}
/// The two halves of atmo_terms: the polynomials of the median (P1U, P2U, P1R, P2R) and the
/// five statistics.
void atmo_median_terms(REAL LAT, INT IB, const FREQTERMS& frequency, const COEFFS& coeffs,
                       ATMOTERMS& terms);
/// The polynomials at the 1-MHz reference of the twelve table columns of a season file, formed
/// once for the evaluations of many points: P1R and P2R of column c are P1R[c - 1], P2R[c - 1].
struct REFERENCETERMS {
  /// P1(-0.75) and P2(-0.75) by column.
  ///@{
  std::array<double, 12> P1R{}, P2R{};
  ///@}
};
/// The reference terms of the season file.
void reference_terms(const COEFFS& coeffs, REFERENCETERMS& terms);
/// atmo_median_terms with the reference polynomials of the season file formed.
void atmo_median_terms(REAL LAT, INT IB, const FREQTERMS& frequency, const COEFFS& coeffs,
                       const REFERENCETERMS& reference, ATMOTERMS& terms);
/// The statistics half of atmo_terms: DU, DL, SM, SU and SL.
void atmo_statistics_terms(REAL LAT, INT IB, const FREQTERMS& frequency, const COEFFS& coeffs,
                           ATMOTERMS& terms);

/// ATMOFREQ at a frequency whose terms are formed.
void ATMOFREQ(REAL LAT, INT IB, const FREQTERMS& frequency, REAL FAM, REAL& FA, REAL& DU, REAL& DL,
              REAL& SM, REAL& SU, REAL& SL, const COEFFS& coeffs);
/// FA at the frequency of the terms from the 1-MHz median FAM of the block. The reference pass at
/// 1 MHz (U_1MHZ) sets the scale, so that FA is FAM at 1 MHz whenever the slope polynomial is 1
/// there.
inline REAL atmo_median(const ATMOTERMS& terms, REAL FAM) {
  const double fam = FAM;
  const double Z = fam * terms.P1R + terms.P2R;
  const double C = 2.0 * fam - Z;
  return static_cast<REAL>(C * terms.P1U + terms.P2U);
}

/// The spread of a log-normal source with decile deviation D (dB), D2 its square:
/// (D / 7.87384)^2 and exp(D2 / 30.99872) - 1.
struct SPREAD {
  /// (D / 7.87384)^2.
  double ratio2 = 0.0;
  /// exp(D2 / 30.99872) - 1.
  double factor = 0.0;
};
/// The spread of decile deviation D (dB) with D2 = D * D.
SPREAD source_spread(double D, double D2);
/// The mean and the variance of the power of a source of median F (dB) with that spread.
struct MOMENTS {
  /// The mean of the power.
  double mean = 0.0;
  /// The variance of the power.
  double variance = 0.0;
};
/// The moments of a source of median F (dB) with the spread.
MOMENTS source_moments(double F, const SPREAD& spread);

/// What NOISEFREQ computes from the frequency and the man-made setting alone: the galactic and
/// man-made medians (Fa, dB, and dBW) and the moments of their powers on both sides.
struct SOURCELINES {
  /// The galactic and the man-made median, Fa, dB above kT0b.
  ///@{
  double FAG = 0.0, FAMAN = 0.0;
  ///@}
  /// The same in dBW in 1 Hz.
  ///@{
  REAL GAL = 0, MANMADE = 0;  ///< dBW
  ///@}
  /// The moments of their powers with the upper and the lower spreads.
  ///@{
  MOMENTS gal_upper, manmade_upper, gal_lower, manmade_lower;
  ///@}
};
/// The lines at FMHZ (MHz) for the man-made setting MMPARM (as for NOISEFREQ).
void source_lines(REAL FMHZ, INT MMPARM, SOURCELINES& lines);
/// The same with lf = log10 FMHZ already formed.
void source_lines_of_log10(double lf, INT MMPARM, SOURCELINES& lines);
/// The two halves of source_lines_of_log10: the medians (FAG, FAMAN, GAL, MANMADE), then the
/// moments of the powers on the upper side, the lower side or both (the galactic moments serve
/// both sides).
void source_medians_of_log10(double lf, INT MMPARM, SOURCELINES& lines);
/// The moments half of source_lines_of_log10, on the sides asked.
void source_line_moments(bool upper, bool lower, SOURCELINES& lines);

/// The combination of the three sources at one point: the atmospheric median FAA (Fa, dB) with
/// its statistics ADU, ADL, ASM, ASU, ASL in srcstats and the spreads of ADU and ADL, with the
/// lines. Writes MEDIANS and TBLOCK OVERALL to SL.
void combine_sources(REAL FAA, const SRCSTATS& srcstats, const SPREAD& upper, const SPREAD& lower,
                     const SOURCELINES& lines, TBLOCK& tblock, MEDIANS& medians);

/// The parts of the combination, for a caller that needs only some of the overall values: the
/// median (the upper side), DU, DL (the lower side), SM, SU and SL. A part brings what it rests
/// on (DU, SM, SU and SL the median, SU DU, SL DL and the lower side). Every part computed has the
/// value of the whole combination; the spread and the line moments of a side are read only when
/// that side is computed, and the records' other fields are left as they are.
enum CombinationPart : unsigned {
  COMBINE_UPPER = 1U,
  COMBINE_LOWER = 2U,
  COMBINE_SM = 4U,
  COMBINE_SU = 8U,
  COMBINE_SL = 16U,
  COMBINE_DU = 32U,
  COMBINE_ALL = 63U,
};
/// The parts with everything they rest on.
unsigned combination_closure(unsigned parts);
/// The combination computing the parts asked (CombinationPart) and what they rest on.
void combine_sources(REAL FAA, const SRCSTATS& srcstats, const SPREAD& upper, const SPREAD& lower,
                     const SOURCELINES& lines, unsigned parts, TBLOCK& tblock, MEDIANS& medians);
/// The same with the moments of the atmospheric power on the upper side already formed
/// (source_moments(FAA, upper)), for a caller that forms those of many points first, so that
/// their exponentials run together.
void combine_sources(REAL FAA, const MOMENTS& atmo_upper, const SRCSTATS& srcstats,
                     const SPREAD& lower, const SOURCELINES& lines, unsigned parts, TBLOCK& tblock,
                     MEDIANS& medians);

/// The steps of the overall median of the combination, for a caller that forms those of many
/// points in turn so that their logarithms run together: the sums of the three sources'
/// moments on the upper side, the argument of the logarithm XU = log(VU / EU^2 + 1), and the
/// median (dBW) from log EU and XU. combine_sources takes the same steps.
///@{
inline MOMENTS upper_sums(const MOMENTS& atmo_upper, const SOURCELINES& lines) {
  return {atmo_upper.mean + lines.gal_upper.mean + lines.manmade_upper.mean,
          atmo_upper.variance + lines.gal_upper.variance + lines.manmade_upper.variance};
}
inline double spread_argument(const MOMENTS& sums) {
  return sums.variance / sums.mean / sums.mean + 1.0;
}
inline REAL overall_median(double log_mean, double XU) {
  return static_cast<REAL>(4.34294 * (log_mean - XU / 2.0) - static_cast<double>(FA_OFFSET));
}
///@}

/// The further steps of combine_sources, in its order: the sums of the moments on the lower
/// side (the atmospheric ones formed of FAA with the lower spread); a decile deviation of the
/// overall noise, 5.56765 sqrt X, from the logarithm X of its spread; the shares of the overall
/// power that the three sources carry; and from them the standard deviations of the median (SM)
/// and of the upper and the lower decile deviation (SU, SL).
///@{
MOMENTS lower_sums(double fa, const SPREAD& lower, const SOURCELINES& lines);
REAL decile_deviation(double X);
/// The shares of the overall power that the three sources carry.
struct POWERSHARES {
  double PA = 0.0;  ///< the atmospheric share
  double PG = 0.0;  ///< the galactic share
  double PM = 0.0;  ///< the man-made share
};
POWERSHARES power_shares(const MEDIANS& medians, REAL OVERALL);
REAL median_deviation(const POWERSHARES& shares, const SRCSTATS& srcstats);
REAL upper_deviation_spread(const POWERSHARES& shares, const SRCSTATS& srcstats, REAL DU);
REAL lower_deviation_spread(const POWERSHARES& shares, const SRCSTATS& srcstats, REAL DL);
///@}

/// The fixed statistics of the man-made noise in SRCSTATS: DL 6.0, DU 9.7, SL 1.5, SM 5.4,
/// SU 1.5 dB.
void manmade_statistics(SRCSTATS& srcstats);

/// The stages of NOISEFREQ, for a caller that needs only some of its values: the atmospheric
/// median (ATMO), the atmospheric statistics (ADU to ASL), the galactic and man-made medians, and
/// the parts of the combination (CombinationPart below), which bring the three others. The
/// man-made statistics are always written.
struct NOISESTAGES {
  /// The atmospheric median, its statistics, the galactic and man-made lines, and the
  /// parts of the combination to compute.
  ///@{
  bool atmo_median = true;
  bool atmo_statistics = true;
  bool lines = true;
  unsigned combination = COMBINE_ALL;
  ///@}
};
/// The stages with everything they rest on.
NOISESTAGES noise_stages_closure(NOISESTAGES stages);
/// NOISEFREQ computing the stages asked (and what they rest on), with the terms of the frequency
/// min(FMHZ, 55) formed: each value written is bit for bit NOISEFREQ's, in the same order of
/// mathematical functions, and the records' fields of the stages not computed are left as they
/// are. With every stage it is NOISEFREQ.
void NOISEFREQ(REAL FMHZ, INT MMPARM, REAL LAT, const COEFFS& coeffs, const FREQTERMS& frequency,
               const NOISESTAGES& stages, TBLOCK& tblock, MEDIANS& medians, SRCSTATS& srcstats);

/// NOISEFREQ in its two parts, for a caller that forms what does not rest on the 1-MHz medians
/// FAM1 and FAM2 before the maps (so that their mathematical functions run beside the map's
/// sines): the terms of both blocks, the atmospheric statistics, the galactic and man-made lines
/// and the spreads of the atmospheric noise; then, of the maps, the atmospheric median and the
/// combination. One after the other, they are NOISEFREQ with those stages, every function in its
/// order.
struct NOISETERMS {
  /// The stages with everything they rest on.
  NOISESTAGES stages;
  /// The time weight and the terms of the two blocks.
  ///@{
  REAL W = 0;
  ATMOTERMS t1, t2;
  ///@}
  /// The lines and the spreads of ADU and ADL.
  ///@{
  SOURCELINES lines;
  SPREAD upper, lower;
  ///@}
};
/// The part before the maps, for the time blocks of tblock (IB1, IB2, LMT and TC1): writes the
/// atmospheric statistics of srcstats and the galactic and man-made medians.
/// The reference terms of the season file are read from reference when given.
void noise_terms(REAL FMHZ, INT MMPARM, REAL LAT, const COEFFS& coeffs, const FREQTERMS& frequency,
                 const NOISESTAGES& stages, const TBLOCK& tblock, NOISETERMS& terms,
                 MEDIANS& medians, SRCSTATS& srcstats, const REFERENCETERMS* reference = nullptr);
/// The part of the maps FAM1 and FAM2 of tblock, computing the parts of the combination given
/// (of terms.stages.combination; the statistics SM, SU and SL may be left to
/// combine_statistics), and the man-made statistics.
void noise_of_maps(const NOISETERMS& terms, unsigned parts, TBLOCK& tblock, MEDIANS& medians,
                   SRCSTATS& srcstats);
/// The last step of the combination: the parts SM, SU and SL of those given, from the medians,
/// the overall median and the decile deviations they rest on.
void combine_statistics(const SRCSTATS& srcstats, const MEDIANS& medians, unsigned parts,
                        TBLOCK& tblock);

/// FAMMAP of blocks IB1 and IB2 at one position, the sines of the position formed once for both
/// (and one map when the blocks are one): FAM1 and FAM2 are bit for bit FAMMAP's.
void block_pair_maps(INT IB1, INT IB2, REAL LAT, REAL LONG, const COEFFS& coeffs, REAL& FAM1,
                     REAL& FAM2);

/// The terms MAPCOF of a season file as doubles, formed once for the evaluations of many
/// points: MAPCOF(j, k, IB) is terms[element(j, k, IB)], each column of 29 terms padded with
/// zeros to COLUMN.
struct MAPTERMS {
  /// The doubles of a column, and the element of MAPCOF(j, k, IB).
  ///@{
  static constexpr std::ptrdiff_t COLUMN = 32;
  static constexpr std::size_t element(int j, int k, int IB) {
    return static_cast<std::size_t>(((IB - 1) * (LONGITUDE_TERMS + 1) + (k - 1)) * COLUMN +
                                    (j - 1));
  }
  ///@}
  /// The terms, by element.
  std::array<double, 6 * (LONGITUDE_TERMS + 1) * COLUMN> terms{};
};
/// The terms of the season file.
void map_terms(const COEFFS& coeffs, MAPTERMS& terms);
/// block_pair_maps with the terms of coeffs' MAPCOF as doubles: the same FAM1 and FAM2.
void block_pair_maps(INT IB1, INT IB2, REAL LAT, REAL LONG, const COEFFS& coeffs,
                     const MAPTERMS& terms, REAL& FAM1, REAL& FAM2);
/// \endcond

}  // namespace noisemodel
