"""Pictures of the noise: against frequency, against the hour of the day, and world maps.

As functions, each drawing into a new matplotlib figure (or into axes you give) and returning
``Plot(figure, data)``, where ``data`` holds the arrays drawn::

    import noisemodel
    from noisemodel import plot

    p = plot.frequency("build/release/demo", lat=35.0, lon=-75.0, season="winter", lmt=14.0,
                       manmade="business")
    p.figure.savefig("frequency.png")

and as a command with the batch command's option names::

    /usr/bin/python3 -m noisemodel.plot frequency --db DIR --lat 35 --lon -75 \\
        --season winter --lmt 14 --manmade business -o frequency.png
    /usr/bin/python3 -m noisemodel.plot diurnal --db DIR --lat 35 --lon -75 --freq 1,5,10 \\
        --manmade rural -o diurnal.svg
    /usr/bin/python3 -m noisemodel.plot map --db DIR --month 1 --utc 0 -o map.pdf

The file's format follows its extension: .png, .svg or .pdf. The first argument of every
function is a ``noisemodel.Database`` or the folder of one.
"""

from collections import namedtuple
import functools
import json
import math
import os
import shlex
import sys

import numpy as np

import noisemodel
from noisemodel._docs import shared_parameters
from noisemodel import _cli, _core
from noisemodel._language import _check_request
from noisemodel._schema import (_MEDIANS, _NEEDS_BANDWIDTH, _NEEDS_RECEIVER, _ON_FREQUENCY,
                                _ON_MANMADE)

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

#: The medians drawn against frequency, in their drawing order: (quantity, colour, line style,
#: width, label). The overall median is drawn first as a broad black line, and each source on
#: top of it, thinner, dashed in a pattern of its own and edged in white, so that a source that
#: makes up the overall noise stays visible on it, in colour and in grey print.
MEDIANS = (
    ("overall", "black", "solid", 3.4, "overall"),
    ("atmo", "tab:blue", (0, (7.0, 2.0, 1.5, 2.0)), 1.7, "atmospheric"),
    ("manmade", "tab:orange", (0, (4.0, 2.0)), 1.9, "man-made"),
    ("gal", "tab:purple", (0, (1.2, 1.6)), 2.3, "galactic"),
)

#: The curves of one quantity (at several frequencies, or several times): colour and line
#: style change together, so that the curves are told apart in grey print too.
CURVES = (
    ("tab:blue", "solid", 1.8),
    ("tab:orange", (0, (6.0, 2.0)), 1.8),
    ("tab:green", (0, (1.2, 1.4)), 2.2),
    ("tab:red", (0, (8.0, 2.0, 1.5, 2.0)), 1.7),
    ("tab:purple", (0, (3.0, 1.5, 1.0, 1.5, 1.0, 1.5)), 1.7),
    ("tab:brown", (0, (10.0, 3.0)), 1.6),
    ("black", "solid", 1.0),
    ("tab:olive", (0, (2.0, 1.0)), 1.6),
    ("tab:cyan", (0, (5.0, 1.5, 1.0, 1.5)), 1.8),
    ("tab:pink", (0, (12.0, 2.0, 2.0, 2.0, 2.0, 2.0)), 1.8),
    ("tab:gray", (0, (0.6, 1.0)), 2.4),
)

#: The decimal ticks of a frequency axis, MHz, and the finer ones of a narrow range.
FREQUENCY_TICKS = (0.01, 0.1, 1.0, 10.0, 30.0)
FINE_FREQUENCY_TICKS = (0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 20.0, 30.0)
#: The frequency axis of the frequency plot: 70 points a decade (210 from 0.01 to 30 MHz).
POINTS_PER_DECADE = 70
#: The hours of the diurnal plot when none are given: every quarter of an hour, LMT.
DEFAULT_HOURS = _cli.default_of("plot diurnal", "lmt")[0]
#: The projections of a world map.
PROJECTIONS = ("plate", "mollweide")

MONTH_LABELS = ("January", "February", "March", "April", "May", "June", "July", "August",
                "September", "October", "November", "December")
# What a quantity depends on, for the titles and for what a request must give: the frequency
# and the man-made setting as the quantity table says (the sets of the package); the galactic
# noise, the man-made noise and its fixed statistics depend on no site or time.
_NO_SITE_OR_TIME = {"gal"} | {entry[0] for entry in _core.QUANTITIES
                              if entry[0] == "manmade" or entry[0].startswith("manmade_")}


def depends_on(quantity):
    """What a quantity depends on, for titles and for what a request must give.

    Parameters
    ----------
    quantity : str
        A name of ``noisemodel.QUANTITIES``.

    Returns
    -------
    set of str
        Among "freq", "manmade" and "site" (the site, period and time), and "bandwidth" and
        "receiver" where the quantity needs them.
    """
    _variable(quantity, "dbw")
    needs = {"site"}
    if quantity in _ON_FREQUENCY:
        needs.add("freq")
    if quantity in _ON_MANMADE:
        needs.add("manmade")
    if quantity in _NO_SITE_OR_TIME:
        needs.discard("site")
    if quantity in _NEEDS_BANDWIDTH:
        needs.add("bandwidth")
    if quantity in _NEEDS_RECEIVER:
        needs.add("receiver")
    return needs


@functools.lru_cache(maxsize=1)
def coastlines():
    """The coastlines of the maps (Natural Earth 1:110m land, public domain).

    Returns
    -------
    list of numpy.ndarray
        One (n, 2) array of longitude and latitude, degrees, per line.
    """
    path = os.path.join(os.path.dirname(__file__), "data", "coastlines.json")
    with open(path, encoding="utf-8") as f:
        document = json.load(f)
    return [np.asarray(line, dtype=np.float64) for line in document["lines"]]


def _figure(**kwargs):
    # A figure of its own, outside pyplot's global state, so that the functions can run in
    # any thread and never open a window.
    from matplotlib.figure import Figure
    return Figure(**kwargs)


# ---------------------------------------------------------------------------------------------
# Words of the titles and labels.

def _variable(quantity, unit):
    """(units, long name) of a quantity in the unit choice, from the suite's one table."""
    if quantity not in noisemodel.QUANTITIES:
        raise noisemodel.ArgumentError(f"quantity: '{noisemodel.shown(str(quantity))}' is not "
                                       "a quantity (known: "
                                       + ", ".join(noisemodel.QUANTITIES) + ")")
    ((_name, units, long_name),) = _core.variables([quantity], unit)
    return units, long_name


def _unit_text(quantity, unit):
    """The unit of a quantity as a reader wants it on an axis: a level in dB with the
    reference its long name gives ("dB above kT0b"), any other unit as it is."""
    units, long_name = _variable(quantity, unit)
    reference = long_name.rpartition(", ")[2]
    if units == "dB" and reference.startswith("dB "):
        return reference
    return units


def _long_name(quantity, unit, bandwidth=None):
    """(units, long name) with the bandwidth's value put in for "the bandwidth"."""
    units, long_name = _variable(quantity, unit)
    if bandwidth is not None:
        long_name = long_name.replace("the bandwidth", f"{float(bandwidth):g} Hz")
    return units, long_name


