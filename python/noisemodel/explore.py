"""A noise explorer in the browser: a world map of a quantity, a click picks a site, and the
site's noise against frequency and hour with a table of its numbers, served from this machine.

    /usr/bin/python3 -m noisemodel.explore --db FOLDER [--port N] [--host ADDRESS] [--open]

The server is the standard library's threading HTTP server: it needs no package beyond the
suite's own, and a page for one user on one machine asks no more of it. It answers GET
requests only: the page (its own HTML, CSS and JavaScript, nothing from another host) and a
small JSON API over the value API, useful from ``curl`` as well:

- ``/api/info``: the data base's provenance, the quantities with their units and long names,
  the defaults and the caps;
- ``/api/point``: the quantities at sites (``lat`` and ``lon`` lists paired, at most 10,000
  sites), every site x period x time x frequency;
- ``/api/grid``: quantities over a latitude/longitude grid (``lat``/``lon`` axes, at most
  1,000,000 points);
- ``/api/table``: a site's numbers at a few frequencies as text, rounded as the batch
  command's table rounds them;
- ``/api/csv``: the same request as the batch command's ``--format csv``, the same bytes;
- ``/api/map``, ``/api/map.png|svg|pdf``, ``/api/frequency.png|svg|pdf``,
  ``/api/diurnal.png|svg|pdf``: the pictures, drawn by the plot functions.

Every parameter is read by the API's grammar (a bad value is a 400 with the reason in the
API's words); a request is answered only when its Host is the bound address or localhost with
the port, so that a page of another site cannot reach it through a name of its own.
"""

import functools
import http.server
import io
import ipaddress
import json
import os
import socket
import sys
import threading
import traceback
import urllib.parse
import webbrowser
from collections import OrderedDict

import numpy as np

import noisemodel
from noisemodel import _cli, _core, shown

PROG = "noisemodel.explore"
DEFAULT_HOST = "127.0.0.1"
DEFAULT_PORT = 8765

#: The caps of one request.
MAX_GRID_POINTS = 1_000_000
MAX_SITES = 10_000

#: The view of a first visit: the overall median at 10 MHz in January at 0 h UTC, rural.
DEFAULTS = {"quantity": "overall", "freq": "10", "month": "1", "utc": "0", "manmade": "rural",
            "unit": "dbw", "step": "1"}

#: The frequencies of a site's table and CSV, MHz, as the grammar reads a list.
TABLE_FREQUENCIES = "0.1,0.5,1,2,3.5,5,7,10,14,21,28"

STATIC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "explore_static")
#: The page's files by their path, with their types: the only files the server sends.
PAGES = {"/": ("index.html", "text/html; charset=utf-8"),
         "/explore.css": ("explore.css", "text/css; charset=utf-8"),
         "/explore.js": ("explore.js", "text/javascript; charset=utf-8"),
         "/favicon.svg": ("favicon.svg", "image/svg+xml")}

PICTURE_TYPES = {"png": "image/png", "svg": "image/svg+xml", "pdf": "application/pdf"}


class RequestError(Exception):
    """A request that cannot be answered: its HTTP status and the message in plain words.

    Parameters
    ----------
    status : int
        The HTTP status, 400 to 499.
    message : str
        The message in plain words.
    argument : str, optional
        The parameter at fault.
    reason : str, optional
        What is wrong with it.
    """

    def __init__(self, status, message, argument=None, reason=None):
        super().__init__(message)
        self.status, self.argument, self.reason = status, argument, reason


# ---------------------------------------------------------------------------------------------
# The suite's readers, writers and pictures as the server calls them: one place that names
# them, so that every parameter goes through the API's grammar and every number through its
# texts.

#: The reader of every parameter's text: parameter -> the module's reader (text, argument)
#: and the bound reader of the API it calls.
READERS = {
    "lat": ("latitudes", "read_latitudes"), "lon": ("longitudes", "read_longitudes"),
    "freq": ("frequencies", "read_frequencies"), "season": ("seasons", "read_seasons"),
    "month": ("months", "read_months"), "lmt": ("hours", "read_hours"),
    "utc": ("hours", "read_hours"), "block": ("blocks", "read_blocks"),
    "manmade": ("manmade_setting", "read_manmade"), "unit": ("unit_choice", "read_unit"),
    "quantity": ("quantities", "read_quantities"),
    "bandwidth": ("bandwidth", "read_bandwidth"),
    "receiver-nf": ("receiver_nf", "read_receiver_nf"),
    "antenna-loss": ("antenna_loss", "read_antenna_loss"),
}
AXIS_READER = ("axis_of", "read_axis")


def _reader(names):
    public, bound = names
    function = getattr(noisemodel, public, None)
    return function if callable(function) else getattr(_core, bound)


