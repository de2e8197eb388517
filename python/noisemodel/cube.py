"""Noise cubes: the model over period, hour, frequency, latitude and longitude.

A cube holds chosen quantities over (month or season, hour, frequency, latitude, longitude).
It is evaluated lazily as dask arrays with one task per chunk: one period, one hour, one
frequency and a block of the latitude/longitude grid, computed by the compiled grid on one
thread. A task carries the data base as its folder path; each worker process opens the data
base once and keeps it. The same cube therefore comes out bit for bit the same in one process,
on a local cluster or on a cluster of many machines, and equal to the grid of the whole axes.

Hours are UTC by default (``utc=``), so that a cube is a set of instants: day and night cross
every map. With ``lmt=`` they are local mean time at every longitude.

Run as a command, ``python3 -m noisemodel.cube --help``, it writes a cube to Zarr (or, on the
local machine, netCDF) under a temporary name, with a progress bar, and renames it when it is
complete.
"""

import argparse
import contextlib
import functools
import json
import math
import os
import re
import shutil
import signal
import sys
import threading
import time
import warnings
from typing import NamedTuple

import numpy as np

try:
    import dask
    import dask.array as da
except ImportError as missing:
    raise ImportError("noisemodel.cube needs dask (Debian: python3-dask, and "
                      "python3-distributed for clusters)") from missing