def _with_unit(text, units):
    """A label of its words and unit: the unit in parentheses unless the words end with their
    reference ("..., dB above kT0b") or the quantity is a share or a count (unit 1), whose
    words say its range."""
    if units == "1" or (units == "dB" and text.rpartition(", ")[2].startswith("dB ")):
        return text
    return f"{text} ({units})"


def _label(quantity, unit, bandwidth=None):
    """The label of an axis of one quantity: its long name and unit, once."""
    return _with_unit(*reversed(_long_name(quantity, unit, bandwidth)))


def _common_words(texts):
    """The words that texts share, in their order (a longest common subsequence of words)."""
    common = texts[0].split()
    for text in texts[1:]:
        words = text.split()
        # lengths[i][j]: the longest common subsequence of common[i:] and words[j:].
        lengths = [[0] * (len(words) + 1) for _ in range(len(common) + 1)]
        for i in range(len(common) - 1, -1, -1):
            for j in range(len(words) - 1, -1, -1):
                lengths[i][j] = (lengths[i + 1][j + 1] + 1 if common[i] == words[j]
                                 else max(lengths[i + 1][j], lengths[i][j + 1]))
        shared, i, j = [], 0, 0
        while i < len(common) and j < len(words):
            if common[i] == words[j]:
                shared.append(common[i])
                i, j = i + 1, j + 1
            elif lengths[i + 1][j] >= lengths[i][j + 1]:
                i += 1
            else:
                j += 1
        common = shared
    return " ".join(common)


def _quantities_label(quantities, unit, bandwidth=None):
    """The label of an axis of several quantities of one unit: the words their long names
    share ("noise power in 2700 Hz (dBm)", "median noise in 1 Hz (dBW)"), or their long names
    where they share none."""
    names = [_long_name(q, unit, bandwidth) for q in quantities]
    units = names[0][0]
    texts = [long_name for _units, long_name in names]
    if len(texts) == 1:
        return _with_unit(texts[0], units)
    shared = _common_words(texts)
    return _with_unit(shared if len(shared.split()) >= 2 else "; ".join(texts), units)


def _scale_text(unit):
    """The scale of every median in a unit, from the long names of the overall median:
    "Fa, dB above kT0b" or "dBW in 1 Hz"."""
    names = {u: _variable("overall", u) for u in ("dbw", "fa")}
    prefix = os.path.commonprefix([names["dbw"][1], names["fa"][1]])
    units, long_name = names[unit]
    suffix = long_name[len(prefix):].strip()
    return suffix if unit == "fa" else f"{units} {suffix}"


def _fill_title(ax, text, fontsize="medium"):
    """A title whose lines are wrapped to the width of its axes (as for _fill_label)."""
    import textwrap
    from matplotlib.font_manager import FontProperties
    size = FontProperties(size=fontsize).get_size_in_points()
    inches = ax.get_position().width * ax.figure.get_figwidth()
    width = max(24, int(inches * 72.0 / (0.55 * size)))
    ax.set_title("\n".join(textwrap.fill(line, width) for line in text.split("\n")),
                 fontsize=fontsize)


def _fill_label(ax, text, which="y", fontsize=None):
    """An axis label wrapped to the length of its axis (as laid out before the layout runs,
    about 0.55 em a character), so that a long name stays within the figure."""
    import textwrap
    from matplotlib.font_manager import FontProperties
    size = FontProperties(size=fontsize or "medium").get_size_in_points()
    box = ax.get_position()
    inches = (box.height * ax.figure.get_figheight() if which == "y"
              else box.width * ax.figure.get_figwidth())
    width = max(24, int(inches * 72.0 / (0.55 * size)))
    wrapped = textwrap.fill(text, width)
    if which == "y":
        ax.set_ylabel(wrapped, fontsize=fontsize)
    else:
        ax.set_xlabel(wrapped, fontsize=fontsize)


def _unit(unit):
    if unit is None:
        return "dbw"
    return noisemodel.read_unit(unit, "unit")


def _other(unit):
    return "fa" if unit == "dbw" else "dbw"


def _period_text(season, month):
    """The period for a title; a value out of range is shown as given (the model refuses it)."""
    if month is not None:
        m = int(month)
        return MONTH_LABELS[m - 1] if 1 <= m <= 12 else f"month {month}"
    if isinstance(season, str):
        return season.lower()
    s = int(season)
    return noisemodel.SEASONS[s - 1] if 1 <= s <= 4 else f"season {season}"


def _hour_text(hour):
    return f"{float(np.float32(hour)):g}"


def _time_text(lmt, utc, block):
    if utc is not None:
        return f"{_hour_text(utc)} h UTC"
    if block is not None:
        return f"time block {int(block)} ({4 * int(block) - 2} h LMT)"
    return f"{_hour_text(lmt)} h LMT"


def _manmade_setting_text(manmade):
    """"rural", "quiet rural", "-136 dBW at 3 MHz"."""
    mmparm = noisemodel.manmade_parameter(manmade)
    if -4 <= mmparm <= -1:
        name = noisemodel.MANMADE_NAMES[-mmparm - 1]
        return "quiet rural" if name == "quiet" else name
    return f"{-mmparm} dBW at 3 MHz"


def _manmade_text(manmade):
    setting = _manmade_setting_text(manmade)
    if "dBW" in setting:
        return f"man-made noise {setting}"
    return f"{setting} man-made noise"


def _receiver_text(bandwidth, receiver_nf, antenna_loss):
    parts = []
    if bandwidth is not None:
        parts.append(f"bandwidth {float(bandwidth):g} Hz")
    if receiver_nf is not None:
        parts.append(f"receiver noise figure {float(receiver_nf):g} dB")
    if antenna_loss is not None:
        parts.append(f"antenna loss {float(antenna_loss):g} dB")
    return ", ".join(parts)


def _site_text(lat, lon, name):
    site = f"{float(lat):.2f}°, {float(lon):.2f}°"
    return f"{name}, {site}" if name else site


def _title(lines, db):
    """A title of its lines (empty ones left out), the demo data base named where used."""
    lines = [line for line in lines if line]
    if db is not None and db.is_demo:
        lines[-1] += " · demo data base"
    return "\n".join(lines)


# ---------------------------------------------------------------------------------------------
# Axes.

def frequency_ticks(low, high):
    """The labelled ticks of a frequency axis.

    The decimal ticks 0.01, 0.1, 1, 10 and 30 MHz within the range, or 1, 2 and 5 times a power of
    ten in a narrow range.

    Parameters
    ----------
    low, high : float
        The ends of the axis, MHz.

    Returns
    -------
    list of float
        The ticks, MHz.
    """
    inside = [t for t in FREQUENCY_TICKS if low * (1 - 1e-9) <= t <= high * (1 + 1e-9)]
    if len(inside) < 3:
        inside = [t for t in FINE_FREQUENCY_TICKS if low * (1 - 1e-9) <= t <= high * (1 + 1e-9)]
    if len(inside) < 2:
        inside = sorted({float(f"{low:.3g}"), *inside, float(f"{high:.3g}")})
    return inside


def _frequency_axis(ax, low, high):
    from matplotlib.ticker import FixedLocator, FuncFormatter, LogLocator, NullFormatter
    ax.set_xscale("log")
    ax.set_xlim(low, high)
    ax.xaxis.set_major_locator(FixedLocator(frequency_ticks(low, high)))
    ax.xaxis.set_major_formatter(FuncFormatter(lambda value, _position: f"{value:g}"))
    ax.xaxis.set_minor_locator(LogLocator(base=10.0, subs=np.arange(2, 10), numticks=20))
    ax.xaxis.set_minor_formatter(NullFormatter())
    ax.set_xlabel("frequency (MHz)")