def read(parameter, text, reader=None):
    """The value(s) of a parameter's text by the API's grammar; a reason is a 400 that names
    the parameter as the request names it.

    Parameters
    ----------
    parameter : str
        The parameter's name, as the request names it.
    text : str
        Its text.
    reader : callable, optional
        The reader of the text; by default the module's reader of that parameter.

    Returns
    -------
    object
        The value or values read.
    """
    function = _reader(reader or READERS[parameter])
    try:
        value = function(text, parameter)
    except noisemodel.ArgumentError as error:
        raise RequestError(400, str(error), getattr(error, "argument", parameter),
                           getattr(error, "reason", None)) from None
    # A man-made setting goes on as its text, which every function of the module takes.
    return text.strip() if parameter == "manmade" else value


def number_read(parameter, text):
    """One positive number (the map's grid step, a picture's resolution) by the number
    grammar.

    Parameters
    ----------
    parameter : str
        The parameter's name.
    text : str
        Its text.

    Returns
    -------
    float
        The number.
    """
    value = _core.read_double(text.strip())
    if value is None or value == "out_of_range" or not value > 0:
        raise RequestError(400, f"{parameter}: '{shown(text)}' is not a number above 0",
                           parameter)
    return float(value)


def real_texts(values):
    """The shortest text of each REAL that reads back as the same REAL (null for none).

    Parameters
    ----------
    values : array_like
        REALs (float32).

    Returns
    -------
    list
        The texts, None for a NaN.
    """
    values = np.asarray(values, dtype=np.float32).reshape(-1)
    return [_core.real_text(float(v)) if np.isfinite(v) else "null" for v in values]


def table_text(value, decimals):
    """A REAL as the batch command's table shows it: its exact value rounded to decimals.

    Parameters
    ----------
    value : float
        A REAL.
    decimals : int
        The decimal places.

    Returns
    -------
    str
        The text, ``-`` for a NaN.
    """
    return _core.table_text(float(value), int(decimals))


def table_decimals(quantity):
    """The decimals of a quantity in the batch command's table.

    Parameters
    ----------
    quantity : str
        A quantity of ``noisemodel.QUANTITIES``.

    Returns
    -------
    int
        Its decimal places in the table.
    """
    return _core.table_decimals(quantity)


def provenance(db, request, history):
    """The schema's global attributes of a result of the data base for a request.

    Parameters
    ----------
    db : noisemodel.Database
        The data base.
    request : str
        The request as the page asked it.
    history : str
        What made the result.

    Returns
    -------
    dict
        The global attributes, name -> text or integer.
    """
    return dict(_core.provenance(db._db, request, history))


def points_csv(db, options):
    """The batch command's CSV of the options, byte for byte.

    Parameters
    ----------
    db : noisemodel.Database
        The data base.
    options : dict
        The batch command's options, name -> text.

    Returns
    -------
    str
        The CSV text.
    """
    return _core.points_csv(db._db, options)


@functools.lru_cache(maxsize=1)
def _plot():
    _cli.require("matplotlib", "python3-matplotlib", PROG)
    from noisemodel import plot
    return plot


def _given(arguments):
    """The keyword arguments that were given (a plot's default stands for the others)."""
    return {name: value for name, value in arguments.items() if value is not None}


# ---------------------------------------------------------------------------------------------
# Requests: the query read once, each parameter by its reader.

def _query(text):
    """The parameters of a query as text: each named once."""
    try:
        pairs = urllib.parse.parse_qsl(text, keep_blank_values=True, strict_parsing=False,
                                       encoding="utf-8", errors="strict", max_num_fields=40)
    except UnicodeDecodeError:
        raise RequestError(400, "the query is not UTF-8 text") from None
    except ValueError:
        raise RequestError(400, "the query holds more than 40 parameters") from None
    parameters = {}
    for name, value in pairs:
        if name in parameters:
            raise RequestError(400, f"{shown(name)}: given twice", name)
        parameters[name] = value
    return parameters


def _known(path, parameters, known):
    for name in parameters:
        if name not in known:
            raise RequestError(400, f"{shown(name)}: not a parameter of {path} (known: "
                               + ", ".join(sorted(known)) + ")", name)


def _one_of(parameters, names, required=True):
    given = [name for name in names if name in parameters]
    if len(given) > 1:
        raise RequestError(400, f"{', '.join(given)}: give only one of "
                           + " or ".join(names), given[0])
    if not given:
        if required:
            raise RequestError(400, f"{'/'.join(names)}: give one of " + " or ".join(names),
                               names[0])
        return None
    return given[0]


def _required(parameters, name):
    if name not in parameters:
        raise RequestError(400, f"{name}: missing", name)
    return parameters[name]


def _single(parameter, values):
    if len(values) != 1:
        raise RequestError(400, f"{parameter}: gives {len(values)} values; give one", parameter)
    return values[0]


