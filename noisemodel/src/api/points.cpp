// The records of a request's option texts, and the CSV of their evaluation.
#include <algorithm>
#include <limits>

#include "noisemodel/language.hpp"
#include "noisemodel/writers.hpp"

namespace noisemodel {
namespace {

using Texts = std::map<std::string, std::string>;

const std::string* find(const Texts& options, const std::string& name) {
  const auto it = options.find(name);
  return it == options.end() ? nullptr : &it->second;
}

}  // namespace

std::vector<PointRecord> point_records(const Texts& options, const ArgumentNames& names) {
  const auto name = [&](std::string_view option) {
    return names ? names(option) : std::string(option);
  };
  const auto required = [&](const std::string& option) -> const std::string& {
    const std::string* text = find(options, option);
    if (!text) throw ArgumentError(name(option), "not given");
    return *text;
  };
  // The one option of a group that is given.
  const auto one_of = [&](std::initializer_list<std::string> group) {
    const std::string* chosen = nullptr;
    for (const std::string& option : group) {
      if (!find(options, option)) continue;
      if (chosen) {
        throw ArgumentError(name(*chosen), "excludes " + name(option));
      }
      chosen = &option;
    }
    if (!chosen) {
      std::string all;
      for (const std::string& option : group) all += (all.empty() ? "" : " or ") + name(option);
      throw ArgumentError(all, "none given");
    }
    return *chosen;
  };
  const auto single = [&](const std::vector<REAL>& values, const std::string& option) {
    if (values.size() != 1) throw ArgumentError(name(option), "one value, not a list");
    return values.front();
  };

  const REAL lat = single(latitudes_of(required("lat"), name("lat")), "lat");
  const REAL lon = single(longitudes_of(required("lon"), name("lon")), "lon");
  const std::string period = one_of({"season", "month"});
  const std::vector<Period> periods = period == "season"
                                          ? seasons_of(*find(options, "season"), name("season"))
                                          : months_of(*find(options, "month"), name("month"));
  const std::string time = one_of({"lmt", "utc", "block"});
  std::vector<Time> times;
  if (time == "block") {
    for (const INT b : blocks_of(*find(options, "block"), name("block"))) {
      times.push_back(Time::time_block(b));
    }
  } else {
    for (const REAL h : hours_of(*find(options, time), name(time))) {
      times.push_back(time == "lmt" ? Time::local(h) : Time::universal(h));
    }
  }
  // The frequency and the man-made setting are needed only by the quantities that depend on
  // them (every quantity unless asked).
  std::vector<Quantity> asked(QUANTITIES.size());
  for (std::size_t q = 0; q < asked.size(); ++q) asked[q] = QUANTITIES[q].quantity;
  if (const std::string* t = find(options, "quantity")) asked = quantities_of(*t, name("quantity"));
  std::vector<REAL> freqs = {std::numeric_limits<REAL>::quiet_NaN()};
  if (find(options, "freq") || depends_on_frequency(asked)) {
    freqs = frequencies_of(required("freq"), name("freq"));
  }
  ManMade manmade;
  if (find(options, "manmade") || depends_on_manmade(asked)) {
    manmade = manmade_of(required("manmade"), name("manmade"));
  }

  Options model_options;
  if (const std::string* t = find(options, "unit"))
    model_options.unit = unit_of_text(*t, name("unit"));
  if (const std::string* t = find(options, "bandwidth")) {
    model_options.bandwidth = bandwidth_of(*t, name("bandwidth"));
  }
  std::optional<REAL> nf, loss;
  if (const std::string* t = find(options, "receiver-nf"))
    nf = receiver_nf_of(*t, name("receiver-nf"));
  if (const std::string* t = find(options, "antenna-loss")) {
    loss = antenna_loss_of(*t, name("antenna-loss"));
  }
  const ArgumentNames dashed = [&](std::string_view argument) {
    std::string option(argument);
    std::replace(option.begin(), option.end(), '_', '-');
    return name(option);
  };
  model_options.receiver = receiver_of(nf, loss, dashed);
  check_options(model_options, dashed);
  const std::string* record_name = find(options, "name");
  if (record_name) check_utf8(*record_name, name("name"));

  const double count = static_cast<double>(periods.size()) * static_cast<double>(times.size()) *
                       static_cast<double>(freqs.size());
  if (count > static_cast<double>(MAX_LIST)) {
    throw ArgumentError("request", "asks for " + std::to_string(static_cast<long long>(count)) +
                                       " records, more than " + std::to_string(MAX_LIST));
  }
  std::vector<PointRecord> records;
  for (const Period& p : periods) {
    for (const Time& t : times) {
      for (const REAL f : freqs) {
        PointRecord record;
        if (record_name) record.name = *record_name;
        record.request = {lat, lon, p, t, f, manmade, model_options};
        records.push_back(std::move(record));
      }
    }
  }
  return records;
}

std::string points_csv(const Database& database, const Texts& options, const ArgumentNames& names) {
  std::vector<PointRecord> records = point_records(options, names);
  std::optional<std::vector<Quantity>> asked;
  if (const std::string* t = find(options, "quantity")) {
    asked = quantities_of(*t, names ? names("quantity") : "quantity");
  }
  const Unit unit = records.empty() ? Unit::dbw : records.front().request.options.unit;
  const PointColumns columns = point_columns(records, {}, asked, names);
  for (PointRecord& r : records) {
    r.result = asked ? evaluate(database, r.request, *asked) : evaluate(database, r.request);
  }
  std::string out = csv_head(columns, unit);
  csv_rows(records, columns, out);
  return out;
}

}  // namespace noisemodel
