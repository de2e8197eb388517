"""Radio noise at a receiving site, 0.01 to 30 MHz, as numpy arrays.

The atmospheric, galactic and man-made noise and their combination, with the statistics of
each, from a data base of atmospheric-noise coefficients (the folder with the season files
ISCOF1 to ISCOF4 and, for the bandwidth quantities, VDCOF1 to VDCOF4)::

    import numpy as np
    import noisemodel

    db = noisemodel.Database("build/release/demo")
    r = db.noise(lat=np.arange(-60.0, 61.0, 10.0), lon=-75.0, freq=10.0,
                 season="winter", lmt=14.0, manmade="business")
    r["overall"]          # float32 array, dBW in 1 Hz
    r.to_xarray()         # an xarray.Dataset with coordinates and units (needs xarray)

    m = db.grid(lat=noisemodel.axis(-90, 90, 1), lon=noisemodel.axis(-180, 180, 1),
                freq=1.0, month=1, utc=0.0, manmade="quiet", quantities="fam")
    m["fam"].shape        # (181, 361)

Every number is the compiled model's number, bit for bit: the arguments are converted to the
model's 32-bit REALs and the results are the model's REALs (float32 arrays).

Units: latitude and longitude in degrees (south and west negative, the longitude as entered),
times in hours, frequencies in MHz, bandwidths in Hz; medians in dBW in 1 Hz (``unit="fa"``:
Fa, dB above kT0b), deviations and standard deviations in dB; ``QUANTITIES`` gives the unit and
the meaning of every quantity.

Errors are exceptions of the class ``Error``: ``ArgumentError`` (also a ``ValueError``) for an
argument out of range, ``DatabaseError`` (also an ``OSError``) for a data base file that is
missing, short or unreadable, ``ComputationError`` (also an ``ArithmeticError``) for a
mathematical function of the model without a finite result. Their messages name the argument
or the file.
"""

from . import _interpreter  # noqa: F401 (first: a clear error for a Python that cannot run it)

from collections.abc import Mapping
import functools
import os

import numpy as np

from . import _core
from ._core import ArgumentError, ComputationError, DatabaseError, Error

__all__ = [
    "ArgumentError", "CF_ATTRIBUTES", "ComputationError", "Database", "DatabaseError", "Error",
    "MANMADE_NAMES", "QUANTITIES", "REQUEST_UNITS", "Result", "SEASONS", "STDFREQ",
    "antenna_loss", "axis", "axis_of", "bandwidth", "blocks", "computed_frequency_list",
    "coordinate_attributes", "csv_column", "demo_folder", "frequencies",
    "hour_range", "hours", "latitudes", "longitudes", "manmade_parameter", "manmade_setting",
    "months", "quantities", "receiver_nf", "seasons", "shown", "unit_choice", "unit_of",
    "__version__",
]

__version__ = _core.version()


def _argument_error_init(self, message="", argument=None, reason=None):
    """An ArgumentError of a message "ARGUMENT: REASON" carries both as ``.argument`` and
    ``.reason``, as the API's errors do."""
    Exception.__init__(self, message)
    if argument is None and reason is None:
        argument, _colon, reason = str(message).partition(": ")
        if not reason:
            argument, reason = "argument", str(message)
    self.argument, self.reason = argument, reason


ArgumentError.__init__ = _argument_error_init

#: The global attributes of a netCDF or Zarr file of the noise (the CF conventions), as the
#: batch command's grid writes them too.
CF_ATTRIBUTES = dict(_core.CF_ATTRIBUTES)

#: Every quantity of the model: name -> (unit, long name). A median's unit is given as
#: "dBW in 1 Hz"; with ``unit="fa"`` it is "dB above kT0b" (see ``unit_of``).
QUANTITIES = {name: (unit, long_name) for name, unit, long_name, *_ in _core.QUANTITIES}

# The quantity table's columns as sets of names: what a quantity is, needs and depends on.
_MEDIANS = {entry[0] for entry in _core.QUANTITIES if entry[5]}
_NEEDS_BANDWIDTH = {entry[0] for entry in _core.QUANTITIES if entry[3]}
_NEEDS_RECEIVER = {entry[0] for entry in _core.QUANTITIES if entry[4]}
_ON_FREQUENCY = {entry[0] for entry in _core.QUANTITIES if entry[6]}
_ON_MANMADE = {entry[0] for entry in _core.QUANTITIES if entry[7]}

#: The request coordinates of a result: name -> (unit, long name). The man-made setting is the
#: model's parameter ``mmparm``; ``lmt``, ``season`` and ``file_number`` also say what the model
#: made of a UTC, a block or a month.
REQUEST_UNITS = {name: (unit, long_name) for name, unit, long_name in _core.REQUEST_COORDINATES}

#: The local seasons 1 to 4 by name.
SEASONS = tuple(_core.SEASON_NAMES)

#: The man-made categories by name, business (-1) to quiet rural (-4).
MANMADE_NAMES = tuple(_core.MANMADE_NAMES)

#: The built-in frequency list of the programs, MHz, as the model's REALs (float32).
STDFREQ = _core.STDFREQ


def coordinate_attributes(name):
    """The attributes of a coordinate of a result (``units``, ``long_name``, and for lat and
    lon ``standard_name`` and ``axis``), as every file of the suite writes them.

    Parameters
    ----------
    name : str
        A coordinate of ``REQUEST_UNITS`` (``lat``, ``lmt``, ...).

    Returns
    -------
    dict
        The attributes, name -> text.
    """
    for entry in _COORDINATES:
        if entry[0] == name:
            attrs = {"units": entry[1], "long_name": entry[2]}
            if entry[3]:
                attrs["standard_name"] = entry[3]
            if entry[4]:
                attrs["axis"] = entry[4]
            return attrs
    raise KeyError(name)


_COORDINATES = tuple(_core.coordinates())


