"""Pictures of the noise: against frequency, against the hour of the day, and world maps.

As functions, each drawing into a new matplotlib figure (or into axes you give) and returning
``Plot(figure, data)``, where ``data`` holds the arrays drawn::

    import noisemodel
    from noisemodel import plot

    db = noisemodel.Database("build/release/demo")
    p = plot.frequency(db, lat=35.0, lon=-75.0, season="winter", lmt=14.0, manmade="business")
    p.figure.savefig("frequency.png")

and as a command with the batch command's option names::

    python3 -m noisemodel.plot frequency --db DIR --lat 35 --lon -75 --season winter \\
        --lmt 14 --manmade business -o frequency.png
    python3 -m noisemodel.plot diurnal --db DIR --lat 35 --lon -75 --freq 1,5,10 \\
        --manmade rural -o diurnal.svg
    python3 -m noisemodel.plot map --db DIR --month 1 --utc 0 --freq 1 --manmade quiet \\
        -o map.pdf

The file's format follows its extension: .png, .svg or .pdf.
"""

import argparse
from collections import namedtuple
import functools
import json
import os
import sys
import tempfile

import numpy as np

import noisemodel
from noisemodel import _core

Plot = namedtuple("Plot", "figure data")
Plot.__doc__ = """A drawn figure and the arrays it shows.

Parameters
----------
figure : matplotlib.figure.Figure
    The figure, to save or show.
data : dict
    The arrays it shows, name -> numpy.ndarray (each plot says which).
"""

#: The file formats by extension.
FORMATS = {".png": "png", ".svg": "svg", ".pdf": "pdf"}

#: The medians drawn against frequency, with their colours and labels.
MEDIANS = (
    ("atmo", "tab:blue", "atmospheric"),
    ("gal", "tab:purple", "galactic"),
    ("manmade", "tab:orange", "man-made"),
    ("overall", "black", "overall"),
)

SEASON_LABELS = noisemodel.SEASONS
MONTH_LABELS = ("January", "February", "March", "April", "May", "June", "July", "August",
                "September", "October", "November", "December")
_MEDIANS = {entry[0] for entry in _core.QUANTITIES if entry[5]}
MANMADE_LABELS = {-1: "business", -2: "residential", -3: "rural", -4: "quiet rural"}

# The frequency axis of the frequency plot: 0.01 to 30 MHz, 60 points a decade.
FREQUENCY_POINTS = 210
# The hours of the diurnal plot: every quarter of an hour from 0 to 23.75.
HOUR_STEP = 0.25


@functools.lru_cache(maxsize=1)
def coastlines():
    """The coastlines of the maps: a list of (n, 2) arrays of longitude and latitude, degrees
    (Natural Earth 1:110m land, public domain; see data/README.md)."""
    path = os.path.join(os.path.dirname(__file__), "data", "coastlines.json")
    with open(path, encoding="utf-8") as f:
        document = json.load(f)
    return [np.asarray(line, dtype=np.float64) for line in document["lines"]]


def _figure(**kwargs):
    # A figure of its own, outside pyplot's global state, so that the functions can run in
    # any thread and never open a window.
    from matplotlib.figure import Figure
    return Figure(**kwargs)


def _period_text(season, month, lat):
    """The period for a title; a value out of range is shown as given (the model refuses it)."""
    if month is not None:
        m = int(month)
        return MONTH_LABELS[m - 1] if 1 <= m <= 12 else f"month {month}"
    if isinstance(season, str):
        return season
    s = int(season)
    return SEASON_LABELS[s - 1] if 1 <= s <= 4 else f"season {season}"


def _time_text(lmt, utc, block):
    if utc is not None:
        return f"{float(utc):g} h UTC"
    if block is not None:
        return f"time block {int(block)} (its centre hour LMT)"
    return f"{float(lmt):g} h LMT"


def _manmade_text(manmade):
    if isinstance(manmade, str):
        return {"quiet": "quiet rural"}.get(manmade, manmade) + " man-made noise"
    mmparm = noisemodel.manmade_parameter(manmade)
    return MANMADE_LABELS.get(mmparm, f"man-made noise {-mmparm} dBW at 3 MHz")


