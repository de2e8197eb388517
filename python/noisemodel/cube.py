"""Noise cubes: the model over period, hour, frequency, latitude and longitude.

A cube holds chosen quantities over (month or season, hour, frequency, latitude, longitude).
It is evaluated lazily as dask arrays with one task per chunk: one period, one hour, one
frequency and a block of the latitude/longitude grid, computed by the compiled grid on one
thread. A task carries the data base as its folder path; each worker process opens the data
base once and keeps it. The same cube therefore comes out bit for bit the same in one process,
on a local cluster or on a cluster of many machines, and equal to the grid of the whole axes.

The times are UTC hours (``utc=``), so that a cube is a set of instants: day and night cross
every map; local mean time at every longitude (``lmt=``); or time blocks (``block=``).

Run as a command, ``/usr/bin/python3 -m noisemodel.cube --help``, it writes a cube to Zarr
(or, on the local machine, netCDF) under a temporary name, with a progress bar, and renames
it when it is complete.
"""

import argparse
import contextlib
import errno
import functools
import json
import math
import os
import shutil
import signal
import sys
import tempfile
import threading
import time
import warnings
from typing import NamedTuple

import numpy as np

import noisemodel
from noisemodel import _cli, _core
from noisemodel import shown as _shown

#: The command's name in its messages, and how it is run (its history attribute).
PROG = "noisemodel.cube"
COMMAND = "python3 -m noisemodel.cube"

try:
    dask = _cli.require("dask", "python3-dask", "noisemodel.cube")
    import dask.array as da
except _cli.MissingModule as missing:
    if __name__ == "__main__":  # the command: a message, not a traceback
        print(f"{PROG}: {missing}", file=sys.stderr)
        sys.exit(_cli.FAILED)
    raise

try:
    import xarray
except ImportError:  # the cube stays a set of dask arrays
    xarray = None

#: Points of one chunk (a block of one map) when no chunk size is given: about 4e6, 16 MB of
#: float32 per quantity.
DEFAULT_CHUNK_POINTS = 1 << 22

#: What 'all' means for --season and --month.
SEASONS = noisemodel.SEASONS
MONTHS = tuple(range(1, 13))


@functools.lru_cache(maxsize=None)
def _database(folder):
    """The data base of a folder, opened once per process and kept."""
    return noisemodel.Database(folder)


class Cube(NamedTuple):
    """A cube as plain dask arrays, for when xarray is not at hand.

    Parameters
    ----------
    data : dict
        Quantity name -> dask array over ``dims``.
    dims : tuple
        ("time", "freq", "lat", "lon") by month and UTC (the climatological time, month-major),
        else (period, time, "freq", "lat", "lon"); the period "month" or "season", the time
        "utc", "lmt" or "block".
    coords : dict
        Coordinate name -> numpy array of the schema's type over its dimensions (the
        layout's), the scalars 0-D.
    attrs : dict
        The provenance and the request, as strings and numbers.
    units : dict
        Quantity name -> unit.
    unit : str
        The unit choice of the medians, ``dbw`` or ``fa``.
    layout : dict
        The schema's layout of the cube (its coordinates' dimensions and attributes).
    """

    data: dict  # quantity name -> dask array over dims
    dims: tuple  # the layout's data dimensions
    coords: dict  # coordinate name -> numpy array (the scalars 0-D)
    attrs: dict  # provenance and request, as strings and numbers
    units: dict  # quantity name -> unit
    unit: str = "dbw"  # the unit choice of the medians
    layout: dict = None  # the schema's layout


def _evaluate(period, hour, freq, lat, lon, *, folder, period_name, periods,
              time_name, quantities, leading, **options):
    """One chunk: every quantity over one block of one map, by the grid on one thread; the
    block has the cube's leading axes (leading of them) of length 1."""
    values = _database(folder).grid(
        lat=lat, lon=lon, freq=float(freq[0]),
        **{period_name: periods[int(period[0])], time_name: hour[0].item()},
        quantities=quantities, threads=1, **options)
    block = np.empty((len(quantities),) + (1,) * leading + (lat.size, lon.size), np.float32)
    for i, name in enumerate(quantities):
        block[i] = values[name]
    return block


def _chunk_sizes(nlat, nlon, chunks):
    """Latitude and longitude points per chunk: given, or balanced near the default size."""
    if chunks is not None:
        clat, clon = chunks
        if clat < 1 or clon < 1:
            raise ValueError(f"chunk sizes must be 1 or more, not {clat} x {clon}")
        return min(clat, nlat), min(clon, nlon)
    if nlon > DEFAULT_CHUNK_POINTS:
        return 1, math.ceil(nlon / math.ceil(nlon / DEFAULT_CHUNK_POINTS))
    pieces = math.ceil(nlat * nlon / DEFAULT_CHUNK_POINTS)
    return math.ceil(nlat / pieces), nlon