def demo_folder():
    """The folder of the demo data base that comes with the package.

    The demo data base is a made-up set of the eight coefficient files (written by
    ``noisecoef demo``), so that the package runs out of the box: its numbers show how the
    model behaves, not the noise of the real earth. Open it with
    ``Database(demo_folder())``; the programs and tools take the same folder.

    Returns
    -------
    str
        The absolute path of the folder holding ISCOF1 to ISCOF4 and VDCOF1 to VDCOF4.

    Raises
    ------
    DatabaseError
        When the package was installed without its demo data base.
    """
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "demo")
    if not os.path.isfile(os.path.join(folder, "ISCOF1")):
        raise DatabaseError(f"the demo data base is not installed with the package: "
                            f"{shown(folder, shorten=False)} holds no ISCOF1")
    return folder


def unit_of(name, unit="dbw"):
    """The unit of a quantity for a unit choice.

    Parameters
    ----------
    name : str
        A quantity of ``QUANTITIES`` ("overall", "dl", "noise_dbm", ...).
    unit : {"dbw", "fa"}
        The unit of the medians: dBW in 1 Hz or Fa, dB above kT0b.

    Returns
    -------
    str
        The unit of the table of quantities: "dBW" for a median (a power in 1 Hz), "dB" for Fa
        (above kT0b) and the statistics, "dBm", "uV", ...
    """
    return _core.unit_of(name, unit)


def csv_column(name, unit="dbw"):
    """The batch command's CSV column of a quantity.

    Parameters
    ----------
    name : str
        A quantity of ``QUANTITIES``.
    unit : {"dbw", "fa"}
        The unit of the medians.

    Returns
    -------
    str
        The column name, as "atmo_dbw" or "atmo_fa", "dl_db", "noise_dbm".
    """
    return _core.csv_column(name, unit)


def axis(first, last, step):
    """A regular axis: the float64 coordinates ``first + i * step`` from first up to last.

    The last coordinate is included when the steps reach it. The values are the ones the
    batch command's grid uses, so a chunk of a map given a slice of an axis computes the same
    points as the whole map.

    Parameters
    ----------
    first, last : float
        The first coordinate and the bound of the last, degrees for a latitude or longitude.
    step : float
        The spacing, above 0.

    Returns
    -------
    numpy.ndarray
        The coordinates, float64.
    """
    return np.asarray(_core.axis(float(first), float(last), float(step)), dtype=np.float64)


def hour_range(first, last, step):
    """The hours from first to last by step, as ``noisecalc`` and the cube take a range.

    Each hour is ``first + i * step`` computed in double and rounded once to the model's 32-bit
    REAL, the last one last when a whole number of steps reaches it (0 to 23 by 0.1 ends at 23).

    Parameters
    ----------
    first, last : float
        The first and the last hour, hours, from 0 to below 24.
    step : float
        The spacing, hours, above 0.

    Returns
    -------
    numpy.ndarray
        The hours, float32.
    """
    return _core.hour_range(float(first), float(last), float(step))


def shown(text, shorten=True):
    """Untrusted text as a message may quote it.

    Every byte outside printable ASCII (of the UTF-8 text; an undecodable byte of a command line
    as itself) is written as ``\\x`` and two hex digits, so that ESC shows as ``\\x1b``, a
    backslash is doubled and a long text is shortened, as every tool of the suite shows a
    user's text.

    Parameters
    ----------
    text : str, bytes or os.PathLike
        The text.
    shorten : bool
        Shorten a long text (false for a path, which is shown whole).

    Returns
    -------
    str
        The text as shown.
    """
    if isinstance(text, os.PathLike):
        text = os.fspath(text)
    if isinstance(text, str):
        text = text.encode("utf-8", "surrogateescape")
    return _core.shown(bytes(text), shorten)


# The request language: every list, range and word a user types is read by the API's readers
# (bound in _core), so that a text gives the same values, or the same reason in the same words,
# in every interface.

def frequencies(text, argument="freq"):
    """The frequencies of a list, MHz, as a float32 array: values (``"10"``), values separated
    by commas (``"2.5,5,10"``), ranges ``"first:last:step"`` (each value ``first + i * step``
    computed in double and rounded once to the model's REAL, up to last: ``"1.8:30:0.1"`` holds
    7 and 14 and ends at 30) and ``"std"`` (``STDFREQ``), also mixed (``"std,25"``); each from
    0.01 to 30 MHz. argument is the name a message gives the text. The programs' own running
    sum is ``computed_frequency_list``.

    Parameters
    ----------
    text : str
        The text, in the words and lists of the request language.
    argument : str
        The name a message gives the text (by default ``freq``).

    Returns
    -------
    numpy.ndarray
        The frequencies, MHz, float32.
    """
    return _core.read_frequencies(str(text), argument)


def hours(text, argument="hours"):
    """The hours of a list as a float32 array: values, values separated by commas and ranges
    ``"first:last:step"`` (as for ``frequencies``: ``"0:23:0.1"`` holds 0.9 and ends at 23),
    each from 0 to below 24.

    Parameters
    ----------
    text : str
        The text, in the words and lists of the request language.
    argument : str
        The name a message gives the text (by default ``hours``).

    Returns
    -------
    numpy.ndarray
        The hours, float32.
    """
    return _core.read_hours(str(text), argument)


def blocks(text, argument="block"):
    """Time blocks 1 to 6 of a list (``"all"`` for the six) as an int32 array.

    Parameters
    ----------
    text : str
        The text, in the words and lists of the request language.
    argument : str
        The name a message gives the text (by default ``block``).

    Returns
    -------
    numpy.ndarray
        The time blocks 1 to 6, int32.
    """
    return _core.read_blocks(str(text), argument)


def latitudes(text, argument="lat"):
    """Latitudes of a list, degrees -90 to 90, as a float32 array.

    Parameters
    ----------
    text : str
        The text, in the words and lists of the request language.
    argument : str
        The name a message gives the text (by default ``lat``).

    Returns
    -------
    numpy.ndarray
        The latitudes, degrees, float32.
    """
    return _core.read_latitudes(str(text), argument)