def _axis_label(quantity, unit):
    """"median overall noise (dB above kT0b)", "overall noise: lower decile deviation (dB)"."""
    if quantity not in noisemodel.QUANTITIES:
        raise noisemodel.ArgumentError(f"quantity: '{noisemodel.shown(str(quantity))}' is not "
                                       "a quantity (known: "
                                       + ", ".join(noisemodel.QUANTITIES) + ")")
    long_name = noisemodel.QUANTITIES[quantity][1]
    if quantity in _MEDIANS and unit == "fa":
        return f"{long_name}, Fa (dB above kT0b)"
    return f"{long_name} ({noisemodel.unit_of(quantity, unit)})"


def _unit_label(quantity, unit):
    """"fam (dB above kT0b)", "overall (dBW in 1 Hz)", "overall, Fa (dB above kT0b)"."""
    if quantity in _MEDIANS and unit == "fa":
        return f"{quantity}, Fa (dB above kT0b)"
    return f"{quantity} ({noisemodel.unit_of(quantity, unit)})"


def _level_format(levels):
    """The format of contour labels: as many decimals as the levels need to be shown as they
    are (9.3, 9.4 ... at a 0.1 dB step; -150, -140 ... at a 10 dB step), the same for all."""
    levels = np.asarray(levels, dtype=float)
    steps = np.diff(levels)
    scale = steps.min() if steps.size and steps.min() > 0 else max(1.0, np.abs(levels).max())
    for decimals in range(0, 7):
        if np.all(np.abs(levels - np.round(levels, decimals)) <= 1e-6 * scale):
            break
    return f"%.{decimals}f"


def _site_text(lat, lon, name):
    site = f"{float(lat):.2f}°, {float(lon):.2f}°"
    return f"{name}, {site}" if name else site


def frequency(db, *, lat, lon, manmade, season=None, month=None, lmt=None, utc=None,
              block=None, unit="fa", name=None, ax=None):
    """The noise against frequency at one site, period and time.

    The atmospheric, galactic, man-made and overall medians on a logarithmic axis from 0.01 to
    30 MHz, the overall decile band (the levels exceeded 90 % and 10 % of the time) shaded, and
    a second axis in the other unit.

    Parameters
    ----------
    db : noisemodel.Database
        The opened data base.
    lat : float
        Latitude, degrees, -90 to 90, south negative.
    lon : float
        Longitude, degrees as entered, west negative.
    manmade : str or int
        "business", "residential", "rural", "quiet", or a power in dBW at 3 MHz (-5 or below).
    season : int or str, optional
        The local season 1 to 4 or its name (the season where the site is).
    month : int, optional
        The calendar month 1 to 12.
    lmt : float, optional
        Local mean time, hours, 0 to below 24.
    utc : float, optional
        Universal time, hours, 0 to below 24.
    block : int, optional
        Time block 1 to 6 (its centre hour).
    unit : {"fa", "dbw"}
        The medians drawn as Fa, dB above kT0b (the default, second axis dBW), or as dBW in 1 Hz.
    name : str, optional
        The site's name in the title.
    ax : matplotlib.axes.Axes, optional
        The axes to draw into; by default a new figure.

    Returns
    -------
    Plot
        The figure and ``data``: ``freq`` (MHz), the four medians in that unit, ``lower`` =
        overall - dl and ``upper`` = overall + du.
    """
    if unit not in ("fa", "dbw"):
        raise noisemodel.ArgumentError(f"unit: '{noisemodel.shown(str(unit))}' is neither "
                                       "'dbw' nor 'fa'")
    freq = np.geomspace(0.01, 30.0, FREQUENCY_POINTS)
    r = db.noise(lat=lat, lon=lon, freq=freq, season=season, month=month, lmt=lmt, utc=utc,
                 block=block, manmade=manmade, unit=unit)
    data = {"freq": freq}
    for key, _colour, _label in MEDIANS:
        data[key] = r[key]
    data["lower"] = r["overall"] - r["dl"]
    data["upper"] = r["overall"] + r["du"]

    figure = ax.figure if ax is not None else _figure(figsize=(8, 5.5), layout="constrained")
    if ax is None:
        ax = figure.add_subplot()
    ax.fill_between(freq, data["lower"], data["upper"], color="0.8",
                    label="overall, exceeded 90 % to 10 % of the time")
    for key, colour, label in MEDIANS:
        ax.plot(freq, data[key], color=colour, linewidth=2.0 if key == "overall" else 1.4,
                label=f"{label} median")
    ax.set_xscale("log")
    ax.set_xlim(0.01, 30.0)
    ax.set_xlabel("frequency (MHz)")
    # Fa = dBW + FA_OFFSET: the second axis shows the other unit.
    offset = float(_core.FA_OFFSET)
    fa_label, dbw_label = "Fa (dB above kT0b)", "noise power in 1 Hz (dBW)"
    if unit == "fa":
        ax.set_ylabel(fa_label)
        second = ax.secondary_yaxis("right", functions=(lambda fa: fa - offset,
                                                        lambda dbw: dbw + offset))
        second.set_ylabel(dbw_label)
    else:
        ax.set_ylabel(dbw_label)
        second = ax.secondary_yaxis("right", functions=(lambda dbw: dbw + offset,
                                                        lambda fa: fa - offset))
        second.set_ylabel(fa_label)
    ax.grid(True, which="major", color="0.85")
    ax.grid(True, which="minor", color="0.93", linewidth=0.5)
    ax.legend(loc="upper right", fontsize="small")
    ax.set_title(f"{_site_text(lat, lon, name)}\n{_period_text(season, month, lat)}, "
                 f"{_time_text(lmt, utc, block)}, {_manmade_text(manmade)}", fontsize="medium")
    return Plot(figure, data)


