"""A noise explorer in the browser: a world map of a quantity, a click picks a site, and the
site's noise against frequency and hour with a table of its numbers, served from this machine.

    /usr/bin/python3 -m noisemodel.explore --db FOLDER [--port N] [--host ADDRESS] [--open]

The server is built on the standard library's HTTP server: it needs no package beyond the
suite's own. One thread accepts connections and gathers their requests, and a pool of 16
threads answers them (the model's work runs without the interpreter's lock), so that idle or
slow connections take no answer's turn and a user's request is answered while other clients
keep the server busy. It answers GET requests only: the page (its own HTML, CSS and JavaScript, nothing from another host) and a
small JSON API over the value API, useful from ``curl`` as well:

- ``/api/info``: the data base's provenance, the quantities with their units and long names,
  the defaults and the caps;
- ``/api/point``: the quantities at sites (``lat`` and ``lon`` lists paired, at most 10,000
  sites), every site x period x time x frequency: the batch command's ``--format json``
  document of the same request (``request``, ``provenance``, ``units``, ``records``);
- ``/api/grid``: quantities over a latitude/longitude grid (``lat``/``lon`` axes), in the
  records of that document, one per point;
- ``/api/table``: a site's document at a few frequencies, and the numbers as text, rounded
  as the batch command's table rounds them;
- ``/api/csv``: the same request as the batch command's ``--format csv``, the same bytes;
- ``/api/map``, ``/api/map.png|svg|pdf``, ``/api/frequency.png|svg|pdf``,
  ``/api/diurnal.png|svg|pdf``: the pictures, drawn by the plot functions.
- ``/api/xlsx``: the request of ``/api/csv`` as a workbook laid out as ``--format xlsx``;
  ``/api/map.tif``: the map's grid as GeoTIFF; ``/api/map.kmz``: the map for Earth viewers.

The point, grid and table answers have the shape of ``noisecalc --format json`` (made by the
same library function): ``request`` (the parameters as given), ``provenance``, ``units`` and
``records``, each record with ``name``, ``lat``, ``lon``, ``season``, ``month``, ``lmt``, ``utc``,
``block``, ``freq``, ``manmade_setting`` and ``bandwidth`` before the quantities. Earlier
versions answered without ``request``, with ``manmade_setting`` once beside the records, records
of the given coordinates only, and a grid as ``lat``, ``lon`` and ``values`` arrays.

Every parameter is read by the API's grammar (a bad value is a 400 with the reason in the
API's words); a request is answered only when its Host is the bound address or localhost with
the port, so that a page of another site cannot reach it through a name of its own.

The limits, stated under ``caps`` in ``/api/info`` as well:

- a point or grid answer holds at most 2,000,000 values (sites or grid points x periods x times
  x frequencies x quantities), a point request at most 10,000 sites and a map at most 1,000,000
  grid points; more is refused with 413 naming the count before anything is computed;
- the point and grid documents are written as they are computed (in chunks, or to the end of
  the connection for an HTTP/1.0 client), so that the server holds a piece of about 32,768
  records at a time, not the document: a request within the caps keeps the server within
  1 GB of its idle size (the largest took about 100 MB), and its memory returns to within
  50 MB of that size after it;
- a request of more than 200,000 values, or a map of more grid points, is heavy: one is answered
  at a time, another waits up to 2 s for its turn and is then refused with 503 and
  ``Retry-After``; at most 4 pictures are drawn or wait to be drawn at once (503 beyond);
- at most 256 connections are open (a new one closes the one idle longest, or is refused with 503
  when every one is being answered), a request must arrive within 5 s, and an answer must be
  taken within 60 s.

The pictures drawn let go of their layouts and artists at once, and the 48 kept for a repeated
request are the only ones held, so that the server's memory stays flat over thousands of them.
"""

import collections
import functools
import gc
import http.server
import io
import ipaddress
import json
import os
import queue
import re
import selectors
import socket
import sys
import threading
import time
import traceback
import urllib.parse
import webbrowser
from collections import OrderedDict

import numpy as np

import noisemodel
from noisemodel import _cli, _core, _docs, shown

PROG = "noisemodel.explore"
DEFAULT_HOST = "127.0.0.1"
DEFAULT_PORT = 8765

#: The caps of one request: the values of a point or grid answer (sites or grid points x
#: periods x times x frequencies x quantities), the sites of a point request and the grid points
#: of a map (one quantity). More is refused with 413 before anything is computed.
MAX_VALUES = 2_000_000
MAX_SITES = 10_000
MAX_GRID_POINTS = 1_000_000
#: A request of more than HEAVY_VALUES values (a map of more grid points) is heavy: at most
#: HEAVY_AT_ONCE are answered at a time, another waits up to HEAVY_WAIT seconds for its turn
#: and is then refused with 503 and Retry-After.
HEAVY_VALUES = 200_000
HEAVY_AT_ONCE = 1
HEAVY_WAIT = 2.0
#: The pictures being drawn or waiting to be drawn at most (matplotlib draws one at a time);
#: another is refused with 503 and Retry-After.
DRAWING_AT_ONCE = 4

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

#: The largest grid step of a map, degrees, and the resolutions of a picture, dots per inch.
MAX_STEP = 180.0
DPI_RANGE = (5, 300)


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
        self.headers = {}


class Busy(RequestError):
    """A request the server has no turn for now: 503, with when to ask again.

    Parameters
    ----------
    message : str
        What the server is busy with.
    """

    def __init__(self, message):
        super().__init__(503, f"{message}; try again in a few seconds")
        self.headers = {"Retry-After": "2"}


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


