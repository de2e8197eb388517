// The outputs of a survey: CSV, the JSON document and the table, each written from the one
// column table SURVEY_COLUMNS, and the sites' summary.
#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "noisemodel/survey.hpp"
#include "noisemodel/text.hpp"
#include "noisemodel/writers.hpp"

namespace noisemodel {
namespace {

enum class Output { csv, json, table };

bool is_real(SurveyField field) {
  return field != SurveyField::name && field != SurveyField::month &&
         field != SurveyField::manmade && field != SurveyField::receiver_limited;
}

// A REAL of a record's field (NaN where it has none).
REAL real_field(const SurveyResult& result, const SurveyRecord& r, SurveyField field) {
  const Measurement& m = result.measurements[r.measurement];
  switch (field) {
    case SurveyField::lat:
      return m.lat;
    case SurveyField::lon:
      return m.lon;
    case SurveyField::utc:
      return m.utc;
    case SurveyField::freq:
      return m.freq;
    case SurveyField::measured_fa:
      return static_cast<REAL>(r.measured_fa);
    case SurveyField::median_fa:
      return static_cast<REAL>(r.model.median);
    case SurveyField::dl:
      return static_cast<REAL>(r.model.dl);
    case SurveyField::du:
      return static_cast<REAL>(r.model.du);
    case SurveyField::percentile:
      return static_cast<REAL>(r.percentile);
    default:
      return std::numeric_limits<REAL>::quiet_NaN();
  }
}

// A cell of a record as the output writes it.
std::string cell(const SurveyResult& result, const SurveyRecord& r, const SurveyColumn& column,
                 Output output) {
  const Measurement& m = result.measurements[r.measurement];
  switch (column.field) {
    case SurveyField::name:
      return output == Output::csv    ? csv_field(m.name)
             : output == Output::json ? json_string(m.name)
                                      : shown(m.name);
    case SurveyField::month:
      return std::to_string(m.month);
    case SurveyField::manmade: {
      const std::string text = manmade_text(r.setting) + (r.fitted ? " (fitted)" : "");
      return output == Output::json ? json_string(manmade_text(r.setting)) : text;
    }
    case SurveyField::receiver_limited:
      return output == Output::json ? (r.receiver_limited ? "true" : "false")
                                    : (r.receiver_limited ? "1" : "0");
    default:
      break;
  }
  const REAL v = real_field(result, r, column.field);
  if (output == Output::table) {
    return column.decimals < 0 ? (std::isnan(v) ? "-" : real_text(v))
                               : table_text(v, column.decimals);
  }
  if (std::isnan(v)) return output == Output::json ? "null" : "";
  return real_text(v);
}

// A double in its shortest text that reads back as the same double (a share is a ratio of
// counts, not a REAL of the model).
std::string double_text(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string optional_power(const std::optional<INT>& power) {
  return power ? std::to_string(*power) : "null";
}

}  // namespace

std::string survey_csv(const SurveyResult& result) {
  std::string out;
  for (std::size_t c = 0; c < SURVEY_COLUMNS.size(); ++c) {
    out += std::string(c ? "," : "") + std::string(SURVEY_COLUMNS[c].csv);
  }
  out += "\r\n";
  // Runs of records formatted on the worker threads, joined in order.
  constexpr std::size_t RUN = 4096;
  const std::size_t runs = (result.records.size() + RUN - 1) / RUN;
  std::vector<std::string> texts(runs);
  tbb::parallel_for(std::size_t{0}, runs, [&](std::size_t k) {
    std::string& text = texts[k];
    const std::size_t end = std::min(result.records.size(), (k + 1) * RUN);
    for (std::size_t i = k * RUN; i < end; ++i) {
      const SurveyRecord& r = result.records[i];
      for (std::size_t c = 0; c < SURVEY_COLUMNS.size(); ++c) {
        if (c) text += ',';
        const SurveyColumn& column = SURVEY_COLUMNS[c];
        if (is_real(column.field)) {
          append_csv_real(text, real_field(result, r, column.field));
        } else {
          text += cell(result, r, column, Output::csv);
        }
      }
      text += "\r\n";
    }
  });
  std::size_t size = out.size();
  for (const std::string& text : texts) size += text.size();
  out.reserve(size);
  for (const std::string& text : texts) out += text;
  return out;
}

std::string survey_json(const SurveyResult& result,
                        const std::map<std::string, std::string>& request,
                        const std::vector<Attribute>& provenance) {
  std::string out = json_request_and_provenance(request, provenance);
  out +=
      ",\n  \"units\": {\"measured_fa\": \"dB\", \"median_fa\": \"dB\", \"dl\": \"dB\", "
      "\"du\": \"dB\", \"percentile\": \"%\", \"manmade_power_dbw\": \"dBW\"},\n  \"records\": [";
  bool first = true;
  for (const SurveyRecord& r : result.records) {
    out += std::string(first ? "" : ",") + "\n    {";
    for (std::size_t c = 0; c < SURVEY_COLUMNS.size(); ++c) {
      out += std::string(c ? ", " : "") + json_string(SURVEY_COLUMNS[c].json) + ": " +
             cell(result, r, SURVEY_COLUMNS[c], Output::json);
    }
    out += std::string(", \"fitted\": ") + (r.fitted ? "true" : "false") + "}";
    first = false;
  }
  out += "\n  ],\n  \"sites\": [";
  first = true;
  for (const SiteEstimate& site : result.sites) {
    out += std::string(first ? "" : ",") + "\n    {\"name\": " + json_string(site.name) +
           ", \"lat\": " + real_text(site.lat) + ", \"lon\": " + real_text(site.lon) +
           ", \"lines\": " + std::to_string(site.lines) +
           ", \"observations\": " + std::to_string(site.observations);
    const PowerFit none;
    const PowerFit& fit = site.fit ? *site.fit : none;
    out += ", \"manmade_power_dbw\": " + optional_power(fit.power) +
           ", \"manmade_power_low_dbw\": " + optional_power(fit.low) +
           ", \"manmade_power_high_dbw\": " + optional_power(fit.high);
    out += ", \"nearest_category\": ";
    out += site.nearest_category
               ? json_string(MANMADE_NAMES[static_cast<std::size_t>(*site.nearest_category) - 1])
               : std::string("null");
    out += ", \"inside_decile_band\": {";
    for (std::size_t k = 0; k < site.inside_decile_band.size(); ++k) {
      const DecileShare& share = site.inside_decile_band[k];
      out += std::string(k ? ", " : "") +
             json_string(share.fitted ? "fitted" : manmade_text(share.setting)) + ": " +
             double_text(share.share);
    }
    out += "}, \"summary\": " + json_string(site.summary()) + "}";
    first = false;
  }
  return out + "\n  ]\n}\n";
}

std::string survey_table(const SurveyResult& result, bool demo) {
  // A position column is shown when the lines are of more than one position, the name when a
  // line has one.
  const auto differs = [&](auto member) {
    return std::any_of(
        result.measurements.begin(), result.measurements.end(),
        [&](const Measurement& m) { return m.*member != result.measurements.front().*member; });
  };
  const bool positions = differs(&Measurement::lat) || differs(&Measurement::lon);
  const bool names = std::any_of(result.measurements.begin(), result.measurements.end(),
                                 [](const Measurement& m) { return !m.name.empty(); });
  std::vector<const SurveyColumn*> shown_columns;
  for (const SurveyColumn& column : SURVEY_COLUMNS) {
    if (column.field == SurveyField::name && !names) continue;
    if ((column.field == SurveyField::lat || column.field == SurveyField::lon) && !positions) {
      continue;
    }
    shown_columns.push_back(&column);
  }
  std::vector<std::vector<std::string>> rows;
  rows.emplace_back();
  for (const SurveyColumn* column : shown_columns) rows.back().emplace_back(column->csv);
  for (const SurveyRecord& r : result.records) {
    rows.emplace_back();
    for (const SurveyColumn* column : shown_columns) {
      rows.back().push_back(cell(result, r, *column, Output::table));
    }
  }
  std::string out;
  if (demo) out += std::string(DEMO_TABLE_LINE) + "\n";
  // Texts on the left, numbers on the right.
  out += aligned_rows(rows, [&](std::size_t c) {
    const SurveyField field = shown_columns[c]->field;
    return !is_real(field) && field != SurveyField::month && field != SurveyField::receiver_limited;
  });
  // The summary block: each site's estimate and the shares between the deciles.
  for (const SiteEstimate& site : result.sites) {
    out +=
        "\nsite " +
        (site.name.empty() ? real_text(site.lat) + ", " + real_text(site.lon) : shown(site.name)) +
        ": " + std::to_string(site.lines) + " lines, " + std::to_string(site.observations) +
        " observations (hours)\n";
    out += "  " + site.summary() + "\n";
    if (site.nearest_category) {
      out += "  nearest category: " +
             std::string(MANMADE_NAMES[static_cast<std::size_t>(*site.nearest_category) - 1]) +
             "\n";
    }
    if (!site.inside_decile_band.empty()) {
      out += "  inside the decile band (0.8 where the model fits):";
      for (const DecileShare& share : site.inside_decile_band) {
        out += ' ';
        out += manmade_text(share.setting);
        if (share.fitted) out += " (fitted)";
        out += ' ';
        out += table_text(static_cast<REAL>(share.share), 2);
        out += ';';
      }
      out.back() = '\n';
    }
  }
  return out;
}

}  // namespace noisemodel