def diurnal(db, *, lat, lon, manmade, freq=(1.0, 5.0, 10.0), season=None, month=None,
            timescale="lmt", quantity="overall", unit="fa", name=None, figure=None):
    """A quantity against the hour of the day at chosen frequencies.

    The four seasons side by side, or one panel for one ``season`` or ``month``.

    Parameters
    ----------
    db : noisemodel.Database
        The opened data base.
    lat : float
        Latitude, degrees, -90 to 90, south negative.
    lon : float
        Longitude, degrees as entered, west negative.
    manmade : str or int
        "business", "residential", "rural", "quiet", or a power in dBW at 3 MHz (-5 or below).
    freq : sequence of float
        Frequencies, MHz, one line each.
    season : int or str, optional
        The local season 1 to 4 or its name (the season where the site is).
    month : int, optional
        The calendar month 1 to 12.
    timescale : {"lmt", "utc"}
        Draw against local mean time or universal time.
    quantity : str
        A quantity of ``noisemodel.QUANTITIES``, by default the overall median.
    unit : {"fa", "dbw"}
        The unit of a median.
    name : str, optional
        The site's name in the title.
    figure : matplotlib.figure.Figure, optional
        The figure to draw into; by default a new one.

    Returns
    -------
    Plot
        The figure and ``data``: ``hours``, ``freq``, ``periods`` (the panels' seasons or
        months) and the quantity as an array (panel, frequency, hour).
    """
    if timescale not in ("lmt", "utc"):
        raise noisemodel.ArgumentError(f"timescale: '{noisemodel.shown(str(timescale))}' is "
                                       "neither 'lmt' nor 'utc'")
    if season is not None and month is not None:
        raise noisemodel.ArgumentError("period: give only one of season= or month=")
    freq = np.atleast_1d(np.asarray(freq, dtype=np.float64))
    hours = noisemodel.hour_range(0.0, 24.0 - HOUR_STEP, HOUR_STEP)
    if month is not None:
        panels = [("month", month, _period_text(None, month, lat))]
    elif season is not None:
        panels = [("season", season, _period_text(season, None, lat))]
    else:
        panels = [("season", s, SEASON_LABELS[s - 1]) for s in (1, 2, 3, 4)]

    values = []
    for kind, period, _label in panels:
        r = db.noise(lat=lat, lon=lon, freq=freq[:, None], manmade=manmade, unit=unit,
                     **{kind: period, timescale: hours[None, :]})
        values.append(r[quantity])
    values = np.stack(values)
    data = {"hours": hours, "freq": freq, "periods": [p for _k, p, _l in panels],
            quantity: values}

    if figure is None:
        figure = _figure(figsize=(3.2 * len(panels) + 1.5, 4.5), layout="constrained")
    axes = figure.subplots(1, len(panels), sharey=True, squeeze=False)[0]
    colours = [f"C{i}" for i in range(len(freq))]
    for p, ((_kind, _period, label), ax) in enumerate(zip(panels, axes)):
        for i, f in enumerate(freq):
            ax.plot(hours, values[p, i], color=colours[i], label=f"{f:g} MHz")
        ax.set_title(label)
        ax.set_xlim(0, 24)
        ax.set_xticks(range(0, 25, 4))
        ax.set_xlabel(f"hour of the day ({timescale.upper()})")
        ax.grid(True, color="0.88")
    axes[0].set_ylabel(_axis_label(quantity, unit))
    axes[-1].legend(fontsize="small")
    figure.suptitle(f"{_site_text(lat, lon, name)}, {_manmade_text(manmade)}",
                    fontsize="medium")
    return Plot(figure, data)