#: The most values (points x quantities x periods x times x frequencies) of a cube that the
#: command computes unless --max-values raises it: 2e9 float32 values, 8 GB uncompressed.
DEFAULT_MAX_VALUES = 2_000_000_000


def _list(values):
    """One value or a sequence of them (a list, a range, an array) as a list."""
    if isinstance(values, (str, bytes)) or np.ndim(values) == 0:
        return [values]
    return list(values)


def _axis(name, values):
    values = np.asarray(values, np.float64)
    if values.ndim != 1 or values.size == 0:
        raise noisemodel._refused(name, "a non-empty 1-D axis")
    return values


def _size_of(lat, lon, quantities, periods, hours, freqs):
    return lat.size * lon.size * len(quantities) * len(periods) * hours.size * freqs.size


def cube(database, *, lat, lon, freq, month=None, season=None, utc=None, lmt=None, block=None,
         manmade=None, quantities=None, bandwidth=None, receiver_nf=None,
         antenna_loss=None, unit="dbw", chunks=None, as_xarray=None, max_values=None,
         history=None):
    """A lazily evaluated cube of noise quantities.

    Nothing is computed until the cube is; every period, time and frequency is first checked
    on the corners of the grid in this process, so that an argument the model refuses fails
    here with its own message.

    Parameters
    ----------
    database : str, os.PathLike or noisemodel.Database
        The data base folder (the same path on every worker) or an open Database.
    lat, lon : array_like
        1-D axes, degrees, south and west negative (``noisemodel.axis``).
    freq : float or sequence of float
        Frequencies, MHz, 0.01 to 30.
    month : int or sequence of int, optional
        Calendar months 1 to 12. Give months or seasons.
    season : int, str or sequence, optional
        Local seasons 1 to 4 or their names ("winter" ...).
    utc : float or sequence of float, optional
        Universal times, hours, 0 to below 24. Give one of utc, lmt and block.
    lmt : float or sequence of float, optional
        Local mean times, hours, 0 to below 24.
    block : int or sequence of int, optional
        Time blocks 1 to 6 (their centre hours LMT).
    manmade : str or int, optional
        "business", "residential", "rural", "quiet", or a power in dBW at 3 MHz (-5 or below);
        needed where a quantity asked depends on it.
    quantities : str or sequence of str, optional
        Names of ``noisemodel.QUANTITIES``, each once, as a sequence or a comma list; by
        default the cube's default of the request builder's table (overall).
    bandwidth : float, optional
        Receiver bandwidth, Hz, as for ``Database.grid``.
    receiver_nf : float, optional
        Receiver noise figure, dB.
    antenna_loss : float, optional
        Antenna and line loss, dB.
    unit : {"dbw", "fa"}
        The unit of the medians.
    chunks : tuple of int, optional
        (latitude points, longitude points) of one chunk; by default about 4e6 points.
    as_xarray : bool, optional
        False for a ``Cube`` of dask arrays even where xarray is installed.
    max_values : int, optional
        Refuse (``ArgumentError``) a cube of more values (points x quantities x periods x
        times x frequencies) than this; no cap by default.
    history : str, optional
        The global attribute ``history`` (by default this call).

    Returns
    -------
    xarray.Dataset or Cube
        Dims (time, freq, lat, lon) by month and UTC (one climatological time, month-major,
        with the coordinates month and utc on it), else (month or season, utc, lmt or block,
        freq, lat, lon); the layout of noisecalc's netCDF (see ``Result.to_xarray``), with
        units and the provenance in its attributes when xarray is installed (unless as_xarray
        is False), else a Cube of dask arrays.
    """
    db = _cli.database(database)
    folder = db.resolved_folder
    if quantities is None:
        quantities = _cli.default_of("cube", "quantity")[0]
    quantities = noisemodel._quantity_names(quantities)
    # The rules between the arguments are the request builder's; a cube has a frequency axis.
    shape = noisemodel._check_request(
        dict(lat=lat, lon=lon, month=month, season=season, utc=utc, lmt=lmt, block=block,
             freq=freq, manmade=manmade, bandwidth=bandwidth, receiver_nf=receiver_nf,
             antenna_loss=antenna_loss), quantities, frequency=True)
    period_name, time_name = shape["period"], shape["time"]
    given = dict(month=month, season=season, utc=utc, lmt=lmt, block=block)
    # Every period, time and frequency read as Database.grid reads one (words, lists and
    # ranges as text, numbers as themselves), as plain Python values.
    periods = tuple(np.asarray(noisemodel._read(period_name, given[period_name]))
                    .reshape(-1).tolist())
    hours = np.asarray(noisemodel._read(time_name, given[time_name])).reshape(-1)
    if hours.size == 0:
        raise noisemodel._refused(time_name, "no value given")
    freqs = _axis("freq", np.asarray(noisemodel._read("freq", freq)).reshape(-1))
    lat = _axis("lat", lat)
    lon = _axis("lon", lon)
    if not periods:
        raise noisemodel._refused(period_name, "no value given")
    values = _size_of(lat, lon, quantities, periods, hours, freqs)
    if max_values is not None and values > max_values:
        raise noisemodel._refused(
            "max_values", f"the cube holds {values:.4g} values ({lat.size} x {lon.size} points x "
            f"{len(quantities)} quantities x {len(periods)} periods x {hours.size} times x "
            f"{freqs.size} frequencies), more than the cap of {max_values:.4g}")
    clat, clon = _chunk_sizes(lat.size, lon.size, chunks)

    options = dict(manmade=manmade, bandwidth=bandwidth, receiver_nf=receiver_nf,
                   antenna_loss=antenna_loss, unit=unit)
    # Every period, time and frequency on the corners of the grid, in this process: an
    # argument the model refuses fails here with its own message, not later in a worker.
    corners_lat, corners_lon = lat[[0, -1]], lon[[0, -1]]
    for p in periods:
        for h in hours.tolist():
            for f in freqs.tolist():
                db.grid(lat=corners_lat, lon=corners_lon, freq=f,
                        **{period_name: p, time_name: h}, quantities=quantities,
                        threads=1, **options)

    # The schema's layout: the periods' numbers, the times, the frequencies and the axes as
    # the model takes them, the man-made setting and the options.
    read_period = _core.read_seasons if period_name == "season" else _core.read_months
    numbers = [read_period(p, period_name)[0] if isinstance(p, str) else p for p in periods]
    layout = noisemodel._grid_layout(
        period_name, numbers, time_name, hours.tolist(), freqs.tolist(), lat, lon,
        0 if manmade is None else noisemodel.manmade_parameter(manmade), bandwidth,
        receiver_nf, antenna_loss)
    dims = layout["data_dims"]
    # The maps' periods and times along the leading axes: one climatological time axis of
    # every time of every period (month-major), or the two axes.
    if dims[0] == "time":
        maps = np.arange(len(periods) * hours.size)
        leading = [(da.from_array(maps // hours.size, chunks=1), "t"),
                   (da.from_array(hours[maps % hours.size], chunks=1), "t")]
    else:
        leading = [(da.arange(len(periods), chunks=1), "p"),
                   (da.from_array(hours, chunks=1), "h")]
    leading.append((da.from_array(freqs, chunks=1), "f"))
    index = "q" + "".join(dict.fromkeys(i for _array, i in leading)) + "yx"
    with warnings.catch_warnings():
        # One task per map block is the point: many more blocks than any axis has.
        warnings.simplefilter("ignore", da.PerformanceWarning)
        stacked = da.blockwise(
            _evaluate, index,
            *[x for pair in leading for x in pair],
            da.from_array(lat, chunks=clat), "y",
            da.from_array(lon, chunks=clon), "x",
            new_axes={"q": len(quantities)},
            name="noise-cube-" + dask.base.tokenize(folder, periods, time_name, hours, freqs,
                                                    lat, lon, quantities, options),
            dtype=np.float32, meta=np.empty((0,) * len(index), np.float32),
            folder=folder, period_name=period_name, periods=periods, time_name=time_name,
            quantities=quantities, leading=len(index) - 3, **options)

    coords = {name: np.asarray(values, dtype)
              for name, dtype, _dims, _attrs, values in layout["coordinates"]}
    request = {period_name: list(periods), time_name: hours.tolist(),
               "freq": freqs.tolist(), "lat": _axis_summary(lat), "lon": _axis_summary(lon),
               "quantities": list(quantities), **options}
    result = Cube({name: stacked[i] for i, name in enumerate(quantities)}, dims, coords,
                  _attributes(db, request, history),
                  {name: noisemodel.unit_of(name, unit) for name in quantities}, unit, layout)
    if as_xarray is None:
        as_xarray = xarray is not None
    return to_xarray(result) if as_xarray else result


def _axis_summary(values):
    return {"first": float(values[0]), "last": float(values[-1]), "size": int(values.size)}


def _attributes(db, request, history):
    """The global attributes: the schema's provenance of the data base and the request, as
    flat attributes, which both Zarr and netCDF can carry."""
    text = json.dumps(request, sort_keys=True)
    if history is None:
        history = _core.call_history(f"noisemodel.cube.cube({db.folder!r}, **{text})")
    return {**_core.file_attributes(), **db.provenance(request=text, history=history)}


def to_xarray(result):
    """The Cube as an xarray.Dataset with coordinates and units.

    Parameters
    ----------
    result : Cube
        A cube of dask arrays.

    Returns
    -------
    xarray.Dataset
        The same arrays with coordinates, units and the provenance as attributes.
    """
    if xarray is None:
        raise _cli.MissingModule("xarray", "python3-xarray", "noisemodel.cube.to_xarray")
    variables = {name: (units, long_name) for name, units, long_name in _core.variables(
        list(result.data), result.unit)}
    data = {name: (result.dims, array, {"long_name": variables[name][1],
                                        "units": variables[name][0]})
            for name, array in result.data.items()}
    return noisemodel._layout_dataset(xarray, result.layout, data, result.attrs)


# Writing ------------------------------------------------------------------------------------

def _output_format(path):
    name = os.path.basename(os.path.normpath(path))
    if name.endswith(".zarr"):
        return "zarr"
    if name.endswith(".nc"):
        return "netcdf"
    raise _cli.Misuse("-o", f"'{_shown(path, shorten=False)}' is neither a Zarr store "
                      "(NAME.zarr) nor, locally, a netCDF file (NAME.nc)")


def _check_output(path, overwrite, prog=PROG):
    """Refuses an output that cannot be written, before any work is done: by the suite's write
    policy, a Zarr store that exists without overwrite; a netCDF file is replaced (the output
    file of the tools is opened and let go, so that its refusals are those of the write)."""
    fmt = _output_format(path)
    if fmt == "zarr":
        _cli.check_folder_output(path, overwrite)
    else:
        _cli.check_file_output(prog, path)
    return fmt


def _worker_view(folder, output_folder):
    """What a worker sees of the data base (opening it for the tasks to come) and of the
    output being written."""
    try:
        files = _files_of(_database(folder).provenance())
    except Exception as error:  # reported to the client, which names the worker
        files = str(error)
    return {"version": noisemodel.__version__, "files": files,
            "output": os.path.isdir(output_folder)}


def _files_of(attrs):
    return {name: value for name, value in attrs.items()
            if name.startswith("database_sha256_")}


def _check_workers(client, attrs, output_folder):
    """Every worker must run this module's version and see the same data base and output."""
    folder = attrs["database_folder"]
    views = client.run(_worker_view, folder, output_folder)
    if not views:
        raise RuntimeError("the cluster has no workers")
    for worker, view in sorted(views.items()):
        if view["version"] != attrs["noisemodel_version"]:
            raise RuntimeError(f"worker {_shown(worker)} runs noisemodel "
                               f"{_shown(view['version'])}, this process "
                               f"{attrs['noisemodel_version']}")
        if view["files"] != _files_of(attrs):
            reason = (_shown(view["files"]) if isinstance(view["files"], str)
                      else "its files differ from this process's (changed since the worker "
                      "opened them? restart the workers)")
            raise RuntimeError(f"worker {_shown(worker)} does not see the data base "
                               f"{_shown(folder, shorten=False)}: {reason}")
        if not view["output"]:
            raise RuntimeError(f"worker {_shown(worker)} does not see the output folder "
                               f"{_shown(output_folder, shorten=False)}: put it on storage "
                               "every worker sees")


def _full(temporary):
    """The errno of a write that failed for want of room: the disk full (nearly no block left
    for this user) or the file at the file-size limit; None otherwise."""
    import resource
    try:
        stat = os.statvfs(os.path.dirname(os.path.abspath(temporary)))
        if stat.f_bavail * stat.f_frsize < (1 << 20):
            return errno.ENOSPC
        limit = resource.getrlimit(resource.RLIMIT_FSIZE)[0]
        if limit != resource.RLIM_INFINITY and os.stat(temporary).st_size >= limit - (1 << 16):
            return errno.EFBIG
    except OSError:
        pass
    return None


def _write_netcdf(dataset, temporary, progress, workers, diagnostics):
    """The netCDF writer of a child process: the standard error (where the HDF5 library prints
    its error stack) goes into the file diagnostics; a failure is its last line."""
    fd = os.open(diagnostics, os.O_WRONLY | os.O_APPEND)
    os.dup2(fd, 2)
    os.close(fd)
    code = 1
    # The output file is locked by the run that writes it; the HDF5 library's own lock on it
    # would be refused.
    os.environ["HDF5_USE_FILE_LOCKING"] = "FALSE"
    try:
        # The compression given replaces a variable's encoding: the attributes that name the
        # grid mapping (see noisemodel._layout_dataset) are kept in it.
        encoding = {name: {**{key: value for key, value in dataset[name].encoding.items()
                              if key in noisemodel._NAMING_ATTRIBUTES},
                           "zlib": True, "shuffle": True, "complevel": 4}
                    for name in dataset.data_vars}
        with _local_progress(progress), \
                dask.config.set(scheduler="threads", num_workers=workers):
            dataset.to_netcdf(temporary, engine="netcdf4", encoding=encoding)
        code = 0
    except BaseException as error:
        with contextlib.suppress(BaseException):
            print(f"noisemodel-writer-error: {error}", file=sys.stderr, flush=True)
    finally:
        # Straight out: the libraries may fail outside Python when they close a file that
        # could not be written.
        sys.stdout.flush()
        os._exit(code)


@contextlib.contextmanager
def _signals_deferred():
    """Holds an interrupt, a termination request and a hang-up until the block is done, then
    lets them act: a child process cut off while it reads its task would report a truncated
    pickle, and could not be stopped. Where the signals cannot be handled here (not the main
    thread) the block runs as it is."""
    if threading.current_thread() is not threading.main_thread():
        yield
        return
    caught = []
    previous = {}
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        handler = signal.getsignal(number)
        if handler in (signal.SIG_IGN, None):
            continue
        previous[number] = handler
        signal.signal(number, lambda n, frame: caught.append(n))
    try:
        yield
    finally:
        for number, handler in previous.items():
            signal.signal(number, handler)
        for number in caught[:1]:
            signal.raise_signal(number)


def _in_child(dataset, path, temporary, progress, workers):
    """Writes the netCDF file in a child process, so that the netCDF and HDF5 libraries,
    which may fail outside Python after a failed write, cannot take this process with them,
    and their diagnostics are held. A failure becomes an OSError in plain words naming the
    file (a full disk: no space left on the device); on success what was held is shown."""
    import multiprocessing
    fd, diagnostics = tempfile.mkstemp(prefix="noisemodel-netcdf-")
    os.close(fd)
    try:
        child = multiprocessing.get_context("spawn").Process(
            target=_write_netcdf, args=(dataset, temporary, progress, workers, diagnostics))
        try:
            with _signals_deferred():
                child.start()
            child.join()
        except BaseException:
            if child.pid is not None:
                child.kill()
                child.join()
            raise
        with open(diagnostics, encoding="utf-8", errors="replace") as f:
            text = f.read()
    finally:
        os.unlink(diagnostics)
    if child.exitcode == 0:
        sys.stderr.write(text)
        return
    for code, words in ((errno.ENOSPC, ("No space left", "errno = 28")),
                        (errno.EFBIG, ("File too large", "errno = 27")),
                        (errno.EDQUOT, ("Disk quota", "errno = 122"))):
        if any(word in text for word in words):
            raise OSError(code, os.strerror(code), path)
    code = _full(temporary)
    if code is not None:
        raise OSError(code, os.strerror(code), path)
    if child.exitcode in (-signal.SIGINT, -signal.SIGTERM):
        raise KeyboardInterrupt()
    reason = text.rpartition("noisemodel-writer-error: ")[2].strip() or "the writer ended"
    raise OSError(errno.EIO, _shown(f"the netCDF writer failed: {reason}"), path)


def _local_progress(progress):
    if not progress:
        return contextlib.nullcontext()
    from dask.diagnostics import ProgressBar
    return ProgressBar(out=sys.stdout)


def write(dataset, path, *, client=None, progress=False, overwrite=False, workers=None,
          prog=PROG, partials=None):
    """Writes a cube to path, chunk by chunk, whole or not at all.

    The output is written under a unique temporary name beside it (kept locked while this run
    lives, so that a later run removes it as stale only when this one ended without
    finishing) and appears under its name only when complete; a failure leaves nothing behind.

    Parameters
    ----------
    dataset : xarray.Dataset
        A cube from ``cube()``.
    path : str or os.PathLike
        NAME.zarr: a Zarr store, written by the workers of client when one is given, else by
        threads of this process. NAME.nc: a netCDF file (zlib with shuffle), only without a
        client, written by a child process.
    client : distributed.Client, optional
        The cluster that computes and writes the chunks.
    progress : bool
        Show the progress on the standard output.
    overwrite : bool
        Replace an existing Zarr store (a folder); a netCDF file is replaced without it.
    workers : int, optional
        Threads of this process when there is no client (default: all cores).
    prog : str
        The name that notes and messages give.
    partials : list, optional
        Receives the temporary name written, so that a caller who stops the workers after a
        failure can remove what they wrote into it meanwhile.
    """
    if xarray is None:
        raise _cli.MissingModule("xarray", "python3-xarray", "writing a cube")
    fmt = _check_output(path, overwrite, prog)
    if fmt == "netcdf" and client is not None:
        raise _cli.Misuse("-o", f"'{_shown(path, shorten=False)}': netCDF is written by one "
                          "process; write Zarr on a cluster")
    future = None
    with _cli.partial_output(prog, path, folder=fmt == "zarr",
                             overwrite=overwrite) as temporary:
        if partials is not None:
            partials.append(temporary)
        try:
            if fmt == "netcdf":
                # Opened, written and closed by a child process (see _in_child).
                _in_child(dataset, path, temporary, progress, workers)
                return
            delayed = dataset.to_zarr(temporary, mode="w", compute=False, consolidated=True)
            if client is not None:
                _check_workers(client, dataset.attrs, temporary)
                with _signals_deferred():
                    future = client.compute(delayed)
                if progress:
                    import distributed
                    with client.as_current():
                        distributed.progress(future)
                    print(file=sys.stdout, flush=True)
                future.result()
            else:
                with _local_progress(progress):
                    delayed.compute(scheduler="threads", num_workers=workers)
        except BaseException:
            if future is not None:
                _stop(client, future)
            raise


def _stop(client, future, patience=30.0):
    """Cancels a computation and waits (a while) for the chunks being written to end, so
    that none of them lands in the output after it is removed."""
    try:
        client.cancel(future, force=True)
        deadline = time.monotonic() + patience
        while time.monotonic() < deadline and any(client.processing().values()):
            time.sleep(0.1)
    except Exception:  # a lost scheduler: nothing more is running there
        pass


# The command --------------------------------------------------------------------------------

def _chunk(text):
    parts = text.lower().replace("x", ",").split(",")
    if len(parts) != 2 or not all(p.strip().isdigit() for p in parts):
        raise _cli.Misuse("--chunk", f"'{_shown(text)}' is not LAT,LON (points per chunk)")
    sizes = tuple(int(p) for p in parts)
    if min(sizes) < 1:
        raise _cli.Misuse("--chunk", "sizes must be 1 or more")
    return sizes


def _parser():
    parser = _cli.parser(
        PROG,
        description="Computes a cube of radio noise quantities over month or season, time, "
        "frequency, latitude and longitude, and writes it chunk by chunk to Zarr "
        "(or netCDF on the local machine). Runs on a local cluster of all cores by default "
        "(reachable only by this command: TLS with credentials made for the run, every port "
        "on 127.0.0.1), on a running Dask cluster with --scheduler.",
        epilog=_cli.LIST_HELP + " --lat and --lon are grid axes: a value or FIRST:LAST:STEP. "
        "On a cluster the data base and the output must be on storage every worker sees, "
        "under the same path.")
    _cli.add_database(parser)
    _cli.add_site(parser, many=True, name=False)
    _cli.add_period(parser, many=True)
    _cli.add_time(parser, many=True, command="cube")
    _cli.add_frequency(parser, many=True, axis=True)
    _cli.add_manmade(parser)
    _cli.add_quantity(parser, "cube")
    _cli.add_unit(parser)
    _cli.add_receiver(parser)
    parser.add_argument("-o", "--output", required=True, metavar="OUT.zarr",
                        help="output: a Zarr store, or OUT.nc for netCDF without --scheduler")
    parser.add_argument("--overwrite", action="store_true",
                        help="replace an existing Zarr store (a folder); a netCDF file is "
                        "replaced without it, as every file output of the suite")
    parser.add_argument("--max-values", type=int, default=DEFAULT_MAX_VALUES, metavar="N",
                        help="the most values (points x quantities x periods x times x "
                        f"frequencies) of the cube (default {DEFAULT_MAX_VALUES:.0e}, "
                        f"{DEFAULT_MAX_VALUES * 4 / 1e9:.0f} GB of float32)")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="address of a running Dask scheduler, e.g. tls://host:8786 "
                        "(its credentials from Dask's configuration)")
    parser.add_argument("--workers", type=int, metavar="N",
                        help="local worker processes (default: all cores; at most one per "
                        f"processor and {WORKER_MEMORY // 2**20} MB of available memory)")
    parser.add_argument("--dashboard", metavar="PORT", type=int,
                        help="serve the local cluster's dashboard on 127.0.0.1:PORT "
                        "(default: no dashboard)")
    parser.add_argument("--chunk", metavar="LAT,LON",
                        help="latitude and longitude points of one chunk "
                        f"(default: about {DEFAULT_CHUNK_POINTS:.1e} points)")
    parser.add_argument("--progress", action=argparse.BooleanOptionalAction, default=None,
                        help="a progress bar (default: when the output is a terminal)")
    return parser


def _request(args):
    """The arguments of cube() from the command line."""
    request = _cli.request_of(args)
    if args.chunk:
        request["chunks"] = _chunk(args.chunk)
    return request


#: The name of a run's worker folder in the temporary folder starts so.
WORKER_SPACE_PREFIX = "noisemodel-cube-workers-"

#: A worker folder younger than this (seconds) is left alone even when unlocked: the run that
#: made it may not have locked it yet.
_STALE_AFTER = 10.0


def _locked_folder(path, wait):
    """A descriptor of the folder holding an exclusive lock on it, or None when another process
    holds one (without wait)."""
    import fcntl
    fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | (0 if wait else fcntl.LOCK_NB))
    except BlockingIOError:
        os.close(fd)
        return None
    except BaseException:
        os.close(fd)
        raise
    return fd