class View:
    """A request of one period, one time, a man-made setting, a unit and the receiver options:
    the texts as given and their values as the API read them.

    Parameters
    ----------
    parameters : dict
        The query's parameters, name -> text.
    many : bool
        Lists of periods and times rather than one of each.
    time_required : bool
        A time must be given.
    period_required : bool
        A period must be given.
    """

    SITE = ("lat", "lon")
    PERIOD = ("season", "month")
    TIME = ("lmt", "utc", "block")
    RECEIVER = ("bandwidth", "receiver-nf", "antenna-loss")

    def __init__(self, parameters, *, many=False, time_required=True, period_required=True):
        self.texts = {}
        self.many = many
        self.period = _one_of(parameters, self.PERIOD, required=period_required)
        self.time = _one_of(parameters, self.TIME, required=time_required)
        for name in (self.period, self.time):
            if name is not None:
                self.texts[name] = parameters[name]
        values = {}
        for name in (self.period, self.time):
            if name is not None:
                read_values = read(name, parameters[name])
                values[name] = list(read_values) if many else _single(name, read_values)
        self.values = values
        manmade = parameters.get("manmade")
        self.manmade = None
        if manmade is not None:
            self.texts["manmade"] = manmade
            self.manmade = read("manmade", manmade)
        unit = parameters.get("unit", "dbw")
        self.texts["unit"] = unit
        self.unit = read("unit", unit)
        self.receiver = {}
        for name in self.RECEIVER:
            if name in parameters:
                self.texts[name] = parameters[name]
                self.receiver[name.replace("-", "_")] = read(name, parameters[name])

    def keywords(self):
        """The keyword arguments of ``Database.noise`` and of the plots for this view.

        Returns
        -------
        dict
            The keyword arguments.
        """
        keywords = {"unit": self.unit}
        for name in (self.period, self.time):
            if name is not None:
                keywords[name] = self.values[name]
        if self.manmade is not None:
            keywords["manmade"] = self.manmade
        keywords.update(self.receiver)
        return keywords


# ---------------------------------------------------------------------------------------------
# JSON with numbers as the shortest text of their REAL.

class Number(str):
    """A JSON number's text, written as it stands."""


def json_text(value):
    """Parameters
    ----------
    value : object
        Numbers, texts, lists and dicts of them.

    Returns
    -------
    str
        The JSON text, REALs in their shortest text.
    """
    if isinstance(value, Number):
        return str(value)
    if isinstance(value, dict):
        return "{" + ", ".join(json.dumps(str(k), ensure_ascii=False) + ": " + json_text(v)
                               for k, v in value.items()) + "}"
    if isinstance(value, (list, tuple)):
        return "[" + ", ".join(json_text(v) for v in value) + "]"
    if isinstance(value, (np.integer,)):
        return str(int(value))
    return json.dumps(value, ensure_ascii=False)


def numbers(values):
    """Parameters
    ----------
    values : array_like
        REALs (float32).

    Returns
    -------
    list
        JSON numbers in the REALs' shortest texts.
    """
    return [Number(text) for text in real_texts(values)]


def number(value):
    """Parameters
    ----------
    value : float
        A REAL.

    Returns
    -------
    object
        A JSON number in the REAL's shortest text.
    """
    return Number(real_texts([value])[0])


# ---------------------------------------------------------------------------------------------
# The server's answers.