def longitudes(text, argument="lon"):
    """Longitudes of a list, degrees -360 to 360 as entered, as a float32 array.

    Parameters
    ----------
    text : str
        The text, in the words and lists of the request language.
    argument : str
        The name a message gives the text (by default ``lon``).

    Returns
    -------
    numpy.ndarray
        The longitudes, degrees as entered, float32.
    """
    return _core.read_longitudes(str(text), argument)


def axis_of(text, argument="axis"):
    """A grid axis from its text, one value or ``"first:last:step"`` (see ``axis``), as a
    float64 array.

    Parameters
    ----------
    text : str
        The text, in the words and lists of the request language.
    argument : str
        The name a message gives the text (by default ``axis``).

    Returns
    -------
    numpy.ndarray
        The coordinates, degrees, float64.
    """
    return np.asarray(_core.read_axis(str(text), argument), dtype=np.float64)


def seasons(text, argument="season"):
    """Local seasons of a list: names (any case), 1 to 4, or ``"all"``, as numbers 1 to 4.

    Parameters
    ----------
    text : str
        The text, in the words and lists of the request language.
    argument : str
        The name a message gives the text (by default ``season``).

    Returns
    -------
    list of int
        The local seasons 1 to 4.
    """
    return list(_core.read_seasons(str(text), argument))


def months(text, argument="month"):
    """Calendar months of a list: 1 to 12, English names or their first three letters (any
    case), or ``"all"``, as numbers 1 to 12.

    Parameters
    ----------
    text : str
        The text, in the words and lists of the request language.
    argument : str
        The name a message gives the text (by default ``month``).

    Returns
    -------
    list of int
        The months 1 to 12.
    """
    return list(_core.read_months(str(text), argument))


def quantities(text, argument="quantity"):
    """Quantity names of a comma list (a name twice is an error), in the order given.

    Parameters
    ----------
    text : str
        The text, in the words and lists of the request language.
    argument : str
        The name a message gives the text (by default ``quantity``).

    Returns
    -------
    list of str
        The names of ``QUANTITIES``, in the order given.
    """
    return list(_core.read_quantities(str(text), argument))


def unit_choice(text, argument="unit"):
    """The unit choice of a text, any case: "dbw" or "fa".

    Parameters
    ----------
    text : str
        The text, in the words and lists of the request language.
    argument : str
        The name a message gives the text (by default ``unit``).

    Returns
    -------
    str
        "dbw" or "fa".
    """
    return _core.read_unit(str(text), argument)


def bandwidth(text, argument="bandwidth"):
    """A receiver bandwidth from its text, Hz, above 0 (as a float of the model's REAL).

    Parameters
    ----------
    text : str
        The text, in the words and lists of the request language.
    argument : str
        The name a message gives the text (by default ``bandwidth``).

    Returns
    -------
    float
        The bandwidth, Hz, as the model's REAL.
    """
    return float(_core.read_bandwidth(str(text), argument))


def receiver_nf(text, argument="receiver_nf"):
    """A receiver noise figure from its text, dB (as a float of the model's REAL).

    Parameters
    ----------
    text : str
        The text, in the words and lists of the request language.
    argument : str
        The name a message gives the text (by default ``receiver_nf``).

    Returns
    -------
    float
        The receiver noise figure, dB, as the model's REAL.
    """
    return float(_core.read_receiver_nf(str(text), argument))


def antenna_loss(text, argument="antenna_loss"):
    """An antenna and line loss from its text, dB (as a float of the model's REAL).

    Parameters
    ----------
    text : str
        The text, in the words and lists of the request language.
    argument : str
        The name a message gives the text (by default ``antenna_loss``).

    Returns
    -------
    float
        The antenna and line loss, dB, as the model's REAL.
    """
    return float(_core.read_antenna_loss(str(text), argument))


def manmade_setting(text, argument="manmade"):
    """The man-made setting of a text, checked (business, residential, rural, quiet in any
    case, or a power of -5 dBW or below at 3 MHz): the text as ``Database.noise`` takes it.

    Parameters
    ----------
    text : str
        The text, in the words and lists of the request language.
    argument : str
        The name a message gives the text (by default ``manmade``).

    Returns
    -------
    int
        The model's man-made parameter MMPARM.
    """
    _core.read_manmade(str(text), argument)
    return str(text).strip().lower()


def computed_frequency_list(first, last, step):
    """The frequencies from first to last by step as the programs compute their list: each
    value the previous one plus the step in the model's 32-bit REALs, ending within 0.005 MHz
    below last or at it (so 0.1 to 1 by 0.1 is not 0.1 + i * 0.1). A float32 array, for
    comparing with a program's listing; ``frequencies`` reads a range as first + i * step.

    Parameters
    ----------
    first, last : float
        The first frequency and the end of the list, MHz, 0.01 to 30.
    step : float
        The increment, MHz, above 0.

    Returns
    -------
    numpy.ndarray
        The frequencies, MHz, float32.
    """
    return _core.computed_frequency_list(float(first), float(last), float(step))


def _refused(argument, reason):
    """The ArgumentError of an argument, with ``.argument`` and ``.reason`` as the API's."""
    error = ArgumentError(f"{argument}: {reason}")
    error.argument, error.reason = argument, reason
    return error


#: The request language's reader of each argument's text, by the Python keyword.
_TEXT_READERS = {
    "lat": _core.read_latitudes, "lon": _core.read_longitudes, "freq": _core.read_frequencies,
    "lmt": _core.read_hours, "utc": _core.read_hours, "block": _core.read_blocks,
    "season": _core.read_seasons, "month": _core.read_months, "manmade": _core.read_manmade,
    "bandwidth": _core.read_bandwidth, "receiver_nf": _core.read_receiver_nf,
    "antenna_loss": _core.read_antenna_loss,
}
#: The arguments that take whole numbers (the man-made setting as the model's MMPARM).
_WHOLE = {"block", "season", "month", "manmade"}


def _option(keyword):
    """The request builder's name of a keyword argument (receiver_nf is receiver-nf)."""
    return "quantity" if keyword == "quantities" else keyword.replace("_", "-")


def _keyword(option):
    """The keyword argument of a request builder's option name."""
    return "quantities" if option == "quantity" else option.replace("-", "_")