def _hour_axis(ax, every, timescale):
    ax.set_xlim(0, 24)
    ax.set_xticks(range(0, 25, every))
    ax.set_xlabel("local mean time (h)" if timescale == "lmt" else "universal time (h UTC)")


#: The steps of the major ticks of a dB axis, the first that gives at most DB_TICKS ticks:
#: 1, 2, 5, 10 or 20 dB, and multiples of 20 dB for a span of more than 140 dB.
DB_TICK_STEPS = (1.0, 2.0, 5.0, 10.0, 20.0, 40.0, 100.0, 200.0)
DB_TICKS = 8
#: The least span of a dB axis: a curve that varies by less is drawn flat, centred.
DB_SPAN = 10.0


def is_db(units):
    """Whether a unit is a level in decibels, drawn on a dB axis.

    Parameters
    ----------
    units : str
        The unit ("dB", "dBW", "dBm", "uV", ...).

    Returns
    -------
    bool
        True for a unit of decibels.
    """
    return str(units).startswith("dB")


def value_limits(values, units, ylim=None):
    """The range of a value axis over the values drawn.

    ``ylim`` where given; otherwise the values with a margin of 4 % at each end, and on a dB
    axis at least ``DB_SPAN`` wide, centred on the values where they span less.

    Parameters
    ----------
    values : array_like or list of array_like
        Every value drawn on the axis (NaN ignored).
    units : str
        Their unit.
    ylim : tuple of float, optional
        The range a caller gives (so that several axes share one).

    Returns
    -------
    tuple of float
        (low, high).
    """
    if ylim is not None:
        low, high = (float(value) for value in ylim)
        if not low < high:
            raise noisemodel.ArgumentError(f"ylim: {low:g} is not below {high:g}")
        return low, high
    flat = np.concatenate([np.ravel(np.asarray(v, dtype=np.float64)) for v in
                           (values if isinstance(values, (list, tuple)) else [values])])
    finite = flat[np.isfinite(flat)]
    if not finite.size:
        return (-DB_SPAN / 2, DB_SPAN / 2) if is_db(units) else (0.0, 1.0)
    low, high = float(finite.min()), float(finite.max())
    margin = 0.04 * (high - low)
    low, high = low - margin, high + margin
    least = DB_SPAN if is_db(units) else 0.0
    if high - low < least:
        centre = 0.5 * (low + high)
        low, high = centre - least / 2, centre + least / 2
    elif high == low:
        low, high = low - 0.5, high + 0.5
    return low, high


def db_tick_step(low, high):
    """The step of the major ticks of a dB axis.

    Parameters
    ----------
    low, high : float
        The ends of the axis, dB.

    Returns
    -------
    float
        The first of ``DB_TICK_STEPS`` that puts at most ``DB_TICKS`` ticks on it.
    """
    for step in DB_TICK_STEPS:
        if math.floor(high / step + 1e-9) - math.ceil(low / step - 1e-9) + 1 <= DB_TICKS:
            return step
    return 100.0 * math.ceil((high - low) / (100.0 * (DB_TICKS - 2)))


def _value_axis(ax, units, low, high):
    """The y range and, on a dB axis, the major ticks at multiples of a round step; returns
    the step (None on another axis)."""
    from matplotlib.ticker import MaxNLocator, MultipleLocator
    ax.set_ylim(low, high)
    if not is_db(units):
        ax.yaxis.set_major_locator(MaxNLocator(nbins=DB_TICKS - 1))
        return None
    step = db_tick_step(low, high)
    ax.yaxis.set_major_locator(MultipleLocator(step))
    return step


def _second_unit_axis(ax, quantity, unit, step=None):
    """The right axis of a median: the other unit (Fa = dBW + FA_OFFSET), its ticks at the
    multiples of the step of the left axis."""
    from matplotlib.ticker import MultipleLocator
    offset = float(_core.FA_OFFSET)
    if unit == "fa":
        functions = (lambda fa: fa - offset, lambda dbw: dbw + offset)
    else:
        functions = (lambda dbw: dbw + offset, lambda fa: fa - offset)
    second = ax.secondary_yaxis("right", functions=functions)
    second.set_ylabel(_scale_text(_other(unit)))
    if step is not None:
        second.yaxis.set_major_locator(MultipleLocator(step))
    return second


#: How far below its axes a legend starts, points: below the tick labels and the axis label.
LEGEND_DROP = 34.0


def _legend_columns(ax, labels, wanted, fontsize="small", width=None):
    """The most columns, up to wanted, in which a legend of labels fits the width of its axes
    (as laid out before the layout runs, less room for the axis labels) or the width given,
    inches."""
    from matplotlib.backends.backend_agg import RendererAgg
    from matplotlib.font_manager import FontProperties
    import matplotlib
    renderer = RendererAgg(10, 10, 72)
    font = FontProperties(size=fontsize)
    em = font.get_size_in_points()
    texts = [renderer.get_text_width_height_descent(label, font, ismath=False)[0]
             for label in labels]
    if width is None:
        width = 0.8 * ax.get_position().width * ax.figure.get_figwidth()
    room = width * 72.0
    rc = matplotlib.rcParams
    entry = (rc["legend.handlelength"] + rc["legend.handletextpad"]) * em
    gap = rc["legend.columnspacing"] * em
    for ncol in range(max(1, min(wanted, len(labels))), 0, -1):
        rows = math.ceil(len(labels) / ncol)
        # Matplotlib fills a legend column by column.
        columns = [texts[c * rows:(c + 1) * rows] for c in range(ncol)]
        total = sum(entry + max(column) for column in columns if column)
        total += gap * (ncol - 1) + 2 * rc["legend.borderpad"] * em
        if total <= room:
            # As few columns as the same number of rows needs: 5 and 4 rather than 8 and 1.
            return math.ceil(len(labels) / rows)
    return 1


def _legend_below(ax, wanted, fontsize="small", handles=None, labels=None):
    """The legend below the axes, where it covers no curve, in as many columns as fit their
    width; the constrained layout keeps it within the figure."""
    if handles is None:
        handles, labels = ax.get_legend_handles_labels()
    from matplotlib.transforms import offset_copy
    ncol = _legend_columns(ax, labels, wanted, fontsize)
    # Below the tick labels and the axis label, a fixed distance below the axes whatever
    # their height.
    below = offset_copy(ax.transAxes, fig=ax.figure, x=0.0, y=-LEGEND_DROP, units="points")
    return ax.legend(handles, labels, loc="upper center", bbox_to_anchor=(0.5, 0.0),
                     bbox_transform=below, ncol=ncol, fontsize=fontsize, frameon=False)


def _white_edge(width):
    from matplotlib import patheffects
    return [patheffects.Stroke(linewidth=width + 1.6, foreground="white"), patheffects.Normal()]


def _freq_range(freq_range):
    if freq_range is None:
        return 0.01, 30.0
    if isinstance(freq_range, str):
        return freq_range_of(freq_range, "freq_range")
    return freq_range_of(":".join(str(value) for value in freq_range), "freq_range")