class Explorer:
    """What the server knows: the data base (fixed at start), its provenance, the page's files
    and a small store of drawn pictures.

    Parameters
    ----------
    db : noisemodel.Database
        The data base the server answers from.
    """

    def __init__(self, db):
        self.db = db
        self.pages = {}
        for path, (name, content_type) in PAGES.items():
            with open(os.path.join(STATIC, name), "rb") as f:
                self.pages[path] = (f.read(), content_type)
        self._drawing = threading.Lock()  # matplotlib's state is not shared between threads
        self._pictures = OrderedDict()
        self._pictures_lock = threading.Lock()
        self.routes = {
            "/api/info": self.info, "/api/point": self.point, "/api/grid": self.grid,
            "/api/table": self.table, "/api/csv": self.csv, "/api/map": self.map_view,
        }
        for kind in ("map", "frequency", "diurnal"):
            for extension in PICTURE_TYPES:
                self.routes[f"/api/{kind}.{extension}"] = functools.partial(
                    self.picture, kind, extension)

    # The answers: each returns (status, content type, body bytes, extra headers).

    def _json(self, document):
        return 200, "application/json; charset=utf-8", (json_text(document) + "\n").encode(), {}

    def _provenance(self, path, query):
        request = f"{path}?{query}" if query else path
        return provenance(self.db, request, f"{PROG}: GET {request}")

    def info(self, path, parameters, query):
        """Parameters
        ----------
        path : str
            The request's path.
        parameters : dict
            The query's parameters, name -> text.
        query : str
            The query text as given.

        Returns
        -------
        tuple
            The response: status, content type, body (bytes) and headers.
        """
        _known(path, parameters, ())
        quantities = [{"name": name, "unit": noisemodel.unit_of(name, "dbw"),
                       "unit_fa": noisemodel.unit_of(name, "fa"), "long_name": long_name}
                      for name, (_unit, long_name) in noisemodel.QUANTITIES.items()]
        return self._json({
            "provenance": self._provenance(path, query), "quantities": quantities,
            "defaults": DEFAULTS, "table_frequencies": TABLE_FREQUENCIES,
            "has_vd": self.db.has_vd,
            "caps": {"grid_points": MAX_GRID_POINTS, "sites": MAX_SITES},
        })

    def point(self, path, parameters, query):
        """Parameters
        ----------
        path : str
            The request's path.
        parameters : dict
            The query's parameters, name -> text.
        query : str
            The query text as given.

        Returns
        -------
        tuple
            The response: status, content type, body (bytes) and headers.
        """
        known = ("lat", "lon", "freq", "quantity", "manmade") + View.PERIOD + View.TIME \
            + ("unit",) + View.RECEIVER
        _known(path, parameters, known)
        lat = np.asarray(read("lat", _required(parameters, "lat")), dtype=np.float32)
        lon = np.asarray(read("lon", _required(parameters, "lon")), dtype=np.float32)
        if lat.size != lon.size and 1 not in (lat.size, lon.size):
            raise RequestError(400, f"lat, lon: {lat.size} latitudes and {lon.size} "
                               "longitudes; give as many of each (or one of either)", "lat")
        sites = max(lat.size, lon.size)
        if sites > MAX_SITES:
            raise RequestError(413, f"lat, lon: {sites} sites; at most {MAX_SITES} sites per "
                               "request", "lat")
        lat, lon = np.broadcast_to(lat, sites), np.broadcast_to(lon, sites)
        freq = np.asarray(read("freq", _required(parameters, "freq")), dtype=np.float32)
        view = View(parameters, many=True)
        quantities = list(read("quantity", parameters.get("quantity", "overall")))
        periods = np.asarray(view.values[view.period])
        times = np.asarray(view.values[view.time])
        shape = (sites, periods.size, times.size, freq.size)
        count = int(np.prod(shape))
        if count > MAX_GRID_POINTS:
            raise RequestError(413, f"{count} values of sites x periods x times x frequencies; "
                               f"at most {MAX_GRID_POINTS} per request", "freq")
        keywords = view.keywords()
        keywords[view.period] = periods.reshape(1, -1, 1, 1)
        keywords[view.time] = times.reshape(1, 1, -1, 1)
        result = self.db.noise(lat=lat.reshape(-1, 1, 1, 1), lon=lon.reshape(-1, 1, 1, 1),
                               freq=freq.reshape(1, 1, 1, -1), **keywords)
        missing = [q for q in quantities if q not in result]
        if missing:
            raise RequestError(400, f"quantity: {', '.join(missing)} needs "
                               + ("a bandwidth" if not view.receiver else
                                  "a receiver noise figure"), "quantity")
        columns = {"lat": lat.reshape(-1, 1, 1, 1), "lon": lon.reshape(-1, 1, 1, 1),
                   view.period: periods.reshape(1, -1, 1, 1),
                   view.time: times.reshape(1, 1, -1, 1), "freq": freq.reshape(1, 1, 1, -1)}
        if view.time != "lmt":
            columns["lmt"] = result.request["lmt"]
        texts = {}
        for name, values in columns.items():
            values = np.broadcast_to(values, shape).reshape(-1)
            texts[name] = ([Number(str(int(v))) for v in values]
                           if name in ("season", "month", "block") else numbers(values))
        for q in quantities:
            texts[q] = numbers(result[q])
        names = list(texts)
        records = [{name: texts[name][i] for name in names} for i in range(count)]
        return self._json({
            "provenance": self._provenance(path, query),
            "units": {q: result.units[q] for q in quantities},
            "manmade_setting": view.texts.get("manmade"),
            "records": records,
        })

    def grid(self, path, parameters, query):
        """Parameters
        ----------
        path : str
            The request's path.
        parameters : dict
            The query's parameters, name -> text.
        query : str
            The query text as given.

        Returns
        -------
        tuple
            The response: status, content type, body (bytes) and headers.
        """
        known = ("lat", "lon", "freq", "quantity", "manmade", "unit") + View.PERIOD \
            + View.TIME + View.RECEIVER
        _known(path, parameters, known)
        lat = read("lat", parameters.get("lat", "-90:90:1"), AXIS_READER)
        lon = read("lon", parameters.get("lon", "-180:180:1"), AXIS_READER)
        points = len(lat) * len(lon)
        if points > MAX_GRID_POINTS:
            raise RequestError(413, f"lat, lon: {len(lat)} x {len(lon)} = {points} grid points; "
                               f"at most {MAX_GRID_POINTS} per request", "lat")
        view = View(parameters)
        quantities = list(read("quantity", parameters.get("quantity", "overall")))
        freq = parameters.get("freq")
        keywords = view.keywords()
        if freq is not None:
            keywords["freq"] = _single("freq", read("freq", freq))
        grid = self.db.grid(lat=lat, lon=lon, quantities=quantities, **keywords)
        values = {q: [numbers(row) for row in np.asarray(grid[q])] for q in quantities}
        return self._json({
            "provenance": self._provenance(path, query),
            "units": {q: noisemodel.unit_of(q, view.unit) for q in quantities},
            "lat": [Number(repr(float(v))) for v in lat],
            "lon": [Number(repr(float(v))) for v in lon],
            "values": values,
        })

    def _site(self, parameters):
        lat = _single("lat", read("lat", _required(parameters, "lat")))
        lon = _single("lon", read("lon", _required(parameters, "lon")))
        return lat, lon

    def table(self, path, parameters, query):
        """Parameters
        ----------
        path : str
            The request's path.
        parameters : dict
            The query's parameters, name -> text.
        query : str
            The query text as given.

        Returns
        -------
        tuple
            The response: status, content type, body (bytes) and headers.
        """
        known = ("lat", "lon", "freq", "manmade", "unit") + View.PERIOD + View.TIME \
            + View.RECEIVER
        _known(path, parameters, known)
        lat, lon = self._site(parameters)
        freq = np.asarray(read("freq", parameters.get("freq", TABLE_FREQUENCIES)),
                          dtype=np.float32)
        view = View(parameters)
        result = self.db.noise(lat=lat, lon=lon, freq=freq, **view.keywords())
        quantities = ["overall", "dl", "du", "atmo", "gal", "manmade"]
        if view.receiver.get("bandwidth") is not None:
            quantities += ["noise_dbm", "noise_uv"]
        if view.receiver.get("receiver_nf") is not None:
            quantities += ["external_share"]
        columns = [{"name": "freq", "unit": "MHz", "long_name": "frequency"}]
        for q in quantities:
            columns.append({"name": q, "unit": result.units[q],
                            "long_name": noisemodel.QUANTITIES[q][1]})
        rows = []
        for i, f in enumerate(freq):
            row = [table_text(f, 3)]
            row += [table_text(result[q][i], table_decimals(q)) for q in quantities]
            rows.append(row)
        lmt = result.request["lmt"].reshape(-1)[0]
        site = {"lat": real_texts([lat])[0], "lon": real_texts([lon])[0],
                "lmt": table_text(lmt, 2)}
        return self._json({"provenance": self._provenance(path, query), "site": site,
                           "columns": columns, "rows": rows})

    def csv(self, path, parameters, query):
        """Parameters
        ----------
        path : str
            The request's path.
        parameters : dict
            The query's parameters, name -> text.
        query : str
            The query text as given.

        Returns
        -------
        tuple
            The response: status, content type, body (bytes) and headers.
        """
        known = ("lat", "lon", "freq", "manmade", "unit", "name", "quantity") + View.PERIOD \
            + View.TIME + View.RECEIVER
        _known(path, parameters, known)
        # Every option is read by the grammar first, so that a bad value is the API's reason.
        self._site(parameters)
        read("freq", _required(parameters, "freq"))
        View(parameters, many=True)
        if "quantity" in parameters:
            read("quantity", parameters["quantity"])
        try:
            text = points_csv(self.db, dict(parameters))
        except noisemodel.ArgumentError as error:
            raise RequestError(400, str(error)) from None
        headers = {"Content-Disposition": 'attachment; filename="noise.csv"'}
        return 200, "text/csv; charset=utf-8", text.encode("utf-8"), headers

    # Pictures.

    def _picture_request(self, kind, parameters):
        """The keyword arguments of the plot function of a picture, every parameter read."""
        common = ("manmade", "unit", "quantity", "dpi") + View.PERIOD + View.TIME \
            + View.RECEIVER
        known = {"map": common + ("freq", "step", "lat", "lon"),
                 "frequency": common + ("lat", "lon"),
                 "diurnal": common + ("lat", "lon", "freq")}[kind]
        _known(f"/api/{kind}", parameters, known)
        # The diurnal picture shows the four seasons on an hour axis in UTC or LMT: a period
        # and an hour of the view are not needed there.
        diurnal = kind == "diurnal"
        view = View(parameters, time_required=not diurnal, period_required=not diurnal)
        keywords = view.keywords()
        quantity = parameters.get("quantity")
        if quantity is not None:
            keywords["quantity"] = _single("quantity", read("quantity", quantity))
        if kind == "map":
            if "freq" in parameters:
                keywords["freq"] = _single("freq", read("freq", parameters["freq"]))
            keywords["step"] = number_read("step", parameters.get("step", DEFAULTS["step"]))
            lat = lon = None
            if "lat" in parameters or "lon" in parameters:
                lat, lon = self._site(parameters)
            points = (int(180 / keywords["step"]) + 1) * (int(360 / keywords["step"]) + 1)
            if points > MAX_GRID_POINTS:
                raise RequestError(413, f"step: {points} grid points; at most "
                                   f"{MAX_GRID_POINTS} per request", "step")
            keywords["site"] = (lat, lon)
        else:
            keywords["lat"], keywords["lon"] = self._site(parameters)
            if kind == "diurnal":
                keywords["freq"] = list(read("freq", parameters.get("freq", DEFAULTS["freq"])))
                if len(keywords["freq"]) > 8:
                    raise RequestError(400, "freq: at most 8 frequencies in one picture",
                                       "freq")
                # The hour axis in the scale of the view: UTC or LMT.
                for name in View.PERIOD + View.TIME:
                    keywords.pop(name, None)
                keywords["timescale"] = "utc" if view.time == "utc" else "lmt"
        dpi = number_read("dpi", parameters["dpi"]) if "dpi" in parameters else 100.0
        if dpi > 300:
            raise RequestError(400, "dpi: at most 300", "dpi")
        return keywords, dpi

    def _draw(self, kind, keywords, extension, dpi):
        """The picture's bytes and, for the map, where its axes lie in the picture."""
        plot = _plot()
        from matplotlib.figure import Figure
        with self._drawing:
            if kind == "map":
                site = keywords.pop("site")
                figure = Figure(figsize=(8.5, 4.6), layout="constrained")
                ax = figure.add_subplot()
                plot.world_map(self.db, ax=ax, **_given(keywords))
                if site[0] is not None:
                    ax.plot([site[1]], [site[0]], marker="o", markersize=9, color="white",
                            markeredgecolor="crimson", markeredgewidth=2.5)
            elif kind == "frequency":
                figure = Figure(figsize=(7, 4.6), layout="constrained")
                ax = figure.add_subplot()
                plot.frequency(self.db, ax=ax, **_given(keywords))
            else:
                # The four seasons side by side, every quarter of an hour in the time scale of
                # the view, with the plot's own layout (a figure of its own).
                arguments = dict(keywords)
                arguments[arguments.pop("timescale")] = "0:23.75:0.25"
                figure = plot.diurnal(self.db, **_given(arguments)).figure
                figure.set_size_inches(12, 4.4)
            out = io.BytesIO()
            metadata = {"Creator": f"noisemodel {noisemodel.__version__}"} \
                if extension != "png" else {"Software": f"noisemodel {noisemodel.__version__}"}
            figure.savefig(out, format=extension, dpi=dpi, metadata=metadata)
            axes = None
            if kind == "map":
                box = ax.get_position()
                axes = {"left": box.x0, "right": box.x1, "top": 1 - box.y1,
                        "bottom": 1 - box.y0}
        return out.getvalue(), axes

    def _cached(self, key, make):
        with self._pictures_lock:
            if key in self._pictures:
                self._pictures.move_to_end(key)
                return self._pictures[key]
        value = make()
        with self._pictures_lock:
            self._pictures[key] = value
            while len(self._pictures) > 48:
                self._pictures.popitem(last=False)
        return value

    def _picture(self, kind, extension, parameters):
        keywords, dpi = self._picture_request(kind, parameters)
        key = (kind, extension, tuple(sorted(parameters.items())))
        return self._cached(key, lambda: self._draw(kind, keywords, extension, dpi))

    def picture(self, kind, extension, path, parameters, query):
        """Parameters
        ----------
        kind : str
            The picture: map, frequency or diurnal.
        extension : str
            png or svg.
        path : str
            The request's path.
        parameters : dict
            The query's parameters, name -> text.
        query : str
            The query text as given.

        Returns
        -------
        tuple
            The response: status, content type, body (bytes) and headers.
        """
        body, _axes = self._picture(kind, extension, parameters)
        headers = {"Content-Disposition": f'inline; filename="noise-{kind}.{extension}"'}
        return 200, PICTURE_TYPES[extension], body, headers

    def map_view(self, path, parameters, query):
        """The map as the page shows it, drawn here and kept.

        Parameters
        ----------
        path : str
            The request's path.
        parameters : dict
            The map's parameters, as read from the query.
        query : str
            The query text as given.

        Returns
        -------
        tuple
            The response (status, content type, body, headers): a JSON document of the picture's
            address and where its axes lie, so that a click can be turned into a site.
        """
        _body, axes = self._picture("map", "png", parameters)
        return self._json({
            "provenance": self._provenance(path, query),
            "image": "/api/map.png" + (f"?{query}" if query else ""),
            "axes": {name: Number(repr(round(value, 6))) for name, value in axes.items()},
            "lon": [Number("-180"), Number("180")], "lat": [Number("-90"), Number("90")],
        })


