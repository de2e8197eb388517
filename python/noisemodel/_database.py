"""The data base and its results: ``Database`` (a folder of coefficient files opened once, the
point and the grid evaluation) and ``Result`` (the quantities of an evaluation with the request
as the model took it and its provenance), with the demo data base of the package."""

from collections.abc import Mapping
import os

import numpy as np

from . import _core
from ._docs import shared_parameters
from ._errors import DatabaseError
from ._language import (_check_request, _numbers, _quantity_names, _read, _refused,
                        _request_default, _whole_numbers, shown)
from ._schema import (_MANMADE_SETTING_ATTRIBUTES, REQUEST_UNITS, _grid_layout, _layout_dataset,
                      _setting_text, _units_of, coordinate_attributes)

__all__ = ["Database", "Result", "demo_folder"]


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
    arguments : dict or callable
        The arguments as given, before broadcasting (they name the dimensions), or a function
        that returns them when first needed.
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
        self._given = arguments
        self._provenance = provenance
        self._grid = grid
        # The settings of a grid's maps, its scalar coordinates, as the call gave them.
        self._settings = ({name: provenance[2].get(name)
                           for name in ("bandwidth", "receiver_nf", "antenna_loss")}
                          if grid is not None and isinstance(provenance, tuple) else {})
        self.shape = next(iter(values.values())).shape if shape is None else shape
        self._units = None

    @property
    def _arguments(self):
        if callable(self._given):  # read when first asked for
            self._given = self._given()
        return self._given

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

    def to_geotiff(self, path):
        """Writes a grid's map as a GeoTIFF file (see ``noisemodel.raster``; needs GDAL).

        Parameters
        ----------
        path : str or os.PathLike
            The file, replaced when it exists.

        Returns
        -------
        None
            Nothing; the file is written.
        """
        from . import raster
        raster.to_geotiff(self, path)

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


def _period_time_unit(given, names, unit):
    """The request builder's rules for the arguments given and the quantities asked: the period
    and the time given (their kinds and values) and the unit read."""
    shape = _check_request(given, names)
    period_kind, time_kind = shape["period"], shape["time"]
    return (period_kind, given[period_kind], time_kind, given[time_kind],
            _core.read_unit(str(unit), "unit"))


def _noise_arguments(given):
    """Every argument of ``Database.noise`` given, by its reader, under its own name; the
    man-made setting is held as the model's parameter mmparm."""
    return {("mmparm" if name == "manmade" else name): _read(name, value)
            for name, value in given.items() if value is not None}


def _noise_request(arguments, shape, computed):
    """The request of ``Database.noise`` as the model took it: the arguments broadcast to the
    shape, with what the model computed of them (lmt, season, file_number)."""
    broadcast = {name: np.broadcast_to(value, shape) for name, value in arguments.items()}
    for name, array in computed.items():
        broadcast[name] = array.reshape(shape)
    return broadcast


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

    def survey(self, measurements, **options):
        """Measurements set beside the model.

        Parameters
        ----------
        measurements : str, os.PathLike, pandas.DataFrame or mapping of arrays
            The measurements (see ``noisemodel.survey.survey``).
        **options
            The options of ``noisemodel.survey.survey``.

        Returns
        -------
        noisemodel.survey.Survey
            The records, the sites and the plots.
        """
        from . import survey
        return survey.survey(self, measurements, **options)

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

    @property
    def is_demo(self):
        """True when the files are the demo data base's, whose numbers are made up to exercise
        the suite and say nothing about real noise."""
        return bool(self._base_provenance()["database_is_demo"])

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

    @shared_parameters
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
        @parameter season : int, str or array_like, optional
        @parameter month : int, str or array_like, optional
        @parameter lmt : float or array_like, optional
        @parameter utc : float or array_like, optional
        @parameter block : int or array_like, optional
        manmade : str, int or array_like, optional
            "business", "residential", "rural", "quiet", or a power in dBW at 3 MHz, a whole number
            of -5 or below (e.g. -136); needed unless no quantity asked depends on it.
        @parameter bandwidth : float or array_like, optional
        @parameter receiver_nf : float or array_like, optional
        @parameter antenna_loss : float or array_like, optional
        @parameters unit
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
        # One point of plain numbers and texts in one call, with the same checks in the same
        # order; any other arguments (arrays, numpy values, texts of lists) by the general path.
        point = _core.evaluate_point(self._db, lat, lon, freq, season, month, lmt, utc, block,
                                     manmade, bandwidth, receiver_nf, antenna_loss, unit, names)
        if point is not None:
            values, period_kind, time_kind, unit, *computed = point
            shape = ()

            def arguments():
                return _noise_arguments(given)

            def request():
                return _noise_request(arguments(), shape, dict(zip(
                    ("lmt", "season", "file_number"),
                    (np.array(value, dtype=dtype) for value, dtype in zip(
                        computed, (np.float32, np.int32, np.int32))))))
        else:
            period_kind, _, time_kind, _, unit = _period_time_unit(given, names, unit)
            arguments = _noise_arguments(given)
            try:
                shape = np.broadcast_shapes(*(value.shape for value in arguments.values()))
            except ValueError:
                varying = [("manmade" if name == "mmparm" else name, value.shape)
                           for name, value in arguments.items() if value.ndim]
                raise _refused(", ".join(name for name, _ in varying),
                               "do not broadcast together: " + ", ".join(
                                   f"{name} {shape}" for name, shape in varying)) from None
            # One value serves every point as it is.
            flat = {name: value.reshape(-1) if value.shape == shape or value.size == 1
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
                return _noise_request(arguments, shape, out["request"])
        return Result(values, request, arguments, unit,
                      (self, "noise", dict(lat=lat, lon=lon, freq=freq, **{
                          period_kind: given[period_kind], time_kind: given[time_kind]},
                          manmade=manmade, quantities=names, bandwidth=bandwidth,
                          receiver_nf=receiver_nf, antenna_loss=antenna_loss, unit=unit)),
                      shape=shape)

    @shared_parameters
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
        @parameters season month lmt utc block
        manmade : str or int, optional
            "business", "residential", "rural", "quiet", or a power in dBW at 3 MHz, a whole number
            of -5 or below (e.g. -136); needed only when a quantity asked depends on it (not
            ``fam``, the atmospheric and galactic noise and Vd); without it the grid's
            ``manmade_setting`` is empty.
        @parameters bandwidth receiver_nf antenna_loss unit
        quantities : str or sequence of str, optional
            One name or names of ``QUANTITIES`` (a sequence, or a text separated by commas); by
            default ``overall`` (the request builder's table of defaults).
        @parameters threads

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
        period_kind, period, time_kind, time, unit = _period_time_unit(given, names, unit)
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
