/// \file
/// A request of the point evaluation: the site, the period, the time, the frequency, the man-made
/// setting, and the options of the unit, the bandwidth and the receiver.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "noisemodel/errors.hpp"
#include "noisemodel/real.hpp"

namespace noisemodel {

/// The period: a local season 1 to 4 (winter, spring, summer, autumn where the site is, as the
/// programs' season answer: a southern site reads the opposite season's file), or a calendar
/// month 1 to 12, which picks the file of its quarter for every latitude (December to February
/// ISCOF1, March to May ISCOF2, June to August ISCOF3, September to November ISCOF4).
/// A period is made by one of its two constructors and holds one kind; the default is winter.
class Period {
 public:
  /// A local season or a calendar month.
  enum class Kind { season, month };
  Period() = default;
  /// The local season 1 to 4, and the calendar month 1 to 12.
  ///@{
  static Period local_season(INT season) { return Period(Kind::season, season); }
  static Period calendar_month(INT month) { return Period(Kind::month, month); }
  ///@}

  /// Which of the two kinds.
  Kind kind() const noexcept { return kind_; }
  /// The season 1 to 4 or the month 1 to 12.
  INT value() const noexcept { return value_; }
  /// Equal when the kind and the value are.
  bool operator==(const Period&) const = default;

 private:
  Period(Kind kind, INT value) : kind_(kind), value_(value) {}
  Kind kind_ = Kind::season;
  INT value_ = 1;
};

/// The local seasons by name, 1 to 4.
inline constexpr std::array<std::string_view, 4> SEASON_NAMES = {"winter", "spring", "summer",
                                                                 "autumn"};
/// The season 1 to 4 of its name or of the text of its number ("winter" or "1"); nullopt for any
/// other text.
std::optional<INT> season_named(std::string_view text) noexcept;

/// The time: a local mean time (hours, 0 to below 24), a universal time (hours, 0 to below 24;
/// the local mean time is UTC + longitude / 15, brought into 0 to below 24), or a time block 1
/// to 6, which means its centre hour (2, 6, 10, 14, 18, 22 LMT).
/// A time is made by one of its three constructors and holds one kind; the default is 0 LMT.
class Time {
 public:
  /// A local mean time, a universal time or a time block.
  enum class Kind { lmt, utc, block };
  Time() = default;
  /// A local mean time, a universal time (hours) and a time block 1 to 6.
  ///@{
  static Time local(REAL lmt) { return Time(Kind::lmt, lmt, 0); }
  static Time universal(REAL utc) { return Time(Kind::utc, utc, 0); }
  static Time time_block(INT block) { return Time(Kind::block, 0.0F, block); }
  ///@}

  /// Which of the three kinds.
  Kind kind() const noexcept { return kind_; }
  /// The hours of a local mean or universal time (0 for a block).
  REAL hours() const noexcept { return hours_; }
  /// The time block 1 to 6 (0 for an hour).
  INT block() const noexcept { return block_; }
  /// Equal when the kind, the hours and the block are.
  bool operator==(const Time&) const = default;

 private:
  Time(Kind kind, REAL hours, INT block) : kind_(kind), hours_(hours), block_(block) {}
  Kind kind_ = Kind::lmt;
  REAL hours_ = 0.0F;
  INT block_ = 0;
};

/// The man-made noise environment. quiet_rural is the domain's "quiet rural noise"; the tools,
/// the Python module and every output call it by the word "quiet" (MANMADE_NAMES).
enum class ManMadeCategory : INT { business = 1, residential = 2, rural = 3, quiet_rural = 4 };
/// The categories by name, in the order of ManMadeCategory ("quiet" is quiet_rural).
inline constexpr std::array<std::string_view, 4> MANMADE_NAMES = {"business", "residential",
                                                                  "rural", "quiet"};

/// The man-made setting, held as the model's parameter MMPARM: -1 to -4 for a category, or a
/// power at 3 MHz of POWER dBW (an integer of -5 or below) given as MMPARM = -POWER.
struct ManMade {
  INT mmparm = 0;  ///< 0: not set (an ArgumentError where a quantity asked depends on it)

  /// The setting of a category.
  static ManMade category(ManMadeCategory category);
  /// Throws ArgumentError for a power above -5 dBW.
  static ManMade power(INT dbw_at_3mhz);
  /// True for a category, false for a power.
  bool is_category() const noexcept { return mmparm < 0; }
};

/// The man-made setting of a category name, or of the text of a power at 3 MHz as a whole number
/// of dBW (an optional sign and decimal digits: "-136"); nullopt for any other text. A power
/// above -5 dBW is an ArgumentError, as for ManMade::power.
std::optional<ManMade> manmade_named(std::string_view text);
/// The man-made setting as text: the category name, or the power ("-136").
std::string manmade_text(const ManMade& manmade);

/// How the four medians (atmo, gal, manmade, overall) are given.
enum class Unit { dbw, fa };

/// The receiver behind the antenna: its noise figure, and the loss between them at 290 K, which
/// has no meaning without it.
struct Receiver {
  REAL nf = 0.0F;            ///< dB, 0 to MAX_RECEIVER_NF
  REAL antenna_loss = 0.0F;  ///< dB, 0 to MAX_ANTENNA_LOSS
};

/// What a point evaluation needs besides the site and the time.
struct Options {
  /// The unit of the four medians.
  Unit unit = Unit::dbw;
  std::optional<REAL> bandwidth;     ///< Hz, above 0: the Vd and receiver quantities
  std::optional<Receiver> receiver;  ///< the operating noise figure
};

/// How a caller names the API's arguments in its messages: the API's name ("receiver_nf") to
/// the caller's ("--receiver-nf"). Empty: the API's names.
using ArgumentNames = std::function<std::string(std::string_view name)>;

/// The checks of the options a request may carry: a bandwidth above 0 Hz, a receiver noise
/// figure and an antenna loss of 0 dB or more, and an antenna loss only with a receiver noise
/// figure. Throws ArgumentError naming the options by names; every evaluation makes these checks.
void check_options(const Options& options, const ArgumentNames& names = {});

/// The receiver of a noise figure and an antenna loss as a caller has them, each optional: none
/// without a noise figure, and an ArgumentError naming antenna_loss (by names) for a loss given
/// without one.
std::optional<Receiver> receiver_of(std::optional<REAL> receiver_nf,
                                    std::optional<REAL> antenna_loss,
                                    const ArgumentNames& names = {});

/// A point evaluation: a site, a period, a time, a frequency, a man-made setting and the
/// options.
struct Request {
  REAL lat = 0.0F;  ///< degrees, -90 to 90, south negative
  REAL lon = 0.0F;  ///< degrees as entered, -360 to 360, west negative
  /// The season or the month.
  Period period;
  /// The local mean time, the universal time or the time block.
  Time time;
  /// MHz, 0.01 to 30; neither read nor checked when no quantity asked depends on it (NaN there
  /// leaves the result's freq NaN).
  REAL freq = 0.0F;
  /// The man-made setting; neither read nor checked when no quantity asked depends on it.
  ManMade manmade;
  /// The unit, and the bandwidth and the receiver when given.
  Options options;
};

}  // namespace noisemodel