# ---------------------------------------------------------------------------------------------
# HTTP.

SECURITY_HEADERS = {
    # Nothing of another host, no inline script, no framing by another page.
    "Content-Security-Policy": "default-src 'none'; script-src 'self'; style-src 'self'; "
                               "img-src 'self' blob:; connect-src 'self'; base-uri 'none'; "
                               "form-action 'self'; frame-ancestors 'none'",
    "X-Content-Type-Options": "nosniff",
    "Referrer-Policy": "no-referrer",
    "Cache-Control": "no-store",
}


def allowed_hosts(host, bound, port):
    """The Host headers the server answers: the address as given and as bound, and localhost,
    with the port.

    Parameters
    ----------
    host : str
        The address or name as given.
    bound : str
        The address the server is bound to.
    port : int
        Its port.

    Returns
    -------
    set of str
        The Host header values answered.
    """
    names = {host.lower(), "localhost"}
    address = ipaddress.ip_address(bound)
    names.add(f"[{address.compressed}]" if address.version == 6 else address.compressed)
    if address.is_loopback:
        names.update({"127.0.0.1", "[::1]"})
    return {f"{name}:{port}" for name in names}


def _is_address_literal(host_header, port):
    """A Host of an IP address with the port (a wildcard binding answers its addresses, never
    a name: a name is what another site's page would reach it by)."""
    name, _, given_port = host_header.rpartition(":")
    if given_port != str(port):
        return False
    try:
        ipaddress.ip_address(name.strip("[]"))
    except ValueError:
        return False
    return True


