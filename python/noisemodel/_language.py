"""The request language in Python: every list, range and word a user types is read by the
compiled readers of the API (bound in ``_core``), so that a text gives the same values, or the
same reason in the same words, in every interface; and the arguments of ``Database.noise`` and
``Database.grid`` (numbers, arrays, texts or arrays of texts) made into the model's values by
the same readers."""

import os
import re
import textwrap

import numpy as np

from . import _core
from ._errors import ArgumentError

__all__ = ["axis", "computed_frequency_list", "hour_range", "manmade_parameter", "shown",
           "read_frequencies", "read_hours", "read_blocks", "read_latitudes", "read_longitudes",
           "read_axis", "read_seasons", "read_months", "read_manmade", "read_unit",
           "read_quantities", "read_bandwidth", "read_receiver_nf", "read_antenna_loss"]


#: The readers of the request language, by name: the argument's name a message gives the text
#: by default is the compiled reader's. Each takes a text in the request language's words and
#: lists and returns its values, or raises an ``ArgumentError`` naming the argument.
_READERS = ("read_frequencies", "read_hours", "read_blocks", "read_latitudes",
            "read_longitudes", "read_axis", "read_seasons", "read_months", "read_manmade",
            "read_unit", "read_quantities", "read_bandwidth", "read_receiver_nf",
            "read_antenna_loss")

_PARAMETERS = """Parameters
----------
text : str
    The text, in the words and lists of the request language.
argument : str
    The name a message gives the text (by default ``{argument}``).

"""


def _reader(name):
    """The reader of the package over the compiled reader of that name: the text taken as str,
    the docstring the compiled reader's with the parameters."""
    compiled = getattr(_core, name)
    signature, _blank, doc = compiled.__doc__.partition("\n\n")
    argument = re.search(r"argument: str = '([^']*)'", signature).group(1)
    summary, returns, rest = doc.partition("Returns\n")

    def read(text, argument=argument):
        return compiled(str(text), argument)

    read.__name__ = read.__qualname__ = name
    read.__doc__ = (textwrap.fill(summary.strip(), 92) + "\n\n" +
                    _PARAMETERS.format(argument=argument) + returns + rest.rstrip())
    return read


for _name in _READERS:
    globals()[_name] = _reader(_name)
del _name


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


def computed_frequency_list(first, last, step):
    """The frequencies from first to last by step as the programs compute their list: each
    value the previous one plus the step in the model's 32-bit REALs, ending within 0.005 MHz
    below last or at it (so 0.1 to 1 by 0.1 is not 0.1 + i * 0.1). A float32 array, for
    comparing with a program's listing; ``read_frequencies`` reads a range as first + i * step.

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