def _check_request(arguments, quantities, **form):
    """The request builder's rules for the keyword arguments given (not None) and the
    quantities asked: {period, time, needs_freq, needs_manmade} with the keywords' names."""
    given = [_option(name) for name, value in arguments.items() if value is not None]
    shape = _core.check_request(given, quantities, _keyword, **form)
    return shape


def _text_values(name, text):
    """A text read by the argument's reader: one value as itself, more as a 1-D array."""
    values = _TEXT_READERS[name](text, name)
    if np.ndim(values) == 0:
        return values
    values = np.asarray(values)
    return values[0] if values.size == 1 else values


def _manmade_number(value):
    """A power in dBW at 3 MHz given as a number, as the text the reader takes."""
    if isinstance(value, (bool, np.bool_)):
        return repr(value)
    if isinstance(value, (int, np.integer)):
        return str(int(value))
    if isinstance(value, (float, np.floating)) and float(value).is_integer():
        return str(int(value))
    return repr(value)


def _read(name, value):
    """An argument as given (numbers, arrays, texts in the request language's words, or arrays
    of texts) as a numpy array: float64 for the real numbers, int32 for the whole ones and the
    man-made setting's MMPARM."""
    if isinstance(value, str):
        value = _text_values(name, value)
    elif name == "manmade":
        def one(v):
            return _core.read_manmade(v if isinstance(v, str) else _manmade_number(v), name)
        value = one(value) if np.ndim(value) == 0 else np.vectorize(one, otypes=[np.int64])(
            np.asarray(value, dtype=object))
    else:
        array = np.asarray(value) if value is not None else None
        if array is not None and array.dtype.kind in "USO" and any(
                isinstance(v, str) for v in array.reshape(-1)):
            def one(v):
                if not isinstance(v, str):
                    return v
                values = np.asarray(_TEXT_READERS[name](v, name)).reshape(-1)
                if values.size != 1:
                    raise _refused(name, f"'{shown(v)}' gives {values.size} values, an element "
                                   "of an array one")
                return values[0]
            value = np.vectorize(one, otypes=[object])(array).astype(
                np.int64 if name in _WHOLE else np.float64)
    if name in _WHOLE:
        return _whole_numbers(name, value)
    return _numbers(name, value)


def _whole_numbers(name, value):
    """An int32 array of whole numbers (seasons, months, blocks)."""
    array = np.asarray(value)
    if array.dtype.kind in "iub":
        as_int = array.astype(np.int64)
    elif array.dtype.kind == "f":
        if not np.all(np.isfinite(array)) or np.any(array != np.trunc(array)):
            raise _refused(name, f"{value!r} is not a whole number")
        as_int = array.astype(np.int64)
    else:
        raise _refused(name, f"{value!r} is not a whole number")
    # Out-of-range values are the model's to refuse; only keep them from wrapping around.
    return np.clip(as_int, -(2**31), 2**31 - 1).astype(np.int32)


def _numbers(name, value):
    """A float64 array of real numbers: None (which numpy would make NaN) and NaN are refused
    as what they are, not as a value out of range."""
    if type(value) is float or type(value) is int:  # the common case of one number, quickly
        if value != value:
            raise _refused(name, "holds NaN or None, which is not a number")
        return np.array(value, dtype=np.float64)
    if value is None:
        raise _refused(name, "missing (None); give a number or an array of numbers")
    try:
        array = np.asarray(value, dtype=np.float64)
    except (TypeError, ValueError):
        raise _refused(name, f"{value!r} is not a number") from None
    if np.isnan(array).any():
        raise _refused(name, "holds NaN or None, which is not a number")
    return array


def manmade_parameter(manmade):
    """The model's man-made parameter MMPARM of one setting.

    Parameters
    ----------
    manmade : str or int
        "business", "residential", "rural" or "quiet" (any case), or a power in dBW at 3 MHz, a
        whole number of -5 or below, also as text (``-136`` and ``"-136"``). Anything else is
        an ``ArgumentError``.

    Returns
    -------
    int
        -1 to -4 for the categories, or the power with the sign removed (136 for -136 dBW).
    """
    return int(_read("manmade", manmade))


def _quantity_names(quantities, argument="quantities"):
    """The names of quantities given as a text (one name or a comma list) or a sequence of
    names, read by the request language (any case, each once)."""
    if isinstance(quantities, str):
        return list(_core.read_quantities(quantities, argument))
    names = [str(q) for q in quantities]
    if not names:
        raise _refused(argument, "none asked for")
    return list(_core.read_quantities(",".join(names), argument))


def _request_default(command, option):
    """The default of an option of a command from the request builder's table, or None."""
    for entry in _core.REQUEST_DEFAULTS:
        if entry[0] == command and entry[1] == option:
            return entry
    return None


@functools.lru_cache(maxsize=256)
def _units_of(names, unit):
    return {name: unit_of(name, unit) for name in names}