import noisemodel
from noisemodel import _core
from noisemodel import shown as _shown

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
        (period, hour, "freq", "lat", "lon"); the period "month" or "season", the hour "utc" or
        "lmt".
    coords : dict
        Dimension name -> 1-D numpy array.
    attrs : dict
        Provenance and request, as strings and numbers.
    units : dict
        Quantity name -> unit.
    """

    data: dict  # quantity name -> dask array over dims
    dims: tuple  # (period, hour, "freq", "lat", "lon"); period "month" or "season"
    coords: dict  # dim name -> 1-D numpy array
    attrs: dict  # provenance and request, as strings and numbers
    units: dict  # quantity name -> unit


def _evaluate(period, hour, freq, lat, lon, *, folder, period_name, periods,
              time_name, quantities, **options):
    """One chunk: every quantity over one block of one map, by the grid on one thread."""
    values = _database(folder).grid(
        lat=lat, lon=lon, freq=float(freq[0]),
        **{period_name: periods[int(period[0])], time_name: float(hour[0])},
        quantities=quantities, threads=1, **options)
    block = np.empty((len(quantities), 1, 1, 1, lat.size, lon.size), np.float32)
    for i, name in enumerate(quantities):
        block[i, 0, 0, 0] = values[name]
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


def _one_of(name_a, a, name_b, b):
    if (a is None) == (b is None):
        raise ValueError(f"give exactly one of {name_a} and {name_b}")
    return (name_a, a) if a is not None else (name_b, b)


def _list(values):
    """One value or a sequence of them (a list, a range, an array) as a list."""
    if isinstance(values, (str, bytes)) or np.ndim(values) == 0:
        return [values]
    return list(values)


def _axis(name, values):
    values = np.asarray(values, np.float64)
    if values.ndim != 1 or values.size == 0:
        raise ValueError(f"{name} must be a non-empty 1-D axis")
    return values


def cube(database, *, lat, lon, freq, month=None, season=None, utc=None, lmt=None,
         manmade, quantities=("overall",), bandwidth=None, receiver_nf=None,
         antenna_loss=None, unit="dbw", chunks=None, as_xarray=None):
    """A lazily evaluated cube of noise quantities.

    Nothing is computed until the cube is; every period, hour and frequency is first checked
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
        Universal times, hours, 0 to below 24. Give UTC or LMT hours.
    lmt : float or sequence of float, optional
        Local mean times, hours, 0 to below 24.
    manmade : str or int
        "business", "residential", "rural", "quiet", or a power in dBW at 3 MHz (-5 or below).
    quantities : str or sequence of str
        Names of ``noisemodel.QUANTITIES``.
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

    Returns
    -------
    xarray.Dataset or Cube
        Dims (month or season, utc or lmt, freq, lat, lon), with units and provenance in its
        attributes when xarray is installed (unless as_xarray is False), else a Cube of dask
        arrays.
    """
    if isinstance(database, noisemodel.Database):
        folder = database.provenance()["folder"]
    else:
        folder = os.fspath(database)
    folder = os.path.abspath(folder)
    db = _database(folder)
    period_name, periods = _one_of("month", month, "season", season)
    time_name, hours = _one_of("utc", utc, "lmt", lmt)
    # As given (the model refuses what it cannot use), as plain Python values.
    periods = tuple(np.asarray(_list(periods)).tolist())
    hours = _axis(time_name, _list(hours))
    freqs = _axis("freq", _list(freq))
    lat = _axis("lat", lat)
    lon = _axis("lon", lon)
    quantities = (quantities,) if isinstance(quantities, str) else tuple(quantities)
    if not quantities or not periods:
        raise ValueError("a cube needs at least one quantity and one period")
    clat, clon = _chunk_sizes(lat.size, lon.size, chunks)

    options = dict(manmade=manmade, bandwidth=bandwidth, receiver_nf=receiver_nf,
                   antenna_loss=antenna_loss, unit=unit)
    # Every period, hour and frequency on the corners of the grid, in this process: an
    # argument the model refuses fails here with its own message, not later in a worker.
    corners_lat, corners_lon = lat[[0, -1]], lon[[0, -1]]
    for p in periods:
        for h in hours:
            for f in freqs:
                db.grid(lat=corners_lat, lon=corners_lon, freq=float(f),
                        **{period_name: p, time_name: float(h)}, quantities=quantities,
                        threads=1, **options)

    with warnings.catch_warnings():
        # One task per map block is the point: many more blocks than any axis has.
        warnings.simplefilter("ignore", da.PerformanceWarning)
        stacked = da.blockwise(
            _evaluate, "qphfyx",
            da.arange(len(periods), chunks=1), "p",
            da.from_array(hours, chunks=1), "h",
            da.from_array(freqs, chunks=1), "f",
            da.from_array(lat, chunks=clat), "y",
            da.from_array(lon, chunks=clon), "x",
            new_axes={"q": len(quantities)},
            name="noise-cube-" + dask.base.tokenize(folder, periods, hours, freqs, lat, lon,
                                                    quantities, options),
            dtype=np.float32, meta=np.empty((0,) * 6, np.float32),
            folder=folder, period_name=period_name, periods=periods, time_name=time_name,
            quantities=quantities, **options)

    dims = (period_name, time_name, "freq", "lat", "lon")
    coords = {period_name: np.asarray(periods), time_name: hours, "freq": freqs,
              "lat": lat, "lon": lon}
    request = {"database": folder, period_name: list(periods), time_name: hours.tolist(),
               "freq": freqs.tolist(), "lat": _axis_summary(lat), "lon": _axis_summary(lon),
               "quantities": list(quantities), **options}
    result = Cube({name: stacked[i] for i, name in enumerate(quantities)}, dims, coords,
                  _attributes(db.provenance(), request),
                  {name: noisemodel.unit_of(name, unit) for name in quantities})
    if as_xarray is None:
        as_xarray = xarray is not None
    return to_xarray(result) if as_xarray else result


def _axis_summary(values):
    return {"first": float(values[0]), "last": float(values[-1]), "size": int(values.size)}


def _attributes(provenance, request):
    """Provenance as flat attributes, which both Zarr and netCDF can carry."""
    attrs = {
        **noisemodel.CF_ATTRIBUTES,
        "source": f"noisemodel {provenance['version']}",
        "noisemodel_version": provenance["version"],
        "database_folder": provenance["folder"],
    }
    for name, digest in sorted(provenance["files"].items()):
        attrs[f"database_sha256_{name}"] = digest
    attrs["provenance"] = json.dumps(provenance, sort_keys=True)
    attrs["request"] = json.dumps(request, sort_keys=True)
    return attrs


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
        raise RuntimeError("xarray is not installed (Debian: python3-xarray)")
    coords = {}
    for name, values in result.coords.items():
        unit, long_name = noisemodel.REQUEST_UNITS[name]
        attrs = {"long_name": long_name}
        if values.dtype.kind != "U":  # seasons by name carry no unit
            attrs["units"] = unit
        coords[name] = (name, values, attrs)
    data = {name: (result.dims, array, {"units": result.units[name],
                                        "long_name": noisemodel.QUANTITIES[name][1]})
            for name, array in result.data.items()}
    return xarray.Dataset(data, coords=coords, attrs=result.attrs)


# Writing ------------------------------------------------------------------------------------

def _output_format(path):
    name = os.path.basename(os.path.normpath(path))
    if name.endswith(".zarr"):
        return "zarr"
    if name.endswith(".nc"):
        return "netcdf"
    raise ValueError(f"{_shown(path, shorten=False)}: the output is a Zarr store (NAME.zarr) "
                     "or, locally, "
                     "a netCDF file (NAME.nc)")


def _temporary_name(path):
    parent, name = os.path.split(os.path.normpath(os.path.abspath(path)))
    return os.path.join(parent, f".{name}.partial-{os.getpid()}")


def _remove(path):
    if os.path.isdir(path) and not os.path.islink(path):
        shutil.rmtree(path, ignore_errors=True)
    elif os.path.lexists(path):
        os.unlink(path)


def _check_output(path, overwrite):
    """Refuses an output that cannot be written, before any work is done."""
    fmt = _output_format(path)
    parent = os.path.dirname(os.path.abspath(path))
    if not os.path.isdir(parent):
        raise FileNotFoundError(f"{_shown(path, shorten=False)}: the folder "
                                f"{_shown(parent, shorten=False)} does not exist")
    if os.path.lexists(path) and not overwrite:
        raise FileExistsError(f"{_shown(path, shorten=False)} exists "
                              "(give --overwrite to replace it)")
    return fmt


def _worker_view(folder, output_folder):
    """What a worker sees of the data base (opening it for the tasks to come) and of the
    output being written."""
    try:
        files = _database(folder).provenance()["files"]
    except Exception as error:  # reported to the client, which names the worker
        files = str(error)
    return {"version": noisemodel.__version__, "files": files,
            "output": os.path.isdir(output_folder)}


def _check_workers(client, attrs, output_folder):
    """Every worker must run this module's version and see the same data base and output."""
    provenance = json.loads(attrs["provenance"])
    views = client.run(_worker_view, provenance["folder"], output_folder)
    if not views:
        raise RuntimeError("the cluster has no workers")
    for worker, view in sorted(views.items()):
        if view["version"] != provenance["version"]:
            raise RuntimeError(f"worker {worker} runs noisemodel {view['version']}, "
                               f"this process {provenance['version']}")
        if view["files"] != provenance["files"]:
            reason = (view["files"] if isinstance(view["files"], str)
                      else "its files differ from this process's (changed since the worker "
                      "opened them? restart the workers)")
            raise RuntimeError(f"worker {worker} does not see the data base "
                               f"{provenance['folder']}: {reason}")
        if not view["output"]:
            raise RuntimeError(f"worker {worker} does not see the output folder "
                               f"{output_folder}: put it on storage every worker sees")


