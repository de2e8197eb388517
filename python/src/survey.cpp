// The site survey for Python: a measurements table (its header and the cells of each line) and
// the survey's options in, the records as columns and the sites as dictionaries out, and the
// survey's CSV, JSON and table; registered into noisemodel._core.
#include "noisemodel/survey.hpp"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "noisemodel/language.hpp"
#include "noisemodel/schema.hpp"

namespace py = pybind11;

namespace noisemodel::python {

namespace {

// The Python name of an option: "level-unit" is level_unit.
std::string python_name(std::string_view option) {
  std::string name(option);
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

struct Survey {
  SurveyResult result;
};

py::dict records_of(const SurveyResult& result) {
  std::vector<std::string> name, setting;
  std::vector<float> lat, lon, utc, freq, measured, median, dl, du, pct;
  std::vector<int> month, line;
  std::vector<bool> limited, fitted;
  for (const SurveyRecord& r : result.records) {
    const Measurement& m = result.measurements[r.measurement];
    name.push_back(m.name);
    lat.push_back(m.lat);
    lon.push_back(m.lon);
    month.push_back(m.month);
    utc.push_back(m.utc);
    freq.push_back(m.freq);
    line.push_back(static_cast<int>(m.line));
    setting.push_back(manmade_text(r.setting));
    fitted.push_back(r.fitted);
    measured.push_back(static_cast<float>(r.measured_fa));
    median.push_back(static_cast<float>(r.model.median));
    dl.push_back(static_cast<float>(r.model.dl));
    du.push_back(static_cast<float>(r.model.du));
    pct.push_back(static_cast<float>(r.percentile));
    limited.push_back(r.receiver_limited);
  }
  py::dict columns;
  columns["name"] = name;
  columns["lat"] = lat;
  columns["lon"] = lon;
  columns["month"] = month;
  columns["utc"] = utc;
  columns["freq"] = freq;
  columns["manmade_setting"] = setting;
  columns["fitted"] = fitted;
  columns["measured_fa"] = measured;
  columns["median_fa"] = median;
  columns["dl"] = dl;
  columns["du"] = du;
  columns["percentile"] = pct;
  columns["receiver_limited"] = limited;
  columns["line"] = line;
  return columns;
}

py::list sites_of(const SurveyResult& result) {
  py::list sites;
  for (const SiteEstimate& site : result.sites) {
    py::dict s;
    s["name"] = site.name;
    s["lat"] = site.lat;
    s["lon"] = site.lon;
    s["lines"] = site.lines;
    s["observations"] = site.observations;
    const PowerFit none;
    const PowerFit& fit = site.fit ? *site.fit : none;
    s["manmade_power_dbw"] = fit.power;
    s["manmade_power_low_dbw"] = fit.low;
    s["manmade_power_high_dbw"] = fit.high;
    s["nearest_category"] =
        site.nearest_category
            ? py::object(py::str(
                  std::string(MANMADE_NAMES[static_cast<std::size_t>(*site.nearest_category) - 1])))
            : py::object(py::none());
    py::dict inside;
    for (const DecileShare& share : site.inside_decile_band) {
      inside[py::str(share.fitted ? "fitted" : manmade_text(share.setting))] = share.share;
    }
    s["inside_decile_band"] = inside;
    s["summary"] = site.summary();
    sites.append(s);
  }
  return sites;
}

}  // namespace

void bind_survey(py::module_& module) {
  py::class_<Survey>(module, "Survey")
      .def_property_readonly("records", [](const Survey& s) { return records_of(s.result); })
      .def_property_readonly("sites", [](const Survey& s) { return sites_of(s.result); })
      .def("csv", [](const Survey& s) { return survey_csv(s.result); })
      .def(
          "table", [](const Survey& s, bool demo) { return survey_table(s.result, demo); },
          py::arg("demo") = false)
      .def(
          "json",
          [](const Survey& s, const Database& database, const std::string& call) {
            return survey_json(s.result, {}, provenance(database, call, call_history(call)));
          },
          py::arg("database"), py::arg("call"));

  module.def(
      "survey",
      [](const Database& database, const std::string& source,
         const std::vector<std::string>& header,
         const std::vector<std::pair<std::size_t, std::vector<std::string>>>& rows,
         const std::map<std::string, std::string>& options, const std::string& manmade,
         double calibration, std::optional<float> receiver_nf, std::optional<float> antenna_loss,
         unsigned threads) {
        MeasurementTable table;
        table.source = source;
        table.header = header;
        for (const auto& [line, cells] : rows) table.rows.push_back({line, cells});
        const ArgumentNames names = python_name;
        std::vector<Measurement> measurements = measurements_of(
            table,
            [&](std::string_view option) -> const std::string* {
              const auto it = options.find(std::string(option));
              return it == options.end() ? nullptr : &it->second;
            },
            names);
        SurveyOptions survey;
        survey.settings = settings_of(manmade, "manmade");
        survey.calibration = calibration;
        survey.receiver = receiver_of(receiver_nf, antenna_loss);
        survey.threads = threads;
        Survey s;
        {
          py::gil_scoped_release release;
          s.result = noisemodel::survey(database, std::move(measurements), survey);
        }
        return s;
      },
      py::arg("database"), py::arg("source"), py::arg("header"), py::arg("rows"),
      py::arg("options"), py::arg("manmade"), py::arg("calibration"), py::arg("receiver_nf"),
      py::arg("antenna_loss"), py::arg("threads") = 0U,
      "The survey of a measurements table: its header, its lines (number, cells), the options "
      "lat, lon, level-unit and level-bandwidth by name, the man-made settings as text.");
}

}  // namespace noisemodel::python