class Handler(http.server.BaseHTTPRequestHandler):
    """The explorer's HTTP request handler: GET requests of the page, its files and its JSON API;
    every other method is refused (405), and a request to a host other than the bound address
    or localhost too (421).

    Parameters
    ----------
    request : socket.socket
        The connection.
    client_address : tuple
        The client's address.
    server : Server
        The server.
    """
    server_version = "noisemodel-explore"
    sys_version = ""
    protocol_version = "HTTP/1.1"

    def setup(self):
        """Sends every response at once: a header and its body without waiting for the client's
        acknowledgement of the header.
        """
        super().setup()
        # A response is its header and its body, written one after the other: sent at once,
        # not held back until the client acknowledges the header.
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def _send(self, status, content_type, body, headers=None):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in {**SECURITY_HEADERS, **(headers or {})}.items():
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def _error(self, status, message, argument=None, reason=None, headers=None):
        document = {"error": message, "status": status}
        if argument is not None:
            document["argument"] = argument
        if reason is not None:
            document["reason"] = reason
        self._send(status, "application/json; charset=utf-8",
                   (json_text(document) + "\n").encode(), headers)

    def _host_allowed(self):
        host = self.headers.get("Host")
        if host is None:
            return False
        host = host.strip().lower()
        server = self.server
        if host in server.allowed_hosts:
            return True
        return server.wildcard and _is_address_literal(host, server.server_port)

    def do_GET(self):
        if not self._host_allowed():
            self._error(421, "this server answers only requests to "
                        + " or ".join(sorted(self.server.allowed_hosts)))
            return
        explorer = self.server.explorer
        split = urllib.parse.urlsplit(self.path)
        path = split.path
        try:
            if path in explorer.pages:
                body, content_type = explorer.pages[path]
                if split.query and path != "/":
                    raise RequestError(400, f"{path} takes no parameters")
                self._send(200, content_type, body)
                return
            route = explorer.routes.get(path)
            if route is None:
                raise RequestError(404, f"{shown(path)}: no such page or API call (see /api/info "
                                   "and the README)")
            parameters = _query(split.query)
            self._send(*route(path, parameters, split.query))
        except RequestError as error:
            self._error(error.status, str(error), error.argument, error.reason)
        except noisemodel.ArgumentError as error:
            self._error(400, str(error), getattr(error, "argument", None),
                        getattr(error, "reason", None))
        except noisemodel.ComputationError as error:
            self._error(422, str(error))
        except noisemodel.Error as error:
            self._error(500, str(error))
        except (BrokenPipeError, ConnectionResetError):
            pass
        except Exception as error:  # a fault of the server: said, and the server goes on
            self.log_error("%s", traceback.format_exc())
            self._error(500, f"the server failed on this request: {error}")

    def _refuse(self):
        self._error(405, f"{self.command}: this server answers GET requests only",
                    headers={"Allow": "GET"})

    do_POST = do_PUT = do_DELETE = do_PATCH = do_OPTIONS = do_HEAD = do_TRACE = do_CONNECT = \
        _refuse

    def log_message(self, format, *args):
        # Only failures are worth a line; a user's path is shown escaped.
        pass

    def log_error(self, format, *args):
        sys.stderr.write(f"{PROG}: {shown(format % args)}\n")


