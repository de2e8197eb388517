// The records of a request's option texts, and the CSV of their evaluation.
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

// text returns null for an option that is not given, and the field then keeps its default; unit is
// such a default, which a "unit" option overrides. An empty names is allowed, and errors then
// carry the plain option name.
Options request_options(const OptionText& text, Unit unit, const ArgumentNames& names) {
  const auto name = [&](std::string_view option) {
    return names ? names(option) : std::string(option);
  };
  Options options;
  options.unit = unit;
  if (const std::string* t = text("unit")) options.unit = unit_of_text(*t, name("unit"));
  if (const std::string* t = text("bandwidth")) {
    options.bandwidth = bandwidth_of(*t, name("bandwidth"));
  }
  // Kept optional until both are read, so that receiver_of sees which of the two was given and not
  // a default number.
  std::optional<REAL> nf, loss;
  if (const std::string* t = text("receiver-nf")) nf = receiver_nf_of(*t, name("receiver-nf"));
  if (const std::string* t = text("antenna-loss")) {
    loss = antenna_loss_of(*t, name("antenna-loss"));
  }
  // The rules between the options are the API's; its argument names are the option names with
  // '_' for '-'.
  const ArgumentNames dashed = [&](std::string_view argument) {
    // An argument such as receiver_nf becomes receiver-nf before name is asked, so the caller's
    // names meet a single spelling whether an error comes from the parsing above or from the
    // checks below.
    std::string option(argument);
    std::replace(option.begin(), option.end(), '_', '-');
    return name(option);
  };
  options.receiver = receiver_of(nf, loss, dashed);
  check_options(options, dashed);
  return options;
}

// Every option is parsed and the size checked before the first record is built, so a bad option
// throws without a partial list. The result is the product of periods, times and frequencies, with
// the frequency varying fastest: 2 seasons, 3 hours and 4 frequencies give 24 records, the first 4
// sharing a season and an hour.
std::vector<PointRecord> point_records(const OptionText& text, const PointRules& rules) {
  const auto name = [&](std::string_view option) {
    return rules.names ? rules.names(option) : std::string(option);
  };
  // Never returns: the caller's hook runs first and may throw an error of its own, and otherwise
  // an ArgumentError follows. required and one_of dereference a pointer right after calling it and
  // rely on this.
  const auto missing = [&](const std::vector<std::string>& group) {
    if (rules.missing) rules.missing(group);
    if (group.size() == 1) throw ArgumentError(name(group.front()), "not given");
    std::string all;
    for (const std::string& option : group) all += (all.empty() ? "" : " or ") + name(option);
    throw ArgumentError(all, "none given");
  };
  const auto required = [&](const std::string& option) -> const std::string& {
    const std::string* given = text(option);
    if (!given) missing({option});
    return *given;
  };
  // The one option of a group that is given.
  const auto one_of = [&](const std::vector<std::string>& group) {
    const std::string* chosen = nullptr;
    for (const std::string& option : group) {
      if (!text(option)) continue;
      // A second option of the group is an error even if its text repeats the first; the excluded
      // hook gets both names first and may throw in its own way.
      if (chosen) {
        if (rules.excluded) rules.excluded(*chosen, option);
        throw ArgumentError(name(*chosen), "excludes " + name(option));
      }
      chosen = &option;
    }
    if (!chosen) missing(group);
    return *chosen;
  };
  const auto single = [&](const std::vector<REAL>& values, const std::string& option) {
    // The parsers return lists, but a point has one latitude and one longitude; an empty list is
    // refused here too, which keeps front() valid.
    if (values.size() != 1) throw ArgumentError(name(option), "one value, not a list");
    return values.front();
  };

  // one_of returns a reference into the list it is given, so these lists must outlive period and
  // time; a braced list written in the call would leave both dangling.
  static const std::vector<std::string> PERIOD = {"season", "month"};
  static const std::vector<std::string> TIME = {"lmt", "utc", "block"};
  const REAL lat = single(latitudes_of(required("lat"), name("lat")), "lat");
  const REAL lon = single(longitudes_of(required("lon"), name("lon")), "lon");
  const std::string& period = one_of(PERIOD);
  const std::vector<Period> periods = period == "season"
                                          ? seasons_of(*text("season"), name("season"))
                                          : months_of(*text("month"), name("month"));
  const std::string& time = one_of(TIME);
  std::vector<Time> times;
  if (time == "block") {
    for (const INT b : blocks_of(*text("block"), name("block"))) {
      times.push_back(Time::time_block(b));
    }
  } else {
    for (const REAL h : hours_of(*text(time), name(time))) {
      times.push_back(time == "lmt" ? Time::local(h) : Time::universal(h));
    }
  }
  // The frequency and the man-made setting are needed only by the quantities that depend on
  // them.
  std::vector<REAL> freqs = {std::numeric_limits<REAL>::quiet_NaN()};
  // A frequency that is given is parsed even when no quantity needs it, so a malformed one is
  // still reported; a needed one that is absent ends in missing.
  if (rules.frequency || text("freq")) freqs = frequencies_of(required("freq"), name("freq"));
  ManMade manmade;
  if (rules.manmade || text("manmade")) {
    manmade = manmade_of(required("manmade"), name("manmade"));
  }
  const Options model_options = request_options(text, rules.unit, rules.names);
  const std::string* record_name = text("name");
  if (record_name) check_utf8(*record_name, name("name"));

  // Multiplied as doubles so that a product of long lists cannot wrap around and slip under the
  // limit. The test comes before reserve, so an oversized request allocates no records.
  const double count = static_cast<double>(periods.size()) * static_cast<double>(times.size()) *
                       static_cast<double>(freqs.size());
  if (count + static_cast<double>(rules.records_before) > rules.max_records) {
    if (rules.too_many) {
      rules.too_many(count, period, periods.size(), time, times.size(), freqs.size());
    }
    throw ArgumentError("request", "asks for " + std::to_string(static_cast<long long>(count)) +
                                       " records, more than " + std::to_string(MAX_LIST));
  }
  std::vector<PointRecord> records;
  records.reserve(static_cast<std::size_t>(count));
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

// With a quantity option, a frequency or a man-made setting is required only if one of the
// quantities asked depends on it; without one, the defaults of PointRules decide.
std::vector<PointRecord> point_records(const Texts& options, const ArgumentNames& names) {
  const OptionText text = [&](std::string_view option) {
    return find(options, std::string(option));
  };
  PointRules rules;
  rules.names = names;
  // Every quantity unless asked.
  if (const std::string* t = find(options, "quantity")) {
    const std::vector<Quantity> asked =
        quantities_of(*t, names ? names("quantity") : std::string("quantity"));
    rules.frequency = depends_on_frequency(asked);
    rules.manmade = depends_on_manmade(asked);
  }
  return point_records(text, rules);
}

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