def remove_stale_worker_spaces(prog=PROG, parent=None):
    """Removes the worker folders that killed runs of this user left in the temporary folder
    (no longer locked by a living run), with a note for each.

    Parameters
    ----------
    prog : str
        The name the notes give.
    parent : str, optional
        The folder to look in (by default the temporary folder).
    """
    import shutil
    parent = tempfile.gettempdir() if parent is None else parent
    try:
        entries = list(os.scandir(parent))
    except OSError:
        return
    for entry in entries:
        if not entry.name.startswith(WORKER_SPACE_PREFIX):
            continue
        try:
            status = entry.stat(follow_symlinks=False)
            if (not entry.is_dir(follow_symlinks=False) or status.st_uid != os.getuid()
                    or status.st_mtime > time.time() - _STALE_AFTER):
                continue
            fd = _locked_folder(entry.path, wait=False)
        except OSError:
            continue
        if fd is None:  # a run that is still working in it
            continue
        try:
            shutil.rmtree(entry.path, ignore_errors=True)
        finally:
            os.close(fd)
        print(f"{prog}: note: removed {_shown(entry.path, shorten=False)}, the worker folder of "
              "a run that ended without finishing", file=sys.stderr)


@contextlib.contextmanager
def _worker_space():
    """A temporary folder for the workers' spill and lock files, removed at the end. It stays
    locked while the run lives, so that the next run removes it when this one is killed."""
    import dask.config
    import shutil
    remove_stale_worker_spaces()
    space = tempfile.mkdtemp(prefix=WORKER_SPACE_PREFIX)
    lock = None
    try:
        lock = _locked_folder(space, wait=True)
        with dask.config.set({"temporary-directory": space}):
            yield space
    finally:
        shutil.rmtree(space, ignore_errors=True)
        if lock is not None:
            os.close(lock)


