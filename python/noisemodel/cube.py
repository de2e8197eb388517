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

This module holds the public functions and the command; the task of a chunk is in
``_cube_compute``, the netCDF file's child process in ``_cube_netcdf`` and the Dask cluster
(local or running, the workers' folder and their check) in ``_cube_cluster``.
"""

import argparse
import errno
import json
import math
import os
import shutil
import sys
import warnings
from typing import NamedTuple

import numpy as np

from . import _cli, _core
from ._docs import shared_parameters
from ._cube_cluster import (WORKER_MEMORY, WORKER_SPACE_PREFIX, check_workers, connect,
                            local_cluster, max_workers, remove_stale_worker_spaces, stop,
                            worker_space)
from ._cube_compute import evaluate, local_progress, signals_deferred
from ._cube_netcdf import write_netcdf
from ._errors import ArgumentError, Error
from ._language import (_check_request, _quantity_names, _read, _refused, manmade_parameter,
                        shown)
from ._schema import SEASONS, _grid_layout, _layout_dataset, unit_of

__all__ = ["COMMAND", "Cube", "DEFAULT_CHUNK_POINTS", "DEFAULT_MAX_VALUES", "MONTHS", "PROG",
           "SEASONS", "WORKER_MEMORY", "WORKER_SPACE_PREFIX", "cube", "local_cluster", "main",
           "max_workers", "remove_stale_worker_spaces", "to_xarray", "write"]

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

#: The months a cube can take, as 'all' gives them to --month (the seasons: ``SEASONS``).
MONTHS = tuple(range(1, 13))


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


def _axis(name, values):
    values = np.asarray(values, np.float64)
    if values.ndim != 1 or values.size == 0:
        raise _refused(name, "a non-empty 1-D axis")
    return values


def _size_of(lat, lon, quantities, periods, hours, freqs):
    return lat.size * lon.size * len(quantities) * len(periods) * hours.size * freqs.size


@shared_parameters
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
    @parameters bandwidth receiver_nf antenna_loss unit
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
    quantities = _quantity_names(quantities)
    # The rules between the arguments are the request builder's; a cube has a frequency axis.
    shape = _check_request(
        dict(lat=lat, lon=lon, month=month, season=season, utc=utc, lmt=lmt, block=block,
             freq=freq, manmade=manmade, bandwidth=bandwidth, receiver_nf=receiver_nf,
             antenna_loss=antenna_loss), quantities, frequency=True)
    period_name, time_name = shape["period"], shape["time"]
    given = dict(month=month, season=season, utc=utc, lmt=lmt, block=block)
    # Every period, time and frequency read as Database.grid reads one (words, lists and
    # ranges as text, numbers as themselves), as plain Python values.
    periods = tuple(np.asarray(_read(period_name, given[period_name]))
                    .reshape(-1).tolist())
    hours = np.asarray(_read(time_name, given[time_name])).reshape(-1)
    if hours.size == 0:
        raise _refused(time_name, "no value given")
    freqs = _axis("freq", np.asarray(_read("freq", freq)).reshape(-1))
    lat = _axis("lat", lat)
    lon = _axis("lon", lon)
    if not periods:
        raise _refused(period_name, "no value given")
    values = _size_of(lat, lon, quantities, periods, hours, freqs)
    if max_values is not None and values > max_values:
        raise _refused(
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
    layout = _grid_layout(
        period_name, numbers, time_name, hours.tolist(), freqs.tolist(), lat, lon,
        0 if manmade is None else manmade_parameter(manmade), bandwidth,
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
            evaluate, index,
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
                  {name: unit_of(name, unit) for name in quantities}, unit, layout)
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
    return _layout_dataset(xarray, result.layout, data, result.attrs)


# Writing ------------------------------------------------------------------------------------

def _output_format(path):
    name = os.path.basename(os.path.normpath(path))
    if name.endswith(".zarr"):
        return "zarr"
    if name.endswith(".nc"):
        return "netcdf"
    raise _cli.Misuse("-o", f"'{shown(path, shorten=False)}' is neither a Zarr store "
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
        raise _cli.Misuse("-o", f"'{shown(path, shorten=False)}': netCDF is written by one "
                          "process; write Zarr on a cluster")
    future = None
    with _cli.partial_output(prog, path, folder=fmt == "zarr",
                             overwrite=overwrite) as temporary:
        if partials is not None:
            partials.append(temporary)
        try:
            if fmt == "netcdf":
                # Opened, written and closed by a child process.
                write_netcdf(dataset, path, temporary, progress, workers)
                return
            delayed = dataset.to_zarr(temporary, mode="w", compute=False, consolidated=True)
            if client is not None:
                check_workers(client, dataset.attrs, temporary)
                with signals_deferred():
                    future = client.compute(delayed)
                if progress:
                    import distributed
                    with client.as_current():
                        distributed.progress(future)
                    print(file=sys.stdout, flush=True)
                future.result()
            else:
                with local_progress(progress):
                    delayed.compute(scheduler="threads", num_workers=workers)
        except BaseException:
            if future is not None:
                stop(client, future)
            raise


# The command --------------------------------------------------------------------------------

def _chunk(text):
    parts = text.lower().replace("x", ",").split(",")
    if len(parts) != 2 or not all(p.strip().isdigit() for p in parts):
        raise _cli.Misuse("--chunk", f"'{shown(text)}' is not LAT,LON (points per chunk)")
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
        raise _cli.Misuse("-o", f"'{shown(args.output, shorten=False)}': netCDF is written "
                          "by one process; write Zarr on a cluster")
    _check_output(args.output, args.overwrite, PROG)
    db = _cli.database(args.db)
    _cli.check_not_an_input(args.output, db)
    _cli.demo_note(PROG, db)
    history = _core.command_history(COMMAND.split() + list(sys.argv[1:] if argv is None else argv))
    try:
        dataset = cube(db, **request, max_values=args.max_values, history=history)
    except ArgumentError as error:
        if "cap of" in str(error):
            misuse = _cli.argument_misuse(error)
            raise _cli.Misuse("--max-values" if misuse.argument == "command line"
                              else misuse.argument,
                              f"{misuse.reason}; --max-values raises the cap") from None
        raise

    client = cluster = None
    partials = []
    with worker_space() as space:
        try:
            if args.scheduler:
                client = connect(args.scheduler, PROG)
            elif fmt == "zarr":
                cluster, client = local_cluster(args.workers or cores, dashboard=args.dashboard,
                                                local_directory=space)
            write(dataset, args.output, client=client, progress=progress,
                  overwrite=args.overwrite, workers=args.workers or cores, prog=PROG,
                  partials=partials)
        except (KeyboardInterrupt, _cli.Terminated):
            print(f"{PROG}: {shown(args.output, shorten=False)} not written",
                  file=sys.stderr)
            raise
        except (OSError, Error, _cli.Misuse, _cli.MissingModule, _cli.OutputError):
            raise
        except Exception as error:  # a worker's failure: the output is not written
            raise OSError(errno.EIO, shown(str(error)), args.output) from None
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
    # The importable module's main, so that the command runs the functions and classes its
    # users import (noisemodel.cube), not a second copy of them as __main__.
    from noisemodel import cube as _importable
    sys.exit(_importable.main())
