"""What a request of the noise explorer is: its caps, its refusals, its parameters each read by
the API's grammar, and the turns of heavy work.

Nothing here speaks HTTP or draws: the server (``_explore_server``) turns a refusal into its
answer, the handlers (``_explore_handlers``) and the pictures (``_explore_views``) read their
parameters and take their turns here.
"""

import ctypes
import functools
import gc
import threading
import urllib.parse

import noisemodel
from noisemodel import _core, shown

#: The command's name, in the history of an answer and in the server's messages.
PROG = "noisemodel.explore"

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
# Each parameter by the API's grammar: every value read as the batch command reads it.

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


# ---------------------------------------------------------------------------------------------
# The query read once, each parameter by its reader, and the request builder's rules.

def parse_query(text):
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


def refuse_unknown(path, parameters, known):
    """A 400 for the first parameter that is not one of those known to the path."""
    for name in parameters:
        if name not in known:
            raise RequestError(400, f"{shown(name)}: not a parameter of {path} (known: "
                               + ", ".join(sorted(known)) + ")", name)


def check_request(parameters, quantities=None, **form):
    """The request builder's rules for the parameters given and the quantities asked (every
    quantity when None): what is required, what excludes what, what the quantities need. form
    (site, period, time, frequency) says what the answer requires; a refusal is a 400 naming
    the parameter as the request names it."""
    try:
        return _core.check_request(list(parameters), quantities, lambda option: option, **form)
    except noisemodel.ArgumentError as error:
        raise RequestError(400, str(error), error.argument, error.reason) from None


def single(parameter, values):
    """The one value of a parameter that takes one (a 400 for more or none)."""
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
        # The request builder has checked the parameters (check_request): at most one of each group.
        self.period = next((name for name in self.PERIOD if name in parameters), None)
        self.time = next((name for name in self.TIME if name in parameters), None)
        for name in (self.period, self.time):
            if name is not None:
                self.texts[name] = parameters[name]
        values = {}
        for name in (self.period, self.time):
            if name is not None:
                read_values = read(name, parameters[name])
                values[name] = list(read_values) if many else single(name, read_values)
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



def caps():
    """The caps of a request as ``/api/info`` states them.

    Returns
    -------
    dict
        The caps, name -> number.
    """
    return {"values": MAX_VALUES, "sites": MAX_SITES, "grid_points": MAX_GRID_POINTS,
            "heavy_values": HEAVY_VALUES, "heavy_at_once": HEAVY_AT_ONCE}


# ---------------------------------------------------------------------------------------------
# Heavy work: one request at a time, its memory given back after it.

@functools.lru_cache(maxsize=1)
def _libc():
    try:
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


class HeavyTurns:
    """The turns of heavy requests: more than ``HEAVY_VALUES`` values (or grid points of a
    map), at most ``HEAVY_AT_ONCE`` at a time, another waiting up to ``HEAVY_WAIT`` seconds."""

    def __init__(self):
        self.heavy = threading.BoundedSemaphore(HEAVY_AT_ONCE)

    def turn(self, values, what):
        """Waits for the turn of a request of so many values when it is heavy.

        Parameters
        ----------
        values : int
            The values of the answer (the grid points of a map).
        what : str
            What the request asks, for the refusal.

        Returns
        -------
        callable or None
            For a heavy request, the call that ends its turn (once, when it has been
            answered); None for another.
        """
        if values <= HEAVY_VALUES:
            return None
        if not self.heavy.acquire(timeout=HEAVY_WAIT):
            raise Busy(f"{what}: the server is answering {HEAVY_AT_ONCE} request(s) of more "
                       f"than {HEAVY_VALUES} values")

        def release():
            self.heavy.release()
            # The memory of a large answer is given back to the system, not kept for the next.
            _trim()
        return release
