// noisemodel._core: the value API of the noise model for Python.
//
// The plain Python package beside it broadcasts the arguments with numpy and hands this module
// flat arrays of equal length; the loops over the points and the grid run here, without the
// interpreter lock. Every number comes from the API (evaluate, evaluate_grid, axis) unchanged:
// REAL arguments are the doubles of the caller converted to REAL, results are the API's REALs.
// The API's errors become the module's exception classes, which carry the API's message.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "language.hpp"
#include "noisemodel/api.hpp"
#include "noisemodel/language.hpp"
#include "noisemodel/model.hpp"
#include "noisemodel/number_text.hpp"
#include "noisemodel/requests.hpp"
#include "noisemodel/text.hpp"
#include "output.hpp"

namespace py = pybind11;
using namespace noisemodel;

namespace {

// The exception classes of the module: Error for every error of the model, with DatabaseError
// also an OSError, ArgumentError also a ValueError and ComputationError also an
// ArithmeticError, so that callers may catch either the model's or Python's kind.
struct ExceptionClasses {
  PyObject* error = nullptr;
  PyObject* database = nullptr;
  PyObject* argument = nullptr;
  PyObject* computation = nullptr;
};
ExceptionClasses exception_classes;

PyObject* new_exception(py::module_& module, const char* name, PyObject* base, PyObject* python,
                        const char* doc) {
  const std::string qualified = std::string("noisemodel.") + name;
  py::tuple bases = python != nullptr ? py::make_tuple(py::handle(base), py::handle(python))
                                      : py::make_tuple(py::handle(base));
  PyObject* type = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, bases.ptr(), nullptr);
  if (type == nullptr) throw py::error_already_set();
  module.add_object(name, py::handle(type));
  return type;
}

void register_exceptions(py::module_& module) {
  auto& e = exception_classes;
  e.error = new_exception(module, "Error", PyExc_Exception, nullptr,
                          "Every error of the noise model: its message names the file or the "
                          "argument.");
  e.database = new_exception(module, "DatabaseError", e.error, PyExc_OSError,
                             "A data base file that is missing, short or unreadable, or a Vd set "
                             "that cannot serve a bandwidth.");
  e.argument = new_exception(module, "ArgumentError", e.error, PyExc_ValueError,
                             "An argument that is missing or out of its range: .argument names "
                             "it and .reason says what is wrong.\n\n"
                             "Parameters\n----------\n"
                             "message : str\n    The message, \"ARGUMENT: REASON\".\n"
                             "argument : str, optional\n    The argument (read from the message "
                             "when not given).\n"
                             "reason : str, optional\n    What is wrong with it (read from the "
                             "message when not given).\n");
  e.computation = new_exception(module, "ComputationError", e.error, PyExc_ArithmeticError,
                                "A mathematical function of the model without a finite result.");
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const DatabaseError& error) {
      PyErr_SetString(exception_classes.database, error.what());
    } catch (const ArgumentError& error) {
      PyErr_SetString(exception_classes.argument, error.what());
    } catch (const ComputationError& error) {
      PyErr_SetString(exception_classes.computation, error.what());
    } catch (const ApiError& error) {
      PyErr_SetString(exception_classes.error, error.what());
    }
  });
}

[[noreturn]] void argument_error(const std::string& argument, const std::string& reason) {
  throw ArgumentError(argument, reason);
}

// A flat, contiguous array argument of the point evaluation, or none.
template <typename T>
using Flat = std::optional<py::array_t<T, py::array::c_style | py::array::forcecast>>;

// An argument of the points: the element of point k is data[k * step], one element serving
// every point (step 0), or none (data null).
template <typename T>
struct Column {
  const T* data = nullptr;
  std::size_t step = 1;
  const T* at(std::size_t k) const { return data ? data + k * step : nullptr; }
};