def world_map(db, *, freq, manmade, quantity="fam", season=None, month=None, lmt=None,
              utc=None, block=None, unit="dbw", step=2.0, threads=0, ax=None):
    """A world map of a quantity at one frequency, for a period and a time.

    Equirectangular, longitude -180 to 180: filled contours with a colour bar, labelled contour
    lines, coastlines. A time ``block`` means its centre hour LMT at every longitude, ``lmt`` a
    local mean time, and one ``utc`` hour makes day and night cross the map.

    Parameters
    ----------
    db : noisemodel.Database
        The opened data base.
    freq : float
        Frequency, MHz, 0.01 to 30.
    manmade : str or int
        "business", "residential", "rural", "quiet", or a power in dBW at 3 MHz (-5 or below).
    quantity : str
        A quantity of ``noisemodel.QUANTITIES``, by default ``fam``.
    season : int or str, optional
        The local season 1 to 4 or its name (the season where the site is).
    month : int, optional
        The calendar month 1 to 12 (one calendar instant).
    lmt : float, optional
        Local mean time, hours, 0 to below 24.
    utc : float, optional
        Universal time, hours, 0 to below 24.
    block : int, optional
        Time block 1 to 6 (its centre hour).
    unit : {"dbw", "fa"}
        The unit of a median.
    step : float
        The grid spacing, degrees.
    threads : int
        Threads of the grid: 0 all cores.
    ax : matplotlib.axes.Axes, optional
        The axes to draw into; by default a new figure.

    Returns
    -------
    Plot
        The figure and ``data``: ``lat``, ``lon`` (the axes), the quantity as an array
        (lat, lon), computed by ``Database.grid``, and the contour ``levels``.
    """
    lat = noisemodel.axis(-90.0, 90.0, step)
    lon = noisemodel.axis(-180.0, 180.0, step)
    grid = db.grid(lat=lat, lon=lon, freq=freq, season=season, month=month, lmt=lmt, utc=utc,
                   block=block, manmade=manmade, quantities=quantity, unit=unit,
                   threads=threads)
    z = grid[quantity]
    data = {"lat": lat, "lon": lon, quantity: z}

    figure = ax.figure if ax is not None else _figure(figsize=(10, 5.6), layout="constrained")
    if ax is None:
        ax = figure.add_subplot()
    filled = ax.contourf(lon, lat, z, levels=14, cmap="viridis")
    data["levels"] = np.asarray(filled.levels)
    lines = ax.contour(filled, levels=filled.levels[::2], colors="white", linewidths=0.6)
    ax.clabel(lines, fmt=_level_format(lines.levels), fontsize="x-small")
    for line in coastlines():
        ax.plot(line[:, 0], line[:, 1], color="black", linewidth=0.6)
    ax.set_xlim(-180, 180)
    ax.set_ylim(-90, 90)
    ax.set_aspect("equal")
    ax.set_xticks(range(-180, 181, 60))
    ax.set_yticks(range(-90, 91, 30))
    ax.set_xlabel("longitude (degrees, east positive)")
    ax.set_ylabel("latitude (degrees)")
    bar = figure.colorbar(filled, ax=ax, shrink=0.8)
    bar.set_label(_unit_label(quantity, unit))
    period = _period_text(season, month, 0.0)
    if month is None:
        period += " where each point is"
    ax.set_title(f"{noisemodel.QUANTITIES[quantity][1]}\n{float(freq):g} MHz, "
                 f"{period}, {_time_text(lmt, utc, block)}, "
                 f"{_manmade_text(manmade)}", fontsize="medium")
    return Plot(figure, data)