def freq_range_of(text, argument):
    """The frequency range of a text "LOW:HIGH".

    Parameters
    ----------
    text : str
        Two frequencies of 0.01 to 30 MHz, as the frequency lists read one, low below high.
    argument : str
        The name a message gives the text (such as "--freq-range").

    Returns
    -------
    tuple of float
        (low, high), MHz.
    """
    parts = str(text).split(":")
    if len(parts) != 2:
        raise noisemodel.ArgumentError(f"{argument}: '{noisemodel.shown(str(text))}' is not "
                                       "LOW:HIGH (MHz)")
    low, high = (noisemodel.read_frequencies(part, argument) for part in parts)
    if len(low) != 1 or len(high) != 1:
        raise noisemodel.ArgumentError(f"{argument}: '{noisemodel.shown(str(text))}' is not "
                                       "LOW:HIGH (MHz)")
    low, high = float(low[0]), float(high[0])
    if not low < high:
        raise noisemodel.ArgumentError(f"{argument}: {low:g} MHz is not below {high:g} MHz")
    return low, high


# ---------------------------------------------------------------------------------------------
# The plots.

@shared_parameters
def frequency(db, *, lat, lon, manmade, season=None, month=None, lmt=None, utc=None,
              block=None, unit="dbw", bandwidth=None, receiver_nf=None, antenna_loss=None,
              quantity=None, freq_range=None, name=None, ylim=None, ax=None):
    """The noise against frequency at one site, period and time.

    By default the atmospheric, galactic, man-made and overall medians with the overall decile band
    (the levels exceeded 90 % and 10 % of the time) shaded; the overall median is drawn first and
    broadest, each source on top of it in a dash pattern of its own. The left axis is in ``unit``,
    the right one in the other unit. With ``quantity`` those quantities (of one unit) instead.

    Parameters
    ----------
    @parameters db lat lon manmade
    @parameters season month lmt utc block
    @parameters unit bandwidth receiver_nf antenna_loss
    quantity : str or list of str, optional
        Quantities to draw instead of the medians (a comma list or names), of one unit.
    freq_range : tuple of float or str, optional
        (low, high) or "LOW:HIGH", MHz, within 0.01 to 30 (default the whole range).
    name : str, optional
        The site's name in the title.
    ylim : tuple of float, optional
        The range of the value axis (so that several plots share one); by default the values
        drawn, on a dB axis at least 10 dB wide.
    ax : matplotlib.axes.Axes, optional
        The axes to draw into; by default a new figure. The legend goes below them in as many
        columns as fit their width.

    Returns
    -------
    Plot
        The figure and ``data``: ``freq`` (MHz), each quantity drawn, and for the medians
        ``lower`` = overall - dl and ``upper`` = overall + du.
    """
    db = _cli.database(db)
    unit = _unit(unit)
    low, high = _freq_range(freq_range)
    quantities = _quantities(quantity)
    points = max(50, int(round(POINTS_PER_DECADE * math.log10(high / low))) + 1)
    freq = np.geomspace(low, high, points)
    freq[0], freq[-1] = low, high
    r = db.noise(lat=lat, lon=lon, freq=freq, season=season, month=month, lmt=lmt, utc=utc,
                 block=block, manmade=manmade, unit=unit, bandwidth=bandwidth,
                 receiver_nf=receiver_nf, antenna_loss=antenna_loss)
    data = {"freq": freq}

    figure = ax.figure if ax is not None else _figure(figsize=(8, 6), layout="constrained")
    if ax is None:
        ax = figure.add_subplot()
    if quantities is None:
        for key, *_style in MEDIANS:
            data[key] = r[key]
        data["lower"] = r["overall"] - r["dl"]
        data["upper"] = r["overall"] + r["du"]
        ax.fill_between(freq, data["lower"], data["upper"], color="0.85", linewidth=0,
                        label="overall, exceeded 90 % to 10 % of the time")
        for key, colour, style, width, label in MEDIANS:
            ax.plot(freq, data[key], color=colour, linestyle=style, linewidth=width,
                    label=f"{label} median",
                    path_effects=None if key == "overall" else _white_edge(width))
        units = _variable("overall", unit)[0]
        step = _value_axis(ax, units, *value_limits(
            [data[key] for key, *_style in MEDIANS] + [data["lower"], data["upper"]], units,
            ylim))
        _fill_label(ax, _quantities_label([key for key, *_style in MEDIANS], unit))
        _second_unit_axis(ax, "overall", unit, step)
        ncol = 3
    else:
        units = {_variable(q, unit)[0] for q in quantities}
        if len(units) != 1:
            raise noisemodel.ArgumentError(
                "quantity: " + ", ".join(quantities) + " are not of one unit ("
                + ", ".join(sorted(units)) + "); draw them in separate plots")
        units = units.pop()
        for q, (colour, style, width) in zip(quantities, _cycle(CURVES, len(quantities))):
            data[q] = r[q]
            ax.plot(freq, data[q], color=colour, linestyle=style, linewidth=width,
                    label=_long_name(q, unit, bandwidth)[1])
        step = _value_axis(ax, units, *value_limits([data[q] for q in quantities], units, ylim))
        _fill_label(ax, _quantities_label(quantities, unit, bandwidth))
        if all(q in _MEDIANS for q in quantities):
            _second_unit_axis(ax, quantities[0], unit, step)
        ncol = 1 if len(quantities) < 3 else 2
    _frequency_axis(ax, low, high)
    ax.grid(True, which="major", color="0.8")
    ax.grid(True, which="minor", color="0.92", linewidth=0.5)
    _legend_below(ax, ncol)
    _fill_title(ax, _title([_site_text(lat, lon, name),
                            f"{_period_text(season, month)}, {_time_text(lmt, utc, block)}, "
                            f"{_manmade_text(manmade)}",
                            _receiver_text(bandwidth, receiver_nf, antenna_loss)], db))
    return Plot(figure, data)


def _quantities(quantity):
    if quantity is None:
        return None
    names = [quantity] if isinstance(quantity, str) else list(quantity)
    if len(names) == 1 and "," in names[0]:
        names = noisemodel.read_quantities(names[0], "quantity")
    for q in names:
        _variable(q, "dbw")
    return names


def _cycle(styles, n):
    return [styles[i % len(styles)] for i in range(n)]