def write(dataset, path, *, client=None, progress=False, overwrite=False, workers=None):
    """Writes a cube to path, chunk by chunk.

    The output appears under its name only when complete; a failure leaves nothing behind.

    Parameters
    ----------
    dataset : xarray.Dataset
        A cube from ``cube()``.
    path : str or os.PathLike
        NAME.zarr: a Zarr store, written by the workers of client when one is given, else by
        threads of this process. NAME.nc: a netCDF file, only without a client.
    client : distributed.Client, optional
        The cluster that computes and writes the chunks.
    progress : bool
        Show the progress on the standard error output.
    overwrite : bool
        Replace an existing output.
    workers : int, optional
        Threads of this process when there is no client (default: all cores).
    """
    if xarray is None:
        raise RuntimeError("writing a cube needs xarray (Debian: python3-xarray)")
    fmt = _check_output(path, overwrite)
    if fmt == "netcdf" and client is not None:
        raise ValueError(f"{_shown(path, shorten=False)}: netCDF is written by one process; "
                         "write Zarr on a cluster")
    temporary = _temporary_name(path)
    _remove(temporary)
    future = None
    try:
        if fmt == "zarr":
            delayed = dataset.to_zarr(temporary, mode="w-", compute=False, consolidated=True)
        else:
            delayed = dataset.to_netcdf(temporary, engine="netcdf4", compute=False)
        if client is not None:
            _check_workers(client, dataset.attrs, temporary)
            future = client.compute(delayed)
            if progress:
                import distributed
                with client.as_current():
                    distributed.progress(future)
                print(file=sys.stdout, flush=True)
            future.result()
        else:
            from dask.diagnostics import ProgressBar
            with ProgressBar(out=sys.stdout) if progress else contextlib.nullcontext():
                delayed.compute(scheduler="threads", num_workers=workers)
        if os.path.lexists(path):
            old = temporary + ".old"
            os.rename(path, old)
            os.rename(temporary, path)
            _remove(old)
        else:
            os.rename(temporary, path)
    except BaseException:
        try:
            if future is not None:
                _stop(client, future)
        finally:  # even when a second interrupt cuts the wait short
            _remove(temporary)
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