def _layout(engine=None):
    """A constrained layout that lets its grids go once a figure is laid out.

    The grids of a layout refer to each other through arrays of objects, which the garbage
    collector does not look into: kept as they are, every picture drawn would keep its grids
    and their solver's variables for as long as the server runs.

    Parameters
    ----------
    engine : matplotlib.layout_engine.ConstrainedLayoutEngine, optional
        The layout whose settings are taken; by default matplotlib's.

    Returns
    -------
    matplotlib.layout_engine.ConstrainedLayoutEngine
        The layout.
    """
    from matplotlib.layout_engine import ConstrainedLayoutEngine

    class Releasing(ConstrainedLayoutEngine):
        def execute(self, fig):
            grids = super().execute(fig)
            for grid in (grids or {}).values():
                for name in ("children", "artists"):
                    if isinstance(getattr(grid, name, None), np.ndarray):
                        getattr(grid, name).fill(None)
                if hasattr(grid, "parent"):
                    grid.parent = None
            return grids

    return Releasing(**(engine.get() if engine is not None else {}))


def _map_points(step):
    """The grid points of a map of a grid step in degrees."""
    return (int(180 / step) + 1) * (int(360 / step) + 1)


@functools.lru_cache(maxsize=1)
def _libc():
    try:
        import ctypes
        return ctypes.CDLL("libc.so.6")
    except OSError:
        return None


def _trim():
    """Frees what only refers to itself (a figure's artists) and gives the memory freed back to
    the system, where the C library can (glibc)."""
    gc.collect()
    libc = _libc()
    if libc is not None and hasattr(libc, "malloc_trim"):
        libc.malloc_trim(0)


class Stream:
    """An answer's body made in pieces (bytes each), with what ends its turn.

    Parameters
    ----------
    pieces : iterable of bytes
        The pieces, made as they are asked for.
    release : callable, optional
        Called once when the answer is written or abandoned.
    """

    def __init__(self, pieces, release=None):
        self.pieces, self._release = iter(pieces), release

    def __iter__(self):
        return self.pieces

    def close(self):
        """Ends the answer's turn (once)."""
        release, self._release = self._release, None
        if release is not None:
            release()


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