def local_cluster(workers, *, dashboard=None, local_directory=None):
    """A cluster of this machine that only this process can use.

    Worker processes of one thread each; TLS with credentials made for it
    (``Security.temporary()``), so that another user of the machine cannot connect and run
    code; the scheduler's, the workers' and their HTTP ports on 127.0.0.1 only; no dashboard
    unless a port is given (then on 127.0.0.1), and without one no HTTP page at all (the HTTP
    servers, which take no credentials, answer every path with 404).

    Parameters
    ----------
    workers : int
        The number of worker processes.
    dashboard : int, optional
        The port of a dashboard on 127.0.0.1.
    local_directory : str, optional
        The folder of the workers' spill and lock files.

    Returns
    -------
    tuple
        (cluster, client); close both when done.
    """
    import logging
    import distributed
    from distributed.security import Security
    _cli.require("cryptography", "python3-cryptography", "the local cluster's TLS")
    security = Security.temporary()
    # The workers leave an interrupt (Ctrl-C reaches the whole process group) to this
    # process, which stops them in order.
    main_thread = threading.current_thread() is threading.main_thread()
    previous = signal.signal(signal.SIGINT, signal.SIG_IGN) if main_thread else None
    # The HTTP servers of the scheduler and the workers speak plain HTTP to any local user: without
    # a dashboard they serve no page at all (no logs, call stacks, task keys or folders), and the
    # workers' processes take the same setting.
    import dask.config
    closed = {"distributed.scheduler.http.routes": [], "distributed.worker.http.routes": []}
    try:
        with dask.config.set(closed if dashboard is None else {}):
            cluster = distributed.LocalCluster(
                n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                protocol="tls://", security=security,
                # The HTTP servers on loopback as well; the dashboard's pages only when asked.
                dashboard_address=f"127.0.0.1:{dashboard or 0}",
                scheduler_kwargs={"dashboard": dashboard is not None},
                worker_dashboard_address="127.0.0.1:0",
                local_directory=local_directory, silence_logs=logging.CRITICAL)
    finally:
        if main_thread:
            signal.signal(signal.SIGINT, previous)
    try:
        client = distributed.Client(cluster, security=security, set_as_default=False)
    except BaseException:
        cluster.close()
        raise
    return cluster, client


