// The pieces the point and the grid evaluation share: the checks of a request, the season file
// and the local mean time of a request, and the quantities of a result filled from the records
// the model routines leave.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "noisemodel/api.hpp"
#include "noisemodel/checked_math.hpp"
#include "noisemodel/model.hpp"

namespace noisemodel::detail {

// The checks of a request; each throws an ArgumentError naming the argument.
void check_latitude(REAL lat, std::string_view name);
void check_longitude(REAL lon, std::string_view name);
// A bandwidth asked of a data base without a usable Vd set is a DatabaseError.
void check_database(const Database& database, const Options& options);

// The local season, the month (0 for a season) and the season file of a period at a latitude.
struct Setting {
  INT season = 0;
  INT month = 0;
  INT file_number = 0;
};
Setting setting_of(const Period& period, REAL lat);

// The local mean time a time gives at a longitude as entered.
REAL lmt_of(const Time& time, REAL lon);

// A result holding the request at that point and NaN in the quantities.
Result request_echo(REAL lat, REAL lon, const Period& period, const Time& time, REAL freq,
                    const ManMade& manmade, const Options& options);

// A set of quantities: bit q for Quantity q.
using QuantityMask = std::uint32_t;
inline constexpr QuantityMask ALL_QUANTITIES = (QuantityMask{1} << QUANTITIES.size()) - 1;
QuantityMask mask_of(std::span<const Quantity> quantities);
// The quantities of the table that have a property, formed when compiled.
template <class Property>
constexpr QuantityMask quantities_where(Property has) {
  QuantityMask mask = 0;
  for (const QuantityInfo& entry : QUANTITIES) {
    if (has(entry)) mask |= QuantityMask{1} << static_cast<int>(entry.quantity);
  }
  return mask;
}
inline constexpr QuantityMask FREQUENCY_QUANTITIES =
    quantities_where([](const QuantityInfo& q) { return q.depends_on_frequency; });
inline constexpr QuantityMask MANMADE_QUANTITIES =
    quantities_where([](const QuantityInfo& q) { return q.depends_on_manmade; });
inline constexpr QuantityMask BANDWIDTH_QUANTITIES =
    quantities_where([](const QuantityInfo& q) { return q.needs_bandwidth; });
inline constexpr QuantityMask RECEIVER_QUANTITIES =
    quantities_where([](const QuantityInfo& q) { return q.needs_receiver; });
// The checks of a request asking these quantities: the frequency and the man-made setting only
// where one of them depends on it; each throws an ArgumentError naming the argument.
void check_request(const Period& period, const Time& time, REAL freq, const ManMade& manmade,
                   const Options& options, QuantityMask asked);
// The quantities a request of these options can give: all but those of a bandwidth or a
// receiver noise figure it lacks.
QuantityMask available(const Options& options);

// The stages of an evaluation that some quantities need, each with what it rests on: the maps
// of both blocks (with the time weight), the terms of the frequency, the model's stages, Vd,
// the receiver view (with the voltage and the field strength apart) and the system noise.
struct Stages {
  bool map = false;
  bool frequency = false;
  NOISESTAGES model{false, false, false, 0};
  bool vd = false;
  bool receiver = false, voltage = false, field = false;
  bool system = false;

  bool noisefreq() const {
    return model.atmo_median || model.atmo_statistics || model.lines || model.combination != 0;
  }
};
Stages stages_of(QuantityMask asked);

// What the receiver view and the system noise take from the request alone, formed once for a
// grid: 10 log10 b, 20 log10 f, and the linear antenna loss and receiver noise factor.
struct RequestTerms {
  double band = 0.0, frequency = 0.0;
  double loss = 0.0, receiver = 0.0;
};
// The terms the stages need (in that order: the band, the frequency, the loss, the receiver).
RequestTerms request_terms(REAL freq, const Options& options, const Stages& stages);
double band_term(REAL bandwidth_hz);
double frequency_term(REAL freq_mhz);
// 10^(db / 10).
double linear(REAL db);

// The receiver view with the terms formed: the voltage and the field strength only when asked
// (NaN otherwise); each value computed is receiver_view's.
ReceiverView receiver_view(REAL overall_dbw, REAL du, REAL dl, const RequestTerms& terms,
                           bool voltage, bool field);
// system_noise of the linear fa with the terms formed.
SystemNoise system_noise(double fa, const RequestTerms& terms);

// The quantities of NOISEFREQ's records, with the medians in the unit of the result.
void fill_model(Result& result, const TBLOCK& tblock, const MEDIANS& medians,
                const SRCSTATS& srcstats);
// Vd and its standard deviation for the bandwidth from their 200-Hz values.
void fill_vd(Result& result, REAL VD, REAL SVD, REAL bandwidth);
// The receiver view of the overall noise in the bandwidth and the operating noise figure (after
// fill_model).
void fill_receiver(Result& result, const TBLOCK& tblock, const RequestTerms& terms,
                   const Stages& stages);
void fill_system(Result& result, const TBLOCK& tblock, const RequestTerms& terms);

// Runs f, turning a mathematical function without a finite result into a ComputationError
// that names the point.
template <class F>
auto computing(F&& f, REAL lat, REAL lon, REAL freq) -> decltype(f());
[[noreturn]] void throw_computation_error(const MathError& error, REAL lat, REAL lon, REAL freq);

}  // namespace noisemodel::detail

namespace noisemodel::detail {

template <class F>
auto computing(F&& f, REAL lat, REAL lon, REAL freq) -> decltype(f()) {
  try {
    return f();
  } catch (const MathError& error) {
    throw_computation_error(error, lat, lon, freq);
  }
}

}  // namespace noisemodel::detail