@shared_parameters
def diurnal(db, *, lat, lon, manmade, freq=(1.0, 5.0, 10.0), season=None, month=None,
            lmt=None, utc=None, quantity="overall", unit="dbw", bandwidth=None,
            receiver_nf=None, antenna_loss=None, name=None, ylim=None, ax=None, axes=None,
            legend_ax=None):
    """A quantity against the hour of the day at chosen frequencies.

    The four seasons side by side, or one panel for one ``season`` or ``month``. ``unit`` picks
    the left axis of a median, the right axis shows the other unit.

    Parameters
    ----------
    @parameters db lat lon manmade
    freq : array_like or str
        Frequencies, MHz, or a list's text such as "3.5,7,14".
    @parameters season month
    lmt, utc : array_like or str, optional
        The hour axis, local mean time or universal time, hours (a list's text such as
        "0:23.5:0.5"); by default every quarter of an hour LMT.
    quantity : str
        The quantity drawn (default the overall median).
    @parameters unit bandwidth receiver_nf antenna_loss
    name : str, optional
        The site's name in the title.
    ylim : tuple of float, optional
        The range of the value axis of every panel; by default the values of all panels (one
        range for all), on a dB axis at least 10 dB wide.
    ax : matplotlib.axes.Axes, optional
        The axes to draw one period into.
    axes : sequence of matplotlib.axes.Axes, optional
        Four axes for the four seasons.
    legend_ax : matplotlib.axes.Axes, optional
        Axes that hold only the legend (by default a row below the panels of a figure of its
        own, or below the last of the axes given, in as many columns as fit their width).

    Returns
    -------
    Plot
        The figure and ``data``: ``hours``, ``freq``, ``periods`` (the panels' seasons or months)
        and the quantity as an array (panel, frequency, hour).
    """
    db = _cli.database(db)
    unit = _unit(unit)
    _variable(quantity, unit)
    # The request builder's rules: the four seasons stand where no period is given, the
    # default hours where no time is.
    _check_request(
        dict(lat=lat, lon=lon, season=season, month=month, lmt=lmt, utc=utc, freq=freq,
             manmade=manmade, bandwidth=bandwidth, receiver_nf=receiver_nf,
             antenna_loss=antenna_loss), [quantity], period=False, time=False)
    timescale = "utc" if utc is not None else "lmt"
    hours = utc if utc is not None else (DEFAULT_HOURS if lmt is None else lmt)
    if isinstance(hours, str):
        hours = noisemodel.read_hours(hours, timescale)
    hours = np.atleast_1d(np.asarray(hours, dtype=np.float32))
    if isinstance(freq, str):
        freq = noisemodel.read_frequencies(freq, "freq")
    freq = np.atleast_1d(np.asarray(freq, dtype=np.float64))
    if month is not None:
        panels = [("month", month, _period_text(None, month))]
    elif season is not None:
        panels = [("season", season, _period_text(season, None))]
    else:
        panels = [("season", s, noisemodel.SEASONS[s - 1]) for s in (1, 2, 3, 4)]
    if ax is not None and axes is not None:
        raise noisemodel.ArgumentError("axes: give ax= for one period or axes= for four")
    if ax is not None and len(panels) != 1:
        raise noisemodel.ArgumentError("ax: one Axes draws one period; give season= or "
                                       "month=, or axes= (four Axes) for the four seasons")
    if axes is not None and len(list(axes)) != len(panels):
        raise noisemodel.ArgumentError(f"axes: {len(list(axes))} Axes for {len(panels)} "
                                       "period(s)")

    values = []
    for kind, period, _label_text in panels:
        r = db.noise(lat=lat, lon=lon, freq=freq[:, None], manmade=manmade, unit=unit,
                     bandwidth=bandwidth, receiver_nf=receiver_nf, antenna_loss=antenna_loss,
                     **{kind: period, timescale: hours[None, :]})
        values.append(r[quantity])
    values = np.stack(values)
    data = {"hours": hours, "freq": freq, "periods": [p for _k, p, _l in panels],
            quantity: values}

    if ax is not None:
        axes = [ax]
    if axes is None:
        width = 8.0 if len(panels) == 1 else 12.0
        figure = _figure(figsize=(width, 5.4), layout="constrained")
        layout = figure.add_gridspec(2, len(panels), height_ratios=(1.0, 0.07))
        axes = [figure.add_subplot(layout[0, 0])]
        axes += [figure.add_subplot(layout[0, i], sharey=axes[0])
                 for i in range(1, len(panels))]
        for panel in axes[1:]:
            panel.tick_params(labelleft=False)
        legend_ax = figure.add_subplot(layout[1, :])
    axes = list(axes)
    figure = axes[0].figure
    styles = _cycle(CURVES, len(freq))
    units = _variable(quantity, unit)[0]
    # One range for every panel, so that the seasons can be compared by eye.
    limits = value_limits(values, units, ylim)
    for p, ((_kind, _period, label), panel) in enumerate(zip(panels, axes)):
        for i, f in enumerate(freq):
            colour, style, width = styles[i]
            panel.plot(hours, values[p, i], color=colour, linestyle=style, linewidth=width,
                       label=f"{f:g} MHz")
        if len(panels) > 1:
            panel.set_title(label, fontsize="medium")
        _hour_axis(panel, 3 if len(panels) == 1 else 6 if len(freq) > 99 else 4, timescale)
        panel.grid(True, color="0.85")
    for panel in axes:
        step = _value_axis(panel, units, *limits)
        # One panel in a caller's grid has both its axes labelled; of several, the first and
        # the last column.
        if len(axes) == 1 or _at_edge(panel, "first"):
            _fill_label(panel, _label(quantity, unit, bandwidth))
        if quantity in _MEDIANS and (len(axes) == 1 or _at_edge(panel, "last")):
            _second_unit_axis(panel, quantity, unit, step)
    # The legend in a row of its own below the panels, where it covers no curve.
    handles, labels = axes[0].get_legend_handles_labels()
    wanted = min(len(freq), 10)
    if legend_ax is not None:
        legend_ax.axis("off")
        legend_ax.legend(handles, labels, loc="center", fontsize="small", frameon=False,
                         ncol=_legend_columns(legend_ax, labels, wanted,
                                              width=0.95 * legend_ax.get_position().width
                                              * legend_ax.figure.get_figwidth()))
    else:
        _legend_below(axes[-1], wanted, handles=handles, labels=labels)
    lines = [f"{_site_text(lat, lon, name)}, {_manmade_text(manmade)}"
             if "manmade" in depends_on(quantity) else _site_text(lat, lon, name),
             _receiver_text(bandwidth if "bandwidth" in depends_on(quantity) else None,
                            *((receiver_nf, antenna_loss) if "receiver" in depends_on(quantity)
                              else (None, None)))]
    if len(panels) == 1:
        lines[0] = f"{lines[0]}, {panels[0][2]}"
    title = _title(lines, db)
    if len(panels) == 1 and ax is not None:
        _fill_title(ax, title)
    else:
        figure.suptitle(title, fontsize="medium")
    return Plot(figure, data)


def _at_edge(ax, edge):
    """True when an Axes is in the first (or last) column of its grid."""
    place = ax.get_subplotspec() if hasattr(ax, "get_subplotspec") else None
    if place is None:
        return True
    return place.is_first_col() if edge == "first" else place.is_last_col()


def round_step(span, count=10):
    """A round step of contour levels: 1, 2 or 5 times a power of ten.

    Parameters
    ----------
    span : float
        The range of the values.
    count : int
        About how many levels at the most.

    Returns
    -------
    float
        The step.
    """
    if not span > 0:
        return 1.0
    exponent = math.floor(math.log10(span / count))
    for mantissa in (1.0, 2.0, 5.0, 10.0):
        step = mantissa * 10.0 ** exponent
        if span / step <= count:
            return step
    return 10.0 ** (exponent + 1)


