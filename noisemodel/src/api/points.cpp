// The CSV of the evaluation of a request's option texts.
#include <algorithm>
#include <limits>

#include "noisemodel/language.hpp"
#include "noisemodel/writers.hpp"

namespace noisemodel {
namespace {

using Texts = std::map<std::string, std::string>;

// An absent option gives null, while one given with an empty text gives a pointer to that text, so
// callers can tell the two apart. The pointer leads into the map and holds only while the map
// keeps the entry.
const std::string* find(const Texts& options, const std::string& name) {
  const auto it = options.find(name);
  return it == options.end() ? nullptr : &it->second;
}

}  // namespace

std::string points_csv(const Database& database, const Texts& options, const ArgumentNames& names) {
  std::vector<PointRecord> records = point_records(options, names);
  std::optional<std::vector<Quantity>> asked;
  // Parsed again because point_records returns only the records, not the quantities it read; a bad
  // text has already thrown there.
  if (const std::string* t = find(options, "quantity")) {
    asked = quantities_of(*t, names ? names("quantity") : "quantity");
  }
  // All records come from one set of options, so the first one's unit holds for the whole table.
  const Unit unit = records.empty() ? Unit::dbw : records.front().request.options.unit;
  // The columns are settled before any result is filled in, so they cannot depend on the computed
  // values.
  const PointColumns columns = point_columns(records, {}, asked, names);
  for (PointRecord& r : records) {
    r.result = asked ? evaluate(database, r.request, *asked) : evaluate(database, r.request);
  }
  std::string out = csv_head(columns, unit);
  csv_rows(records, columns, out);
  return out;
}

}  // namespace noisemodel