class Server(http.server.ThreadingHTTPServer):
    """The explorer's HTTP server: a thread per request, bound to one address.

    It answers only requests whose Host header names the bound address or localhost.

    Parameters
    ----------
    host : str
        The address or name to bind.
    port : int
        The port, 0 for any free one.
    explorer : Explorer
        What answers the requests.
    """
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, host, port, explorer):
        try:
            info = socket.getaddrinfo(host, port, type=socket.SOCK_STREAM)
        except socket.gaierror as error:
            raise OSError(f"--host {shown(host)}: {error.strerror}") from None
        self.address_family = info[0][0]
        super().__init__(info[0][4][:2], Handler)
        self.explorer = explorer
        self.wildcard = ipaddress.ip_address(self.server_address[0]).is_unspecified
        self.allowed_hosts = allowed_hosts(host, self.server_address[0], self.server_port)

    def url(self, host):
        """The address of the page for a browser.

        Parameters
        ----------
        host : str
            The host as given (an IPv6 address is bracketed; a wildcard address is shown as
            localhost).

        Returns
        -------
        str
            The URL of the page, ``http://HOST:PORT/``.
        """
        shown_host = f"[{host}]" if ":" in host else host
        if self.wildcard:
            shown_host = "localhost"
        return f"http://{shown_host}:{self.server_port}/"


