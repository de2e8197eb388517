// The output schema: variables, coordinates, the provenance of a result, the demo mark, and
// the rounding of a table's values.
#include "noisemodel/schema.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "demo_sums.hpp"
#include "noisemodel/text.hpp"

namespace noisemodel {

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

std::vector<GridCoordinate> grid_coordinates(Period::Kind period, Time::Kind time, bool frequency) {
  const auto described = [](std::string_view name, ValueType type) {
    GridCoordinate out{name, type, true, {}};
    for (const CoordinateInfo& c : coordinates()) {
      if (c.name != name) continue;
      if (!c.standard_name.empty()) out.attributes.emplace_back("standard_name", c.standard_name);
      out.attributes.emplace_back("long_name", c.long_name);
      out.attributes.emplace_back("units", c.unit);
      if (!c.axis.empty()) out.attributes.emplace_back("axis", c.axis);
    }
    return out;
  };
  std::vector<GridCoordinate> out;
  out.push_back(described(period == Period::Kind::season ? "season" : "month", ValueType::int32));
  switch (time) {
    case Time::Kind::lmt:
      out.push_back(described("lmt", ValueType::float32));
      break;
    case Time::Kind::utc:
      out.push_back(described("utc", ValueType::float32));
      break;
    case Time::Kind::block:
      out.push_back(described("block", ValueType::int32));
      break;
  }
  if (frequency) out.push_back(described("freq", ValueType::float32));
  out.push_back(described("lat", ValueType::float64));
  out.push_back(described("lon", ValueType::float64));
  out.push_back({"manmade_setting",
                 ValueType::text,
                 false,
                 {{"long_name", std::string(MANMADE_SETTING_LONG_NAME)}, {"units", "1"}}});
  return out;
}

std::vector<std::pair<std::string, std::string>> file_attributes() {
  std::vector<std::pair<std::string, std::string>> out;
  for (const TextAttribute& attribute : CF_ATTRIBUTES) {
    out.emplace_back(attribute.name, attribute.value);
  }
  out.emplace_back("source", "noisemodel " + std::string(tool_version()));
  return out;
}

bool is_demo(const Database& database) {
  const std::span<const FileRecord> files = database.files();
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

std::string table_cell(Quantity quantity, REAL value) {
  if (quantity == Quantity::s_meter) return s_meter_text(value);
  return table_text(value, table_decimals(quantity));
}

}  // namespace noisemodel