# ---------------------------------------------------------------------------------------------
# The command.

class _Misuse(Exception):
    """A command line that cannot be carried out: exit status 2."""


def _parser():
    parser = argparse.ArgumentParser(
        prog="python3 -m noisemodel.plot",
        description="Draws the noise against frequency, against the hour of the day, or as a "
                    "world map, into a PNG, SVG or PDF file (by the extension of -o).",
        epilog="Exit status: 0 done, 1 data base or output problem, 2 misuse.")
    parser.add_argument("--version", action="version",
                        version=f"%(prog)s {noisemodel.__version__}")
    kinds = parser.add_subparsers(dest="kind", required=True, metavar="frequency|diurnal|map")

    def common(p, site=True):
        p.add_argument("--db", default=".", metavar="DIR",
                       help="data base folder (default: the current folder)")
        if site:
            p.add_argument("--lat", type=float, required=True, metavar="DEG",
                           help="latitude, degrees, south negative")
            p.add_argument("--lon", type=float, required=True, metavar="DEG",
                           help="longitude, degrees, west negative")
            p.add_argument("--name", default=None, metavar="TEXT", help="site name for the title")
        p.add_argument("--manmade", required=True, metavar="M",
                       help="business, residential, rural, quiet, or a power in dBW at 3 MHz "
                            "(e.g. -136)")
        p.add_argument("-o", "--output", required=True, metavar="FILE",
                       help="the picture: .png, .svg or .pdf")
        p.add_argument("--dpi", type=float, default=120, help="resolution of a PNG (default 120)")

    def period(p, required):
        group = p.add_mutually_exclusive_group(required=required)
        group.add_argument("--season", metavar="S",
                           help="winter, spring, summer, autumn (the season at the site) or 1-4")
        group.add_argument("--month", type=int, metavar="M", help="calendar month 1-12")

    def time(p, block=True):
        group = p.add_mutually_exclusive_group(required=True)
        group.add_argument("--lmt", type=_hour("--lmt"), metavar="H",
                           help="local mean time, hours")
        group.add_argument("--utc", type=_hour("--utc"), metavar="H",
                           help="universal time, hours")
        if block:
            group.add_argument("--block", type=int, metavar="N",
                               help="time block 1-6 (its centre hour LMT)")

    p = kinds.add_parser("frequency", help="Fa against frequency, 0.01 to 30 MHz",
                         description="The atmospheric, galactic, man-made and overall medians "
                                     "against frequency with the overall decile band.")
    common(p)
    period(p, required=True)
    time(p)
    p.add_argument("--unit", choices=("dbw", "fa"), default="fa",
                   help="the unit of the left axis: Fa or dBW (the right axis has the other; "
                        "default fa)")

    p = kinds.add_parser("diurnal", help="Fa against the hour of the day",
                         description="A quantity against the hour of the day at chosen "
                                     "frequencies: the four seasons side by side, or one "
                                     "season or month.")
    common(p)
    period(p, required=False)
    p.add_argument("--freq", default="1,5,10", metavar="F",
                   help="frequencies in MHz as noisecalc takes them: values separated by "
                        "commas, FIRST:LAST:STEP or std (default 1,5,10)")
    p.add_argument("--time", choices=("lmt", "utc"), default="lmt",
                   help="the hour axis: local mean time or UTC (default lmt)")
    p.add_argument("--quantity", default="overall", metavar="NAME",
                   help="quantity to draw (default overall)")
    p.add_argument("--unit", choices=("dbw", "fa"), default="fa",
                   help="medians in dBW or Fa (default fa)")

    p = kinds.add_parser("map", help="world map of a quantity",
                         description="A world map of a quantity at one frequency, for a month "
                                     "or a season, and a time.")
    common(p, site=False)
    period(p, required=True)
    time(p)
    p.add_argument("--freq", type=float, required=True, metavar="F", help="frequency, MHz")
    p.add_argument("--quantity", default="fam", metavar="NAME",
                   help="quantity to draw (default fam, the 1-MHz median)")
    p.add_argument("--unit", choices=("dbw", "fa"), default="dbw",
                   help="medians in dBW or Fa (default dbw)")
    p.add_argument("--step", type=float, default=2.0, metavar="DEG",
                   help="grid spacing in degrees (default 2)")
    p.add_argument("--threads", type=int, default=0, metavar="N",
                   help="threads of the grid (default 0: all cores)")
    return parser