def round_levels(low, high, step=None, count=10):
    """Levels at whole multiples of a step, from below low to above high.

    Parameters
    ----------
    low, high : float
        The range of the values.
    step : float, optional
        The step; by default a round one (see ``round_step``).
    count : int
        About how many levels at the most, for the default step.

    Returns
    -------
    numpy.ndarray
        The levels.
    """
    if step is None:
        step = round_step(high - low, count)
    if not step > 0:
        raise noisemodel.ArgumentError(f"levels: a step of {step:g} is not above 0")
    first = math.floor(low / step + 1e-9)
    last = math.ceil(high / step - 1e-9)
    if last <= first:
        last = first + 1
    if last - first > 200:
        raise noisemodel.ArgumentError(f"levels: a step of {step:g} makes {last - first + 1} "
                                       "levels from {low:g} to {high:g}; at most 201")
    decimals = max(0, -math.floor(math.log10(step)) + 1)
    return np.round(np.arange(first, last + 1) * step, decimals)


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


def _map_levels(z, levels, vmin, vmax):
    finite = z[np.isfinite(z)]
    low = float(finite.min()) if vmin is None else float(vmin)
    high = float(finite.max()) if vmax is None else float(vmax)
    if vmin is not None and vmax is not None and not low < high:
        raise noisemodel.ArgumentError(f"vmin, vmax: {low:g} is not below {high:g}")
    if levels is None or np.ndim(levels) == 0:
        step = None if levels is None else float(levels)
        result = round_levels(low, high, step)
        # With limits given the levels stay within them.
        if vmin is not None:
            result = result[result >= low - 1e-9 * abs(low)]
        if vmax is not None:
            result = result[result <= high + 1e-9 * abs(high)]
        if result.size < 2:
            raise noisemodel.ArgumentError(f"levels: fewer than two levels from {low:g} to "
                                           f"{high:g}")
        return result
    result = np.asarray(levels, dtype=np.float64)
    if result.ndim != 1 or result.size < 2 or np.any(np.diff(result) <= 0):
        raise noisemodel.ArgumentError("levels: two or more levels in increasing order")
    return result


def _colour_map(cmap):
    import matplotlib
    try:
        return matplotlib.colormaps[cmap]
    except KeyError:
        raise noisemodel.ArgumentError(
            f"cmap: '{noisemodel.shown(str(cmap))}' is not a colour map of matplotlib (for "
            "example viridis, cividis, plasma, magma, Greys, RdYlBu_r)") from None


@shared_parameters
def world_map(db, *, quantity="fam", freq=None, manmade=None, season=None, month=None,
              lmt=None, utc=None, block=None, unit="dbw", bandwidth=None, receiver_nf=None,
              antenna_loss=None, step=2.0, levels=None, vmin=None, vmax=None, cmap="viridis",
              projection="plate", threads=0, ax=None):
    """A world map of a quantity for a month or a season and one time.

    The time is a time ``block`` (its centre hour LMT at every longitude), a local mean time
    ``lmt`` or one ``utc`` hour (day and night cross the map). Filled contours at round levels
    with a colour bar, contour lines labelled at the levels, coastlines.

    Parameters
    ----------
    @parameters db
    quantity : str
        The quantity drawn (default ``fam``, the 1-MHz median).
    freq : float, optional
        Frequency, MHz, where the quantity depends on it.
    manmade : str or int, optional
        The man-made setting, where the quantity depends on it.
    @parameters season month lmt utc block
    @parameters unit bandwidth receiver_nf antenna_loss
    step : float
        The grid spacing, degrees.
    levels : float or array_like, optional
        A step (levels at its multiples) or the levels; by default round levels over the values
        or over vmin to vmax.
    vmin, vmax : float, optional
        The ends of the colour scale, so that two maps can share one.
    cmap : str
        A matplotlib colour map.
    projection : {"plate", "mollweide"}
        Longitude and latitude, or matplotlib's equal-area Mollweide axes.
    threads : int
        Threads of the grid (0: all cores).
    ax : matplotlib.axes.Axes, optional
        The axes to draw into (their projection is kept); by default a new figure.

    Returns
    -------
    Plot
        The figure and ``data``: ``lat``, ``lon`` (the axes), the quantity as an array (lat, lon)
        and the contour ``levels``.
    """
    # Every argument, by its name.
    return _world_map(**locals()).plot


#: A world map drawn and what of it shows the data: the ContourSet of the filled contours and
#: that of the lines (with their labels), and the colour bar.
_DrawnMap = namedtuple("_DrawnMap", "plot filled lines bar")


def _world_map(db, *, quantity, freq, manmade, season, month, lmt, utc, block, unit, bandwidth,
               receiver_nf, antenna_loss, step, levels, vmin, vmax, cmap, projection, threads,
               ax, frame=True):
    """world_map, and what of the map shows the data (a _DrawnMap). frame=False draws into axes
    that hold the frame of _map_frame already (a figure kept to draw one map after another)."""
    db = _cli.database(db)
    unit = _unit(unit)
    needs = depends_on(quantity)
    if projection not in PROJECTIONS:
        raise noisemodel.ArgumentError(f"projection: '{noisemodel.shown(str(projection))}' is "
                                       "neither 'plate' nor 'mollweide'")
    colours = _colour_map(cmap)
    lat = noisemodel.axis(-90.0, 90.0, step)
    lon = noisemodel.axis(-180.0, 180.0, step)
    grid = db.grid(lat=lat, lon=lon, freq=freq, season=season, month=month, lmt=lmt, utc=utc,
                   block=block, manmade=manmade, quantities=quantity, unit=unit,
                   bandwidth=bandwidth, receiver_nf=receiver_nf, antenna_loss=antenna_loss,
                   threads=threads)
    z = grid[quantity]
    chosen = _map_levels(z, levels, vmin, vmax)
    data = {"lat": lat, "lon": lon, quantity: z, "levels": chosen}

    if ax is None:
        # A world twice as wide as high beside its colour bar, with room for two title lines.
        figure = _figure(figsize=(10, 5.3), layout="constrained")
        ax = figure.add_subplot(projection=None if projection == "plate" else "mollweide")
    figure = ax.figure
    curved = ax.name == "mollweide"
    x, y = (np.radians(lon), np.radians(lat)) if curved else (lon, lat)
    finite = z[np.isfinite(z)]
    below, above = finite.min() < chosen[0], finite.max() > chosen[-1]
    extend = {(False, False): "neither", (True, False): "min", (False, True): "max",
              (True, True): "both"}[(bool(below), bool(above))]
    filled = ax.contourf(x, y, z, levels=chosen, cmap=colours, extend=extend)
    # The lines and their labels black on a light colour and white on a dark one, so that
    # they can be read on every colour (and in grey).
    ink = [_ink(filled.cmap(filled.norm(level))) for level in chosen]
    # The lines traced on the grid of the filled contours where a level lies within the values
    # (else matplotlib draws one line at the lowest value, from the values themselves).
    inside = np.any((chosen > finite.min()) & (chosen < finite.max()))
    lines = ax.contour(*((filled,) if inside else (x, y, z)), levels=chosen, colors=ink,
                       linewidths=0.5)
    # Every level labelled where there are few, every other one where there are many.
    labelled = chosen if len(chosen) <= 12 else chosen[::2]
    ax.clabel(lines, levels=[v for v in lines.levels if np.any(np.isclose(v, labelled))],
              fmt=_level_format(labelled), fontsize="small", inline_spacing=3)
    if frame:
        _map_frame(ax)
    # The colour bar beside the map, not beside the box that a world of fixed aspect leaves
    # partly empty: the map keeps to the side of its box next to the bar.
    ax.set_anchor("E")
    bar = figure.colorbar(filled, ax=ax, shrink=0.85, ticks=labelled, pad=0.02)
    _fill_label(bar.ax, _label(quantity, unit, bandwidth if "bandwidth" in needs else None))
    bar.ax.yaxis.set_major_formatter(_tick_format(_level_format(labelled)))
    period = _period_text(season, month)
    if month is None:
        period += " where each point is"
    second = [f"{float(np.float32(freq)):g} MHz" if "freq" in needs else "",
              period, _time_text(lmt, utc, block),
              _manmade_text(manmade) if "manmade" in needs else "",
              _receiver_text(bandwidth if "bandwidth" in needs else None,
                             *((receiver_nf, antenna_loss) if "receiver" in needs
                               else (None, None)))]
    _fill_title(ax, _title([_variable(quantity, unit)[1],
                            ", ".join(part for part in second if part)], db))
    return _DrawnMap(Plot(figure, data), filled, lines, bar)