def _connect(address, prog):
    """A client of a running scheduler; a scheduler that is not reached by TLS gets a
    warning, since whoever can reach it can run code here and on its workers."""
    import distributed
    if not address.startswith("tls://"):
        print(f"{prog}: warning: the scheduler {_shown(address, shorten=False)} is not reached "
              "by TLS: whoever can reach it can run code in this command and on its workers "
              "(give tls://HOST:PORT with the credentials in Dask's configuration)",
              file=sys.stderr)
    try:
        # Dask's connect timeout (30 s unless its configuration says otherwise).
        timeout = dask.config.get("distributed.comm.timeouts.connect")
        return distributed.Client(address, timeout=timeout, set_as_default=False)
    except (OSError, ValueError, TypeError) as error:
        raise OSError(errno.ECONNREFUSED,
                      f"cannot connect: {_shown(str(error))}", address) from None


#: The memory a worker process of the local cluster is given room for: the interpreter, the
#: module, a chunk's maps and Dask's own.
WORKER_MEMORY = 512 * 2**20


def max_workers():
    """The most worker processes this process can run.

    Returns
    -------
    int
        One per processor it may use, and no more than the memory available has room for
        (``WORKER_MEMORY`` each), at least one.
    """
    cores = len(os.sched_getaffinity(0))
    try:
        with open("/proc/meminfo") as f:
            available = next(int(line.split()[1]) * 1024 for line in f
                             if line.startswith("MemAvailable:"))
    except (OSError, StopIteration, ValueError, IndexError):
        return cores
    return max(1, min(cores, available // WORKER_MEMORY))


def _run(argv, parser):
    args = parser.parse_args(argv)
    cores = len(os.sched_getaffinity(0))
    if args.workers is not None and args.workers < 1:
        raise _cli.Misuse("--workers", "give 1 or more")
    if args.workers is not None and args.workers > (bound := max_workers()):
        raise _cli.Misuse("--workers", f"{args.workers} is more than the {bound} worker "
                          f"processes this machine can run (one per processor of the {cores} "
                          f"this command may use, {WORKER_MEMORY // 2**20} MB of memory "
                          "available for each)")
    if args.max_values < 1:
        raise _cli.Misuse("--max-values", "give 1 or more")
    request = _request(args)
    progress = sys.stdout.isatty() if args.progress is None else args.progress

    # An output of no known kind, or netCDF from a cluster, is misuse; an output that cannot
    # be written is an output problem.
    fmt = _output_format(args.output)
    if fmt == "netcdf" and args.scheduler:
        raise _cli.Misuse("-o", f"'{_shown(args.output, shorten=False)}': netCDF is written "
                          "by one process; write Zarr on a cluster")
    _check_output(args.output, args.overwrite, PROG)
    db = _cli.database(args.db)
    _cli.check_not_an_input(args.output, db)
    _cli.demo_note(PROG, db)
    history = " ".join([COMMAND] + [_cli.shown(a, shorten=False) for a in
                                 (sys.argv[1:] if argv is None else argv)])
    try:
        dataset = cube(db, **request, max_values=args.max_values, history=history)
    except noisemodel.ArgumentError as error:
        if "cap of" in str(error):
            misuse = _cli.argument_misuse(error)
            raise _cli.Misuse("--max-values" if misuse.argument == "command line"
                              else misuse.argument,
                              f"{misuse.reason}; --max-values raises the cap") from None
        raise

    client = cluster = None
    partials = []
    with _worker_space() as space:
        try:
            if args.scheduler:
                client = _connect(args.scheduler, PROG)
            elif fmt == "zarr":
                cluster, client = local_cluster(args.workers or cores, dashboard=args.dashboard,
                                                local_directory=space)
            write(dataset, args.output, client=client, progress=progress,
                  overwrite=args.overwrite, workers=args.workers or cores, prog=PROG,
                  partials=partials)
        except (KeyboardInterrupt, _cli.Terminated):
            print(f"{PROG}: {_shown(args.output, shorten=False)} not written",
                  file=sys.stderr)
            raise
        except (OSError, noisemodel.Error, _cli.Misuse, _cli.MissingModule, _cli.OutputError):
            raise
        except Exception as error:  # a worker's failure: the output is not written
            raise OSError(errno.EIO, _shown(str(error)), args.output) from None
        finally:
            if client is not None:
                client.close()
            if cluster is not None:
                cluster.close()
            # A chunk that a worker was still writing when the run was stopped may have brought
            # back part of the partial store after it was removed: with the workers gone, what
            # is left goes too.
            for partial in partials:
                if os.path.isdir(partial) and not os.path.islink(partial):
                    shutil.rmtree(partial, ignore_errors=True)
    return 0


main = _cli.command_main(PROG, lambda argv: _run(argv, _parser()),
                         "computes a cube and writes it")


if __name__ == "__main__":
    # Run the functions of the importable module, not of __main__: tasks name the functions
    # they call, and a worker elsewhere knows noisemodel.cube but not this __main__.
    from noisemodel import cube as _importable
    sys.exit(_importable.main())
