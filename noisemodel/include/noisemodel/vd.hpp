/// \file
/// The Vd data base and the atmospheric noise with Vd: VDCOF with its file layout, names and
/// loaders, the record BWNOISE and the routines ATMOFREQVD, ATMOBW, VDBW and SVDBW.
///
/// A Vd file (VDCOF1 to VDCOF4) is a headerless stream of 120 little-endian REALs, 480 bytes:
/// VDCOF(c, b, q) with c = 1 to 5 the polynomial coefficient (1 for the fourth power, 5 the
/// constant), b = 1 to 12 the table column (time block, plus 6 for a southern location) and
/// q = 1 Vd at 200 Hz, 2 its standard deviation; c varies fastest.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <span>
#include <string_view>

#include "noisemodel/coefficients.hpp"
#include "noisemodel/model.hpp"
#include "noisemodel/real.hpp"

namespace noisemodel {

/// \cond INTERNAL
/// The one array of a Vd file.
inline constexpr ArrayShape VDCOF_SHAPE{"VDCOF", 3, {5, 12, 2}, 0};
/// The arrays of a Vd file, in file order (the one array).
inline constexpr std::array<ArrayShape, 1> VD_ARRAYS = {VDCOF_SHAPE};
/// \endcond

/// The coefficients of one Vd file: VDCOF(c, b, q) with 1-based indices.
struct VDCOF {
  static constexpr std::size_t VALUES = VDCOF_SHAPE.end();   ///< REALs in a Vd file, 120.
  static constexpr std::size_t BYTES = REAL_BYTES * VALUES;  ///< Bytes of a Vd file, 480.

  std::array<REAL, VALUES> values{};  ///< VDCOF(5,12,2), c fastest.

  /// The element VDCOF(c, b, q).
  ///@{
  REAL& operator()(int c, int b, int q) { return values[VDCOF_SHAPE.element(c, b, q)]; }
  REAL operator()(int c, int b, int q) const { return values[VDCOF_SHAPE.element(c, b, q)]; }

  ///@}

  /// The one array, as a table of a data base file gives its arrays in file order.
  ///@{
  std::array<std::span<REAL>, 1> arrays() { return {values}; }
  std::array<std::span<const REAL>, 1> arrays() const { return {values}; }
  ///@}
};

/// The Vd files by file number 1 to 4.
inline constexpr std::array<std::string_view, 4> VDCOFFILE = {"VDCOF1", "VDCOF2", "VDCOF3",
                                                              "VDCOF4"};

/// Fills vdcof from the first 480 bytes, or from the first 480 bytes of the file, with the
/// statuses of load_coeffs.
///@{
INT load_vdcof(std::span<const std::byte> bytes, VDCOF& vdcof);
INT load_vdcof(const std::filesystem::path& file, VDCOF& vdcof);
///@}

/// The file bytes of vdcof, as a Vd file holds them.
std::array<std::byte, VDCOF::BYTES> file_bytes(const VDCOF& vdcof);

/// The atmospheric noise at one frequency: NOISE in dBW in 1 Hz, the statistics in dB, and Vd
/// with its standard deviation for the reference bandwidth of 200 Hz.
struct BWNOISE {
  REAL NOISE = 0;  ///< The median, dBW in 1 Hz.
  REAL DL = 0;     ///< The lower decile's deviation from the median, dB.
  REAL DU = 0;     ///< The upper decile's deviation from the median, dB.
  REAL SL = 0;     ///< The standard deviation of DL, dB.
  REAL SM = 0;     ///< The standard deviation of the median, dB.
  REAL SU = 0;     ///< The standard deviation of DU, dB.
  REAL VD = 0;     ///< Vd for 200 Hz, dB.
  REAL SVD = 0;    ///< The standard deviation of Vd, dB.
};

/// The reference bandwidth of the Vd coefficients, Hz.
inline constexpr REAL REFERENCE_BANDWIDTH = 200.0F;

/// ATMOFREQ with Vd and its standard deviation (200 Hz) at F as two more results.
void ATMOFREQVD(REAL LAT, INT IB, REAL F, REAL FAM, REAL& FA, REAL& DU, REAL& DL, REAL& SM,
                REAL& SU, REAL& SL, REAL& VD, REAL& SVD, const COEFFS& coeffs, const VDCOF& vdcof);
/// \cond INTERNAL
/// The same at a frequency whose terms are formed (FREQTERMS of model.hpp).
void ATMOFREQVD(REAL LAT, INT IB, const FREQTERMS& frequency, REAL FAM, REAL& FA, REAL& DU,
                REAL& DL, REAL& SM, REAL& SU, REAL& SL, REAL& VD, REAL& SVD, const COEFFS& coeffs,
                const VDCOF& vdcof);

/// Vd and its standard deviation (200 Hz) of block IB at the frequency of the terms: what
/// ATMOFREQVD adds to ATMOFREQ.
void vd_terms(REAL LAT, INT IB, const FREQTERMS& frequency, const VDCOF& vdcof, REAL& VD,
              REAL& SVD);
/// Vd and its standard deviation of ATMOBW alone (the time blocks of tblock, its maps unused), at
/// the frequency of the terms (min(FMHZ, 55)): bit for bit ATMOBW's VD and SVD.
void vd_of_time(REAL LAT, const TBLOCK& tblock, const FREQTERMS& frequency, const VDCOF& vdcof,
                REAL& VD, REAL& SVD);
/// \endcond

/// The atmospheric noise at FMHZ for the time last given to TIMEBLOCK, interpolated in time.
void ATMOBW(REAL FMHZ, REAL LAT, const TBLOCK& tblock, const COEFFS& coeffs, const VDCOF& vdcof,
            BWNOISE& bwnoise);

/// Vd for the bandwidth BWRATIO x 200 Hz from V, Vd at 200 Hz; never below 1.049 dB.
REAL VDBW(REAL V, REAL BWRATIO);
/// The standard deviation of Vd for that bandwidth from V and its standard deviation S.
REAL SVDBW(REAL V, REAL S, REAL BWRATIO);

/// \cond INTERNAL
/// The least value of Vd, dB.
inline constexpr REAL VD_FLOOR = 1.049F;
/// VDBW with log10 BWRATIO given by log_ratio(), called only where VDBW takes the logarithm.
template <class LogRatio>
REAL vd_of_log_ratio(REAL V, LogRatio&& log_ratio) {
  // At or below the floor no logarithm is taken, whatever the bandwidth.
  if (V <= VD_FLOOR) return VD_FLOOR;
  const double v = V;
  const auto R = static_cast<REAL>(v + log_ratio() * (0.2111 * v + 0.4679));
  return R > VD_FLOOR ? R : VD_FLOOR;
}
/// SVDBW with log10 BWRATIO given by log_ratio(), called only where SVDBW takes the logarithm.
template <class LogRatio>
REAL svd_of_log_ratio(REAL V, REAL S, LogRatio&& log_ratio) {
  const REAL A = vd_of_log_ratio(V + S, log_ratio);
  const REAL B = vd_of_log_ratio(V - S, log_ratio);
  return static_cast<REAL>((static_cast<double>(A) - static_cast<double>(B)) / 2.0);
}
/// \endcond

}  // namespace noisemodel
