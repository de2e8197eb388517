// The readers of the request language for Python. Each takes the text and the argument's name
// as the caller names it and returns numpy arrays or plain values; an ArgumentError of the API
// becomes the module's ArgumentError with the message, and .argument and .reason as the API
// gives them.
#include "language.hpp"

#include <pybind11/functional.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "noisemodel/documents.hpp"
#include "noisemodel/language.hpp"
#include "noisemodel/requests.hpp"
#include "noisemodel/schema.hpp"
#include "noisemodel/writers.hpp"

namespace py = pybind11;

namespace noisemodel::python {
namespace {

// Copies the values, in order, into a new numpy array that owns its memory, so the vector may be a
// temporary, as it is in the calls below. The element type T decides the dtype of the array, and
// an empty vector gives an array of length 0.
template <class T>
py::array_t<T> array_of(const std::vector<T>& values) {
  py::array_t<T> array(static_cast<py::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), array.mutable_data());
  return array;
}

// Keeps the order and any repeats. Only the number of each Period survives, not whether it was a
// season or a month, so read_seasons and read_months stay separate functions. The vector reaches
// Python as a list of ints, not as a numpy array.
std::vector<int> numbers_of(const std::vector<Period>& periods) {
  std::vector<int> numbers;
  for (const Period& p : periods) numbers.push_back(p.value());
  return numbers;
}

// The module's ArgumentError class, looked up once at registration.
py::object argument_class;

}  // namespace