class Result(Mapping):
    """The quantities of a point evaluation: a mapping name -> float32 ndarray.

    Every array has the shape of the broadcast arguments (``.shape``). The keys are the
    quantities of ``QUANTITIES`` that the request allows: the medians ``atmo``, ``gal``,
    ``manmade`` and ``overall`` (dBW, or Fa in dB above kT0b with ``unit="fa"``), ``fam``
    (dB above kT0b), the overall statistics ``dl``, ``du``, ``sl``, ``sm``, ``su`` and the
    sources' ``atmo_*`` and ``manmade_*`` (dB); with a bandwidth also ``vd``, ``svd`` and the
    receiver view (``noise_dbw`` ... ``field_dbuvm``); with a receiver noise figure
    ``system_nf_db`` and ``external_share``.

    ``.request`` holds the request as the model took it, broadcast to ``.shape``: the
    arguments given (the man-made setting as the model's parameter ``mmparm``: -1 to -4 a
    category, N above 0 a power of -N dBW at 3 MHz), and ``lmt`` (local mean time, also for
    a UTC or a block), ``season`` (the local season at the site, also for a month) and
    ``file_number`` (the season file read). ``.units`` gives the unit of every key of both.
    ``.to_xarray()`` returns the same as an ``xarray.Dataset``. A Result is made by
    ``Database.noise``.

    Parameters
    ----------
    values : dict
        Quantity name -> float32 array, all of one shape.
    request : dict
        Request coordinate name -> array of that shape.
    arguments : dict
        The arguments as given, before broadcasting (they name the dimensions).
    unit : {"dbw", "fa"}
        The unit of the medians.
    provenance : dict
        What ``Database.provenance`` returns.
    grid : bool, optional
        The result of a grid (lat, lon) rather than of points.
    shape : tuple, optional
        The shape of every array.
    """

    def __init__(self, values, request, arguments, unit, provenance, grid=None, shape=None):
        self._values = values
        self._request = request
        self.unit = unit
        self._arguments = arguments
        self._provenance = provenance
        self._grid = grid
        # The settings of a grid's maps, its scalar coordinates, as the call gave them.
        self._settings = ({name: provenance[2].get(name)
                           for name in ("bandwidth", "receiver_nf", "antenna_loss")}
                          if grid is not None and isinstance(provenance, tuple) else {})
        self.shape = next(iter(values.values())).shape if shape is None else shape
        self._units = None

    @property
    def request(self):
        """The request as the model took it, broadcast to ``.shape`` (see the class)."""
        if callable(self._request):  # broadcast when first asked for
            self._request = self._request()
        return self._request

    @property
    def units(self):
        """The unit of every quantity and request coordinate."""
        if self._units is None:
            self._units = dict(_units_of(tuple(self._values), self.unit))
            self._units.update({name: REQUEST_UNITS[name][0] for name in self.request})
        return self._units

    @property
    def provenance(self):
        """The global attributes of the result: the data base's provenance, the request and
        the history (see ``Database.provenance``)."""
        if isinstance(self._provenance, tuple):  # built when first asked for
            db, method, call = self._provenance
            given = {name: value for name, value in call.items() if value is not None}
            request = ", ".join(f"{name}={_value_text(value)}" for name, value in given.items())
            self._provenance = db.provenance(
                request=f"{method}: {request}",
                history=_core.call_history(
                    f"noisemodel.Database({db.folder!r}).{method}({request})"))
        return dict(self._provenance)

    def __getitem__(self, name):
        return self._values[name]

    def __iter__(self):
        return iter(self._values)

    def __len__(self):
        return len(self._values)

    def __repr__(self):
        return f"<noisemodel.Result shape={self.shape} quantities={list(self._values)}>"

    def _dimensions(self):
        """Dimension names: an axis along which exactly one argument varies, and that argument
        along no other axis, is named after it (and indexed by its values); the one axis along
        which several vary (sites given as lists of lat and lon) is ``point``; any other axis
        is dim_<n>."""
        ndim = len(self.shape)
        varying = {}
        for name, value in self._arguments.items():
            shape = (1,) * (ndim - value.ndim) + value.shape
            varying[name] = [d for d in range(ndim) if shape[d] != 1]
        names, index = [None] * ndim, {}
        for name, dims in varying.items():
            if len(dims) == 1 and [n for n, ds in varying.items() if dims[0] in ds] == [name]:
                names[dims[0]] = "manmade_setting" if name == "mmparm" else name
                index[name] = self._arguments[name].reshape(-1)
        shared = [d for d in range(ndim) if names[d] is None
                  and sum(d in ds for ds in varying.values()) > 1
                  and (d in varying["lat"] or d in varying["lon"])]
        if len(shared) == 1:
            names[shared[0]] = "point"
        return [n if n is not None else f"dim_{d}" for d, n in enumerate(names)], index

    def _coordinate(self, name, dims, values, indexed):
        if name == "mmparm":
            name, values = "manmade_setting", _setting_text(values)
            attrs = dict(_MANMADE_SETTING_ATTRIBUTES)
        else:
            attrs = coordinate_attributes(name)
            if not indexed:
                attrs.pop("axis", None)
        return name, (dims, values, attrs)

    def to_xarray(self):
        """The result as an ``xarray.Dataset`` (needs xarray).

        Sites given as lists of latitudes and longitudes (not a latitude-longitude product) are
        indexed by a ``point`` dimension with ``lat`` and ``lon`` as coordinates on it; the
        man-made setting is the coordinate ``manmade_setting``, its word (``rural``) or power
        (``-136``) as text. A grid has the layout of a cube and of noisecalc's netCDF, its axes
        of length 1: by month and UTC a climatological ``time`` (hours since 2001-01-01 at day
        15 of the month, with ``month`` and ``utc`` on it and ``climatology_bounds``), else the
        period (``month`` or ``season``) and the time (``lmt``, ``utc`` or ``block``); then
        ``freq``, ``lat`` and ``lon``, each coordinate the double of its decimal text; the grid
        mapping ``crs``. Grids of several frequencies or times combine with
        ``xarray.combine_by_coords(parts, combine_attrs="drop_conflicts")``; a grid asked
        without a frequency (``fam`` alone) has no ``freq``.

        Returns
        -------
        xarray.Dataset
            One variable per quantity with its ``units`` and ``long_name``, the request as
            coordinates, the provenance as attributes.
        """
        from . import _cli
        xr = _cli.require("xarray", "python3-xarray", "Result.to_xarray")
        if self._grid is not None:
            return self._grid_dataset(xr)
        dims, index = self._dimensions()
        index_dims = {name: dims.index("manmade_setting" if name == "mmparm" else name)
                      for name in index}
        ndim = len(self.shape)
        coords = {}
        for name, value in self.request.items():
            if name in index:
                dim = dims[index_dims[name]]
                key, coordinate = self._coordinate(name, dim, index[name], True)
                coords[key] = coordinate
                continue
            original = self._arguments.get(name)
            if original is not None:
                shape = (1,) * (ndim - original.ndim) + original.shape
                keep = [d for d in range(ndim) if shape[d] != 1]
                squeezed = original.reshape([shape[d] for d in keep])
            else:
                # Derived from the request (the local mean time of a UTC, the season of a
                # month): kept along the dimensions where it varies.
                keep = [d for d in range(ndim)
                        if value.shape[d] == 0 or (value.shape[d] > 1 and not np.all(
                            value == value.take([0], axis=d)))]
                squeezed = value[tuple(slice(None) if d in keep else 0 for d in range(ndim))]
            key, coordinate = self._coordinate(name, [dims[d] for d in keep], squeezed, False)
            coords[key] = coordinate
        return xr.Dataset(self._variables(dims), coords=coords, attrs=self._attributes())

    def _variables(self, dims, expand=None):
        names = list(self._values)
        schema = {name: (units, long_name)
                  for name, units, long_name in _core.variables(names, self.unit)}
        return {name: (dims, value if expand is None else value.reshape(expand + value.shape),
                       {"units": schema[name][0], "long_name": schema[name][1]})
                for name, value in self._values.items()}

    def _attributes(self):
        return {**_core.file_attributes(), **self.provenance}

    def _grid_dataset(self, xr):
        period_name, period, time_name, time, freq, mmparm = self._grid
        # A grid asked without a frequency (of quantities that depend on none) has no
        # frequency axis.
        layout = _grid_layout(period_name, [period], time_name, [time], [freq],
                              self._arguments["lat"], self._arguments["lon"], mmparm,
                              **self._settings)
        dims = layout["data_dims"]
        return _layout_dataset(xr, layout, self._variables(dims, (1,) * (len(dims) - 2)),
                               self._attributes())