def _check(parameters, quantities=None, **form):
    """The request builder's rules for the parameters given and the quantities asked (every
    quantity when None): what is required, what excludes what, what the quantities need. form
    (site, period, time, frequency) says what the answer requires; a refusal is a 400 naming
    the parameter as the request names it."""
    try:
        return _core.check_request(list(parameters), quantities, lambda option: option, **form)
    except noisemodel.ArgumentError as error:
        raise RequestError(400, str(error), error.argument, error.reason) from None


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
    """

    SITE = ("lat", "lon")
    PERIOD = ("season", "month")
    TIME = ("lmt", "utc", "block")
    RECEIVER = ("bandwidth", "receiver-nf", "antenna-loss")

    def __init__(self, parameters, *, many=False):
        self.texts = {}
        self.many = many
        # The request builder has checked the parameters (_check): at most one of each group.
        self.period = next((name for name in self.PERIOD if name in parameters), None)
        self.time = next((name for name in self.TIME if name in parameters), None)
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
        self._drawers = threading.BoundedSemaphore(DRAWING_AT_ONCE)
        self._heavy = threading.BoundedSemaphore(HEAVY_AT_ONCE)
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
        # The map's grid as GeoTIFF, the map for Earth viewers as KMZ, the site's numbers as
        # a workbook.
        from . import kmz, raster, spreadsheet
        self.routes["/api/map.tif"] = functools.partial(raster.explorer_map, self)
        self.routes["/api/map.kmz"] = functools.partial(kmz.explorer_map, self)
        self.routes["/api/xlsx"] = functools.partial(spreadsheet.explorer_xlsx, self)

    # The answers: each returns (status, content type, body bytes, extra headers).

    def _json(self, document):
        return 200, "application/json; charset=utf-8", (json_text(document) + "\n").encode(), {}

    def _document(self, body):
        return 200, "application/json; charset=utf-8", body, {}

    def _pieces(self, pieces, what):
        """A JSON document written as it is computed: refused with 413 above the cap of values,
        one heavy request at a time (see ``HEAVY_VALUES``)."""
        if pieces.values > MAX_VALUES:
            quantities = pieces.values // max(1, pieces.records)
            raise RequestError(413, f"{what}: {pieces.records} x {quantities} = {pieces.values} "
                               f"values; at most {MAX_VALUES} values per request", "lat")
        release = None
        if pieces.values > HEAVY_VALUES:
            release = self.heavy_turn(f"{pieces.values} values")
        return 200, "application/json; charset=utf-8", Stream(pieces, release), {}

    def heavy_turn(self, what):
        """Waits for the turn of a heavy request; the call that ends it.

        Parameters
        ----------
        what : str
            What the request asks, for the refusal.

        Returns
        -------
        callable
            Called once when the request has been answered.
        """
        if not self._heavy.acquire(timeout=HEAVY_WAIT):
            raise Busy(f"{what}: the server is answering {HEAVY_AT_ONCE} request(s) of more "
                       f"than {HEAVY_VALUES} values")

        def release():
            self._heavy.release()
            # The memory of a large answer is given back to the system, not kept for the next.
            _trim()
        return release

    def _history(self, path, query):
        request = f"{path}?{query}" if query else path
        return f"{PROG}: GET {request}"

    def _provenance(self, path, query):
        request = f"{path}?{query}" if query else path
        return provenance(self.db, request, self._history(path, query))

    @_docs.shared_parameters
    def info(self, path, parameters, query):
        """Parameters
        ----------
        @parameters path parameters query

        @answer
        """
        _known(path, parameters, ())
        quantities = [{"name": name, "unit": noisemodel.unit_of(name, "dbw"),
                       "unit_fa": noisemodel.unit_of(name, "fa"), "long_name": long_name}
                      for name, (_unit, long_name) in noisemodel.QUANTITIES.items()]
        return self._json({
            "provenance": self._provenance(path, query), "quantities": quantities,
            "defaults": DEFAULTS, "table_frequencies": TABLE_FREQUENCIES,
            "has_vd": self.db.has_vd,
            "caps": {"values": MAX_VALUES, "sites": MAX_SITES, "grid_points": MAX_GRID_POINTS,
                     "heavy_values": HEAVY_VALUES, "heavy_at_once": HEAVY_AT_ONCE},
        })

    @_docs.shared_parameters
    def point(self, path, parameters, query):
        """Parameters
        ----------
        @parameters path parameters query

        @answer
        """
        known = ("lat", "lon", "freq", "quantity", "manmade") + View.PERIOD + View.TIME \
            + ("unit",) + View.RECEIVER
        _known(path, parameters, known)
        quantities = list(read("quantity", parameters.get("quantity", DEFAULTS["quantity"])))
        _check(parameters, quantities)
        lat = np.asarray(read("lat", parameters["lat"]), dtype=np.float32)
        lon = np.asarray(read("lon", parameters["lon"]), dtype=np.float32)
        if lat.size != lon.size and 1 not in (lat.size, lon.size):
            raise RequestError(400, f"lat, lon: {lat.size} latitudes and {lon.size} "
                               "longitudes; give as many of each (or one of either)", "lat")
        sites = max(lat.size, lon.size)
        if sites > MAX_SITES:
            raise RequestError(413, f"lat, lon: {sites} sites; at most {MAX_SITES} sites per "
                               "request", "lat")
        lat, lon = np.broadcast_to(lat, sites), np.broadcast_to(lon, sites)
        if "freq" in parameters:
            read("freq", parameters["freq"])
        View(parameters, many=True)
        options = dict(parameters)
        options.setdefault("quantity", DEFAULTS["quantity"])
        # Each site in turn under the one request, its coordinates as the texts of the REALs
        # read.
        texts = [(_core.real_text(float(a)), _core.real_text(float(b))) for a, b in zip(lat, lon)]
        pieces = _core.points_json_pieces(self.db._db, options, self._history(path, query),
                                          texts)
        return self._pieces(pieces, "lat, lon: sites x periods x times x frequencies, "
                            "x quantities")

    @_docs.shared_parameters
    def grid(self, path, parameters, query):
        """Parameters
        ----------
        @parameters path parameters query

        @answer
        """
        known = ("lat", "lon", "freq", "quantity", "manmade", "unit") + View.PERIOD \
            + View.TIME + View.RECEIVER
        _known(path, parameters, known)
        options = dict(parameters)
        options.setdefault("lat", "-90:90:1")
        options.setdefault("lon", "-180:180:1")
        options.setdefault("quantity", DEFAULTS["quantity"])
        read("lat", options["lat"], AXIS_READER)
        read("lon", options["lon"], AXIS_READER)
        _check(parameters, list(read("quantity", options["quantity"])), site=False)
        View(parameters)
        if "freq" in parameters:
            _single("freq", read("freq", parameters["freq"]))
        pieces = _core.grid_json_pieces(self.db._db, options, self._history(path, query))
        return self._pieces(pieces, "lat, lon: grid points x quantities")

    def _site(self, parameters):
        lat = _single("lat", read("lat", parameters["lat"]))
        lon = _single("lon", read("lon", parameters["lon"]))
        return lat, lon

    @_docs.shared_parameters
    def table(self, path, parameters, query):
        """Parameters
        ----------
        @parameters path parameters query

        @answer
        """
        known = ("lat", "lon", "freq", "manmade", "unit") + View.PERIOD + View.TIME \
            + View.RECEIVER
        _known(path, parameters, known)
        # The table's frequencies stand where none are given.
        _check({"freq": TABLE_FREQUENCIES, **parameters})
        lat, lon = self._site(parameters)
        options = dict(parameters)
        options.setdefault("freq", TABLE_FREQUENCIES)
        read("freq", options["freq"])
        view = View(parameters)
        quantities = ["overall", "dl", "du", "atmo", "gal", "manmade"]
        if view.receiver.get("bandwidth") is not None:
            quantities += ["noise_dbm", "noise_uv"]
        if view.receiver.get("receiver_nf") is not None:
            quantities += ["external_share"]
        options["quantity"] = ",".join(quantities)
        body = _core.points_json(self.db._db, options, self._history(path, query))
        # The page's table after the records: a few frequencies, each value rounded as the
        # batch command's table rounds it.
        document = json.loads(body)

        def rounded(value, decimals):
            return table_text(float("nan") if value is None else value, decimals)

        columns = [{"name": "freq", "unit": "MHz", "long_name": "frequency"}]
        columns += [{"name": q, "unit": document["units"][q],
                     "long_name": noisemodel.QUANTITIES[q][1]} for q in quantities]
        rows = [[rounded(record["freq"], 3)]
                + [rounded(record[q], table_decimals(q)) for q in quantities]
                for record in document["records"]]
        site = {"lat": real_texts([lat])[0], "lon": real_texts([lon])[0],
                "lmt": rounded(document["records"][0]["lmt"], 2)}
        tail = b"\n}\n"  # the document's closing brace, after the records
        members = "".join(f',\n  "{name}": {json_text(value)}'
                          for name, value in (("site", site), ("columns", columns),
                                              ("rows", rows)))
        return self._document(body[:-len(tail)] + members.encode() + tail)

    @_docs.shared_parameters
    def csv(self, path, parameters, query):
        """Parameters
        ----------
        @parameters path parameters query

        @answer
        """
        known = ("lat", "lon", "freq", "manmade", "unit", "name", "quantity") + View.PERIOD \
            + View.TIME + View.RECEIVER
        _known(path, parameters, known)
        # Every option is read by the grammar first, so that a bad value is the API's reason.
        quantities = (list(read("quantity", parameters["quantity"])) if "quantity" in parameters
                      else None)
        _check(parameters, quantities)
        self._site(parameters)
        if "freq" in parameters:
            read("freq", parameters["freq"])
        View(parameters, many=True)
        try:
            text = points_csv(self.db, dict(parameters))
        except noisemodel.ArgumentError as error:
            raise RequestError(400, str(error), error.argument, error.reason) from None
        headers = {"Content-Disposition": 'attachment; filename="noise.csv"'}
        return 200, "text/csv; charset=utf-8", text.encode("utf-8"), headers

    # Pictures.

    @_docs.shared_parameters
    def map_request(self, parameters):
        """The keyword arguments of a map (without its site marker) from the parameters of
        ``/api/map``, for the map's other downloads (GeoTIFF, KMZ).

        Parameters
        ----------
        @parameters parameters

        Returns
        -------
        dict
            The keywords given, by the request rules of the map.
        """
        keywords, _dpi = self._picture_request("map", parameters)
        keywords.pop("site", None)
        return {name: value for name, value in keywords.items() if value is not None}

    def _picture_request(self, kind, parameters):
        """The keyword arguments of the plot function of a picture, every parameter read."""
        common = ("manmade", "unit", "quantity", "dpi") + View.PERIOD + View.TIME \
            + View.RECEIVER
        known = {"map": common + ("freq", "step", "lat", "lon"),
                 "frequency": common + ("lat", "lon"),
                 "diurnal": common + ("lat", "lon", "freq")}[kind]
        _known(f"/api/{kind}", parameters, known)
        # The diurnal picture shows the four seasons on an hour axis in UTC or LMT: a period
        # and an hour of the view are not needed there. The frequency picture has its axis,
        # the diurnal one its default frequencies; the map no site.
        diurnal = kind == "diurnal"
        quantity = parameters.get("quantity")
        if quantity is not None:
            asked = [_single("quantity", read("quantity", quantity))]
        else:
            default = _cli.default_of(f"plot {kind}", "quantity")[0]
            asked = None if default is None else [default]
        supplied = {"freq": DEFAULTS["freq"]} if kind != "map" else {}
        _check({**supplied, **parameters}, asked, site=kind != "map", period=not diurnal,
               time=not diurnal)
        view = View(parameters)
        keywords = view.keywords()
        if quantity is not None:
            keywords["quantity"] = asked[0]
        if kind == "map":
            if "freq" in parameters:
                keywords["freq"] = _single("freq", read("freq", parameters["freq"]))
            keywords["step"] = number_read("step", parameters.get("step", DEFAULTS["step"]))
            # Two latitudes at least (-90 and 90), so that the map is a surface.
            if keywords["step"] > MAX_STEP:
                raise RequestError(400, f"step: at most {MAX_STEP:g} degrees", "step",
                                   f"at most {MAX_STEP:g} degrees")
            lat = lon = None
            if "lat" in parameters or "lon" in parameters:
                # The site's mark: the builder's rules of a site.
                _check(parameters, ["fam"], period=False, time=False)
                lat, lon = self._site(parameters)
            points = _map_points(keywords["step"])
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
        # Below 5 dots per inch the letters have no size that a font can be drawn at.
        if not DPI_RANGE[0] <= dpi <= DPI_RANGE[1]:
            reason = f"{DPI_RANGE[0]} to {DPI_RANGE[1]} dots per inch"
            raise RequestError(400, f"dpi: {reason}", "dpi", reason)
        return keywords, dpi

    def _draw(self, kind, keywords, extension, dpi):
        """The picture's bytes and, for the map, where its axes lie in the picture."""
        plot = _plot()
        from matplotlib.figure import Figure
        with self._drawing:
            if kind == "map":
                site = keywords.pop("site")
                figure = Figure(figsize=(8.5, 4.6), layout=_layout())
                ax = figure.add_subplot()
                plot.world_map(self.db, ax=ax, **_given(keywords))
                if site[0] is not None:
                    ax.plot([site[1]], [site[0]], marker="o", markersize=9, color="white",
                            markeredgecolor="crimson", markeredgewidth=2.5)
            elif kind == "frequency":
                figure = Figure(figsize=(7, 4.6), layout=_layout())
                ax = figure.add_subplot()
                plot.frequency(self.db, ax=ax, **_given(keywords))
            else:
                # The four seasons side by side, every quarter of an hour in the time scale of
                # the view, with the plot's own layout (a figure of its own).
                arguments = dict(keywords)
                arguments[arguments.pop("timescale")] = "0:23.75:0.25"
                figure = plot.diurnal(self.db, **_given(arguments)).figure
                figure.set_size_inches(12, 4.4)
                figure.set_layout_engine(_layout(figure.get_layout_engine()))
            out = io.BytesIO()
            metadata = {"Creator": f"noisemodel {noisemodel.__version__}"} \
                if extension != "png" else {"Software": f"noisemodel {noisemodel.__version__}"}
            figure.savefig(out, format=extension, dpi=dpi, metadata=metadata)
            axes = None
            if kind == "map":
                box = ax.get_position()
                axes = {"left": box.x0, "right": box.x1, "top": 1 - box.y1,
                        "bottom": 1 - box.y0}
            # The artists and their arrays go now, not when the collector next finds them.
            figure.clear()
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
        """The picture's bytes and axes (drawn or kept), and the plot's keyword arguments."""
        keywords, dpi = self._picture_request(kind, parameters)
        key = (kind, extension, tuple(sorted(parameters.items())))
        drawn = self._cached(key, lambda: self._drawn(kind, dict(keywords), extension, dpi))
        return drawn, keywords

    def _drawn(self, kind, keywords, extension, dpi):
        """The picture drawn in its turn: at most ``DRAWING_AT_ONCE`` drawing or waiting, a map
        of more than ``HEAVY_VALUES`` points as a heavy request."""
        if not self._drawers.acquire(blocking=False):
            raise Busy(f"the server is drawing {DRAWING_AT_ONCE} pictures")
        release = None
        try:
            if kind == "map":
                points = _map_points(keywords["step"])
                if points > HEAVY_VALUES:
                    release = self.heavy_turn(f"a map of {points} grid points")
            return self._draw(kind, keywords, extension, dpi)
        finally:
            self._drawers.release()
            if release is not None:
                release()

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
        (body, _axes), _keywords = self._picture(kind, extension, parameters)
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
            address, where its axes lie, so that a click can be turned into a site, and the
            period as the API read it (``{"month": 7}`` for ``month=jul``), so that the page
            shows the period drawn whatever words the request gave it in.
        """
        (_body, axes), keywords = self._picture("map", "png", parameters)
        period = {name: Number(str(int(keywords[name]))) for name in View.PERIOD
                  if keywords.get(name) is not None}
        return self._json({
            "provenance": self._provenance(path, query),
            "period": period,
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


#: The server's limits against idle, slow and too many clients. A request (its line, headers
#: and body) must arrive within REQUEST_SECONDS of the moment the server waits for it, which
#: also bounds how long a kept-alive connection may stay idle; an answer must be taken by the
#: client within SEND_SECONDS. At most MAX_CONNECTIONS connections are open at once: a new one
#: above the bound closes the one that has waited longest for a request, or, when all of them
#: are being answered, is refused with 503. LISTEN_BACKLOG connections may wait to be accepted.
#: WORKERS threads answer the requests; the connections waiting for one hold no thread.
REQUEST_SECONDS = 5.0
SEND_SECONDS = 60.0
MAX_CONNECTIONS = 256
LISTEN_BACKLOG = 128
WORKERS = 16
#: The longest request body read and set aside; a longer one (or one of no stated length) is
#: not read, and the connection is closed after the answer.
MAX_BODY = 65536
#: A request's line and headers at most, as the server gathers them before an answer is begun
#: (longer ones are refused as the standard library refuses them).
MAX_HEAD = 65536 + 100 * 1024

_LENGTH = re.compile(rb"\r?\ncontent-length:[ \t]*([0-9]+)[ \t]*\r?\n", re.IGNORECASE)
_HEAD_END = re.compile(rb"\r?\n\r?\n")


class _Reader:
    """A connection's bytes: those the server gathered while it waited for a request, then the
    rest read against one deadline for the whole request (not a timeout for each read), so that
    a client sending a byte now and then cannot hold the connection.

    Parameters
    ----------
    connection : socket.socket
        The connection.
    """

    def __init__(self, connection):
        self.connection = connection
        self.buffer = bytearray()
        self.deadline = None
        self.received = False  # some of the request came
        self.ended = False     # the client sends no more
        self.closed = False

    def gather(self):
        """Takes what has arrived without waiting (the server's loop, the connection in
        non-blocking mode); False when the client sends no more."""
        return self._take()

    def _take(self):
        """One receive into the buffer; False when the client sends no more."""
        data = self.connection.recv(65536)
        if not data:
            self.ended = True
            return False
        self.buffer += data
        self.received = True
        return True

    def complete(self):
        """True when a whole request (line, headers and a body of a stated length up to
        ``MAX_BODY``) has arrived, or as much of one as the server gathers."""
        if self.ended or len(self.buffer) > MAX_HEAD:
            return True
        end = _HEAD_END.search(self.buffer)
        if end is None:
            return False
        length = _LENGTH.search(self.buffer, 0, end.end())
        if length is None or int(length.group(1)) > MAX_BODY:
            return True
        return len(self.buffer) >= end.end() + int(length.group(1))

    def _fill(self):
        if self.ended:
            return False
        if self.deadline is not None:
            left = self.deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("the request did not arrive in time")
            self.connection.settimeout(left)
        return self._take()

    def readline(self, limit=-1):
        start = 0
        while True:
            end = self.buffer.find(b"\n", start)
            if end >= 0:
                size = end + 1
                break
            start = len(self.buffer)
            if 0 <= limit <= len(self.buffer) or not self._fill():
                size = len(self.buffer)
                break
        if limit >= 0:
            size = min(size, limit)
        line = bytes(self.buffer[:size])
        del self.buffer[:size]
        return line

    def read(self, size=-1):
        while (size < 0 or len(self.buffer) < size) and self._fill():
            pass
        size = len(self.buffer) if size < 0 else min(size, len(self.buffer))
        data = bytes(self.buffer[:size])
        del self.buffer[:size]
        return data

    def close(self):
        self.closed = True


class Handler(http.server.BaseHTTPRequestHandler):
    """The explorer's HTTP request handler: GET requests of the page, its files and its JSON API.

    Every other method is refused (405); so are a request to a host other than the bound address
    or localhost (421), a request made by a page of another site or origin (403: a page of
    another site must not make the server draw or compute for it) and a request that does not
    arrive within ``REQUEST_SECONDS`` (408, or the connection closed when nothing of it came).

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

    def __init__(self, request, client_address, server):
        # The server's workers answer one request of a connection at a time
        # (handle_one_request), not the whole connection at once.
        self.request, self.client_address, self.server = request, client_address, server
        self.close_connection = False
        self.setup()

    def setup(self):
        """Sends every response at once and reads every request against its deadline."""
        super().setup()
        # A response is its header and its body, written one after the other: sent at once,
        # not held back until the client acknowledges the header.
        try:
            self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        except OSError:
            pass
        self.rfile.close()
        self._reading = _Reader(self.connection)
        self.rfile = self._reading

    def handle_one_request(self):
        """Reads one request within its deadline (line, headers and body; the server sets the
        deadline when it begins to wait) and answers it."""
        self.command, self.path, self.request_version = None, None, self.default_request_version
        self.requestline, self.raw_requestline = "", b""
        self.close_connection = False
        self._reading.received = bool(self._reading.buffer)
        answering = False
        try:
            self.raw_requestline = self.rfile.readline(65537)
            if not self.raw_requestline:
                self.close_connection = True
                return
            if len(self.raw_requestline) > 65536:
                self.send_error(414, "the request target is longer than 65536 bytes")
                return
            if not self.parse_request() or not self._read_body():
                return
            self._reading.deadline = None
            self.connection.settimeout(SEND_SECONDS)
            answering = True
            method = getattr(self, "do_" + self.command, self._refuse)
            method()
            self.wfile.flush()
        except TimeoutError:
            self.close_connection = True
            if not answering and (self._reading.received or self.raw_requestline):
                # Part of a request came: the client is told, as far as it takes an answer.
                self.connection.settimeout(1.0)
                self.send_error(408, f"the request did not arrive within {REQUEST_SECONDS:g} s")
        except OSError:
            self.close_connection = True

    def _read_body(self):
        """A request's body read and set aside, so that it is never taken as the next request;
        one of no stated length or longer than ``MAX_BODY`` is left unread and the connection
        is closed after the answer."""
        if self.headers.get("Transfer-Encoding") is not None:
            self.close_connection = True
            return True
        length = self.headers.get("Content-Length")
        if length is None:
            return True
        length = length.strip()
        if not length.isdigit() or not length.isascii():
            self.send_error(400, f"Content-Length: '{shown(length)}' is not a length in bytes")
            return False
        length = int(length)
        if length > MAX_BODY:
            self.close_connection = True
            return True
        if len(self.rfile.read(length)) < length:
            self.close_connection = True
        return True

    def _target(self):
        """The request's target as messages name it (without its query, which the parameters'
        own messages quote)."""
        return shown(self.path.partition("?")[0]) if self.path is not None else "the request"

    def _send(self, status, content_type, body, headers=None):
        if isinstance(body, Stream):
            self._send_stream(status, content_type, body, headers)
            return
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in {**SECURITY_HEADERS, **(headers or {})}.items():
            self.send_header(name, value)
        if self.close_connection:
            self.send_header("Connection", "close")
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def _send_stream(self, status, content_type, stream, headers):
        """An answer written as it is made: in chunks to an HTTP/1.1 client, to the end of the
        connection to an older one. The first piece is made before the status is sent, so that
        a request refused there is answered as such; a failure after it closes the connection
        before the answer's end, which the client sees as an answer cut short."""
        try:
            first = next(stream.pieces, b"")
            chunked = self.request_version == "HTTP/1.1"
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            if chunked:
                self.send_header("Transfer-Encoding", "chunked")
            else:
                self.close_connection = True
            for name, value in {**SECURITY_HEADERS, **(headers or {})}.items():
                self.send_header(name, value)
            if self.close_connection:
                self.send_header("Connection", "close")
            self.end_headers()
            piece = first
            try:
                while piece is not None:
                    if piece:
                        self.wfile.write(b"%x\r\n%b\r\n" % (len(piece), piece) if chunked
                                         else piece)
                    piece = next(stream.pieces, None)
                if chunked:
                    self.wfile.write(b"0\r\n\r\n")
            except OSError:
                self.close_connection = True
            except Exception:  # the status is sent: the answer can only be cut short
                self.close_connection = True
                self.log_error("%s", traceback.format_exc())
        finally:
            stream.close()

    def _error(self, status, message, argument=None, reason=None, headers=None):
        self._send(status, "application/json; charset=utf-8",
                   error_document(status, message, argument, reason), headers)

    def send_error(self, code, message=None, explain=None):
        """The standard library's own refusals (a malformed request line or header, a version
        not served, a target too long) as the server's other answers: a JSON document with the
        security headers; the connection is closed after it.

        Parameters
        ----------
        code : int
            The status.
        message : str, optional
            What is wrong.
        explain : str, optional
            Unused: the message says it.
        """
        self.close_connection = True
        # A request line that says no version is answered as HTTP/1.1, with a status line.
        if self.request_version == "HTTP/0.9":
            self.request_version = "HTTP/1.1"
        text = message or self.responses.get(code, ("the request cannot be answered",))[0]
        try:
            self._error(code, f"{self._target()}: {text}" if self.path else text)
        except OSError:
            pass

    def _host_allowed(self, host):
        if host is None:
            return False
        host = host.strip().lower()
        server = self.server
        if host in server.allowed_hosts:
            return True
        return server.wildcard and _is_address_literal(host, server.server_port)

    def _split_target(self):
        """The path and query of the request's target and the host it is for, or a refusal.

        An absolute-form target (``http://HOST/path``) names its host itself, which then stands
        for the Host header (as a proxy's request would).

        Returns
        -------
        tuple
            (path, query, None), or (None, None, (status, message)) for a refusal.
        """
        target = self.path
        host = self.headers.get("Host")
        if target.startswith("/"):
            path, _, query = target.partition("#")[0].partition("?")
        else:
            split = urllib.parse.urlsplit(target)
            if split.scheme.lower() != "http" or not split.netloc or \
                    not (split.path or "/").startswith("/"):
                return None, None, (400, f"{self._target()}: not a target this server answers "
                                    "(a path such as /api/info)")
            host, path, query = split.netloc, split.path or "/", split.query
        if not self._host_allowed(host):
            return None, None, (421, f"{self._target()}: this server answers only requests to "
                                + " or ".join(sorted(self.server.allowed_hosts)))
        # A page of another site or origin: the browser says so in Sec-Fetch-Site (a typed
        # address is "none", the server's own page "same-origin") and in Origin.
        site = (self.headers.get("Sec-Fetch-Site") or "").strip().lower()
        origin = self.headers.get("Origin")
        if site in ("cross-site", "same-site") or \
                (origin is not None and origin.strip().lower() != f"http://{host.strip().lower()}"):
            return None, None, (403, f"{self._target()}: asked by a page of another site; this "
                                "server answers only its own page (type its address in the "
                                "browser)")
        return path, query, None

    def do_GET(self):
        path, query, refusal = self._split_target()
        if refusal is not None:
            self._error(*refusal)
            return
        explorer = self.server.explorer
        try:
            if path in explorer.pages:
                body, content_type = explorer.pages[path]
                if query and path != "/":
                    raise RequestError(400, f"{path} takes no parameters")
                self._send(200, content_type, body)
                return
            route = explorer.routes.get(path)
            if route is None:
                raise RequestError(404, f"{shown(path)}: no such page or API call (see /api/info "
                                   "and the README)")
            parameters = _query(query)
            self._send(*route(path, parameters, query))
        except RequestError as error:
            self._error(error.status, str(error), error.argument, error.reason, error.headers)
        except noisemodel.ArgumentError as error:
            self._error(400, str(error), getattr(error, "argument", None),
                        getattr(error, "reason", None))
        except noisemodel.ComputationError as error:
            self._error(422, str(error))
        except noisemodel.Error as error:
            self._error(500, str(error))
        except (BrokenPipeError, ConnectionResetError, TimeoutError):
            self.close_connection = True
        except Exception as error:  # a fault of the server: said, and the server goes on
            self.log_error("%s", traceback.format_exc())
            self._error(500, f"the server failed on this request: {error}")

    def _refuse(self):
        self._error(405, f"{shown(self.command)} {self._target()}: this server answers GET "
                    "requests only", headers={"Allow": "GET"})

    do_POST = do_PUT = do_DELETE = do_PATCH = do_OPTIONS = do_HEAD = do_TRACE = do_CONNECT = \
        _refuse

    def log_message(self, format, *args):
        # Only failures are worth a line; a user's path is shown escaped.
        pass

    def log_error(self, format, *args):
        sys.stderr.write(f"{PROG}: {shown(format % args)}\n")