// The columns of n points: every given argument holds n elements, or one for all of them.
template <typename T>
Column<T> column_of(const Flat<T>& array, std::size_t n) {
  if (!array) return {};
  const auto size = static_cast<std::size_t>(array->size());
  if (size != n && size != 1) argument_error("arguments", "differ in length after broadcasting");
  return {array->data(), size == 1 ? 0U : 1U};
}

// Options of one point or of a grid: the unit and the optional bandwidth and receiver.
Options options_at(Unit unit, const double* bandwidth, const double* receiver_nf,
                   const double* antenna_loss, std::size_t k) {
  Options options;
  options.unit = unit;
  if (bandwidth != nullptr) options.bandwidth = static_cast<REAL>(bandwidth[k]);
  options.receiver = receiver_of(
      receiver_nf ? std::optional<REAL>(static_cast<REAL>(receiver_nf[k])) : std::nullopt,
      antenna_loss ? std::optional<REAL>(static_cast<REAL>(antenna_loss[k])) : std::nullopt);
  return options;
}

// The position of element k in an array of the given shape, for messages: "(2, 0)".
std::string index_text(std::size_t k, const std::vector<py::ssize_t>& shape) {
  std::vector<py::ssize_t> index(shape.size());
  for (std::size_t d = shape.size(); d-- > 0;) {
    const auto extent = static_cast<std::size_t>(shape[d] > 0 ? shape[d] : 1);
    index[d] = static_cast<py::ssize_t>(k % extent);
    k /= extent;
  }
  std::string text = "(";
  for (std::size_t d = 0; d < index.size(); ++d) {
    if (d != 0) text += ", ";
    text += std::to_string(index[d]);
  }
  return text + (index.size() == 1 ? ",)" : ")");
}

// The request of one point of the point evaluation: the period a month or a season, the time
// of its kind (the hours of lmt and utc, the block's number), the frequency NaN when not given
// and the man-made parameter 0.
Request point_request(double lat, double lon, double freq, bool month, std::int32_t period,
                      Time::Kind time, double hours, std::int32_t block, std::int32_t mmparm,
                      const Options& options) {
  Request request;
  request.lat = static_cast<REAL>(lat);
  request.lon = static_cast<REAL>(lon);
  request.period = month ? Period::calendar_month(period) : Period::local_season(period);
  if (time == Time::Kind::lmt)
    request.time = Time::local(static_cast<REAL>(hours));
  else if (time == Time::Kind::utc)
    request.time = Time::universal(static_cast<REAL>(hours));
  else
    request.time = Time::time_block(block);
  request.freq = static_cast<REAL>(freq);
  request.manmade.mmparm = mmparm;
  request.options = options;
  return request;
}

// An error of the model at a point again, of its kind, with where the point is added to it.
[[noreturn]] void rethrow_at(const ApiError& error, const std::string& where) {
  if (dynamic_cast<const DatabaseError*>(&error)) throw DatabaseError(error.what() + where);
  if (const auto* argument = dynamic_cast<const ArgumentError*>(&error)) {
    if (!argument->argument().empty()) {
      throw ArgumentError(argument->argument(), argument->reason() + where);
    }
    throw ArgumentError("request", error.what() + where);
  }
  if (dynamic_cast<const ComputationError*>(&error)) throw ComputationError(error.what() + where);
  throw ApiError(error.what() + where);
}

// The quantities a point evaluation returns: every quantity of the table that the options
// allow (the bandwidth quantities only with a bandwidth, the receiver ones only with a
// receiver noise figure).
std::vector<Quantity> quantities_for(bool bandwidth, bool receiver) {
  std::vector<Quantity> quantities;
  for (const auto& entry : QUANTITIES) {
    if (entry.needs_bandwidth && !bandwidth) continue;
    if (entry.needs_receiver && !receiver) continue;
    quantities.push_back(entry.quantity);
  }
  return quantities;
}