def _map_frame(ax):
    """What every world map of the axes' projection shows whatever its data: the coastlines
    (their lines returned), and the graticule or the axes in degrees."""
    curved = ax.name == "mollweide"
    drawn = []
    for line in coastlines():
        drawn += ax.plot(*((np.radians(line[:, 0]), np.radians(line[:, 1])) if curved
                           else (line[:, 0], line[:, 1])), color="0.15", linewidth=0.6)
    if curved:
        # The graticule of the plate map (every 60 degrees of longitude, 30 of latitude): the
        # labels of 75 degrees would crowd the pole and the title. The latitudes are labelled
        # beside the rim; the longitudes below the map, under the meridians' places on the
        # equator, and not on it, where they would cover the contour labels.
        from matplotlib.ticker import NullFormatter
        ax.set_longitude_grid(60)
        ax.set_latitude_grid(30)
        ax.grid(True, color="0.6", linewidth=0.4)
        ax.xaxis.set_major_formatter(NullFormatter())
        for longitude in range(-180, 181, 60):
            ax.text(0.5 + longitude / 360.0, -0.02, f"{longitude}°".replace("-", "\u2212"),
                    transform=ax.transAxes, ha="center", va="top", fontsize="small")
    else:
        ax.set_xlim(-180, 180)
        ax.set_ylim(-90, 90)
        ax.set_aspect("equal")
        ax.set_xticks(range(-180, 181, 60))
        ax.set_yticks(range(-90, 91, 30))
        ax.set_xlabel("longitude (degrees, east positive)")
        ax.set_ylabel("latitude (degrees, north positive)")
    return drawn


def _ink(rgba):
    """Black or white, whichever reads better on a colour (by its lightness)."""
    red, green, blue = rgba[:3]
    return "black" if 0.299 * red + 0.587 * green + 0.114 * blue > 0.45 else "white"


def _tick_format(fmt):
    from matplotlib.ticker import FuncFormatter
    return FuncFormatter(lambda value, _position: (fmt % value).replace("-", "\u2212"))


# ---------------------------------------------------------------------------------------------
# The command.

PROG = "noisemodel.plot"


def _parser():
    parser = _cli.parser(
        PROG,
        "Draws the noise against frequency, against the hour of the day, or as a world map, "
        "into a PNG, SVG or PDF file (by the extension of -o).")
    kinds = parser.add_subparsers(dest="kind", required=True, metavar="frequency|diurnal|map",
                                  parser_class=_cli.ArgumentParser)

    def output(p, kmz=False):
        p.add_argument("-o", "--output", required=True, metavar="FILE",
                       help="the picture: .png, .svg or .pdf" + (
                           "; or .kmz, the map for Earth viewers (a ground overlay and its "
                           "colour bar; no --projection, --dpi)" if kmz else ""))
        p.add_argument("--dpi", default="120", metavar="N",
                       help="resolution of a PNG, dots per inch (default 120)")

    p = kinds.add_parser(
        "frequency", help="the noise against frequency, 0.01 to 30 MHz",
        description="The atmospheric, galactic, man-made and overall medians against "
                    "frequency with the overall decile band (or the quantities of --quantity) "
                    "at one site, period and time. --unit picks the left axis, the right axis "
                    "shows the other unit.")
    _cli.add_database(p)
    _cli.add_site(p)
    _cli.add_period(p)
    _cli.add_time(p)
    _cli.supplies(p, "freq")  # the frequency axis
    _cli.add_manmade(p)
    _cli.add_unit(p)
    _cli.add_receiver(p)
    p.add_argument("--quantity", default=None, metavar="LIST",
                   help="quantities of one unit to draw, separated by commas (e.g. noise_dbm "
                        "with --bandwidth; default "
                        + _cli.default_of("plot frequency", "quantity")[1] + ")")
    p.add_argument("--freq-range", default=None, metavar="LOW:HIGH",
                   help="the frequency axis, MHz, within 0.01 to 30 (default 0.01:30)")
    output(p)

    p = kinds.add_parser(
        "diurnal", help="the noise against the hour of the day",
        description="A quantity against the hour of the day at chosen frequencies: the four "
                    "seasons side by side, or one season or month. The hours --lmt or --utc "
                    "are the hour axis. --unit picks the left axis of a median, the right "
                    "axis shows the other unit.")
    _cli.add_database(p)
    _cli.add_site(p)
    _cli.add_period(p, required=False)
    _cli.add_time(p, many=True, block=False, required=False, command="plot diurnal")
    _cli.add_frequency(p, command="plot diurnal")
    _cli.add_manmade(p)
    _cli.add_quantity(p, "plot diurnal", many=False)
    _cli.add_unit(p)
    _cli.add_receiver(p)
    output(p)

    p = kinds.add_parser(
        "map", help="a world map of a quantity",
        description="A world map of a quantity for a month or a season and one time, with "
                    "round contour levels; --freq and --manmade where the quantity depends on "
                    "them (fam needs neither). A .kmz output is the map for Earth viewers.")
    _cli.add_database(p)
    _cli.add_period(p)
    _cli.add_time(p)
    _cli.add_frequency(p, many=False)
    _cli.add_manmade(p)
    _cli.add_quantity(p, "plot map", many=False)
    _cli.add_unit(p)
    _cli.add_receiver(p)
    p.add_argument("--levels", default=None, metavar="STEP|LIST",
                   help="contour levels: a step (levels at its multiples) or two or more "
                        "levels separated by commas (default: round levels, 1, 2 or 5 times a "
                        "power of ten, over the values or --vmin to --vmax)")
    p.add_argument("--vmin", default=None, metavar="V",
                   help="the lowest level of the colour scale (default: the lowest value)")
    p.add_argument("--vmax", default=None, metavar="V",
                   help="the highest level of the colour scale (default: the highest value)")
    p.add_argument("--cmap", default="viridis", metavar="NAME",
                   help="a matplotlib colour map (default viridis; cividis, Greys, ...)")
    p.add_argument("--projection", default="plate", metavar="P",
                   help="plate (longitude and latitude) or mollweide (equal area); "
                        "default plate")
    p.add_argument("--step", default="2", metavar="DEG",
                   help="grid spacing in degrees (default 2)")
    p.add_argument("--threads", default="0", metavar="N",
                   help="threads of the grid (default 0: all cores)")
    output(p, kmz=True)
    return parser


