// The point evaluation of the value API: the checks of a request, the choice of the season file
// and the local mean time, the model routines on the request's REALs, and the quantities of
// the result; the quantity table's lookups; the receiver view.
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>

#include "database_data.hpp"
#include "noisemodel/checked_math.hpp"
#include "noisemodel/language.hpp"
#include "noisemodel/vd.hpp"
#include "point.hpp"

namespace noisemodel {

namespace {

// Evaluates the noise model at one point: a request is checked, its period and time are resolved
// to a season file and a local mean time, the model routines run, and their outputs are copied
// into a Result. Both evaluate overloads lead to evaluate_asked with a bit mask of quantities,
// from which stages_of derives the stages to run. Quantities outside the mask keep the NaN set by
// request_echo. The QUANTITIES table ties a quantity to its Result member, unit and needs. The
// checks must come first, because later steps index tables and dereference options without testing
// them.
constexpr REAL NOT_GIVEN = std::numeric_limits<REAL>::quiet_NaN();

// The months of each quarter's file: December to February ISCOF1, and so on.
INT quarter_of_month(INT month) {
  // December gives 12 % 12 = 0 and so joins January and February in quarter 1; March gives 3 / 3 +
  // 1 = 2 and November 11 / 3 + 1 = 4.
  return month % 12 / 3 + 1;
}

// The range must read on from "is": a season of 5 gives the reason "5 is not 1 to 4".
[[noreturn]] void out_of_range(std::string_view name, const std::string& value,
                               std::string_view range) {
  throw ArgumentError(std::string(name), value + " is " + std::string(range));
}

// The low end is inclusive; below_high makes the high end exclusive, as for hours, where 0 passes
// and 24 does not. NaN and the infinities are refused by the finite test.
void check_real(std::string_view name, REAL value, REAL low, REAL high, bool below_high,
                std::string_view range) {
  const bool inside =
      std::isfinite(value) && value >= low && (below_high ? value < high : value <= high);
  if (!inside) out_of_range(name, real_text(value), range);
}

}  // namespace

std::string_view tool_version() {
  return NOISE_VERSION;
}

std::string real_text(REAL value) {
  char text[32];
  // Without a precision, to_chars writes the shortest text that reads back as the same value. It
  // adds no terminating null, so the length comes from the returned pointer.
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

ManMade ManMade::category(ManMadeCategory category) {
  const auto code = static_cast<INT>(category);
  // An enumeration can hold a value cast from any integer, hence the range check. The code is
  // stored negated, -1 to -4, which keeps categories apart from powers.
  if (code < 1 || code > 4) {
    throw ArgumentError("manmade: category " + std::to_string(code) + " is not 1 to 4");
  }
  return {-code};
}

ManMade ManMade::power(INT dbw_at_3mhz) {
  // A power is stored with its sign turned, so -150 dBW becomes 150. The smallest INT is refused
  // because its negation would overflow.
  if (dbw_at_3mhz > -5 || dbw_at_3mhz == std::numeric_limits<INT>::min()) {
    throw ArgumentError("manmade", "a power of " + std::to_string(dbw_at_3mhz) +
                                       " dBW at 3 MHz is not an integer of -5 or below");
  }
  return {-dbw_at_3mhz};
}

// ---------------------------------------------------------------------------------------------
// The quantity table.

namespace {

// Since info uses the enumerator as the index, a row out of place would return another quantity's
// entry; the check runs at compile time.
constexpr bool table_in_order() {
  for (std::size_t i = 0; i < QUANTITIES.size(); ++i) {
    if (static_cast<std::size_t>(QUANTITIES[i].quantity) != i) return false;
  }
  return true;
}
static_assert(table_in_order(), "QUANTITIES must list the quantities in the order of Quantity");

}  // namespace

// An empty span gives false, here and in depends_on_manmade.
bool depends_on_frequency(std::span<const Quantity> quantities) noexcept {
  return std::any_of(quantities.begin(), quantities.end(),
                     [](Quantity q) { return info(q).depends_on_frequency; });
}

bool depends_on_manmade(std::span<const Quantity> quantities) noexcept {
  return std::any_of(quantities.begin(), quantities.end(),
                     [](Quantity q) { return info(q).depends_on_manmade; });
}

// There is no bounds check, so the quantity must be one that the table lists.
const QuantityInfo& info(Quantity quantity) noexcept {
  return QUANTITIES[static_cast<std::size_t>(quantity)];
}

// The match is exact, including case, and an unknown name gives an empty optional.
std::optional<Quantity> quantity_named(std::string_view name) noexcept {
  for (const QuantityInfo& entry : QUANTITIES) {
    if (entry.name == name) return entry.quantity;
  }
  return std::nullopt;
}

// The unit chosen affects the medians alone; other quantities keep the unit of their table row.
std::string_view unit_of(Quantity quantity, Unit unit) noexcept {
  const QuantityInfo& entry = info(quantity);
  return entry.median && unit == Unit::fa ? FA_UNIT : entry.unit;
}

std::string long_name_of(Quantity quantity, Unit unit) {
  const QuantityInfo& entry = info(quantity);
  std::string name(entry.long_name);
  if (!entry.median) return name;
  return name + (unit == Unit::fa ? " Fa, dB above kT0b" : " in 1 Hz");
}

std::string csv_column(Quantity quantity, Unit unit) {
  const QuantityInfo& entry = info(quantity);
  const std::string name(entry.name);
  // The suffix of a median follows the unit, so the same median in dBW and in Fa gets two
  // different column names.
  if (entry.median) return name + (unit == Unit::fa ? "_fa" : "_dbw");
  // A level in decibels is "_db" unless its name already says its decibels (system_nf_db,
  // field_dbuvm); the powers and the ratios keep their names.
  if (entry.unit == "dB" && name.find("db") == std::string::npos) return name + "_db";
  return name;
}

// The table row holds a pointer to the Result member, which spares a switch; a quantity that was
// not evaluated reads as NaN.
REAL value(const Result& result, Quantity quantity) noexcept {
  return result.*info(quantity).member;
}

// ---------------------------------------------------------------------------------------------
// The receiver view.

ReceiverView receiver_view(REAL overall_dbw, REAL du, REAL dl, REAL freq_mhz, REAL bandwidth_hz) {
  // Only the band and frequency terms are set, as the shared routine does not read the loss and
  // receiver terms.
  detail::RequestTerms terms;
  terms.band = detail::band_term(bandwidth_hz);
  terms.frequency = detail::frequency_term(freq_mhz);
  return detail::receiver_view(overall_dbw, du, dl, terms, true, true);
}

// A density in 1 Hz is raised by this term to the power in the band: 1000 Hz gives 30 dB.
double detail::band_term(REAL bandwidth_hz) {
  return 10.0 * checked_log10(static_cast<double>(bandwidth_hz));
}

// The factor is 20 because the field strength grows with the frequency itself, not its root: 10
// MHz gives 20 dB.
double detail::frequency_term(REAL freq_mhz) {
  return 20.0 * checked_log10(static_cast<double>(freq_mhz));
}

ReceiverView detail::receiver_view(REAL overall_dbw, REAL du, REAL dl, const RequestTerms& terms,
                                   bool voltage, bool field_strength) {
  // The sums are kept in double and narrowed to REAL only on return. An overall of -150 dBW in
  // 1000 Hz gives P = -120 dBW and -90 dBm, which across 50 ohms is about 7.07 microvolts.
  const double band = terms.band;
  const double P = static_cast<double>(overall_dbw) + band;
  const double dbm = P + 30.0;
  // The voltage across a matched 50-ohm load, in microvolts.
  const double volts = voltage ? checked_sqrt(50.0 * checked_pow(10.0, P / 10.0)) : NOT_GIVEN;
  // Fa as the programs form it, the REAL dBW value plus 204.
  const REAL fa = overall_dbw + FA_OFFSET;
  // With -150 dBW, 10 MHz and 1000 Hz, fa is 54 and the field 54 + 20 + 30 - 95.5 = 8.5 dB. When
  // its flag is false the value is NaN, as for the voltage.
  const double field =
      field_strength ? static_cast<double>(fa) + terms.frequency + band - 95.5 : NOT_GIVEN;
  // The order must match the members of ReceiverView. The S-meter line takes S9 as -73 dBm and 6
  // dB per unit, so -90 dBm reads 9 - 17 / 6, about 6.17. The decile deviations du and dl are
  // added to and subtracted from the median.
  return {static_cast<REAL>(P),
          static_cast<REAL>(dbm),
          static_cast<REAL>(volts * 1e6),
          static_cast<REAL>(9.0 + (dbm + 73.0) / 6.0),
          static_cast<REAL>(dbm + static_cast<double>(du)),
          static_cast<REAL>(dbm - static_cast<double>(dl)),
          static_cast<REAL>(field)};
}

// Turns decibels into a power ratio: 0 dB gives 1 and 20 dB gives 100.
double detail::linear(REAL db) {
  return checked_pow(10.0, static_cast<double>(db) / 10.0);
}

// The three arguments are in decibels and are made linear first, because the noise contributions
// add as power ratios.
SystemNoise system_noise(REAL fa_db, REAL receiver_nf_db, REAL antenna_loss_db) {
  const double fa = detail::linear(fa_db);
  detail::RequestTerms terms;
  terms.loss = detail::linear(antenna_loss_db);
  terms.receiver = detail::linear(receiver_nf_db);
  return detail::system_noise(fa, terms);
}

SystemNoise detail::system_noise(double fa, const RequestTerms& terms) {
  const double l = terms.loss;
  const double fr = terms.receiver;
  // The loss at 290 K adds (l - 1), and the receiver behind it l (fr - 1).
  const double f = fa + (l - 1.0) + l * (fr - 1.0);
  // With fa = 100, l = 2 and fr = 4, f is 100 + 1 + 6 = 107: a system noise figure of about 20.3
  // dB, of which the external share is 100 / 107, about 0.93. A lossless line and a noiseless
  // receiver give a share of 1.
  return {static_cast<REAL>(10.0 * checked_log10(f)), static_cast<REAL>(fa / f)};
}

// ---------------------------------------------------------------------------------------------
// The shared pieces.

namespace detail {

void check_latitude(REAL lat, std::string_view name) {
  check_real(name, lat, -90.0F, 90.0F, false, "outside -90 to 90 degrees");
}

// The range of two full turns admits both ways of writing a meridian, such as -75 and 285.
void check_longitude(REAL lon, std::string_view name) {
  check_real(name, lon, -360.0F, 360.0F, false, "outside -360 to 360 degrees");
}

// Frequency and man-made setting are checked only if a quantity in asked depends on them, so they
// may stay unset otherwise. Period, time and options are checked regardless. The first failure
// found is thrown.
void check_request(const Period& period, const Time& time, REAL freq, const ManMade& manmade,
                   const Options& options, QuantityMask asked) {
  if (period.kind() == Period::Kind::season && (period.value() < 1 || period.value() > 4)) {
    out_of_range("season", std::to_string(period.value()), "not 1 to 4");
  }
  if (period.kind() == Period::Kind::month && (period.value() < 1 || period.value() > 12)) {
    out_of_range("month", std::to_string(period.value()), "not 1 to 12");
  }
  switch (time.kind()) {
    case Time::Kind::lmt:
      check_real("lmt", time.hours(), 0.0F, 24.0F, true, "outside 0 to below 24 hours");
      break;
    case Time::Kind::utc:
      check_real("utc", time.hours(), 0.0F, 24.0F, true, "outside 0 to below 24 hours");
      break;
    case Time::Kind::block:
      // The block later indexes BLOCKHOUR in lmt_of without a further test, so this check must
      // precede it.
      if (time.block() < 1 || time.block() > 6) {
        out_of_range("block", std::to_string(time.block()), "not a time block 1 to 6");
      }
      break;
  }
  const bool setting = (asked & MANMADE_QUANTITIES) != 0;
  if (asked & FREQUENCY_QUANTITIES)
    check_real("freq", freq, 0.01F, 30.0F, false, "outside 0.01 to 30 MHz");
  // Zero stands for a setting not given and has its own message, ahead of the range test.
  if (setting && manmade.mmparm == 0) {
    throw ArgumentError("manmade", "no man-made setting given (a category or a power at 3 MHz)");
  }
  // Accepted values are -4 to -1 and 5 upward: 3 would mean a power of -3 dBW and is refused.
  if (setting && (manmade.mmparm < -4 || (manmade.mmparm > 0 && manmade.mmparm < 5))) {
    throw ArgumentError("manmade", "MMPARM " + std::to_string(manmade.mmparm) +
                                       " is neither a category -1 to -4 nor a power of -5 dBW "
                                       "or below");
  }
  check_options(options);
}

}  // namespace detail

void check_options(const Options& options, const ArgumentNames& names) {
  // A caller can supply names to have its own spelling of an argument in the error; with no
  // function set, the name is used as it stands.
  const auto name = [&](std::string_view argument) {
    return names ? names(argument) : std::string(argument);
  };
  // The reasons are the request language's, so that a value set here and the same value read
  // from a text are refused in the same words.
  const auto check = [&](std::string_view argument, REAL value, std::string (*problem)(REAL)) {
    // An empty text from the problem function means that the value is accepted.
    if (const std::string why = problem(value); !why.empty()) {
      throw ArgumentError(name(argument), real_text(value) + " is " + why);
    }
  };
  if (options.bandwidth) check("bandwidth", *options.bandwidth, bandwidth_problem);
  if (options.receiver) {
    check("receiver_nf", options.receiver->nf, receiver_nf_problem);
    check("antenna_loss", options.receiver->antenna_loss, antenna_loss_problem);
  }
}

// A loss without a noise figure is an error instead of being dropped, while a noise figure alone
// takes a loss of 0 dB. With neither, there is no receiver. The ranges are left to check_options.
std::optional<Receiver> receiver_of(std::optional<REAL> receiver_nf,
                                    std::optional<REAL> antenna_loss, const ArgumentNames& names) {
  const auto name = [&](std::string_view argument) {
    return names ? names(argument) : std::string(argument);
  };
  if (!receiver_nf) {
    if (antenna_loss) {
      throw ArgumentError(name("antenna_loss"),
                          "given without " + name("receiver_nf") + " (the receiver noise figure)");
    }
    return std::nullopt;
  }
  return Receiver{*receiver_nf, antenna_loss.value_or(0.0F)};
}

namespace detail {

void check_database(const Database& database, const Options& options) {
  // The condition is the bandwidth option itself, whichever quantities are asked; without a
  // bandwidth, a database lacking the Vd data can still be used.
  if (options.bandwidth && !database.has_vd()) throw DatabaseError(database.vd_problem());
}

Setting setting_of(const Period& period, REAL lat) {
  const bool south = lat < 0.0F;
  if (period.kind() == Period::Kind::season) {
    // The season where the site is; a southern site reads the opposite season's file.
    return {period.value(), 0, season_file_number(period.value(), lat)};
  }
  // A month fixes the file by the calendar in both hemispheres, and only the reported season turns
  // for a southern site. July gives file 7 / 3 + 1 = 3; its season is 3 in the north and the
  // opposite of 3 in the south. Latitude 0 counts as north here.
  const INT file = quarter_of_month(period.value());
  return {south ? opposite_season(file) : file, period.value(), file};
}

REAL lmt_of(const Time& time, REAL lon) {
  switch (time.kind()) {
    case Time::Kind::lmt:
      return time.hours();
    case Time::Kind::utc:
      return lmt_from_utc(time.hours(), lon);
    case Time::Kind::block:
      break;
  }
  // A block is represented by its hour in the table. Blocks count from 1, hence the subtraction.
  return BLOCKHOUR[static_cast<std::size_t>(time.block() - 1)];
}

Result request_echo(REAL lat, REAL lon, const Period& period, const Time& time, REAL freq,
                    const ManMade& manmade, const Options& options) {
  Result r;
  r.lat = lat;
  r.lon = lon;
  const Setting setting = setting_of(period, lat);
  r.season = setting.season;
  r.month = setting.month;
  r.file_number = setting.file_number;
  r.lmt = lmt_of(time, lon);
  r.utc = time.kind() == Time::Kind::utc ? time.hours() : NOT_GIVEN;
  r.block = time.kind() == Time::Kind::block ? time.block() : 0;
  r.freq = freq;
  r.mmparm = manmade.mmparm;
  r.unit = options.unit;
  r.bandwidth = options.bandwidth ? *options.bandwidth : NOT_GIVEN;
  return r;
}

namespace {

// The terms of a bandwidth and of a receiver, kept on each thread for those of its last request:
// the point evaluations of a series mostly ask the same ones. A term is kept only once formed,
// so a request whose term has no finite value reports it every time.
struct OptionTerms {
  std::uint32_t bandwidth = 0, nf = 0, loss = 0;  // the bits of the REALs they were formed of
  bool band_formed = false, receiver_formed = false;
  double band = 0.0, loss_factor = 0.0, receiver_factor = 0.0;
  // log10 of the ratio of a bandwidth to that of Vd's table, for Vd in that bandwidth
  std::uint32_t ratio_bandwidth = 0;
  bool ratio_formed = false;
  double log_ratio = 0.0;
};
thread_local OptionTerms last_options;

}  // namespace

RequestTerms request_terms(REAL freq, const Options& options, const Stages& stages,
                           const FREQTERMS* formed) {
  RequestTerms terms;
  OptionTerms& last = last_options;
  if (stages.receiver) {
    const auto bandwidth = std::bit_cast<std::uint32_t>(*options.bandwidth);
    if (!last.band_formed || last.bandwidth != bandwidth) {
      last.band_formed = false;
      last.band = band_term(*options.bandwidth);
      last.bandwidth = bandwidth;
      last.band_formed = true;
    }
    terms.band = last.band;
  }
  if (stages.field) {
    // The logarithm of the frequency, when the model's terms of that frequency hold it.
    terms.frequency =
        formed && formed->f == static_cast<double>(freq) ? 20.0 * formed->lf : frequency_term(freq);
  }
  if (stages.system) {
    const auto loss = std::bit_cast<std::uint32_t>(options.receiver->antenna_loss);
    const auto nf = std::bit_cast<std::uint32_t>(options.receiver->nf);
    if (!last.receiver_formed || last.loss != loss || last.nf != nf) {
      last.receiver_formed = false;
      last.loss_factor = linear(options.receiver->antenna_loss);
      last.receiver_factor = linear(options.receiver->nf);
      last.loss = loss;
      last.nf = nf;
      last.receiver_formed = true;
    }
    terms.loss = last.loss_factor;
    terms.receiver = last.receiver_factor;
  }
  return terms;
}

VdOfBandwidth vd_of_bandwidth(REAL VD, REAL SVD, REAL bandwidth) {
  // VDBW and SVDBW, the logarithm of the ratio formed where they first take it and kept for
  // the thread's next requests of that bandwidth.
  OptionTerms& last = last_options;
  const auto bits = std::bit_cast<std::uint32_t>(bandwidth);
  if (last.ratio_formed && last.ratio_bandwidth != bits) last.ratio_formed = false;
  const auto log_ratio = [&] {
    if (!last.ratio_formed) {
      const REAL BWRATIO = bandwidth / REFERENCE_BANDWIDTH;
      last.log_ratio = checked_log10(static_cast<double>(BWRATIO));
      last.ratio_bandwidth = bits;
      last.ratio_formed = true;
    }
    return last.log_ratio;
  };
  const REAL vd = vd_of_log_ratio(VD, log_ratio);
  return {vd, svd_of_log_ratio(VD, SVD, log_ratio)};
}

ReceiverView receiver_of(const TBLOCK& t, const RequestTerms& terms, const Stages& stages) {
  return receiver_view(t.OVERALL, t.DU, t.DL, terms, stages.voltage, stages.field);
}

SystemNoise system_of(const TBLOCK& t, const RequestTerms& terms) {
  return system_noise(linear(t.OVERALL + FA_OFFSET), terms);
}

// The bit number is the enumerator's value, so duplicates fold together, order is lost, and an
// empty span gives 0.
QuantityMask mask_of(std::span<const Quantity> quantities) {
  QuantityMask mask = 0;
  for (const Quantity q : quantities) mask |= QuantityMask{1} << static_cast<int>(q);
  return mask;
}

// A missing bandwidth and a missing receiver each remove their own group, which gives four
// possible masks.
QuantityMask available(const Options& options) {
  QuantityMask mask = ALL_QUANTITIES;
  if (!options.bandwidth) mask &= ~BANDWIDTH_QUANTITIES;
  if (!options.receiver) mask &= ~RECEIVER_QUANTITIES;
  return mask;
}

// Maps quantities to the least work that yields them. A new quantity that needs a stage must be
// named here under that stage, or it will be asked for without being computed.
Stages stages_of(QuantityMask asked) {
  const auto any = [&](std::initializer_list<Quantity> quantities) {
    for (const Quantity q : quantities) {
      if (asked & (QuantityMask{1} << static_cast<int>(q))) return true;
    }
    return false;
  };
  using Q = Quantity;
  Stages st;
  unsigned& parts = st.model.combination;
  // The receiver and system quantities are listed beside overall because they are derived from it.
  // Asking for noise_p90_dbm alone thus sets COMBINE_UPPER for the level and COMBINE_LOWER for the
  // dl subtracted from it.
  if (any({Q::overall, Q::du, Q::noise_dbw, Q::noise_dbm, Q::noise_uv, Q::s_meter, Q::noise_p10_dbm,
           Q::noise_p90_dbm, Q::field_dbuvm, Q::system_nf_db, Q::external_share})) {
    parts |= COMBINE_UPPER;
  }
  if (any({Q::du, Q::noise_p10_dbm})) parts |= COMBINE_DU;
  if (any({Q::dl, Q::noise_p90_dbm})) parts |= COMBINE_LOWER;
  if (any({Q::sm})) parts |= COMBINE_SM;
  if (any({Q::su})) parts |= COMBINE_SU;
  if (any({Q::sl})) parts |= COMBINE_SL;
  st.model.atmo_median = any({Q::atmo});
  st.model.atmo_statistics = any({Q::atmo_dl, Q::atmo_du, Q::atmo_sl, Q::atmo_sm, Q::atmo_su});
  st.model.lines = any({Q::gal, Q::manmade});
  // The closure must come before the map and frequency flags are set, as these read the completed
  // model stages.
  st.model = noise_stages_closure(st.model);
  st.vd = any({Q::vd, Q::svd});
  st.receiver = any({Q::noise_dbw, Q::noise_dbm, Q::noise_uv, Q::s_meter, Q::noise_p10_dbm,
                     Q::noise_p90_dbm, Q::field_dbuvm});
  st.voltage = any({Q::noise_uv});
  st.field = any({Q::field_dbuvm});
  st.system = any({Q::system_nf_db, Q::external_share});
  // The maps serve fam directly and also the atmospheric median, even where the closure and not
  // the caller asked for it.
  st.map = any({Q::fam}) || st.model.atmo_median;
  // The frequency terms are shared by NOISEFREQ and vd_of_time, so either stage requires them.
  st.frequency = st.noisefreq() || st.vd;
  return st;
}

// Adds the point to the function name carried by the error, so the message tells where the model
// failed. Kinds other than the three named share the last wording.
void throw_computation_error(const MathError& error, REAL lat, REAL lon, REAL freq) {
  using Kind = MathError::Kind;
  const Kind kind = error.kind();
  const char* what = kind == Kind::DOMAIN     ? "outside its domain"
                     : kind == Kind::SING     ? "at a singularity"
                     : kind == Kind::OVERFLOW ? "beyond the range of a double"
                                              : "without a meaningful result";
  throw ComputationError("the model has no finite result at lat " + real_text(lat) + ", lon " +
                         real_text(lon) + ", freq " + real_text(freq) +
                         " MHz: " + error.function() + " " + what);
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// The point evaluation.

namespace {

// The point evaluation of the quantities of asked, each bit for bit that of the full evaluation;
// every other quantity is NaN.
Result evaluate_asked(const Database& database, const Request& request,
                      detail::QuantityMask asked) {
  detail::check_latitude(request.lat, "lat");
  detail::check_longitude(request.lon, "lon");
  detail::check_request(request.period, request.time, request.freq, request.manmade,
                        request.options, asked);
  detail::check_database(database, request.options);
  const detail::QuantityMask allowed = detail::available(request.options);
  asked &= allowed;
  const bool everything = asked == allowed;
  // The stages of everything, for each of the four ways the options allow it, formed once.
  static const std::array<detail::Stages, 4> all_stages = [] {
    std::array<detail::Stages, 4> stages;
    for (std::size_t k = 0; k < stages.size(); ++k) {
      Options options;
      if (k & 1) options.bandwidth = 1.0F;
      if (k & 2) options.receiver = Receiver{};
      stages[k] = detail::stages_of(detail::available(options));
    }
    return stages;
  }();
  const detail::Stages stages =
      everything
          ? all_stages[(request.options.bandwidth ? 1 : 0) + (request.options.receiver ? 2 : 0)]
          : detail::stages_of(asked);
  Result r = detail::request_echo(request.lat, request.lon, request.period, request.time,
                                  request.freq, request.manmade, request.options);
  // The point's steps, in the routines' order or with what does not rest on the maps first, so
  // that its mathematical functions run beside the map's sines, and the statistics of the
  // combination last, so that the receiver's run beside theirs. Every function has the same
  // arguments either way; a fault is reported as the routines' order meets it first.
  const auto steps = [&](bool terms_first) {
    const COEFFS& coeffs = database.season(r.file_number);
    TBLOCK t;
    MEDIANS m;
    SRCSTATS s;
    time_blocks(r.lmt, t);
    const auto maps = [&] {
      if (stages.map) {
        block_pair_maps(t.IB1, t.IB2, r.lat, east_longitude(r.lon), coeffs,
                        database.data().map_terms[static_cast<std::size_t>(r.file_number - 1)],
                        t.FAM1, t.FAM2);
      }
    };
    if (!terms_first) maps();
    FREQTERMS frequency;
    if (stages.frequency) frequency_terms(std::min(r.freq, 55.0F), frequency);
    NOISETERMS noise;
    if (stages.noisefreq()) {
      noise_terms(r.freq, r.mmparm, r.lat, coeffs, frequency, stages.model, t, noise, m, s,
                  &database.data().reference_terms[static_cast<std::size_t>(r.file_number - 1)]);
    }
    const unsigned statistics = noise.stages.combination & (COMBINE_SM | COMBINE_SU | COMBINE_SL);
    const unsigned later = terms_first ? statistics : 0U;
    detail::VdOfBandwidth vd;
    const auto vd_stage = [&] {
      if (stages.vd) {
        REAL VD = 0.0F, SVD = 0.0F;
        vd_of_time(r.lat, t, frequency, database.data().vd_table(r.file_number), VD, SVD);
        vd = detail::vd_of_bandwidth(VD, SVD, *request.options.bandwidth);
      }
    };
    if (terms_first) {
      vd_stage();
      maps();
    }
    if (stages.noisefreq()) {
      noise_of_maps(noise, noise.stages.combination & ~later, t, m, s);
    } else {
      manmade_statistics(s);
    }
    if (!terms_first) vd_stage();
    const detail::RequestTerms terms = detail::request_terms(
        r.freq, request.options, stages, stages.frequency ? &frequency : nullptr);
    ReceiverView view{};
    if (stages.receiver) view = detail::receiver_of(t, terms, stages);
    SystemNoise system{};
    if (stages.system) system = detail::system_of(t, terms);
    combine_statistics(s, m, later, t);
    // The quantities asked, in the result that holds the request.
    detail::fill_result(r, {t, m, s, vd, view, system, r.unit}, asked);
  };
  detail::computing(
      [&] {
        try {
          steps(true);
        } catch (const MathError&) {
          steps(false);
        }
      },
      request.lat, request.lon, request.freq);
  return r;
}

}  // namespace

// A quantity named explicitly must be obtainable, so a missing option is an error here instead of
// a NaN in the result. The first such quantity in the list is the one reported.
void check_quantities(std::span<const Quantity> quantities, const Options& options) {
  if (quantities.empty()) throw ArgumentError("quantities: none asked for");
  for (const Quantity q : quantities) {
    const QuantityInfo& entry = info(q);
    if (entry.needs_bandwidth && !options.bandwidth) {
      throw ArgumentError("quantity " + std::string(entry.name) + " needs a bandwidth");
    }
    if (entry.needs_receiver && !options.receiver) {
      throw ArgumentError("quantity " + std::string(entry.name) +
                          " needs a receiver noise figure (receiver_nf)");
    }
  }
}

// Without a list, quantities that lack their bandwidth or receiver are returned as NaN instead of
// being refused.
Result evaluate(const Database& database, const Request& request) {
  return evaluate_asked(database, request, detail::ALL_QUANTITIES);
}

Result evaluate(const Database& database, const Request& request,
                std::span<const Quantity> quantities) {
  // The check comes before the mask is formed, so a list that passes loses nothing to the options
  // later.
  check_quantities(quantities, request.options);
  return evaluate_asked(database, request, detail::mask_of(quantities));
}

}  // namespace noisemodel