// The point evaluation over the n points of the broadcast shape. Every argument but the optional
// ones is a flat array of n elements, or of one serving every point: the period (season or month by
// period_kind), the time (lmt, utc or block by time_kind), the man-made parameter MMPARM. Without
// names, every quantity the options allow (and the frequency and the setting are needed); with
// names, those quantities, computed alone, and the frequency and the setting only where one of them
// depends on it. Returns {name: float32 array of n} for each quantity, and the request as the model
// took it under "lmt", "season" and "file_number".
py::dict evaluate_points(const Database& database, std::vector<py::ssize_t> shape,
                         const Flat<double>& lat, const Flat<double>& lon, const Flat<double>& freq,
                         const std::string& period_kind, const Flat<std::int32_t>& period,
                         const std::string& time_kind, const Flat<double>& hours,
                         const Flat<std::int32_t>& block, const Flat<std::int32_t>& mmparm,
                         const std::string& unit_name, const Flat<double>& bandwidth,
                         const Flat<double>& receiver_nf, const Flat<double>& antenna_loss,
                         const std::optional<std::vector<std::string>>& names) {
  const Unit unit = unit_of_text(unit_name, "unit");
  std::optional<std::vector<Quantity>> asked;
  if (names) {
    asked.emplace();
    for (const std::string& name : *names) asked->push_back(quantity_of(name, "quantities"));
  }
  // The rules between the arguments are the request builder's.
  const auto given = [&](std::string_view option) {
    if (option == "lat") return lat.has_value();
    if (option == "lon") return lon.has_value();
    if (option == period_kind) return period.has_value();
    if (option == time_kind) return time_kind == "block" ? block.has_value() : hours.has_value();
    if (option == "freq") return freq.has_value();
    if (option == "manmade") return mmparm.has_value();
    if (option == "bandwidth") return bandwidth.has_value();
    if (option == "receiver-nf") return receiver_nf.has_value();
    if (option == "antenna-loss") return antenna_loss.has_value();
    return false;
  };
  check_request(given, asked, noisemodel::python::python_names);
  const std::vector<Quantity> quantities =
      asked ? *asked : quantities_for(bandwidth.has_value(), receiver_nf.has_value());
  std::size_t n = 1;
  for (const py::ssize_t extent : shape) n *= static_cast<std::size_t>(extent);

  // The quantities of many points are rows of one array: numpy gives an array of some
  // megabytes the system's large pages, so that its memory comes in a few faults instead of one
  // per page. Those of a few points are arrays of their own.
  constexpr std::size_t LARGE_PAGES_FROM = std::size_t{4} << 20;
  const bool one_array = quantities.size() * n * sizeof(float) >= LARGE_PAGES_FROM;
  std::vector<py::object> outputs;
  std::vector<float*> out;
  if (one_array) {
    py::array_t<float> rows(
        {static_cast<py::ssize_t>(quantities.size()), static_cast<py::ssize_t>(n)});
    for (std::size_t q = 0; q < quantities.size(); ++q) {
      outputs.push_back(rows[py::int_(q)]);
      out.push_back(rows.mutable_data() + q * n);
    }
  } else {
    for (std::size_t q = 0; q < quantities.size(); ++q) {
      py::array_t<float> values(static_cast<py::ssize_t>(n));
      out.push_back(values.mutable_data());
      outputs.push_back(std::move(values));
    }
  }
  py::array_t<float> lmt_out(static_cast<py::ssize_t>(n));
  py::array_t<std::int32_t> season_out(static_cast<py::ssize_t>(n));
  py::array_t<std::int32_t> file_out(static_cast<py::ssize_t>(n));

  const Column<double> clat = column_of(lat, n), clon = column_of(lon, n),
                       cfreq = column_of(freq, n), chours = column_of(hours, n);
  const Column<std::int32_t> cperiod = column_of(period, n), cblock = column_of(block, n),
                             cmm = column_of(mmparm, n);
  const Column<double> cbw = column_of(bandwidth, n), cnf = column_of(receiver_nf, n),
                       closs = column_of(antenna_loss, n);
  float* plmt = lmt_out.mutable_data();
  std::int32_t* pseason = season_out.mutable_data();
  std::int32_t* pfile = file_out.mutable_data();
  const bool month = period_kind == "month";
  const Time::Kind time = time_kind == "lmt"   ? Time::Kind::lmt
                          : time_kind == "utc" ? Time::Kind::utc
                                               : Time::Kind::block;

  // Where a Result holds each quantity, looked up once.
  std::vector<REAL Result::*> members;
  for (const Quantity q : quantities) members.push_back(info(q).member);
  std::size_t failed_at = 0;
  try {
    py::gil_scoped_release release;
    for (std::size_t k = 0; k < n; ++k) {
      failed_at = k;
      const double* pfreq = cfreq.at(k);
      const double* phours = chours.at(k);
      const std::int32_t* pblock = cblock.at(k);
      const std::int32_t* pmm = cmm.at(k);
      const Request request = point_request(
          *clat.at(k), *clon.at(k), pfreq ? *pfreq : std::numeric_limits<double>::quiet_NaN(),
          month, *cperiod.at(k), time, phours ? *phours : 0.0, pblock ? *pblock : 0, pmm ? *pmm : 0,
          options_at(unit, cbw.at(k), cnf.at(k), closs.at(k), 0));
      const Result result =
          names ? evaluate(database, request, quantities) : evaluate(database, request);
      for (std::size_t q = 0; q < quantities.size(); ++q) out[q][k] = result.*members[q];
      plmt[k] = result.lmt;
      pseason[k] = result.season;
      pfile[k] = result.file_number;
    }
  } catch (const ApiError& error) {
    // Name the element of the broadcast arguments whose value the model refused.
    rethrow_at(error,
               shape.empty() ? std::string() : " (at index " + index_text(failed_at, shape) + ")");
  }

  py::dict values;
  for (std::size_t q = 0; q < quantities.size(); ++q)
    values[py::str(std::string(info(quantities[q]).name))] = outputs[q];
  py::dict request;
  request["lmt"] = lmt_out;
  request["season"] = season_out;
  request["file_number"] = file_out;
  return py::dict(py::arg("values") = values, py::arg("request") = request);
}