def _checked_output(path, kind=None):
    extension = os.path.splitext(path)[1].lower()
    if extension == ".kmz" and kind == "map":
        return "kmz"
    if extension not in FORMATS:
        raise _cli.Misuse("-o", f"'{noisemodel.shown(path, shorten=False)}': the extension "
                          + ("must be .png, .svg, .pdf or .kmz" if kind == "map"
                             else "must be .png, .svg or .pdf"))
    return FORMATS[extension]


#: The settings of every picture file: PDF fonts as TrueType (Type 42), whose text map lets a
#: reader extract and copy the axis numbers with their minus sign (U+2212); Type 3 glyphs carry
#: none.
PICTURE_RC = {"pdf.fonttype": 42, "ps.fonttype": 42}
#: The keywords of a PDF picture or report.
KEYWORDS = "radio noise, noise model, atmospheric noise, galactic noise, man-made noise"


def figure_title(figure):
    """The title of a figure, on one line.

    Parameters
    ----------
    figure : matplotlib.figure.Figure
        The figure.

    Returns
    -------
    str
        Its super title, else its first axes' title.
    """
    title = figure._suptitle.get_text() if figure._suptitle is not None else ""
    if not title:
        title = next((ax.get_title() for ax in figure.axes if ax.get_title()), "")
    return " ".join(title.split())


def picture_metadata(fmt, title, description, db=None):
    """The metadata of a picture file, for ``savefig(metadata=...)`` (PdfPages too).

    Parameters
    ----------
    fmt : str
        "png", "svg" or "pdf".
    title : str
        The picture's title.
    description : str
        What it shows: the request that made it.
    db : noisemodel.Database, optional
        The data base of its numbers: its files' SHA-256 sums are the source.

    Returns
    -------
    dict
        PNG text chunks (Title, Description, Source, Software), SVG Dublin Core (Title,
        Description, Source, Creator), or PDF (Title, Subject, Keywords, Creator).
    """
    software = f"noisemodel {noisemodel.__version__}"
    source = "" if db is None else ", ".join(
        f"{key[len('database_sha256_'):]} sha256 {value}"
        for key, value in db.provenance().items() if key.startswith("database_sha256_"))
    if fmt == "pdf":
        return {"Title": title, "Subject": description, "Keywords": KEYWORDS,
                "Creator": software}
    described = {"Title": title, "Description": description, "Source": source}
    described = {key: value for key, value in described.items() if value}
    if fmt == "svg":
        return {**described, "Creator": software}
    return {**described, "Software": software}


def save(prog, figure, path, fmt, dpi=None, db=None, words=None):
    """Writes a figure into a file, whole or not at all, with its text and provenance.

    By the suite's write policy (``noisemodel._cli.partial_output``): through a temporary name
    beside it, removed on a failure, an interrupt or a termination request; a pipe or a device
    is written directly; a folder in its place is refused (``OutputError``). The file carries
    the figure's title, the command (``words``) and the data base's sums (see
    ``picture_metadata``); a PDF's fonts keep their text (``PICTURE_RC``).

    Parameters
    ----------
    prog : str
        The command, for notes.
    figure : matplotlib.figure.Figure
        The figure.
    path : str
        The file.
    fmt : str
        "png", "svg" or "pdf".
    dpi : float, optional
        The resolution of a PNG.
    db : noisemodel.Database, optional
        The data base of the numbers.
    words : list of str, optional
        The command's arguments, the picture's description.

    Returns
    -------
    None
        Nothing; the file is written.
    """
    import matplotlib
    description = " ".join([prog, *(shlex.quote(word) for word in words or [])])
    metadata = picture_metadata(fmt, figure_title(figure), description, db)
    with _cli.partial_output(prog, path) as target, matplotlib.rc_context(PICTURE_RC):
        with open(target, "wb") as f:
            figure.savefig(f, format=fmt, dpi=dpi, metadata=metadata)


def _run(argv):
    parser = _parser()
    args = parser.parse_args(argv)
    fmt = _checked_output(args.output, args.kind)
    request = _cli.request_of(args)
    dpi = _cli.number(args.dpi, "--dpi", low=10, high=1200)
    _cli.require("matplotlib", "python3-matplotlib", "noisemodel.plot")
    _cli.check_file_output(PROG, args.output)
    db = _cli.database(args.db)
    _cli.check_not_an_input(args.output, db)
    _cli.demo_note(PROG, db)
    quantity = request.pop("quantities", None)
    if args.kind == "frequency":
        request["quantity"] = None if args.quantity is None else noisemodel.read_quantities(
            args.quantity, "--quantity")
        request["freq_range"] = (None if args.freq_range is None
                                 else freq_range_of(args.freq_range, "--freq-range"))
        picture = frequency(db, name=args.name, **request)
    elif args.kind == "diurnal":
        picture = diurnal(db, name=args.name, quantity=quantity, **request)
    else:
        if args.projection not in PROJECTIONS:
            raise _cli.Misuse("--projection", f"'{noisemodel.shown(args.projection)}' is "
                              "neither plate nor mollweide")
        try:
            _colour_map(args.cmap)
        except noisemodel.ArgumentError:
            raise _cli.Misuse("--cmap", f"'{noisemodel.shown(args.cmap)}' is not a colour map "
                              "of matplotlib (for example viridis, cividis, plasma, Greys)")
        levels = None
        if args.levels is not None:
            levels = _cli.numbers(args.levels, "--levels")
            levels = float(levels[0]) if len(levels) == 1 else levels
            if np.ndim(levels) == 0 and not levels > 0:
                raise _cli.Misuse("--levels", f"a step of {levels:g} is not above 0")
            if np.ndim(levels) == 1 and np.any(np.diff(levels) <= 0):
                raise _cli.Misuse("--levels", "the levels are not in increasing order")
        limits = {name: None if text is None else _cli.number(text, option)
                  for name, option, text in (("vmin", "--vmin", args.vmin),
                                             ("vmax", "--vmax", args.vmax))}
        if None not in limits.values() and not limits["vmin"] < limits["vmax"]:
            raise _cli.Misuse("--vmin, --vmax", f"{limits['vmin']:g} is not below "
                              f"{limits['vmax']:g}")
        keywords = dict(quantity=quantity, levels=levels, cmap=args.cmap,
                        step=_cli.number(args.step, "--step", low=0.1, high=90),
                        threads=int(_cli.number(args.threads, "--threads", low=0, high=4096,
                                                whole=True)), **limits, **request)
        if fmt == "kmz":
            from . import kmz
            data = kmz.map_kmz(db, **{k: v for k, v in keywords.items() if v is not None})
            with _cli.partial_output(PROG, args.output) as target, open(target, "wb") as f:
                f.write(data)
            print(f"{PROG}: wrote {noisemodel.shown(args.output, shorten=False)}",
                  file=sys.stderr)
            return
        picture = world_map(db, projection=args.projection, **keywords)
    save(PROG, picture.figure, args.output, fmt, dpi, db, sys.argv[1:] if argv is None else argv)
    print(f"{PROG}: wrote {noisemodel.shown(args.output, shorten=False)}", file=sys.stderr)


main = _cli.command_main(PROG, _run, "draws a plot into a file")


if __name__ == "__main__":
    sys.exit(main())