class _Misuse(Exception):
    """A command-line value that cannot be used; the message names the option."""


def _number(text, option):
    """A number by the model's grammar (an optional sign, digits with an optional point, an
    optional E or D exponent), as noisecalc reads one, converted to the nearest double."""
    text = text.strip()
    value = _core.read_double(text)
    if value is None:
        raise _Misuse(f"{option}: '{_shown(text)}' is not a number")
    if value == "out_of_range":
        raise _Misuse(f"{option}: '{_shown(text)}' is too large")
    return value


def _range(text, option):
    """A:B:S, the axis from A by S up to B; a single number is a one-point axis."""
    parts = text.split(":")
    if len(parts) == 1:
        return np.array([_number(parts[0], option)])
    if len(parts) != 3:
        raise _Misuse(f"{option}: '{_shown(text)}' is not FIRST:LAST:STEP")
    first, last, step = (_number(part, option) for part in parts)
    try:
        return noisemodel.axis(first, last, step)
    except noisemodel.ArgumentError as error:
        raise _Misuse(f"{option}: '{_shown(text)}': {error}") from None


def _values(text, option):
    """A number, a comma list of numbers or a range A:B:S."""
    if ":" in text:
        return _range(text, option)
    return np.array([_number(part, option) for part in text.split(",")])


def _frequencies(text):
    """Frequencies as noisecalc takes them: values, ranges summed as the programs sum them, std."""
    try:
        return noisemodel.frequencies(text, "--freq")
    except noisemodel.ArgumentError as error:
        raise _Misuse(str(error)) from None


def _hours(text):
    """Hours as noisecalc takes them: values and ranges first + i * step, rounded once to a REAL."""
    try:
        return noisemodel.hours(text, "--hours")
    except noisemodel.ArgumentError as error:
        raise _Misuse(str(error)) from None


def _months(text):
    if text == "all":
        return list(MONTHS)
    # whole numbers as months; anything else for the model to refuse in its own words
    return [int(v) if v == int(v) else v for v in _values(text, "--month").tolist()]


def _seasons(text):
    if text == "all":
        return list(SEASONS)
    return [part.strip() for part in text.split(",")]


def _manmade(text):
    return int(text) if re.fullmatch(r"[+-]?\d+", text.strip()) else text.strip()


def _chunk(text):
    parts = text.lower().replace("x", ",").split(",")
    if len(parts) != 2 or not all(re.fullmatch(r"\d+", p.strip()) for p in parts):
        raise _Misuse(f"--chunk: '{_shown(text)}' is not LAT,LON (points per chunk)")
    sizes = tuple(int(p) for p in parts)
    if min(sizes) < 1:
        raise _Misuse("--chunk: sizes must be 1 or more")
    return sizes