def _grid_layout(period, periods, time, times, freqs, lat, lon, mmparm, bandwidth=None,
                 receiver_nf=None, antenna_loss=None):
    """The schema's layout of a gridded output (see ``_layout_dataset``): the periods' numbers,
    the times' hours (or block numbers), the frequencies ([nan]: none), the axes as given,
    the man-made parameter (0: none) and the options given."""
    def optional(value):
        return None if value is None else float(value)
    if receiver_nf is not None and antenna_loss is None:
        antenna_loss = 0.0
    return _core.grid_layout(period, [int(p) for p in periods], time,
                             [float(t) for t in times], [float(f) for f in freqs],
                             np.asarray(lat, np.float64), np.asarray(lon, np.float64),
                             int(mmparm), optional(bandwidth), optional(receiver_nf),
                             optional(antenna_loss))


#: The attributes that name another variable of the grid (its grid mapping, its climatology
#: bounds): kept in a variable's encoding, where xarray writes them from and reads them into
#: (with ``decode_coords="all"``), so that those variables stay coordinates and are listed in
#: no ``coordinates`` attribute.
_NAMING_ATTRIBUTES = ("grid_mapping", "climatology")


def _layout_dataset(xr, layout, data, attrs):
    """The xarray.Dataset of a gridded output in the schema's layout: data (name -> (dims,
    values, attrs)) with the layout's data attributes, its coordinates, the global attrs. A
    coordinate has no fill value in a file written of it."""
    def split(attributes):
        attributes = dict(attributes)
        # xarray names the coordinates of each variable itself when it writes one.
        attributes.pop("coordinates", None)
        return attributes, {name: attributes.pop(name) for name in _NAMING_ATTRIBUTES
                            if name in attributes}
    coords = {}
    for name, dtype, dims, attributes, values in layout["coordinates"]:
        attributes, encoding = split(attributes)
        coords[name] = xr.Variable(dims, np.asarray(values, dtype), attributes,
                                   {**encoding, "_FillValue": None})
    shared, encoding = split(layout["data_attributes"])
    variables = {name: xr.Variable(dims, values, {**variable_attrs, **shared}, dict(encoding))
                 for name, (dims, values, variable_attrs) in data.items()}
    return xr.Dataset(variables, coords=coords, attrs=attrs)


#: The man-made setting as a coordinate: its word or power as text (the schema's).
_MANMADE_SETTING_ATTRIBUTES = next(
    attrs for name, _dtype, _dims, attrs, _values in _grid_layout(
        "month", [1], "lmt", [0.0], [float("nan")], [0.0], [0.0], 0)["coordinates"]
    if name == "manmade_setting")


def _value_text(value):
    """An argument as the provenance records it: short arrays whole, long ones summarised."""
    if isinstance(value, str):
        return repr(value)
    array = np.asarray(value)
    if array.ndim == 0:
        return repr(array.item())
    with np.printoptions(threshold=12, edgeitems=3):
        return np.array2string(array, separator=",").replace("\n", "")


def _axis_text(values):
    """A grid axis as the provenance records it: first:last:step when regular."""
    if values.size > 2:
        step = (values[-1] - values[0]) / (values.size - 1)
        if np.allclose(np.diff(values), step, rtol=0, atol=abs(step) * 1e-9):
            return f"{values[0]!r}:{values[-1]!r}:{step!r}"
    return values


def _setting_text(mmparm):
    """The man-made setting of the model's parameters as text: its word or its power."""
    def text(value):
        value = int(value)
        if value == 0:
            return ""  # no setting: no quantity asked depends on one
        return MANMADE_NAMES[-value - 1] if -4 <= value <= -1 else str(-value)
    array = np.asarray(mmparm)
    if array.ndim == 0:
        return text(array)
    return np.vectorize(text, otypes=[object])(array).astype(str) if array.size else \
        np.asarray(array, dtype=str)


