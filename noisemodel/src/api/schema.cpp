// The output schema: variables, coordinates, the provenance of a result, the demo mark, and
// the rounding of a table's values.
#include "noisemodel/schema.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "demo_sums.hpp"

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

}  // namespace noisemodel