def _parser():
    parser = argparse.ArgumentParser(
        prog="python3 -m noisemodel.cube",
        description="Computes a cube of radio noise quantities over month or season, hour, "
        "frequency, latitude and longitude, and writes it chunk by chunk to Zarr "
        "(or netCDF on the local machine). Runs on a local cluster of all cores by default, "
        "on a running Dask cluster with --scheduler.",
        epilog="Lists: a value, a comma list or FIRST:LAST:STEP (FIRST + i*STEP up to LAST; "
        "for --freq the programs' running sum, as noisecalc has it, and std the built-in "
        "list). "
        "On a cluster the data base and the output must be on storage every worker sees, "
        "under the same path. Exit status: 0 done, 1 data base, output or computation "
        "problem, 2 misuse.")
    # Values such as -90:90:1 or -136 are values, not options.
    parser._negative_number_matcher = re.compile(r"^-(\d|\.\d)")
    parser.add_argument("--version", action="version",
                        version=f"%(prog)s {noisemodel.__version__}")
    parser.add_argument("--db", default=".", metavar="DIR",
                        help="data base folder (default: the current folder)")
    parser.add_argument("--lat", required=True, metavar="A:B:S", help="latitudes, degrees")
    parser.add_argument("--lon", required=True, metavar="A:B:S",
                        help="longitudes, degrees, west negative")
    period = parser.add_mutually_exclusive_group(required=True)
    period.add_argument("--month", metavar="LIST", help="months 1 to 12, or 'all'")
    period.add_argument("--season", metavar="LIST",
                        help="local seasons winter,spring,summer,autumn, or 'all'")
    parser.add_argument("--hours", default="0:23:1", metavar="LIST",
                        help="hours, UTC unless --lmt (default: 0:23:1)")
    parser.add_argument("--lmt", action="store_true",
                        help="the hours are local mean time at every longitude")
    parser.add_argument("--freq", required=True, metavar="LIST",
                        help="frequencies, MHz: values, FIRST:LAST:STEP or std")
    parser.add_argument("--manmade", required=True, metavar="M",
                        help="business, residential, rural, quiet, or a power in dBW at "
                        "3 MHz such as -136")
    parser.add_argument("--quantity", action="append", metavar="NAME",
                        help="a quantity to compute, repeatable (default: overall): "
                        + ", ".join(noisemodel.QUANTITIES))
    parser.add_argument("--unit", choices=("dbw", "fa"), default="dbw",
                        help="medians in dBW or as Fa, dB above kT0b (default: dbw)")
    parser.add_argument("--bandwidth", type=float, metavar="HZ",
                        help="receiver bandwidth for the Vd and receiver quantities")
    parser.add_argument("--receiver-nf", type=float, metavar="DB",
                        help="receiver noise figure, for system_nf_db and external_share")
    parser.add_argument("--antenna-loss", type=float, metavar="DB",
                        help="antenna and line loss, with --receiver-nf")
    parser.add_argument("-o", "--output", required=True, metavar="OUT.zarr",
                        help="output: a Zarr store, or OUT.nc for netCDF without --scheduler")
    parser.add_argument("--overwrite", action="store_true", help="replace an existing output")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="address of a running Dask scheduler, e.g. tcp://host:8786")
    parser.add_argument("--workers", type=int, metavar="N",
                        help="local worker processes (default: all cores)")
    parser.add_argument("--chunk", metavar="LAT,LON",
                        help="latitude and longitude points of one chunk "
                        f"(default: about {DEFAULT_CHUNK_POINTS:.1e} points)")
    parser.add_argument("--progress", action=argparse.BooleanOptionalAction, default=None,
                        help="a progress bar (default: when the output is a terminal)")
    return parser


def _request(args):
    """The arguments of cube() from the command line."""
    request = dict(lat=_range(args.lat, "--lat"), lon=_range(args.lon, "--lon"),
                   freq=_frequencies(args.freq), manmade=_manmade(args.manmade),
                   quantities=tuple(args.quantity or ("overall",)), unit=args.unit,
                   bandwidth=args.bandwidth, receiver_nf=args.receiver_nf,
                   antenna_loss=args.antenna_loss)
    if args.month is not None:
        request["month"] = _months(args.month)
    else:
        request["season"] = _seasons(args.season)
    request["lmt" if args.lmt else "utc"] = _hours(args.hours)
    if args.chunk:
        request["chunks"] = _chunk(args.chunk)
    return request


