// The output schema: variables, coordinates, the provenance of a result, the demo mark, and
// the rounding of a table's values.
#include "noisemodel/schema.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

#include "demo_sums.hpp"
#include "noisemodel/text.hpp"

namespace noisemodel {

// The entries follow the order of quantities, repeats included. The unit goes into both the unit
// text and the long name, so the caller must pass the one the results were computed in.
std::vector<Variable> variables(const std::vector<Quantity>& quantities, Unit unit) {
  std::vector<Variable> out;
  for (const Quantity q : quantities) {
    out.push_back(
        {std::string(info(q).name), std::string(unit_of(q, unit)), long_name_of(q, unit)});
  }
  return out;
}

std::span<const CoordinateInfo> coordinates() noexcept {
  return REQUEST_COORDINATES;
}

namespace {

// The long name of the man-made setting as the coordinate manmade_setting (its word or its
// power as text, empty where no quantity asked depends on one).
constexpr std::string_view MANMADE_SETTING_LONG_NAME =
    "man-made noise setting: business, residential, rural, quiet, or a power in dBW at 3 MHz";

// The reference time of a climatology: its year is no leap year, so that every month has its
// days of any common year.
constexpr std::string_view CLIMATOLOGY_UNITS = "hours since 2001-01-01 00:00:00";
// The days of 2001 before each month, and the days of the year.
constexpr std::array<int, 13> DAYS_BEFORE = {0,   31,  59,  90,  120, 151, 181,
                                             212, 243, 273, 304, 334, 365};

GridAttribute text_attribute(std::string name, std::string_view value) {
  return {std::move(name), std::string(value)};
}

// The attributes of a request coordinate: standard_name, long_name, units and axis where they
// apply (the axis only of a dimension), in the order written.
std::vector<GridAttribute> described(std::string_view name, bool dimension) {
  std::vector<GridAttribute> out;
  for (const CoordinateInfo& c : coordinates()) {
    if (c.name != name) continue;
    if (!c.standard_name.empty()) out.push_back(text_attribute("standard_name", c.standard_name));
    out.push_back(text_attribute("long_name", c.long_name));
    out.push_back(text_attribute("units", c.unit));
    if (!c.axis.empty() && dimension) out.push_back(text_attribute("axis", c.axis));
  }
  return out;
}

GridCoordinate dimension_of(std::string_view name, ValueType type) {
  return {std::string(name), type, {std::string(name)}, described(name, true), {}, {}, {}};
}

std::vector<double> decimals_of(std::span<const double> axis) {
  std::vector<double> out;
  out.reserve(axis.size());
  for (const double v : axis) out.push_back(decimal_value(static_cast<REAL>(v)));
  return out;
}

// flag_values 1 to n and their flag_meanings.
void add_flags(GridCoordinate& c, std::span<const std::string_view> meanings) {
  std::vector<std::int32_t> values;
  std::string words;
  for (std::size_t i = 0; i < meanings.size(); ++i) {
    values.push_back(static_cast<std::int32_t>(i + 1));
    if (i) words += ' ';
    words += meanings[i];
  }
  c.attributes.push_back({"flag_values", values});
  c.attributes.push_back(text_attribute("flag_meanings", words));
}

constexpr std::array<std::string_view, 6> BLOCK_MEANINGS = {"lmt_00_04", "lmt_04_08", "lmt_08_12",
                                                            "lmt_12_16", "lmt_16_20", "lmt_20_24"};

// The grid mapping: latitude and longitude on the WGS 84 ellipsoid.
GridCoordinate grid_mapping() {
  GridCoordinate crs{"crs", ValueType::int32, {}, {}, {0}, {}, {}};
  crs.attributes = {
      text_attribute("grid_mapping_name", "latitude_longitude"),
      {"semi_major_axis", std::vector<double>{6378137.0}},
      {"inverse_flattening", std::vector<double>{298.257223563}},
      {"longitude_of_prime_meridian", std::vector<double>{0.0}},
      text_attribute("crs_wkt", WGS84_WKT),
  };
  return crs;
}

GridCoordinate scalar_setting(std::string_view name, REAL value) {
  return {std::string(name),
          ValueType::float64,
          {},
          described(name, false),
          {},
          {decimal_value(value)},
          {}};
}

}  // namespace

double decimal_value(REAL value) {
  const std::string text = real_text(value);
  double out = std::numeric_limits<double>::quiet_NaN();
  std::from_chars(text.data(), text.data() + text.size(), out);
  return out;
}

GridLayout grid_layout(const GridAxes& axes) {
  GridLayout layout;
  const bool seasons = axes.periods.front().kind() == Period::Kind::season;
  const Time::Kind time = axes.times.front().kind();
  const auto add_dimension = [&](GridCoordinate c, std::size_t length) {
    layout.dimensions.emplace_back(c.name, length);
    layout.data_dims.push_back(c.name);
    layout.coordinates.push_back(std::move(c));
  };
  std::vector<std::string> auxiliary;
  if (!seasons && time == Time::Kind::utc) {
    // Months and universal times: one climatological time axis, month-major.
    GridCoordinate t{"time", ValueType::float64, {"time"}, {}, {}, {}, {}};
    t.attributes = {text_attribute("standard_name", "time"),
                    text_attribute("long_name",
                                   "time: day 15 of the calendar month at the universal time, "
                                   "of a climatology over the days of the month"),
                    text_attribute("units", CLIMATOLOGY_UNITS),
                    text_attribute("calendar", "standard"),
                    text_attribute("axis", "T"),
                    text_attribute("climatology", "climatology_bounds")};
    GridCoordinate bounds{"climatology_bounds", ValueType::float64, {"time", "nv"}, {}, {}, {}, {}};
    bounds.attributes = {
        text_attribute("long_name",
                       "climatology bounds: the first of the month to the first of the next "
                       "month, at the universal time"),
        text_attribute("units", CLIMATOLOGY_UNITS), text_attribute("calendar", "standard")};
    GridCoordinate month{"month", ValueType::int32, {"time"}, described("month", false), {}, {},
                         {}};
    GridCoordinate utc{"utc", ValueType::float64, {"time"}, described("utc", false), {}, {}, {}};
    for (const Period& p : axes.periods) {
      const int m = p.value();
      for (const Time& h : axes.times) {
        const double hour = decimal_value(h.hours());
        // Months outside 1 to 12 are refused by the model before any file is made.
        const std::size_t i = static_cast<std::size_t>(std::clamp(m, 1, 12));
        t.reals.push_back((DAYS_BEFORE[i - 1] + 14) * 24.0 + hour);
        bounds.reals.push_back(DAYS_BEFORE[i - 1] * 24.0 + hour);
        bounds.reals.push_back(DAYS_BEFORE[i] * 24.0 + hour);
        month.integers.push_back(m);
        utc.reals.push_back(hour);
      }
    }
    const std::size_t n = t.reals.size();
    add_dimension(std::move(t), n);
    layout.dimensions.emplace_back("nv", 2);
    layout.coordinates.push_back(std::move(bounds));
    auxiliary = {"month", "utc"};
    layout.coordinates.push_back(std::move(month));
    layout.coordinates.push_back(std::move(utc));
    layout.data_attributes.push_back(
        text_attribute("cell_methods", "time: point within days time: median over days"));
  } else {
    GridCoordinate period = dimension_of(seasons ? "season" : "month", ValueType::int32);
    for (const Period& p : axes.periods) period.integers.push_back(p.value());
    if (seasons) add_flags(period, SEASON_NAMES);
    add_dimension(std::move(period), axes.periods.size());
    if (time == Time::Kind::block) {
      GridCoordinate block = dimension_of("block", ValueType::int32);
      for (const Time& t : axes.times) block.integers.push_back(t.block());
      add_flags(block, BLOCK_MEANINGS);
      add_dimension(std::move(block), axes.times.size());
    } else {
      GridCoordinate hours =
          dimension_of(time == Time::Kind::lmt ? "lmt" : "utc", ValueType::float64);
      for (const Time& t : axes.times) hours.reals.push_back(decimal_value(t.hours()));
      add_dimension(std::move(hours), axes.times.size());
    }
  }
  // A grid of quantities that depend on no frequency, asked without one, has no frequency
  // axis: a coordinate holds no missing value.
  if (!(axes.freqs.size() == 1 && std::isnan(axes.freqs.front()))) {
    GridCoordinate freq = dimension_of("freq", ValueType::float64);
    freq.attributes.insert(freq.attributes.begin(),
                           text_attribute("standard_name", "radiation_frequency"));
    // A vertical axis to the readers of rasters, which take any other axis beside the time
    // for one they cannot place; a generic level to CDO.
    freq.attributes.push_back(text_attribute("axis", "Z"));
    for (const REAL f : axes.freqs) freq.reals.push_back(decimal_value(f));
    add_dimension(std::move(freq), axes.freqs.size());
  }
  GridCoordinate lat = dimension_of("lat", ValueType::float64);
  lat.reals = decimals_of(axes.lat);
  add_dimension(std::move(lat), axes.lat.size());
  GridCoordinate lon = dimension_of("lon", ValueType::float64);
  lon.reals = decimals_of(axes.lon);
  add_dimension(std::move(lon), axes.lon.size());

  // The settings of every map, never an axis: scalar coordinates.
  GridCoordinate setting{"manmade_setting",
                         ValueType::text,
                         {},
                         {text_attribute("long_name", MANMADE_SETTING_LONG_NAME)},
                         {},
                         {},
                         axes.manmade.mmparm == 0 ? std::string() : manmade_text(axes.manmade)};
  layout.coordinates.push_back(std::move(setting));
  auxiliary.emplace_back("manmade_setting");
  if (axes.options.bandwidth) {
    layout.coordinates.push_back(scalar_setting("bandwidth", *axes.options.bandwidth));
    auxiliary.emplace_back("bandwidth");
  }
  if (axes.options.receiver) {
    layout.coordinates.push_back(scalar_setting("receiver_nf", axes.options.receiver->nf));
    layout.coordinates.push_back(
        scalar_setting("antenna_loss", axes.options.receiver->antenna_loss));
    auxiliary.emplace_back("receiver_nf");
    auxiliary.emplace_back("antenna_loss");
  }
  layout.coordinates.push_back(grid_mapping());

  layout.data_attributes.insert(layout.data_attributes.begin(),
                                text_attribute("grid_mapping", "crs"));
  std::string names;
  for (const std::string& name : auxiliary) {
    if (!names.empty()) names += ' ';
    names += name;
  }
  layout.data_attributes.push_back(text_attribute("coordinates", names));
  return layout;
}

namespace {

// A word of a command line as a POSIX shell reads it back: as it is when every character is
// safe, else in single quotes (a single quote as '\'').
std::string shell_word(std::string_view word) {
  const bool safe = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("%+,-./:=@_").find(c) != std::string_view::npos;
  });
  if (safe) return std::string(word);
  std::string out = "'";
  for (const char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string utc_now() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace

std::string command_history(std::span<const std::string> words) {
  std::string out = utc_now() + ":";
  for (const std::string& word : words) {
    out += ' ';
    out += shell_word(word);
  }
  return out;
}

std::string call_history(std::string_view call) {
  return utc_now() + ": " + std::string(call);
}

std::vector<std::pair<std::string, std::string>> file_attributes() {
  std::vector<std::pair<std::string, std::string>> out;
  for (const TextAttribute& attribute : CF_ATTRIBUTES) {
    out.emplace_back(attribute.name, attribute.value);
  }
  out.emplace_back("source", "noisemodel " + std::string(tool_version()));
  return out;
}

// Each file must match a demo entry in both name and checksum, so one changed or renamed file
// makes the answer false. Demo files that the database lacks are not noticed.
bool is_demo(const Database& database) {
  const std::span<const FileRecord> files = database.files();
  // all_of is true for an empty range, so without this a database with no file records would count
  // as the demo.
  if (files.empty()) return false;
  return std::all_of(files.begin(), files.end(), [](const FileRecord& file) {
    return std::any_of(detail::DEMO_SUMS.begin(), detail::DEMO_SUMS.end(),
                       [&](const detail::DemoSum& demo) {
                         return demo.name == file.name && demo.sha256 == file.sha256;
                       });
  });
}

std::string demo_note(const std::filesystem::path& folder) {
  return "note: the data base " + shown(folder.string(), folder.string().size()) +
         " is the demo data base; its numbers are made up and say nothing about real noise";
}

std::string database_hint(const std::filesystem::path& demo_folder) {
  return "give the data base folder with --db DIR (the demo data base is in " +
         shown(demo_folder.string(), demo_folder.string().size()) + ")";
}

std::vector<Attribute> provenance(const Database& database, std::string_view request,
                                  std::string_view history) {
  std::vector<Attribute> attributes = {
      {"noisemodel_version", std::string(tool_version())},
      {"database_folder", database.resolved_folder().string()},
      {"database_folder_as_given", database.folder().string()},
  };
  for (const FileRecord& file : database.files()) {
    // The file name is part of the key, giving each file an attribute of its own.
    attributes.push_back({"database_sha256_" + file.name, file.sha256});
  }
  attributes.push_back({"database_is_demo", std::int64_t{is_demo(database) ? 1 : 0}});
  attributes.push_back({"request", std::string(request)});
  attributes.push_back({"history", std::string(history)});
  return attributes;
}

std::string table_text(REAL value, int decimals) {
  if (std::isnan(value)) return "-";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(value));
  return text;
}

int table_decimals(Quantity quantity) noexcept {
  switch (quantity) {
    case Quantity::noise_uv:
      return 3;
    case Quantity::external_share:
    case Quantity::noise_dbw:
    case Quantity::noise_dbm:
    case Quantity::noise_p10_dbm:
    case Quantity::noise_p90_dbm:
    case Quantity::field_dbuvm:
    case Quantity::s_meter:
      return 2;
    default:
      return 1;
  }
}

std::string s_meter_text(REAL s) {
  if (std::isnan(s)) return "-";
  // The scale starts at S0: a quieter noise is below it, not a negative reading.
  if (s < 0.0F) return "<S0";
  char text[32];
  if (s > 9.0F) {
    // Above S9 the reading is S9 and the decibels above it: 6 dB per S unit.
    std::snprintf(text, sizeof text, "S9+%.0f", (static_cast<double>(s) - 9.0) * 6.0);
  } else {
    std::snprintf(text, sizeof text, "S%.*f", table_decimals(Quantity::s_meter),
                  static_cast<double>(s));
  }
  return text;
}

// The S-meter goes first because its text is no plain number; noise_uv of 0.12345 gives "0.123",
// and NaN gives "-" on either path.
std::string table_cell(Quantity quantity, REAL value) {
  if (quantity == Quantity::s_meter) return s_meter_text(value);
  return table_text(value, table_decimals(quantity));
}

}  // namespace noisemodel
