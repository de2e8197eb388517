// The request builder: the rules between a request's options, what the asked quantities need,
// the defaults of the commands, and the records of a request's option texts.
#include "noisemodel/requests.hpp"

#include <algorithm>
#include <limits>

#include "noisemodel/text.hpp"
#include "noisemodel/writers.hpp"

namespace noisemodel {
namespace {

using Texts = std::map<std::string, std::string>;
using Given = std::function<bool(std::string_view option)>;
using Missing = std::function<void(const std::vector<std::string>& group)>;

const std::string* find(const Texts& options, std::string_view name) {
  const auto it = options.find(std::string(name));
  return it == options.end() ? nullptr : &it->second;
}

// The rules of check_request; missing, when set, throws the caller's error for an option or a
// group none of which is given.
RequestShape check_rules(const Given& given, const std::optional<std::vector<Quantity>>& asked,
                         const ArgumentNames& names, RequestForm form, const Missing& missing) {
  const auto name = [&](std::string_view option) {
    return names ? names(option) : std::string(option);
  };
  const auto none_given = [&](const std::vector<std::string>& group) {
    if (missing) missing(group);
    if (group.size() == 1) throw ArgumentError(name(group.front()), "not given");
    std::string all;
    for (const std::string& option : group) all += (all.empty() ? "" : " or ") + name(option);
    throw ArgumentError(all, "none given");
  };
  // The one option of a group that is given (its place), or none where none is required.
  const auto one_of = [&](std::span<const std::string_view> group,
                          bool required) -> std::optional<std::size_t> {
    std::optional<std::size_t> chosen;
    for (std::size_t i = 0; i < group.size(); ++i) {
      if (!given(group[i])) continue;
      if (chosen) throw ArgumentError(name(group[*chosen]), "excludes " + name(group[i]));
      chosen = i;
    }
    if (!chosen && required) none_given(std::vector<std::string>(group.begin(), group.end()));
    return chosen;
  };

  if (form.site) {
    for (const char* option : {"lat", "lon"}) {
      if (!given(option)) none_given({option});
    }
  }
  RequestShape shape;
  if (const auto p = one_of(PERIOD_OPTIONS, form.period)) {
    shape.period = *p == 0 ? Period::Kind::season : Period::Kind::month;
  }
  if (const auto t = one_of(TIME_OPTIONS, form.time)) {
    shape.time = *t == 0 ? Time::Kind::lmt : *t == 1 ? Time::Kind::utc : Time::Kind::block;
  }
  if (given("antenna-loss") && !given("receiver-nf")) {
    throw ArgumentError(name("antenna-loss"),
                        "given without " + name("receiver-nf") + " (the receiver noise figure)");
  }
  if (asked) {
    if (asked->empty()) throw ArgumentError(name("quantity"), "none asked for");
    for (const Quantity q : *asked) {
      const QuantityInfo& entry = info(q);
      if (entry.needs_bandwidth && !given("bandwidth")) {
        throw ArgumentError(name("quantity"),
                            std::string(entry.name) + " needs " + name("bandwidth"));
      }
      if (entry.needs_receiver && !given("receiver-nf")) {
        throw ArgumentError(name("quantity"),
                            std::string(entry.name) + " needs " + name("receiver-nf"));
      }
    }
    shape.needs_frequency = depends_on_frequency(*asked);
    shape.needs_manmade = depends_on_manmade(*asked);
  }
  // What lacks a frequency or a man-made setting: the first asked quantity that depends on it.
  const auto lacking = [&](const char* option, bool (*depends)(std::span<const Quantity>) noexcept,
                           const char* what) {
    if (missing) missing({option});
    std::string reason = "not given";
    for (const Quantity q : asked ? *asked : std::vector<Quantity>{}) {
      if (depends(std::span<const Quantity>(&q, 1))) {
        reason += "; " + std::string(info(q).name) + " depends on " + what;
        break;
      }
    }
    throw ArgumentError(name(option), reason);
  };
  if ((shape.needs_frequency || form.frequency) && !given("freq")) {
    lacking("freq", depends_on_frequency, "the frequency");
  }
  if (shape.needs_manmade && !given("manmade")) {
    lacking("manmade", depends_on_manmade, "the man-made setting");
  }
  return shape;
}

}  // namespace

RequestShape check_request(const Given& given, const std::optional<std::vector<Quantity>>& asked,
                           const ArgumentNames& names, RequestForm form) {
  return check_rules(given, asked, names, form, nullptr);
}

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
  std::optional<REAL> nf, loss;
  if (const std::string* t = text("receiver-nf")) nf = receiver_nf_of(*t, name("receiver-nf"));
  if (const std::string* t = text("antenna-loss")) {
    loss = antenna_loss_of(*t, name("antenna-loss"));
  }
  // The rules between the options are the API's; its argument names are the option names with
  // '_' for '-'.
  const ArgumentNames dashed = [&](std::string_view argument) {
    std::string option(argument);
    std::replace(option.begin(), option.end(), '_', '-');
    return name(option);
  };
  options.receiver = receiver_of(nf, loss, dashed);
  check_options(options, dashed);
  return options;
}