def error_document(status, message, argument=None, reason=None):
    """The JSON text of a refusal: the message, the status and, where known, the parameter at
    fault and what is wrong with it.

    Parameters
    ----------
    status : int
        The HTTP status.
    message : str
        The message in plain words.
    argument, reason : str, optional
        The parameter at fault and what is wrong with it.

    Returns
    -------
    bytes
        The document, UTF-8, with a line end.
    """
    document = {"error": message, "status": status}
    if argument is not None:
        document["argument"] = argument
    if reason is not None:
        document["reason"] = reason
    return (json_text(document) + "\n").encode()


class _Connection:
    """An open connection: its handler, and since when it waits for a request (None while one
    of its requests is being answered)."""

    __slots__ = ("handler", "since")

    def __init__(self, handler, since):
        self.handler, self.since = handler, since


class Server(http.server.HTTPServer):
    """The explorer's HTTP server, bound to one address: one thread accepts the connections and
    gathers their requests, ``WORKERS`` threads answer them.

    A connection waiting for a request holds no thread, so that idle clients do not take the
    answers' turns, and the accepting thread takes every connection waiting to be accepted at
    once, so that a new client is not held behind them. The server answers only requests whose
    Host header names the bound address or localhost, keeps at most ``max_connections``
    connections open (see ``MAX_CONNECTIONS``) and lets ``LISTEN_BACKLOG`` connections wait to
    be accepted.

    Parameters
    ----------
    host : str
        The address or name to bind.
    port : int
        The port, 0 for any free one.
    explorer : Explorer
        What answers the requests.
    max_connections : int, optional
        The bound on open connections.
    workers : int, optional
        The threads that answer requests.
    """
    allow_reuse_address = True
    request_queue_size = LISTEN_BACKLOG

    def __init__(self, host, port, explorer, max_connections=MAX_CONNECTIONS, workers=WORKERS):
        try:
            info = socket.getaddrinfo(host, port, type=socket.SOCK_STREAM)
        except socket.gaierror as error:
            raise OSError(f"--host {shown(host)}: {error.strerror}") from None
        self.address_family = info[0][0]
        self._connections = {}  # socket -> _Connection
        self._connections_lock = threading.Lock()
        self.max_connections = max_connections
        super().__init__(info[0][4][:2], Handler)
        self.explorer = explorer
        self.wildcard = ipaddress.ip_address(self.server_address[0]).is_unspecified
        self.allowed_hosts = allowed_hosts(host, self.server_address[0], self.server_port)
        self.socket.setblocking(False)
        self._selector = selectors.DefaultSelector()
        self._wake, self._waker = socket.socketpair()
        self._wake.setblocking(False)
        self._waker.setblocking(False)
        self._returned = collections.deque()  # connections a worker hands back to wait
        self._work = queue.SimpleQueue()     # connections with a request to answer
        self._stop = threading.Event()
        self._stopped = threading.Event()
        self._stopped.set()
        self._expired = 0.0  # when the deadlines were last looked at
        self._workers = [threading.Thread(target=self._answer, daemon=True,
                                          name=f"{PROG} worker {n + 1}")
                         for n in range(max(1, workers))]
        for worker in self._workers:
            worker.start()

    # The accepting thread.

    def serve_forever(self, poll_interval=0.1):
        """Accepts connections and gathers their requests until ``shutdown()``.

        Parameters
        ----------
        poll_interval : float, optional
            The longest wait between two looks at the deadlines, seconds.
        """
        self._stop.clear()
        self._stopped.clear()
        selector = self._selector
        selector.register(self.socket, selectors.EVENT_READ, "accept")
        selector.register(self._wake, selectors.EVENT_READ, "wake")
        try:
            while not self._stop.is_set():
                for key, _events in selector.select(poll_interval):
                    if key.data == "accept":
                        self._accept()
                    elif key.data == "wake":
                        try:
                            while self._wake.recv(4096):
                                pass
                        except OSError:
                            pass
                    else:
                        self._gather(key.fileobj, key.data)
                self._take_returned()
                self._expire()
        finally:
            for sock in (self.socket, self._wake):
                try:
                    selector.unregister(sock)
                except (KeyError, ValueError):
                    pass
            self._stopped.set()

    def shutdown(self):
        """Stops ``serve_forever()`` and waits until it has returned."""
        self._stop.set()
        self._wake_up()
        self._stopped.wait()

    def server_close(self):
        """Closes the listening socket, every connection and the workers."""
        super().server_close()
        if not hasattr(self, "_workers"):
            return  # the address could not be bound: nothing else was made
        for _worker in self._workers:
            self._work.put(None)
        with self._connections_lock:
            connections = list(self._connections)
        for sock in connections:
            self._close(sock)
        self._selector.close()
        self._wake.close()
        self._waker.close()

    def _wake_up(self):
        try:
            self._waker.send(b"x")
        except OSError:
            pass

    def _accept(self):
        """Every connection waiting to be accepted, each within the bound on open connections
        (at most one backlog's worth at a time, so that the requests gathered get their turn)."""
        for _ in range(LISTEN_BACKLOG):
            try:
                sock, address = self.socket.accept()
            except (BlockingIOError, InterruptedError):
                return
            except OSError:
                return
            with self._connections_lock:
                admitted = len(self._connections) < self.max_connections or self._close_idlest()
            if not admitted:
                self._refuse(sock)
                continue
            try:
                handler = self.RequestHandlerClass(sock, address, self)
            except OSError:
                sock.close()
                continue
            connection = _Connection(handler, None)
            with self._connections_lock:
                self._connections[sock] = connection
            self._wait(sock, connection)

    def _wait(self, sock, connection):
        """The connection waits for a request, within REQUEST_SECONDS from now."""
        connection.since = time.monotonic()
        connection.handler._reading.deadline = connection.since + REQUEST_SECONDS
        try:
            sock.setblocking(False)
            self._selector.register(sock, selectors.EVENT_READ, connection)
        except (OSError, ValueError, KeyError):
            self._close(sock)

    def _gather(self, sock, connection):
        """What a waiting connection sent; a whole request goes to a worker."""
        reading = connection.handler._reading
        try:
            more = reading.gather()
        except (BlockingIOError, InterruptedError):
            return
        except OSError:
            self._unwait(sock)
            self._close(sock)
            return
        if not more and not reading.buffer:
            self._unwait(sock)
            self._close(sock)
        elif reading.complete():
            self._unwait(sock)
            self._dispatch(sock, connection)

    def _unwait(self, sock):
        try:
            self._selector.unregister(sock)
        except (KeyError, ValueError):
            pass

    def _dispatch(self, sock, connection):
        connection.since = None
        self._work.put(sock)

    def _take_returned(self):
        while self._returned:
            sock = self._returned.popleft()
            with self._connections_lock:
                connection = self._connections.get(sock)
            if connection is not None:
                self._wait(sock, connection)

    def _expire(self):
        """Connections past their deadline: closed when nothing of a request came, else given
        to a worker, which tells the client (408)."""
        now = time.monotonic()
        if now < self._expired + 0.05:
            return
        self._expired = now
        with self._connections_lock:
            late = [(sock, c) for sock, c in self._connections.items()
                    if c.since is not None and c.handler._reading.deadline <= now]
        for sock, connection in late:
            self._unwait(sock)
            if connection.handler._reading.received:
                self._dispatch(sock, connection)
            else:
                self._close(sock)

    def _close_idlest(self):
        """Closes the connection that has waited longest for a request; False when every
        connection is being answered. Called with the connections' lock held."""
        waiting = [(c.since, id(sock), sock) for sock, c in self._connections.items()
                   if c.since is not None]
        if not waiting:
            return False
        _since, _id, sock = min(waiting)
        self._unwait(sock)
        del self._connections[sock]
        self._shut(sock)
        return True

    def _refuse(self, sock):
        """A connection above the bound while every other one is being answered: told so in a
        503 (as far as the socket takes it at once) and closed."""
        body = error_document(503, f"the server is answering {self.max_connections} "
                              "connections; try again in a second")
        head = ["HTTP/1.1 503 Service Unavailable", "Content-Type: application/json; "
                "charset=utf-8", f"Content-Length: {len(body)}", "Retry-After: 1",
                "Connection: close"]
        head += [f"{name}: {value}" for name, value in SECURITY_HEADERS.items()]
        try:
            sock.setblocking(False)
            sock.send(("\r\n".join(head) + "\r\n\r\n").encode() + body)
        except OSError:
            pass
        self._shut(sock)

    @staticmethod
    def _shut(sock):
        """Ends the answers and closes the connection; what the client sent and the server did
        not read (a body left unread) is taken first, so that the closing does not reset the
        connection before the client has read the answer."""
        try:
            sock.shutdown(socket.SHUT_WR)
            sock.setblocking(False)
            for _ in range(16):
                if not sock.recv(65536):
                    break
        except OSError:
            pass
        sock.close()

    def _close(self, sock):
        with self._connections_lock:
            connection = self._connections.pop(sock, None)
        if connection is not None:
            try:
                connection.handler.finish()
            except OSError:
                pass
        self._shut(sock)

    # The workers.

    def _answer(self):
        """A worker: answers one request of a connection at a time, then hands the connection
        back to wait for the next (or answers that one at once when it has come already)."""
        while True:
            sock = self._work.get()
            if sock is None:
                return
            with self._connections_lock:
                connection = self._connections.get(sock)
            if connection is None:
                continue
            handler = connection.handler
            try:
                handler.handle_one_request()
            except Exception:  # a fault of the server: said, and the server goes on
                handler.close_connection = True
                self.handle_error(sock, handler.client_address)
            if handler.close_connection:
                self._close(sock)
            elif handler._reading.complete() and handler._reading.buffer:
                handler._reading.deadline = time.monotonic() + REQUEST_SECONDS
                self._work.put(sock)
            else:
                self._returned.append(sock)
                self._wake_up()

    def handle_error(self, request, client_address):
        """An error no answer caught: its trace on the error output, escaped, under the
        command's name; the server goes on.

        Parameters
        ----------
        request : socket.socket
            The connection.
        client_address : tuple
            The client's address.
        """
        sys.stderr.write(f"{PROG}: {shown(traceback.format_exc())}\n")

    def open_connections(self):
        """The number of connections open.

        Returns
        -------
        int
            The connections open.
        """
        with self._connections_lock:
            return len(self._connections)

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


main = _cli.command_main(PROG, _run, "serves the explorer until interrupted")

if __name__ == "__main__":
    sys.exit(main())