// The arguments of one point as the plain Python values Database.noise mostly gets, read as
// its general path reads them: a real number is a float or an int (not a bool) of an int64, a
// whole number an int of an int64 held to the range of an int32, the man-made setting a text or
// such an int. Anything else (None aside: not given) is not plain.
struct PlainArguments {
  std::optional<double> lat, lon, freq, lmt, utc, bandwidth, receiver_nf, antenna_loss;
  std::optional<std::int32_t> season, month, block;
  std::optional<std::string> manmade_text, unit;
};

bool plain_integer(py::handle value, long long& number) {
  if (!PyLong_CheckExact(value.ptr())) return false;
  int overflow = 0;
  number = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
  return overflow == 0 && !(number == -1 && PyErr_Occurred());
}

bool plain_real(py::handle value, std::optional<double>& out) {
  if (value.is_none()) return true;
  if (PyFloat_CheckExact(value.ptr())) {
    const double number = PyFloat_AS_DOUBLE(value.ptr());
    // NaN is refused by the general path's reader.
    if (std::isnan(number)) return false;
    out = number;
    return true;
  }
  long long number = 0;
  if (!plain_integer(value, number)) return false;
  out = static_cast<double>(number);
  return true;
}

bool plain_whole(py::handle value, std::optional<std::int32_t>& out) {
  if (value.is_none()) return true;
  long long number = 0;
  if (!plain_integer(value, number)) return false;
  out = static_cast<std::int32_t>(std::clamp<long long>(
      number, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
  return true;
}

bool plain_text(py::handle value, std::optional<std::string>& out) {
  if (value.is_none()) return true;
  if (!PyUnicode_CheckExact(value.ptr())) return false;
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(value.ptr(), &size);
  if (text == nullptr) {
    PyErr_Clear();
    return false;
  }
  out.emplace(text, static_cast<std::size_t>(size));
  return true;
}

// A 0-d float32 array holding value.
py::object scalar_array(float value) {
  auto& api = py::detail::npy_api::get();
  PyObject* descr = api.PyArray_DescrFromType_(py::detail::npy_api::NPY_FLOAT_);
  if (descr == nullptr) throw py::error_already_set();
  // The descriptor's reference passes to the array.
  PyObject* array =
      api.PyArray_NewFromDescr_(api.PyArray_Type_, descr, 0, nullptr, nullptr, nullptr, 0, nullptr);
  if (array == nullptr) throw py::error_already_set();
  std::memcpy(py::detail::array_proxy(array)->data, &value, sizeof value);
  return py::reinterpret_steal<py::object>(array);
}

// The point evaluation of one point given as plain Python values (see PlainArguments), with the
// checks of the general path in its order: the rules between the arguments, the unit, the
// man-made setting, then the model's. Returns (values, period kind, time kind, unit, lmt,
// season, file_number): values {name: 0-d float32 array} of every quantity the options allow,
// or of those named; None when an argument is not plain, for the general path to read.
py::object evaluate_plain_point(const Database& database, py::handle lat, py::handle lon,
                                py::handle freq, py::handle season, py::handle month,
                                py::handle lmt, py::handle utc, py::handle block,
                                py::handle manmade, py::handle bandwidth, py::handle receiver_nf,
                                py::handle antenna_loss, py::handle unit_text,
                                const std::optional<std::vector<std::string>>& names) {
  PlainArguments a;
  std::optional<long long> manmade_number;
  long long number = 0;
  if (plain_integer(manmade, number)) {
    manmade_number = number;
  } else if (!plain_text(manmade, a.manmade_text)) {
    return py::none();
  }
  if (!plain_real(lat, a.lat) || !plain_real(lon, a.lon) || !plain_real(freq, a.freq) ||
      !plain_real(lmt, a.lmt) || !plain_real(utc, a.utc) || !plain_real(bandwidth, a.bandwidth) ||
      !plain_real(receiver_nf, a.receiver_nf) || !plain_real(antenna_loss, a.antenna_loss) ||
      !plain_whole(season, a.season) || !plain_whole(month, a.month) ||
      !plain_whole(block, a.block) || unit_text.is_none() || !plain_text(unit_text, a.unit)) {
    return py::none();
  }
  const bool has_manmade = manmade_number || a.manmade_text;
  std::optional<std::vector<Quantity>> asked;
  if (names) {
    asked.emplace();
    for (const std::string& name : *names) asked->push_back(quantity_of(name, "quantities"));
  }
  const auto given = [&](std::string_view option) {
    if (option == "lat") return a.lat.has_value();
    if (option == "lon") return a.lon.has_value();
    if (option == "season") return a.season.has_value();
    if (option == "month") return a.month.has_value();
    if (option == "lmt") return a.lmt.has_value();
    if (option == "utc") return a.utc.has_value();
    if (option == "block") return a.block.has_value();
    if (option == "freq") return a.freq.has_value();
    if (option == "manmade") return has_manmade;
    if (option == "bandwidth") return a.bandwidth.has_value();
    if (option == "receiver-nf") return a.receiver_nf.has_value();
    if (option == "antenna-loss") return a.antenna_loss.has_value();
    return false;
  };
  const RequestShape shape = check_request(given, asked, noisemodel::python::python_names);
  const Unit unit = unit_of_text(*a.unit, "unit");
  std::int32_t mmparm = 0;
  if (manmade_number) {
    mmparm = manmade_of(std::to_string(*manmade_number), "manmade").mmparm;
  } else if (a.manmade_text) {
    mmparm = manmade_of(*a.manmade_text, "manmade").mmparm;
  }
  const bool is_month = *shape.period == Period::Kind::month;
  const Time::Kind time = *shape.time;
  const double hours = time == Time::Kind::lmt ? *a.lmt : time == Time::Kind::utc ? *a.utc : 0.0;
  const std::vector<Quantity> quantities =
      asked ? *asked : quantities_for(a.bandwidth.has_value(), a.receiver_nf.has_value());
  const double* pbw = a.bandwidth ? &*a.bandwidth : nullptr;
  const double* pnf = a.receiver_nf ? &*a.receiver_nf : nullptr;
  const double* ploss = a.antenna_loss ? &*a.antenna_loss : nullptr;
  Result result;
  try {
    const Request request =
        point_request(*a.lat, *a.lon, a.freq ? *a.freq : std::numeric_limits<double>::quiet_NaN(),
                      is_month, is_month ? *a.month : *a.season, time, hours,
                      a.block ? *a.block : 0, mmparm, options_at(unit, pbw, pnf, ploss, 0));
    result = names ? evaluate(database, request, quantities) : evaluate(database, request);
  } catch (const ApiError& error) {
    // As the general path reports an error of a point without a shape.
    rethrow_at(error, std::string());
  }
  // The names as Python texts, made once.
  static const std::vector<py::object> keys = [] {
    std::vector<py::object> all;
    for (const auto& entry : QUANTITIES) all.push_back(py::str(std::string(entry.name)));
    return all;
  }();
  py::dict values;
  for (const Quantity q : quantities) {
    values[keys[static_cast<std::size_t>(q)]] = scalar_array(value(result, q));
  }
  return py::make_tuple(
      values, PERIOD_OPTIONS[is_month ? 1 : 0], TIME_OPTIONS[static_cast<std::size_t>(time)],
      unit == Unit::fa ? "fa" : "dbw", result.lmt, result.season, result.file_number);
}

// The grid over a latitude and a longitude axis: {name: float32 array (len(lat), len(lon))}.
py::dict evaluate_on_grid(const Database& database,
                          py::array_t<double, py::array::c_style | py::array::forcecast> lat,
                          py::array_t<double, py::array::c_style | py::array::forcecast> lon,
                          const std::string& period_kind, std::int32_t period,
                          const std::string& time_kind, double hours, std::int32_t block,
                          double freq, std::int32_t mmparm, const std::string& unit_name,
                          std::optional<double> bandwidth, std::optional<double> receiver_nf,
                          std::optional<double> antenna_loss, const std::vector<std::string>& names,
                          unsigned threads) {
  if (lat.ndim() != 1 || lon.ndim() != 1) argument_error("lat, lon", "one-dimensional axes");
  GridRequest request;
  request.lat.assign(lat.data(), lat.data() + lat.size());
  request.lon.assign(lon.data(), lon.data() + lon.size());
  if (period_kind == "season")
    request.period = Period::local_season(period);
  else if (period_kind == "month")
    request.period = Period::calendar_month(period);
  else
    argument_error("period_kind", "season or month");
  if (time_kind == "lmt")
    request.time = Time::local(static_cast<REAL>(hours));
  else if (time_kind == "utc")
    request.time = Time::universal(static_cast<REAL>(hours));
  else if (time_kind == "block")
    request.time = Time::time_block(block);
  else
    argument_error("time_kind", "lmt, utc or block");
  request.freq = static_cast<REAL>(freq);
  request.manmade.mmparm = mmparm;
  const double bw = bandwidth.value_or(0.0), nf = receiver_nf.value_or(0.0);
  const double loss = antenna_loss.value_or(0.0);
  request.options = options_at(unit_of_text(unit_name, "unit"), bandwidth ? &bw : nullptr,
                               receiver_nf ? &nf : nullptr, antenna_loss ? &loss : nullptr, 0);
  if (names.empty()) argument_error("quantities", "none asked for");
  for (const auto& name : names) request.quantities.push_back(quantity_of(name, "quantities"));
  request.threads = threads;

  const auto rows = static_cast<py::ssize_t>(request.lat.size());
  const auto columns = static_cast<py::ssize_t>(request.lon.size());
  std::vector<py::array_t<float>> arrays;
  std::vector<std::span<float>> out;
  for (std::size_t q = 0; q < names.size(); ++q) {
    arrays.emplace_back(std::vector<py::ssize_t>{rows, columns});
    out.emplace_back(arrays.back().mutable_data(), static_cast<std::size_t>(rows * columns));
  }
  {
    py::gil_scoped_release release;
    evaluate_grid(database, request, std::span<const std::span<float>>(out));
  }
  py::dict values;
  for (std::size_t q = 0; q < names.size(); ++q) values[py::str(names[q])] = arrays[q];
  return values;
}

// A text read by the number grammar as T: the value, None when the text is no number of the
// grammar, "out_of_range" when it is too large for T.
template <typename T, NumberText (*read)(std::string_view, T&)>
py::object number_read(const std::string& text) {
  T value = 0;
  switch (read(text, value)) {
    case NumberText::ok:
      return py::float_(value);
    case NumberText::out_of_range:
      return py::str("out_of_range");
    case NumberText::malformed:
      break;
  }
  return py::none();
}

}  // namespace

PYBIND11_MODULE(_core, module) {
  module.doc() =
      "The noise model's value API (compiled part of the package noisemodel; use the package).";
  register_exceptions(module);

  module.def(
      "version", [] { return std::string(tool_version()); },
      "The version of the suite, as the tools print it.");

  py::list table;
  for (const auto& entry : QUANTITIES)
    table.append(py::make_tuple(std::string(entry.name), std::string(entry.unit),
                                std::string(entry.long_name), entry.needs_bandwidth,
                                entry.needs_receiver, entry.median, entry.depends_on_frequency,
                                entry.depends_on_manmade));
  module.attr("QUANTITIES") = table;
  // Fa = dBW + FA_OFFSET: the offset of the second axis of the frequency plot.
  module.attr("FA_OFFSET") = FA_OFFSET;
  module.def(
      "unit_of",
      [](const std::string& name, const std::string& unit) {
        return std::string(
            noisemodel::unit_of(quantity_of(name, "name"), unit_of_text(unit, "unit")));
      },
      py::arg("name"), py::arg("unit") = "dbw", "The unit of a quantity for the unit choice.");
  module.def(
      "csv_column",
      [](const std::string& name, const std::string& unit) {
        return noisemodel::csv_column(quantity_of(name, "name"), unit_of_text(unit, "unit"));
      },
      py::arg("name"), py::arg("unit") = "dbw",
      "The batch command's CSV column of a quantity: 'atmo_dbw', 'dl_db', ...");

  py::list seasons, manmade_names;
  for (const auto name : SEASON_NAMES) seasons.append(std::string(name));
  for (const auto name : MANMADE_NAMES) manmade_names.append(std::string(name));
  module.attr("SEASON_NAMES") = py::tuple(seasons);
  module.attr("MANMADE_NAMES") = py::tuple(manmade_names);
  py::list coordinates;
  for (const auto& entry : REQUEST_COORDINATES)
    coordinates.append(py::make_tuple(std::string(entry.name), std::string(entry.unit),
                                      std::string(entry.long_name)));
  module.attr("REQUEST_COORDINATES") = coordinates;
  py::dict cf_attributes;
  for (const auto& attribute : CF_ATTRIBUTES) {
    cf_attributes[py::str(std::string(attribute.name))] = std::string(attribute.value);
  }
  module.attr("CF_ATTRIBUTES") = cf_attributes;

  module.def(
      "axis", [](double first, double last, double step) { return axis(first, last, step); },
      py::arg("first"), py::arg("last"), py::arg("step"),
      "The coordinates first + i * step (in double) from first up to last.");

  py::array_t<float> stdfreq(static_cast<py::ssize_t>(STDFREQ.size()));
  std::copy(STDFREQ.begin(), STDFREQ.end(), stdfreq.mutable_data());
  stdfreq.attr("setflags")(py::arg("write") = false);
  module.attr("STDFREQ") = stdfreq;
  module.def(
      "hour_range",
      [](float first, float last, float step, const std::string& name) {
        const std::vector<REAL> values = noisemodel::hour_range(first, last, step, name);
        py::array_t<float> array(static_cast<py::ssize_t>(values.size()));
        std::copy(values.begin(), values.end(), array.mutable_data());
        return array;
      },
      py::arg("first"), py::arg("last"), py::arg("step"), py::arg("name") = "hours",
      "The hours first + i * step from first up to last, each rounded once to a REAL.");
  module.def("read_real", &number_read<REAL, noisemodel::read_real>, py::arg("text"),
             "A decimal text read by the model's number grammar: its REAL as a float, None when "
             "it is no number, 'out_of_range' when it is too large for a REAL.");
  module.def("read_double", &number_read<double, noisemodel::read_double>, py::arg("text"),
             "The same grammar read as the nearest double (for axes): None when the text is no "
             "number, 'out_of_range' when it is too large for a double.");
  module.def(
      "shown",
      [](const std::string& bytes, bool shorten) {
        return noisemodel::shown(bytes, shorten ? SHOWN_LIMIT : bytes.size());
      },
      py::arg("text"), py::arg("shorten") = true,
      "Bytes of untrusted text as a message may quote them: every byte outside printable ASCII "
      "as \\x and two hex digits, a backslash doubled, a long text shortened (if shorten).");

  py::class_<Database>(module, "Database")
      .def(py::init<const std::filesystem::path&>(), py::arg("folder"))
      .def_property_readonly("folder", [](const Database& db) { return db.folder(); })
      .def_property_readonly("resolved_folder",
                             [](const Database& db) { return db.resolved_folder(); })
      .def_property_readonly("has_vd", &Database::has_vd)
      .def_property_readonly("vd_problem", &Database::vd_problem)
      .def("files", [](const Database& db) {
        py::list files;
        for (const auto& file : db.files())
          files.append(py::make_tuple(file.name, file.path, file.bytes, file.sha256));
        return files;
      });

  module.def("evaluate", &evaluate_points, py::arg("database"), py::arg("shape"), py::arg("lat"),
             py::arg("lon"), py::arg("freq"), py::arg("period_kind"), py::arg("period"),
             py::arg("time_kind"), py::arg("hours"), py::arg("block"), py::arg("mmparm"),
             py::arg("unit"), py::arg("bandwidth"), py::arg("receiver_nf"), py::arg("antenna_loss"),
             py::arg("quantities") = py::none());
  module.def("evaluate_point", &evaluate_plain_point, py::arg("database"), py::arg("lat"),
             py::arg("lon"), py::arg("freq"), py::arg("season"), py::arg("month"), py::arg("lmt"),
             py::arg("utc"), py::arg("block"), py::arg("manmade"), py::arg("bandwidth"),
             py::arg("receiver_nf"), py::arg("antenna_loss"), py::arg("unit"),
             py::arg("quantities"));
  module.def("grid", &evaluate_on_grid, py::arg("database"), py::arg("lat"), py::arg("lon"),
             py::arg("period_kind"), py::arg("period"), py::arg("time_kind"), py::arg("hours"),
             py::arg("block"), py::arg("freq"), py::arg("mmparm"), py::arg("unit"),
             py::arg("bandwidth"), py::arg("receiver_nf"), py::arg("antenna_loss"),
             py::arg("quantities"), py::arg("threads"));
  noisemodel::python::bind_language(module);
  noisemodel::python::bind_output(module);
  noisemodel::python::bind_survey(module);
}
