"""The schema of the suite's outputs as the compiled model defines it: the quantities, the request
coordinates, their units and attributes, the global attributes of a file and the layout of a
gridded output as an xarray.Dataset. Everything here mirrors a table of the C++ side (bound in
``_core``), so that every interface names and describes a value the same way."""

import functools

import numpy as np

from . import _core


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


@functools.lru_cache(maxsize=256)
def _units_of(names, unit):
    return {name: unit_of(name, unit) for name in names}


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


def _setting_text(mmparm):
    """The man-made setting of the model's parameters as text: its word, its power, or "" where
    none is set (0)."""
    array = np.asarray(mmparm)
    if array.ndim == 0:
        return _core.setting_text(int(array))
    if not array.size:
        return np.asarray(array, dtype=str)
    return np.vectorize(lambda value: _core.setting_text(int(value)), otypes=[object])(
        array).astype(str)