std::string python_name(std::string_view option) {
  if (option == "quantity") return "quantities";
  std::string name(option);
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

void bind_language(py::module_& module) {
  argument_class = module.attr("ArgumentError");
  // Registered after the module's own translator, so tried before it: every ArgumentError of
  // the API, from a reader or an evaluation, carries its argument and reason.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const ArgumentError& error) {
      py::object instance = argument_class(std::string(error.what()));
      instance.attr("argument") = error.argument();
      instance.attr("reason") = error.reason();
      PyErr_SetObject(argument_class.ptr(), instance.ptr());
    }
  });

  const auto text = py::arg("text");
  module.def(
      "read_frequencies",
      [](const std::string& t, const std::string& a) { return array_of(frequencies_of(t, a)); },
      text, py::arg("argument") = "freq",
      "The frequencies of a list, MHz, as a float32 array: values (``\"10\"``), "
      "values separated by commas (``\"2.5,5,10\"``), ranges ``\"first:last:step\"`` "
      "(each value ``first + i * step`` computed in double and rounded once to the "
      "model's REAL, up to last: ``\"1.8:30:0.1\"`` holds 7 and 14 and ends at 30) "
      "and ``\"std\"`` (``STDFREQ``), also mixed (``\"std,25\"``); each from 0.01 to 30"
      " MHz. The programs' own running sum is ``computed_frequency_list``.\n"
      "\n"
      "Returns\n"
      "-------\n"
      "numpy.ndarray\n"
      "    The frequencies, MHz, float32.");
  module.def(
      "read_hours",
      [](const std::string& t, const std::string& a) { return array_of(hours_of(t, a)); }, text,
      py::arg("argument") = "hours",
      "The hours of a list as a float32 array: values, values separated by commas "
      "and ranges ``\"first:last:step\"`` (as for ``read_frequencies``: "
      "``\"0:23:0.1\"`` holds 0.9 and ends at 23), each from 0 to below 24.\n"
      "\n"
      "Returns\n"
      "-------\n"
      "numpy.ndarray\n"
      "    The hours, float32.");
  module.def(
      "read_blocks",
      [](const std::string& t, const std::string& a) { return array_of(blocks_of(t, a)); }, text,
      py::arg("argument") = "block",
      "Time blocks 1 to 6 of a list (``\"all\"`` for the six) as an int32 array.\n"
      "\n"
      "Returns\n"
      "-------\n"
      "numpy.ndarray\n"
      "    The time blocks 1 to 6, int32.");
  module.def(
      "read_latitudes",
      [](const std::string& t, const std::string& a) { return array_of(latitudes_of(t, a)); }, text,
      py::arg("argument") = "lat",
      "Latitudes of a list, degrees -90 to 90: values and ranges, as a float32 "
      "array.\n"
      "\n"
      "Returns\n"
      "-------\n"
      "numpy.ndarray\n"
      "    The latitudes, degrees, float32.");
  module.def(
      "read_longitudes",
      [](const std::string& t, const std::string& a) { return array_of(longitudes_of(t, a)); },
      text, py::arg("argument") = "lon",
      "Longitudes of a list, degrees -360 to 360 as entered: values and ranges, as "
      "a float32 array.\n"
      "\n"
      "Returns\n"
      "-------\n"
      "numpy.ndarray\n"
      "    The longitudes, degrees as entered, float32.");
  module.def(
      "read_axis",
      [](const std::string& t, const std::string& a) { return array_of(axis_of(t, a)); }, text,
      py::arg("argument") = "axis",
      "A grid axis from its text, one value or ``\"first:last:step\"`` (see "
      "``axis``), as a float64 array.\n"
      "\n"
      "Returns\n"
      "-------\n"
      "numpy.ndarray\n"
      "    The coordinates, degrees, float64.");
  module.def(
      "read_seasons",
      [](const std::string& t, const std::string& a) { return numbers_of(seasons_of(t, a)); }, text,
      py::arg("argument") = "season",
      "Local seasons of a list: winter, spring, summer, autumn (any case), 1 to 4, "
      "or ``\"all\"``, as numbers 1 to 4.\n"
      "\n"
      "Returns\n"
      "-------\n"
      "list of int\n"
      "    The local seasons 1 to 4.");
  module.def(
      "read_months",
      [](const std::string& t, const std::string& a) { return numbers_of(months_of(t, a)); }, text,
      py::arg("argument") = "month",
      "Calendar months of a list: 1 to 12, English names or their first three "
      "letters (any case), or ``\"all\"``, as numbers 1 to 12.\n"
      "\n"
      "Returns\n"
      "-------\n"
      "list of int\n"
      "    The months 1 to 12.");
  module.def(
      "read_manmade",
      [](const std::string& t, const std::string& a) { return manmade_of(t, a).mmparm; }, text,
      py::arg("argument") = "manmade",
      "The man-made setting of a text: business, residential, rural, quiet (any "
      "case), or a power in dBW at 3 MHz, a whole number of -5 or below "
      "(``\"-136\"``).\n"
      "\n"
      "Returns\n"
      "-------\n"
      "int\n"
      "    The model's man-made parameter MMPARM: -1 to -4 for the categories, the "
      "power with its sign removed otherwise (136 for -136 dBW).");
  module.def(
      "read_unit",
      [](const std::string& t, const std::string& a) {
        return std::string(unit_of_text(t, a) == Unit::fa ? "fa" : "dbw");
      },
      text, py::arg("argument") = "unit",
      "The unit of the medians from a text, any case: \"dbw\" or \"fa\".\n"
      "\n"
      "Returns\n"
      "-------\n"
      "str\n"
      "    \"dbw\" or \"fa\".");
  module.def(
      "read_quantities",
      [](const std::string& t, const std::string& a) {
        std::vector<std::string> names;
        for (const Quantity q : quantities_of(t, a)) names.emplace_back(info(q).name);
        return names;
      },
      text, py::arg("argument") = "quantity",
      "Quantity names of a comma list (any case; a name twice is an error), in the "
      "order given.\n"
      "\n"
      "Returns\n"
      "-------\n"
      "list of str\n"
      "    The names of ``QUANTITIES``, in the order given.");
  module.def("read_bandwidth", &bandwidth_of, text, py::arg("argument") = "bandwidth",
             "A receiver bandwidth from its text, Hz, above 0.\n"
             "\n"
             "Returns\n"
             "-------\n"
             "float\n"
             "    The bandwidth, Hz, as the model's REAL.");
  module.def("read_receiver_nf", &receiver_nf_of, text, py::arg("argument") = "receiver_nf",
             "A receiver noise figure from its text, dB, 0 to 300.\n"
             "\n"
             "Returns\n"
             "-------\n"
             "float\n"
             "    The receiver noise figure, dB, as the model's REAL.");
  module.def("read_antenna_loss", &antenna_loss_of, text, py::arg("argument") = "antenna_loss",
             "An antenna and line loss from its text, dB, 0 to 300.\n"
             "\n"
             "Returns\n"
             "-------\n"
             "float\n"
             "    The antenna and line loss, dB, as the model's REAL.");
  module.def(
      "computed_frequency_list",
      [](float first, float last, float step) {
        return array_of(noisemodel::computed_frequency_list(first, last, step));
      },
      py::arg("first"), py::arg("last"), py::arg("step"),
      "The programs' computed frequency list: a REAL running sum, for comparing with a listing.");

  // The request builder.
  module.def(
      "check_request",
      [](const std::vector<std::string>& given,
         const std::optional<std::vector<std::string>>& asked,
         const std::optional<std::function<std::string(std::string)>>& names, bool site,
         bool period, bool time, bool frequency) {
        std::optional<std::vector<Quantity>> quantities;
        if (asked) {
          quantities.emplace();
          for (const std::string& q : *asked) {
            quantities->push_back(quantity_of(q, names ? (*names)("quantity") : "quantity"));
          }
        }
        const ArgumentNames named = [&](std::string_view option) {
          return names ? (*names)(std::string(option)) : python_name(option);
        };
        const RequestShape shape = check_request(
            [&](std::string_view option) {
              return std::find(given.begin(), given.end(), option) != given.end();
            },
            quantities, named, RequestForm{site, period, time, frequency});
        const auto period_name = [&]() -> py::object {
          if (!shape.period) return py::none();
          return py::str(
              std::string(PERIOD_OPTIONS[*shape.period == Period::Kind::season ? 0 : 1]));
        };
        const auto time_name = [&]() -> py::object {
          if (!shape.time) return py::none();
          return py::str(std::string(TIME_OPTIONS[static_cast<std::size_t>(*shape.time)]));
        };
        py::dict out;
        out["period"] = period_name();
        out["time"] = time_name();
        out["needs_freq"] = shape.needs_frequency;
        out["needs_manmade"] = shape.needs_manmade;
        return out;
      },
      py::arg("given"), py::arg("quantities") = py::none(), py::arg("names") = py::none(),
      py::arg("site") = true, py::arg("period") = true, py::arg("time") = true,
      py::arg("frequency") = false,
      "The rules between a request's options (the batch command's names: lat, lon, season, "
      "month, lmt, utc, block, freq, manmade, bandwidth, receiver-nf, antenna-loss) for those "
      "given and the quantities asked (every quantity when None): {period, time, needs_freq, "
      "needs_manmade}, or an ArgumentError naming the option by names(option) (by default the "
      "Python keyword). site, period, time: whether the face requires them; frequency: a "
      "frequency whatever is asked.");
  py::list defaults;
  for (const RequestDefault& d : REQUEST_DEFAULTS) {
    defaults.append(py::make_tuple(std::string(d.command), std::string(d.option),
                                   std::string(d.value), std::string(d.words),
                                   std::string(d.reason)));
  }
  module.attr("REQUEST_DEFAULTS") = py::tuple(defaults);

  // The output schema.
  module.def(
      "variables",
      [](const std::vector<std::string>& names, const std::string& unit) {
        std::vector<Quantity> quantities;
        for (const std::string& name : names) quantities.push_back(quantity_of(name, "quantities"));
        py::list out;
        for (const Variable& v : noisemodel::variables(quantities, unit_of_text(unit, "unit"))) {
          out.append(py::make_tuple(v.name, v.units, v.long_name));
        }
        return out;
      },
      py::arg("quantities"), py::arg("unit") = "dbw",
      "The (name, units, long_name) of each quantity with the unit choice of the medians.");
  module.def(
      "coordinates",
      [] {
        py::list out;
        for (const CoordinateInfo& c : noisemodel::coordinates()) {
          out.append(py::make_tuple(std::string(c.name), std::string(c.unit),
                                    std::string(c.long_name), std::string(c.standard_name),
                                    std::string(c.axis)));
        }
        return out;
      },
      "The (name, units, long_name, standard_name or '', axis or '') of every coordinate.");
  module.def(
      "provenance",
      [](const Database& db, const std::string& request, const std::string& history) {
        py::dict out;
        for (const Attribute& a : noisemodel::provenance(db, request, history)) {
          std::visit([&](const auto& value) { out[py::str(a.name)] = value; }, a.value);
        }
        return out;
      },
      py::arg("db"), py::arg("request"), py::arg("history"),
      "The global attributes of a result's provenance (database_is_demo an int 0 or 1).");
  module.def(
      "grid_layout",
      [](const std::string& period, const std::vector<int>& periods, const std::string& time,
         const std::vector<double>& times, const std::vector<float>& freqs,
         const std::vector<double>& lat, const std::vector<double>& lon, int mmparm,
         std::optional<float> bandwidth, std::optional<float> receiver_nf,
         std::optional<float> antenna_loss) {
        if ((period != "season" && period != "month") ||
            (time != "lmt" && time != "utc" && time != "block")) {
          throw py::value_error("a period season or month and a time lmt, utc or block");
        }
        if (periods.empty() || times.empty() || freqs.empty()) {
          throw py::value_error("one or more periods, times and frequencies");
        }
        std::vector<Period> ps;
        for (const int p : periods) {
          ps.push_back(period == "season" ? Period::local_season(p) : Period::calendar_month(p));
        }
        std::vector<Time> ts;
        for (const double t : times) {
          const auto hours = static_cast<REAL>(t);
          ts.push_back(time == "lmt"   ? Time::local(hours)
                       : time == "utc" ? Time::universal(hours)
                                       : Time::time_block(static_cast<INT>(t)));
        }
        GridAxes axes;
        axes.periods = ps;
        axes.times = ts;
        axes.freqs = freqs;
        axes.lat = lat;
        axes.lon = lon;
        axes.manmade.mmparm = mmparm;
        axes.options.bandwidth = bandwidth;
        if (receiver_nf) axes.options.receiver = Receiver{*receiver_nf, antenna_loss.value_or(0)};
        const GridLayout layout = grid_layout(axes);
        const auto attributes_of = [](const std::vector<GridAttribute>& list) {
          py::dict out;
          for (const GridAttribute& a : list) {
            if (const auto* word = std::get_if<std::string>(&a.value)) {
              out[py::str(a.name)] = *word;
            } else if (const auto* ints = std::get_if<std::vector<std::int32_t>>(&a.value)) {
              out[py::str(a.name)] = array_of(*ints);
            } else {
              const auto& reals = std::get<std::vector<double>>(a.value);
              if (reals.size() == 1) {
                out[py::str(a.name)] = reals.front();
              } else {
                out[py::str(a.name)] = array_of(reals);
              }
            }
          }
          return out;
        };
        py::dict lengths;
        py::list dimensions;
        for (const auto& [name, length] : layout.dimensions) {
          dimensions.append(py::make_tuple(name, length));
          lengths[py::str(name)] = length;
        }
        static constexpr const char* TYPES[] = {"int32", "float64", "str"};
        py::list coordinates;
        for (const GridCoordinate& c : layout.coordinates) {
          std::vector<py::ssize_t> shape;
          for (const std::string& d : c.dims)
            shape.push_back(lengths[py::str(d)].cast<py::ssize_t>());
          py::object values;
          if (c.type == ValueType::int32) {
            values = array_of(c.integers).reshape(shape);
          } else if (c.type == ValueType::float64) {
            values = array_of(c.reals).reshape(shape);
          } else {
            values = py::str(c.text);
          }
          coordinates.append(py::make_tuple(c.name, TYPES[static_cast<int>(c.type)],
                                            py::tuple(py::cast(c.dims)),
                                            attributes_of(c.attributes), values));
        }
        py::dict out;
        out["dimensions"] = dimensions;
        out["data_dims"] = py::tuple(py::cast(layout.data_dims));
        out["coordinates"] = coordinates;
        out["data_attributes"] = attributes_of(layout.data_attributes);
        return out;
      },
      py::arg("period"), py::arg("periods"), py::arg("time"), py::arg("times"), py::arg("freqs"),
      py::arg("lat"), py::arg("lon"), py::arg("mmparm"), py::arg("bandwidth"),
      py::arg("receiver_nf"), py::arg("antenna_loss"),
      "The layout of a gridded output (see noisemodel::grid_layout): a dict of 'dimensions' "
      "[(name, length)], 'data_dims' (the dimensions of every data variable), 'coordinates' "
      "[(name, numpy dtype name, dims, attributes, values)] and 'data_attributes' (the "
      "attributes of every data variable after its long_name and units). freqs [nan]: no "
      "frequency axis; times: hours, or block numbers.");
  module.def(
      "command_history",
      [](const std::vector<std::string>& words) { return command_history(words); },
      py::arg("words"),
      "The global attribute history of a command: the UTC time, ': ', the words quoted as a POSIX "
      "shell would.");
  module.def(
      "call_history", [](const std::string& call) { return call_history(call); }, py::arg("call"),
      "The global attribute history of a library call: the UTC time, ': ', the call.");
  module.def(
      "file_attributes",
      [] {
        py::dict out;
        for (const auto& [name, value] : noisemodel::file_attributes()) out[py::str(name)] = value;
        return out;
      },
      "The global attributes of every gridded output before its provenance.");
  module.def(
      "setting_text",
      [](INT mmparm) {
        if (mmparm == 0) return std::string();  // no setting: no quantity asked depends on one
        if (mmparm < -static_cast<INT>(MANMADE_NAMES.size())) {
          throw ArgumentError("mmparm", std::to_string(mmparm) + " is no man-made setting");
        }
        return manmade_text(ManMade{mmparm});
      },
      py::arg("mmparm"),
      "The man-made setting of the model's parameter MMPARM as the outputs write it: its word, "
      "its power, or nothing for 0 (no setting).");
  module.def(
      "points_csv",
      [](const Database& db, const std::map<std::string, std::string>& options) {
        py::gil_scoped_release unlocked;
        return noisemodel::points_csv(db, options);
      },
      py::arg("db"), py::arg("options"),
      "The CSV bytes the batch command writes for the same options (keys lat, lon, season or "
      "month, lmt, utc or block, freq, manmade, unit, bandwidth, receiver-nf, antenna-loss, "
      "name, quantity).");
  // The point document's lines: the options at each site in turn (lat and lon texts), or the
  // options alone.
  const auto lines_of =
      [](const std::map<std::string, std::string>& options,
         const std::optional<std::vector<std::pair<std::string, std::string>>>& sites) {
        std::vector<std::map<std::string, std::string>> lines;
        if (!sites) lines.push_back(options);
        // Each line without the request's own lat and lon texts (as long as the site list).
        std::map<std::string, std::string> site = options;
        site.erase("lat");
        site.erase("lon");
        for (std::size_t i = 0; sites && i < sites->size(); ++i) {
          lines.push_back(site);
          lines.back()["lat"] = (*sites)[i].first;
          lines.back()["lon"] = (*sites)[i].second;
        }
        return lines;
      };
  module.def(
      "points_json",
      [=](const Database& db, const std::map<std::string, std::string>& options,
          const std::string& history,
          const std::optional<std::vector<std::pair<std::string, std::string>>>& sites,
          const std::string& members) {
        std::string json;
        {
          py::gil_scoped_release unlocked;
          const auto lines = lines_of(options, sites);
          json = noisemodel::points_json(db, lines, options, history, members);
        }
        return py::bytes(json);
      },
      py::arg("db"), py::arg("options"), py::arg("history") = "", py::arg("sites") = py::none(),
      py::arg("members") = "",
      "The JSON bytes the batch command writes with --format json for the same options (keys "
      "as for points_csv), the provenance's history given; sites: (lat, lon) texts of each "
      "site in turn under the one request; members: JSON members (each after a comma) added "
      "after the records.");
  py::class_<JsonPieces>(module, "JsonPieces",
                         "A JSON document made in pieces as it is evaluated: iterate for its "
                         "bytes, each piece made (without the interpreter's lock) when asked.")
      .def_property_readonly("records", &JsonPieces::records, "The records of the document.")
      .def_property_readonly("values", &JsonPieces::values,
                             "The values of the document: its records times its quantities.")
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", [](JsonPieces& pieces) {
        std::string piece;
        bool more = false;
        {
          py::gil_scoped_release unlocked;
          more = pieces.next(piece);
        }
        if (!more) throw py::stop_iteration();
        return py::bytes(piece);
      });
  module.def(
      "points_json_pieces",
      [=](const Database& db, const std::map<std::string, std::string>& options,
          const std::string& history,
          const std::optional<std::vector<std::pair<std::string, std::string>>>& sites,
          const std::string& members) {
        py::gil_scoped_release unlocked;
        return noisemodel::points_json_pieces(db, lines_of(options, sites), options, history,
                                              members);
      },
      py::arg("db"), py::arg("options"), py::arg("history") = "", py::arg("sites") = py::none(),
      py::arg("members") = "", py::keep_alive<0, 1>(),
      "The document of points_json in pieces (JsonPieces): the options read and the records "
      "counted at once, each piece evaluated when it is asked for.");
  module.def(
      "grid_json",
      [](const Database& db, const std::map<std::string, std::string>& options,
         const std::string& history) {
        std::string json;
        {
          py::gil_scoped_release unlocked;
          json = noisemodel::grid_json(db, options, history);
        }
        return py::bytes(json);
      },
      py::arg("db"), py::arg("options"), py::arg("history") = "",
      "The JSON bytes of a grid in the records of the point document, one per point (lat and "
      "lon the axes first:last:step), latitude-major.");
  module.def(
      "grid_json_pieces",
      [](const Database& db, const std::map<std::string, std::string>& options,
         const std::string& history) {
        py::gil_scoped_release unlocked;
        return noisemodel::grid_json_pieces(db, options, history);
      },
      py::arg("db"), py::arg("options"), py::arg("history") = "", py::keep_alive<0, 1>(),
      "The document of grid_json in pieces (JsonPieces), the records counted at once.");
  module.def(
      "demo_note",
      [](const std::filesystem::path& folder) { return noisemodel::demo_note(folder); },
      py::arg("folder"),
      "The note a command writes after 'PROG: ' when its numbers come from the demo data base.");
  module.def(
      "database_hint",
      [](const std::filesystem::path& demo) { return noisemodel::database_hint(demo); },
      py::arg("demo_folder"),
      "What a command adds after '; ' to the reason of a data base that cannot be opened.");
  module.def("is_demo", &noisemodel::is_demo, py::arg("db"),
             "True when every file of the data base is the demo data base's.");
  module.def("table_text", &noisemodel::table_text, py::arg("value"), py::arg("decimals"),
             "A REAL as the batch command's table shows it: its exact value rounded to decimals "
             "places, '-' for NaN.");
  const auto quantity = [](const std::string& name) { return quantity_of(name, "quantity"); };
  module.def(
      "table_decimals", [=](const std::string& name) { return table_decimals(quantity(name)); },
      py::arg("quantity"), "The decimals of a quantity in the batch command's table.");
  module.def(
      "quantity_table_text",
      [=](const std::string& name, REAL value) {
        return noisemodel::table_cell(quantity(name), value);
      },
      py::arg("quantity"), py::arg("value"),
      "A value of a quantity as the batch command's table shows it: its decimals, an S-meter "
      "reading as 'S4.55' or 'S9+12', '-' for NaN.");
  module.def("s_meter_text", &noisemodel::s_meter_text, py::arg("value"),
             "The S-meter reading as the batch command's table shows it: 'S4.55', or 'S9+12' "
             "above S9.");
  module.def("real_text", &noisemodel::real_text, py::arg("value"),
             "The shortest decimal text that reads back as the same REAL.");
}

}  // namespace noisemodel::python