# ---------------------------------------------------------------------------------------------
# The command.

def _parser():
    parser = _cli.parser(
        PROG,
        "Serves a noise explorer to a browser: a world map of a quantity, a click picks a "
        "site, and the site's noise against frequency and hour with a table of its numbers "
        "and their CSV; and a JSON API of the same numbers (see the README).",
        "Ctrl-C stops the server.")
    _cli.add_database(parser)
    parser.add_argument("--port", default=str(DEFAULT_PORT), metavar="N",
                        help=f"the port, 0 to 65535; 0 picks a free one (default {DEFAULT_PORT})")
    parser.add_argument("--host", default=DEFAULT_HOST, metavar="ADDRESS",
                        help=f"the address to listen on (default {DEFAULT_HOST}, this machine "
                        "only); another address lets anyone who can reach it use the server")
    parser.add_argument("--open", action="store_true",
                        help="open the page in the default browser")
    return parser


def _port(text):
    if not text.strip().isdigit() or int(text) > 65535:
        raise _cli.Misuse("--port", f"'{shown(text)}' is not a port number 0 to 65535")
    return int(text)


def serve(db, host=DEFAULT_HOST, port=DEFAULT_PORT):
    """A server of the explorer for a data base, bound but not yet serving.

    Call ``serve_forever()`` on it (and ``shutdown()`` from another thread).

    Parameters
    ----------
    db : noisemodel.Database or str
        The data base, or its folder.
    host : str
        The address to bind, by default the loopback address.
    port : int
        The port, 0 for any free one.

    Returns
    -------
    Server
        The bound server.
    """
    db = _cli.database(db)
    return Server(host, port, Explorer(db))


def main(argv=None):
    """The command ``python3 -m noisemodel.explore``: serves the explorer until interrupted.

    Parameters
    ----------
    argv : list of str, optional
        The arguments; by default the command line's.

    Returns
    -------
    int
        The exit status: 1 an error, 2 misuse. An interrupt (Ctrl-C) or a termination request
        stops the server and ends the process by that signal (see
        ``noisemodel._cli.run_command``).
    """
    return _cli.run_command(PROG, _run, argv)


def _run(argv):
    parser = _parser()
    args = parser.parse_args(argv)
    port = _port(args.port)
    _cli.require("matplotlib", "python3-matplotlib", PROG)
    db = _cli.database(args.db)
    try:
        server = serve(db, args.host, port)
    except OSError as error:
        reason = error.strerror or str(error)
        print(f"{PROG}: cannot listen on {shown(args.host)} port {port}: {reason}",
              file=sys.stderr)
        return 1
    _cli.demo_note(PROG, db)
    try:
        address = ipaddress.ip_address(server.server_address[0])
    except ValueError:
        address = None
    if address is None or not address.is_loopback:
        print(f"{PROG}: warning: listening on {shown(args.host)}: anyone who can reach this "
              "address can use the server and its data base", file=sys.stderr)
    url = server.url(args.host)
    print(f"{PROG}: serving {shown(db.folder, shorten=False)} at {url} (Ctrl-C stops)",
          flush=True)
    if args.open:
        threading.Thread(target=webbrowser.open, args=(url,), daemon=True).start()
    try:
        server.serve_forever()
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