class Database:
    """A data base of noise coefficients, opened once from a folder.

    Opening reads the four season files ISCOF1 to ISCOF4 and, when all are present, the four
    Vd files VDCOF1 to VDCOF4; it never creates a file. A missing, short or unreadable file is
    a ``DatabaseError`` (an ``OSError``) naming the file. A faulty or partial set of Vd files
    is an error only once a bandwidth is asked for. The opened data base is immutable.

    Parameters
    ----------
    folder : str or os.PathLike
        The folder of the data base files (``demo_folder()`` for the demo).
    """

    def __init__(self, folder):
        self._folder = os.fspath(folder)
        self._db = _core.Database(self._folder)
        self._provenance = None

    @property
    def folder(self):
        """The folder as given."""
        return self._folder

    @property
    def resolved_folder(self):
        """The folder as an absolute path with every link resolved, the one the files were
        read from."""
        return os.fspath(self._db.resolved_folder)

    @property
    def has_vd(self):
        """True when the Vd files were read, so that a bandwidth can be asked for."""
        return self._db.has_vd

    def _base_provenance(self):
        # The data base is immutable once opened: its provenance is built once and kept.
        if self._provenance is None:
            self._provenance = dict(_core.provenance(self._db, "", ""))
        return self._provenance

    def provenance(self, request="", history=""):
        """Where the numbers come from, as the global attributes of every file of the suite:
        ``noisemodel_version``, ``database_folder`` (resolved), ``database_folder_as_given``,
        ``database_sha256_<FILE>`` for every file read, ``database_is_demo`` (1 when the files
        are the demo data base's), and the ``request`` and ``history`` given.

        Parameters
        ----------
        request : str
            The request in the request language's words, for the attributes.
        history : str
            The command or call that made the result.

        Returns
        -------
        dict
            The global attributes, name -> text or integer.
        """
        return {**self._base_provenance(), "request": request, "history": history}

    def __repr__(self):
        return f"noisemodel.Database({self._folder!r})"

    def noise(self, *, lat=None, lon=None, freq=None, season=None, month=None, lmt=None,
              utc=None, block=None, manmade=None, bandwidth=None, receiver_nf=None,
              antenna_loss=None, unit="dbw", quantities=None):
        """The noise at sites, times and frequencies.

        Every argument may be a scalar or an array; the arrays broadcast against each other as
        numpy arguments do, and every quantity has the broadcast shape. Every argument may also
        be a text as ``noisecalc`` takes it (words in any case, ``"all"``, lists and ranges:
        ``season="Winter"``, ``month="jan"``, ``freq="2:10:2"``, ``manmade="RURAL"``): a text of
        one value is that value, of more the 1-D array of its values (``season="all"`` is
        ``[1, 2, 3, 4]``). The rules between the arguments (one of season and month, one of
        lmt, utc and block, antenna_loss only with receiver_nf, freq and manmade where a
        quantity asked depends on them) are the request builder's, as in ``noisecalc``.

        Parameters
        ----------
        lat : float or array_like
            Latitude, degrees, -90 to 90, south negative.
        lon : float or array_like
            Longitude, degrees as entered, west negative, -360 to 360.
        freq : float or array_like, optional
            Frequency, MHz, 0.01 to 30; needed unless no quantity asked depends on it (only
            ``fam`` does not).
        season : int, str or array_like, optional
            The local season 1 to 4 or "winter", "spring", "summer", "autumn": the season where the
            site is, so that winter at a southern site is June to August. Give a season or a month.
        month : int, str or array_like, optional
            The calendar month 1 to 12 (or "jan", "january"): the calendar quarter's file for every
            latitude.
        lmt : float or array_like, optional
            Local mean time, hours, 0 to below 24. Give one of lmt, utc and block.
        utc : float or array_like, optional
            Universal time, hours, 0 to below 24; the local mean time is UTC + longitude / 15.
        block : int or array_like, optional
            The time block 1 to 6, meaning its centre hour (2 to 22 LMT).
        manmade : str, int or array_like, optional
            "business", "residential", "rural", "quiet", or a power in dBW at 3 MHz, a whole number
            of -5 or below (e.g. -136); needed unless no quantity asked depends on it.
        bandwidth : float or array_like, optional
            Receiver bandwidth, Hz, above 0: adds Vd and the receiver view (needs the Vd files).
        receiver_nf : float or array_like, optional
            Receiver noise figure, dB, 0 or more: adds ``system_nf_db`` and ``external_share``.
        antenna_loss : float or array_like, optional
            Antenna and line loss, dB, 0 or more (0 unless given), with a receiver noise figure.
        unit : {"dbw", "fa"}
            The medians in dBW in 1 Hz or as Fa, dB above kT0b (any case).
        quantities : str or sequence of str, optional
            Names (a sequence, or a text of names separated by commas): the quantities to
            compute, and no more (each bit for bit what the full evaluation
            gives): ``"fam"`` alone needs no frequency and no man-made setting. By default every
            quantity the options allow.

        Returns
        -------
        Result
            A mapping of float32 arrays; its ``to_xarray()`` gives an ``xarray.Dataset`` where
            xarray is installed.
        """
        names = None if quantities is None else _quantity_names(quantities)
        given = dict(lat=lat, lon=lon, season=season, month=month, lmt=lmt, utc=utc,
                     block=block, freq=freq, manmade=manmade, bandwidth=bandwidth,
                     receiver_nf=receiver_nf, antenna_loss=antenna_loss)
        shape = _check_request(given, names)
        period_kind, time_kind = shape["period"], shape["time"]
        period, time = given[period_kind], given[time_kind]
        unit = _core.read_unit(str(unit), "unit")
        # Every argument by its reader, under its own name; the man-made setting is held as the
        # model's parameter mmparm.
        arguments = {("mmparm" if name == "manmade" else name): _read(name, value)
                     for name, value in given.items() if value is not None}
        try:
            shape = np.broadcast_shapes(*(value.shape for value in arguments.values()))
        except ValueError:
            varying = [("manmade" if name == "mmparm" else name, value.shape)
                       for name, value in arguments.items() if value.ndim]
            raise _refused(", ".join(name for name, _ in varying),
                           "do not broadcast together: " + ", ".join(
                               f"{name} {shape}" for name, shape in varying)) from None
        flat = {name: value.reshape(-1) if value.shape == shape
                else np.ascontiguousarray(np.broadcast_to(value, shape)).reshape(-1)
                for name, value in arguments.items()}
        out = _core.evaluate(
            self._db, list(shape), flat["lat"], flat["lon"], flat.get("freq"), period_kind,
            flat[period_kind], time_kind,
            None if time_kind == "block" else flat[time_kind],
            flat[time_kind] if time_kind == "block" else None,
            flat.get("mmparm"), unit, flat.get("bandwidth"), flat.get("receiver_nf"),
            flat.get("antenna_loss"), names)
        values = out["values"]
        if len(shape) != 1:
            values = {name: array.reshape(shape) for name, array in values.items()}

        def request():
            broadcast = {name: np.broadcast_to(value, shape) for name, value in arguments.items()}
            for name, array in out["request"].items():
                broadcast[name] = array.reshape(shape)
            return broadcast
        return Result(values, request, arguments, unit,
                      (self, "noise", dict(lat=lat, lon=lon, freq=freq, **{
                          period_kind: period, time_kind: time}, manmade=manmade,
                          quantities=names, bandwidth=bandwidth, receiver_nf=receiver_nf,
                          antenna_loss=antenna_loss, unit=unit)), shape=shape)

    def grid(self, *, lat=None, lon=None, freq=None, season=None, month=None, lmt=None, utc=None,
             block=None, manmade=None, quantities=None, bandwidth=None, receiver_nf=None,
             antenna_loss=None, unit="dbw", threads=0):
        """Quantities over a regular latitude/longitude grid.

        Every coordinate is converted to the model's REAL, so a chunk given slices of the axes of a
        bigger grid gives the same values, bit for bit, as those points of the bigger grid and as
        the point evaluation ``noise``. One period, one time (with ``utc`` the local mean time
        follows the longitude of each column), one frequency and one man-made setting, as for
        ``noise``. The grid is computed by the compiled model without holding the interpreter lock.

        Parameters
        ----------
        lat : array_like
            The latitude axis, degrees, 1-D float64 (e.g. from ``axis``).
        lon : array_like
            The longitude axis, degrees, 1-D float64.
        freq : float, optional
            Frequency, MHz, 0.01 to 30; needed only when a quantity asked depends on it (every
            quantity but ``fam``); without it the grid has no frequency axis.
        season : int or str, optional
            The local season 1 to 4 or "winter", "spring", "summer", "autumn": the season where the
            site is, so that winter at a southern site is June to August. Give a season or a month.
        month : int, optional
            The calendar month 1 to 12: the calendar quarter's file for every latitude.
        lmt : float, optional
            Local mean time, hours, 0 to below 24. Give one of lmt, utc and block.
        utc : float, optional
            Universal time, hours, 0 to below 24; the local mean time is UTC + longitude / 15.
        block : int, optional
            The time block 1 to 6, meaning its centre hour (2 to 22 LMT).
        manmade : str or int, optional
            "business", "residential", "rural", "quiet", or a power in dBW at 3 MHz, a whole number
            of -5 or below (e.g. -136); needed only when a quantity asked depends on it (not
            ``fam``, the atmospheric and galactic noise and Vd); without it the grid's
            ``manmade_setting`` is empty.
        bandwidth : float, optional
            Receiver bandwidth, Hz, above 0: adds Vd and the receiver view (needs the Vd files).
        receiver_nf : float, optional
            Receiver noise figure, dB, 0 or more: adds ``system_nf_db`` and ``external_share``.
        antenna_loss : float, optional
            Antenna and line loss, dB, 0 or more (0 unless given), with a receiver noise figure.
        unit : {"dbw", "fa"}
            The medians in dBW in 1 Hz or as Fa, dB above kT0b.
        quantities : str or sequence of str, optional
            One name or names of ``QUANTITIES`` (a sequence, or a text separated by commas); by
            default ``overall`` (the request builder's table of defaults).
        threads : int
            Threads of the computation: 0 all cores, 1 the caller's thread.

        Returns
        -------
        Result
            A mapping ``{name: float32 array of shape (len(lat), len(lon))}`` with the units,
            the provenance and ``to_xarray()`` as for ``noise``.
        """
        if quantities is None:
            quantities = _request_default("Database.grid", "quantity")[2]
        names = _quantity_names(quantities)
        given = dict(lat=lat, lon=lon, season=season, month=month, lmt=lmt, utc=utc,
                     block=block, freq=freq, manmade=manmade, bandwidth=bandwidth,
                     receiver_nf=receiver_nf, antenna_loss=antenna_loss)
        shape = _check_request(given, names)
        period_kind, time_kind = shape["period"], shape["time"]
        period, time = given[period_kind], given[time_kind]
        unit = _core.read_unit(str(unit), "unit")
        one = {}
        for name, value in given.items():
            if value is None or name in ("lat", "lon"):
                continue
            one[name] = _read(name, value)
            if np.ndim(one[name]) != 0:
                raise _refused(name, "one value for the whole grid, not an array")
        lat_axis = _numbers("lat", lat)
        lon_axis = _numbers("lon", lon)
        if lat_axis.ndim != 1 or lon_axis.ndim != 1:
            raise _refused("lat, lon", "one-dimensional axes (see noisemodel.axis)")
        period_value = one[period_kind]
        hours = 0.0 if time_kind == "block" else float(one[time_kind])
        block_number = int(one[time_kind]) if time_kind == "block" else 0
        threads = int(_whole_numbers("threads", threads))
        if threads < 0:
            raise _refused("threads", f"{threads} is below 0 (0 means all cores)")

        def optional(name):
            return None if name not in one else float(one[name])

        mmparm = int(one.get("manmade", 0))
        frequency = float(one["freq"]) if "freq" in one else float("nan")
        values = _core.grid(
            self._db, lat_axis, lon_axis, period_kind, int(period_value), time_kind, hours,
            block_number, frequency, mmparm, unit,
            optional("bandwidth"), optional("receiver_nf"), optional("antenna_loss"), names,
            threads)
        time_value = block_number if time_kind == "block" else np.float32(hours)
        call = dict(lat=_axis_text(lat_axis), lon=_axis_text(lon_axis), freq=freq,
                    **{period_kind: period, time_kind: time}, manmade=manmade,
                    quantities=names, bandwidth=bandwidth, receiver_nf=receiver_nf,
                    antenna_loss=antenna_loss, unit=unit)
        return Result(values, {}, {"lat": lat_axis, "lon": lon_axis}, unit, (self, "grid", call),
                      grid=(period_kind, int(period_value), time_kind, time_value,
                            np.float32(frequency), mmparm))