def local_cluster(workers):
    """A cluster of this machine.

    Worker processes of one thread each, on the loopback interface only, without a dashboard.

    Parameters
    ----------
    workers : int
        The number of worker processes.

    Returns
    -------
    tuple
        (cluster, client); close both when done.
    """
    import logging
    import distributed
    # The workers leave an interrupt (Ctrl-C reaches the whole process group) to this
    # process, which stops them in order.
    main_thread = threading.current_thread() is threading.main_thread()
    previous = signal.signal(signal.SIGINT, signal.SIG_IGN) if main_thread else None
    try:
        cluster = distributed.LocalCluster(
            n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
            dashboard_address=None, scheduler_kwargs={"dashboard_address": "127.0.0.1:0"},
            silence_logs=logging.CRITICAL)
    finally:
        if main_thread:
            signal.signal(signal.SIGINT, previous)
    return cluster, distributed.Client(cluster, set_as_default=False)


def main(argv=None):
    """The command ``python3 -m noisemodel.cube``: computes a cube and writes it.

    Parameters
    ----------
    argv : list of str, optional
        The arguments; by default the command line's.

    Returns
    -------
    int
        The exit status: 0 written, 1 an error of the model or the output, 2 misuse, 130
        interrupted.
    """
    parser = _parser()
    args = parser.parse_args(argv)
    prog = parser.prog
    cores = len(os.sched_getaffinity(0))
    if args.workers is not None and args.workers < 1:
        parser.error("--workers: give 1 or more")
    try:
        request = _request(args)
    except _Misuse as error:
        parser.error(str(error))
    progress = sys.stdout.isatty() if args.progress is None else args.progress

    # An output of no known kind, or netCDF from a cluster, is misuse; an output that cannot
    # be written is an output problem.
    try:
        fmt = _output_format(args.output)
    except ValueError as error:
        parser.error(str(error))
    if fmt == "netcdf" and args.scheduler:
        parser.error(f"{_shown(args.output, shorten=False)}: netCDF is written by one process; "
                     "write Zarr on a cluster")
    try:
        _check_output(args.output, args.overwrite)
    except OSError as error:
        print(f"{prog}: {error}", file=sys.stderr)
        return 1
    folder = os.path.abspath(args.db)
    try:
        _database(folder)
    except (noisemodel.Error, OSError) as error:
        print(f"{prog}: data base {_shown(args.db, shorten=False)}: {error}", file=sys.stderr)
        return 1
    try:
        dataset = cube(folder, **request)
    except ValueError as error:  # the model's own message for an argument it refuses
        parser.error(str(error))
    except noisemodel.Error as error:
        print(f"{prog}: {error}", file=sys.stderr)
        return 1

    # A termination request ends the run like an interrupt: the partial output is removed.
    # It may come twice (to the process and to its group); the second must not cut the
    # clean-up short.
    def terminate(number, frame):
        signal.signal(number, signal.SIG_IGN)
        sys.exit(128 + number)

    signal.signal(signal.SIGTERM, terminate)
    client = cluster = None
    try:
        if args.scheduler:
            import distributed
            try:
                client = distributed.Client(args.scheduler, timeout="30s",
                                            set_as_default=False)
            except (OSError, ValueError) as error:
                print(f"{prog}: scheduler {_shown(args.scheduler, shorten=False)}: {error}",
                      file=sys.stderr)
                return 1
        elif fmt == "zarr":
            cluster, client = local_cluster(args.workers or cores)
        write(dataset, args.output, client=client, progress=progress,
              overwrite=args.overwrite, workers=args.workers or cores)
    except KeyboardInterrupt:
        print(f"{prog}: interrupted; {_shown(args.output, shorten=False)} not written",
              file=sys.stderr)
        return 130
    except Exception as error:  # a worker's failure, a full disk: the output is not written
        print(f"{prog}: {_shown(args.output, shorten=False)}: {error}", file=sys.stderr)
        return 1
    finally:
        if client is not None:
            client.close()
        if cluster is not None:
            cluster.close()
    return 0


if __name__ == "__main__":
    # Run the functions of the importable module, not of __main__: tasks name the functions
    # they call, and a worker elsewhere knows noisemodel.cube but not this __main__.
    from noisemodel import cube as _importable
    sys.exit(_importable.main())