def _hour(option):
    """The reader of one hour of an option, by noisecalc's grammar: 0 to below 24."""
    def read(text):
        try:
            values = noisemodel.hours(text, option)
        except noisemodel.ArgumentError as error:
            raise argparse.ArgumentTypeError(str(error)) from None
        if len(values) != 1:
            raise argparse.ArgumentTypeError(
                f"{option}: '{noisemodel.shown(text)}' is not one hour")
        return float(values[0])
    return read


def _season(text):
    if text is None:
        return None
    return int(text) if text.strip().lstrip("+-").isdigit() else text


def _manmade_argument(text):
    stripped = text.strip()
    try:
        return int(stripped)
    except ValueError:
        return stripped


def _save(figure, path, dpi):
    """Writes the figure whole or not at all: into a temporary file beside the target, which
    then replaces it."""
    extension = os.path.splitext(path)[1].lower()
    if extension not in FORMATS:
        raise _Misuse(f"-o {noisemodel.shown(path, shorten=False)}: the extension must be "
                      ".png, .svg or .pdf")
    folder = os.path.dirname(os.path.abspath(path))
    try:
        handle, temporary = tempfile.mkstemp(prefix=".plot-", suffix=extension, dir=folder)
    except OSError as e:
        raise OSError(e.errno, f"cannot write {noisemodel.shown(path, shorten=False)}: "
                      f"{e.strerror}") from None
    try:
        with os.fdopen(handle, "wb") as f:
            figure.savefig(f, format=FORMATS[extension], dpi=dpi)
        os.chmod(temporary, 0o666 & ~_umask())
        os.replace(temporary, path)
    except BaseException:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise


def _umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def main(argv=None):
    """The command ``python3 -m noisemodel.plot``: draws a plot into a file.

    Parameters
    ----------
    argv : list of str, optional
        The arguments; by default the command line's.

    Returns
    -------
    int
        The exit status: 0 drawn, 1 an error of the model or the output, 2 misuse.
    """
    parser = _parser()
    args = parser.parse_args(argv)
    program = "noisemodel.plot"
    try:
        if os.path.splitext(args.output)[1].lower() not in FORMATS:
            raise _Misuse(f"-o {noisemodel.shown(args.output, shorten=False)}: the extension "
                          "must be .png, .svg or .pdf")
        try:
            import matplotlib  # noqa: F401
        except ImportError:
            print(f"{program}: matplotlib is needed for the plots (Debian: python3-matplotlib)",
                  file=sys.stderr)
            return 1
        manmade = _manmade_argument(args.manmade)
        # The arguments are checked before the data base is read.
        noisemodel.manmade_parameter(manmade)
        db = noisemodel.Database(args.db)
        if args.kind == "frequency":
            plot = frequency(db, lat=args.lat, lon=args.lon, manmade=manmade,
                             season=_season(args.season), month=args.month, lmt=args.lmt,
                             utc=args.utc, block=args.block, unit=args.unit,
                             name=args.name)
        elif args.kind == "diurnal":
            plot = diurnal(db, lat=args.lat, lon=args.lon, manmade=manmade,
                           freq=noisemodel.frequencies(args.freq),
                           season=_season(args.season), month=args.month,
                           timescale=args.time, quantity=args.quantity, unit=args.unit,
                           name=args.name)
        else:
            plot = world_map(db, freq=args.freq, manmade=manmade, quantity=args.quantity,
                             season=_season(args.season), month=args.month, lmt=args.lmt,
                             utc=args.utc, block=args.block, unit=args.unit, step=args.step,
                             threads=args.threads)
        _save(plot.figure, args.output, args.dpi)
    except (_Misuse, noisemodel.ArgumentError) as e:
        parser.print_usage(sys.stderr)
        print(f"{program}: {e}", file=sys.stderr)
        return 2
    except (noisemodel.Error, OSError) as e:
        print(f"{program}: {e}", file=sys.stderr)
        return 1
    print(f"{program}: wrote {noisemodel.shown(args.output, shorten=False)}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
