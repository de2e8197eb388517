// The pieces the point and the grid evaluation share: the checks of a request, the season file
// and the local mean time of a request, and the quantities of a result filled from the records
// the model routines leave.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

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

// A result holding the request at that point; its quantities are left to fill_result.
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
// The frequency's term is 20 times the logarithm the model's terms of that frequency hold,
// when they are formed and given.
RequestTerms request_terms(REAL freq, const Options& options, const Stages& stages,
                           const FREQTERMS* formed = nullptr);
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

// Vd and its standard deviation for the bandwidth from their 200-Hz values.
struct VdOfBandwidth {
  REAL vd = 0, svd = 0;
};
VdOfBandwidth vd_of_bandwidth(REAL VD, REAL SVD, REAL bandwidth);
// The receiver view of the overall noise in the bandwidth, the voltage and the field strength
// only where the stages ask for them.
ReceiverView receiver_of(const TBLOCK& tblock, const RequestTerms& terms, const Stages& stages);
// The operating noise figure of the overall noise.
SystemNoise system_of(const TBLOCK& tblock, const RequestTerms& terms);

// What the quantities of one point are read from: the records the model routines leave, Vd for
// the bandwidth, the receiver view and the system noise, with the unit of the medians. Only the
// parts that the quantities read rest on need to hold values.
struct PointRecords {
  const TBLOCK& t;
  const MEDIANS& m;
  const SRCSTATS& s;
  const VdOfBandwidth& vd;
  const ReceiverView& view;
  const SystemNoise& system;
  Unit unit;
};

// Quantity Q of a point: the one place that says which record holds which quantity.
template <Quantity Q>
inline REAL quantity_value(const PointRecords& p) {
  using enum Quantity;
  const auto median = [&](REAL dbw) { return p.unit == Unit::fa ? dbw + FA_OFFSET : dbw; };
  if constexpr (Q == fam) return interpolate(p.t.FAM1, p.t.FAM2, time_weight(p.t));
  if constexpr (Q == atmo) return median(p.m.ATMO);
  if constexpr (Q == gal) return median(p.m.GAL);
  if constexpr (Q == manmade) return median(p.m.MANMADE);
  if constexpr (Q == overall) return median(p.t.OVERALL);
  if constexpr (Q == dl) return p.t.DL;
  if constexpr (Q == du) return p.t.DU;
  if constexpr (Q == sl) return p.t.SL;
  if constexpr (Q == sm) return p.t.SM;
  if constexpr (Q == su) return p.t.SU;
  if constexpr (Q == atmo_dl) return p.s.ADL;
  if constexpr (Q == atmo_du) return p.s.ADU;
  if constexpr (Q == atmo_sl) return p.s.ASL;
  if constexpr (Q == atmo_sm) return p.s.ASM;
  if constexpr (Q == atmo_su) return p.s.ASU;
  if constexpr (Q == manmade_dl) return p.s.MDL;
  if constexpr (Q == manmade_du) return p.s.MDU;
  if constexpr (Q == manmade_sl) return p.s.MSL;
  if constexpr (Q == manmade_sm) return p.s.MSM;
  if constexpr (Q == manmade_su) return p.s.MSU;
  if constexpr (Q == vd) return p.vd.vd;
  if constexpr (Q == svd) return p.vd.svd;
  if constexpr (Q == noise_dbw) return p.view.noise_dbw;
  if constexpr (Q == noise_dbm) return p.view.noise_dbm;
  if constexpr (Q == noise_uv) return p.view.noise_uv;
  if constexpr (Q == s_meter) return p.view.s_meter;
  if constexpr (Q == noise_p10_dbm) return p.view.noise_p10_dbm;
  if constexpr (Q == noise_p90_dbm) return p.view.noise_p90_dbm;
  if constexpr (Q == field_dbuvm) return p.view.field_dbuvm;
  if constexpr (Q == system_nf_db) return p.system.system_nf_db;
  if constexpr (Q == external_share) return p.system.external_share;
}

// f(std::integral_constant<Quantity, q>{}) for the quantity q, so that f is formed for each
// quantity when compiled and the choice is made once per call.
template <class F, std::size_t... I>
void with_quantity(Quantity q, F&& f, std::index_sequence<I...>) {
  (void)((static_cast<std::size_t>(q) == I
              ? (f(std::integral_constant<Quantity, static_cast<Quantity>(I)>{}), true)
              : false) ||
         ...);
}
template <class F>
void with_quantity(Quantity q, F&& f) {
  with_quantity(q, f, std::make_index_sequence<QUANTITIES.size()>{});
}

// The quantities of which into the result, NaN in the others.
template <std::size_t... I>
void fill_result(Result& r, const PointRecords& p, QuantityMask which, std::index_sequence<I...>) {
  ((r.*QUANTITIES[I].member = which & (QuantityMask{1} << I)
                                  ? quantity_value<static_cast<Quantity>(I)>(p)
                                  : std::numeric_limits<REAL>::quiet_NaN()),
   ...);
}
inline void fill_result(Result& r, const PointRecords& p, QuantityMask which) {
  fill_result(r, p, which, std::make_index_sequence<QUANTITIES.size()>{});
}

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