std::vector<PointRecord> point_records(const OptionText& text, const PointRules& rules) {
  const auto name = [&](std::string_view option) {
    return rules.names ? rules.names(option) : std::string(option);
  };
  const RequestShape shape =
      check_rules([&](std::string_view option) { return text(option) != nullptr; }, rules.asked,
                  rules.names, {}, rules.missing);
  const auto single = [&](const std::vector<REAL>& values, const std::string& option) {
    if (values.size() != 1) throw ArgumentError(name(option), "one value, not a list");
    return values.front();
  };

  const REAL lat = single(latitudes_of(*text("lat"), name("lat")), "lat");
  const REAL lon = single(longitudes_of(*text("lon"), name("lon")), "lon");
  const std::string period(PERIOD_OPTIONS[*shape.period == Period::Kind::season ? 0 : 1]);
  const std::vector<Period> periods = *shape.period == Period::Kind::season
                                          ? seasons_of(*text(period), name(period))
                                          : months_of(*text(period), name(period));
  const std::string time(TIME_OPTIONS[static_cast<std::size_t>(*shape.time)]);
  std::vector<Time> times;
  if (*shape.time == Time::Kind::block) {
    for (const INT b : blocks_of(*text(time), name(time))) times.push_back(Time::time_block(b));
  } else {
    for (const REAL h : hours_of(*text(time), name(time))) {
      times.push_back(*shape.time == Time::Kind::lmt ? Time::local(h) : Time::universal(h));
    }
  }
  // The frequency and the man-made setting are read only where a quantity asked depends on
  // them, or where they are given.
  std::vector<REAL> freqs = {std::numeric_limits<REAL>::quiet_NaN()};
  if (const std::string* t = text("freq")) freqs = frequencies_of(*t, name("freq"));
  ManMade manmade;
  if (const std::string* t = text("manmade")) manmade = manmade_of(*t, name("manmade"));
  const Options model_options = request_options(text, rules.unit, rules.names);
  const std::string* record_name = text("name");
  if (record_name) {
    check_utf8(*record_name, name("name"));
    if (const std::size_t at = control_character(*record_name); at != std::string_view::npos) {
      throw ArgumentError(name("name"), "'" + shown(*record_name) +
                                            "' holds a control character (byte " +
                                            std::to_string(at + 1) + "); a name is printable text");
    }
  }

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

std::vector<PointRecord> point_records(const Texts& options, const ArgumentNames& names) {
  PointRules rules;
  rules.names = names;
  if (const std::string* t = find(options, "quantity")) {
    rules.asked = quantities_of(*t, names ? names("quantity") : std::string("quantity"));
  }
  return point_records([&](std::string_view option) { return find(options, option); }, rules);
}

const RequestDefault* request_default(std::string_view command, std::string_view option) noexcept {
  for (const RequestDefault& entry : REQUEST_DEFAULTS) {
    if (entry.command == command && entry.option == option) return &entry;
  }
  return nullptr;
}

}  // namespace noisemodel
