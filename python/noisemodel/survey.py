"""The site survey: a user's measurements of the noise set beside the model.

Every measurement's level becomes Fa at the receiver input (its unit and its bandwidth), the
readings of one site, frequency, UTC date and UTC hour one observation (their median in dB),
and each observation is placed in the model's distribution for every man-made setting asked and
for the site's fitted power: below the median the noise is normal in dB with sigma DL /
1.2815516, above it with DU / 1.2815516, each half holding one half of the probability. Each
site's man-made power at 3 MHz is the whole dBW from -80 to -240 that makes its observations
most likely, with the 95 % interval of the likelihood ratio. The computation is the library's
(``noisecalc survey`` writes the same numbers).
"""

import csv
import os

import numpy as np

from . import _core, plot
from ._docs import shared_parameters

__all__ = ["Survey", "survey", "read_measurements"]

# The options the measurements take for every line, by their Python names.
_LINE_OPTIONS = ("lat", "lon", "level_unit", "level_bandwidth")


def read_measurements(measurements):
    """The lines of measurements.

    Parameters
    ----------
    measurements : str, os.PathLike, pandas.DataFrame or mapping of arrays
        A CSV file's path, a DataFrame, or column names to arrays (a value of each line).

    Returns
    -------
    tuple
        The source's name, the header and the lines (number, cells as texts).
    """
    if isinstance(measurements, (str, os.PathLike)):
        source = os.fspath(measurements)
        with open(source, newline="", encoding="utf-8-sig") as f:
            reader = csv.reader(f)
            rows = []
            header = None
            for cells in reader:
                if header is None:
                    header = cells
                    continue
                rows.append((reader.line_num, cells if cells else [""]))
        if header is None:
            raise _core.ArgumentError(f"{source}: no header line")
        return source, header, rows
    columns = {str(k): np.asarray(v) for k, v in dict(measurements).items()}
    header = list(columns)
    n = {len(v) for v in columns.values()}
    if len(n) > 1:
        raise _core.ArgumentError(f"measurements: the columns differ in length ({sorted(n)})")
    length = n.pop() if n else 0
    rows = [(i + 2, [_text(columns[c][i]) for c in header]) for i in range(length)]
    return "measurements", header, rows


def _text(value):
    """A cell's text: a number by its shortest text, a missing value empty."""
    if value is None or (isinstance(value, float) and np.isnan(value)):
        return ""
    if isinstance(value, (np.floating, float)):
        return repr(float(value))
    return str(value)


class Survey:
    """The survey of measurements: ``records`` (a pandas DataFrame where pandas is present,
    else a dict of arrays; every line against every setting, then against its site's fitted
    power), ``sites`` (one dict per site: manmade_power_dbw, manmade_power_low_dbw,
    manmade_power_high_dbw, None where open; nearest_category; inside_decile_band; summary),
    and the plots.

    Parameters
    ----------
    core : object
        The compiled survey.
    db : noisemodel.Database
        The data base of the model's numbers.
    source : str
        The measurements' name, for the provenance.
    """

    def __init__(self, core, db, source):
        self._core = core
        self._db = db
        self._source = source
        columns = {k: np.asarray(v) for k, v in core.records.items()}
        try:
            import pandas as pd
            self.records = pd.DataFrame(columns)
        except ImportError:
            self.records = columns
        self.sites = core.sites

    def csv(self):
        """The records as CSV.

        Returns
        -------
        str
            The bytes ``noisecalc survey --format csv`` writes, as text.
        """
        return self._core.csv()

    def json(self):
        """The records and the sites as JSON.

        Returns
        -------
        str
            The document ``noisecalc survey --format json`` writes, with the provenance of
            this call.
        """
        return self._core.json(self._db._db, f"survey {self._source}")

    def table(self):
        """The records as a table.

        Returns
        -------
        str
            The table and the sites' summary, as ``noisecalc survey`` writes them.
        """
        return self._core.table()

    def _columns(self, setting=None):
        r = self.records
        get = (lambda k: np.asarray(r[k])) if not isinstance(r, dict) else r.get
        keep = ~get("receiver_limited").astype(bool)
        if setting is None:
            keep &= get("fitted").astype(bool)
            if not keep.any():
                keep = ~get("receiver_limited").astype(bool)
                first = get("manmade_setting")[0]
                keep &= get("manmade_setting") == first
        else:
            keep &= get("manmade_setting") == str(setting)
        c = {k: get(k)[keep] for k in ("freq", "utc", "measured_fa", "median_fa", "dl", "du",
                                        "percentile", "manmade_setting", "fitted")}
        # The setting as a title names it.
        c["title"] = ""
        if len(c["manmade_setting"]):
            name = str(c["manmade_setting"][0])
            power = name.lstrip("-").isdigit()
            c["title"] = name + (" dBW" if power else "") + (" (fitted)" if c["fitted"][0] else "")
        return c

    def plot(self, against="frequency", setting=None, ax=None):
        """The observations over the predicted median and decile band of a setting.

        Parameters
        ----------
        against : {"frequency", "hour"}
            The axis: frequency, or the UTC hour.
        setting : str, optional
            The man-made setting (the site's fitted power when none is given).
        ax : matplotlib.axes.Axes, optional
            The axes to draw into (a new figure when none is given).

        Returns
        -------
        matplotlib.axes.Axes
            The axes drawn.
        """
        import matplotlib.pyplot as plt
        if against not in ("frequency", "hour"):
            raise _core.ArgumentError(f"against: {against!r} is not 'frequency' or 'hour'")
        c = self._columns(setting)
        if ax is None:
            _, ax = plt.subplots(figsize=(7, 4.5), layout="constrained")
        if against == "hour":
            # One band per frequency over the hours.
            for f in np.unique(c["freq"]):
                at = c["freq"] == f
                order = np.argsort(c["utc"][at], kind="stable")
                x = c["utc"][at][order]
                m = c["median_fa"][at][order]
                line, = ax.plot(x, m, label=f"model at {f:g} MHz: median, decile band")
                ax.fill_between(x, m - c["dl"][at][order], m + c["du"][at][order],
                                color=line.get_color(), alpha=0.2)
                ax.plot(x, c["measured_fa"][at][order], "o", markersize=3,
                        color=line.get_color(), label=f"measured at {f:g} MHz")
        else:
            # The model's median and deciles at each frequency measured.
            freqs = np.unique(c["freq"])
            at = [np.flatnonzero(c["freq"] == f)[0] for f in freqs]
            ax.errorbar(freqs, c["median_fa"][at], yerr=[c["dl"][at], c["du"][at]], fmt="s",
                        capsize=4, label="model: median and deciles")
            ax.plot(c["freq"], c["measured_fa"], "o", markersize=3, alpha=0.6, label="measured")
        ax.set_title(f"measured noise against the model, man-made {c['title']}")
        if against == "frequency":
            from matplotlib.ticker import FixedLocator, FuncFormatter, NullFormatter
            low, high = float(np.min(c["freq"])) / 1.25, float(np.max(c["freq"])) * 1.25
            ax.set_xscale("log")
            ax.set_xlim(low, high)
            ax.xaxis.set_major_locator(FixedLocator(plot.frequency_ticks(low, high)))
            ax.xaxis.set_major_formatter(FuncFormatter(lambda value, _position: f"{value:g}"))
            ax.xaxis.set_minor_formatter(NullFormatter())
            ax.set_xlabel("frequency (MHz)")
        else:
            ax.set_xlim(0, 24)
            ax.set_xticks(range(0, 25, 3))
            ax.set_xlabel("universal time (h UTC)")
        ax.set_ylabel("Fa (dB above kT0b)")
        ax.legend(fontsize="small")
        return ax

    def histogram(self, setting=None, ax=None):
        """The percentiles of the lines in the model of a setting: flat where the model fits
        the site.

        Parameters
        ----------
        setting : str, optional
            The man-made setting (the site's fitted power when none is given).
        ax : matplotlib.axes.Axes, optional
            The axes to draw into (a new figure when none is given).

        Returns
        -------
        matplotlib.axes.Axes
            The axes drawn.
        """
        import matplotlib.pyplot as plt
        c = self._columns(setting)
        if ax is None:
            _, ax = plt.subplots(figsize=(6, 4), layout="constrained")
        ax.hist(c["percentile"], bins=10, range=(0, 100))
        ax.set_xlabel("percentile in the model's distribution")
        ax.set_ylabel("lines")
        ax.set_title(f"where the measurements fall, man-made {c['title']}")
        return ax


@shared_parameters
def survey(db, measurements, *, lat=None, lon=None, level_unit=None, level_bandwidth=None,
           calibration=0.0, manmade=None, receiver_nf=None, antenna_loss=None, threads=0):
    """Sets measurements beside the model (see the module's documentation).

    Parameters
    ----------
    db : noisemodel.Database
        The data base of the model's numbers.
    measurements : str, os.PathLike, pandas.DataFrame or mapping of arrays
        The columns name, lat, lon, time (ISO 8601 with Z or an offset) or month and utc, freq
        (MHz), level, level_unit (dbm, dbw, dbuv, dbm_hz, fa) and level_bandwidth (Hz).
    lat, lon, level_unit, level_bandwidth
        The value of every line, for a column the measurements lack (not both).
    calibration : float
        dB added to every level.
    manmade : str or list, optional
        The settings to compare with (default: the four categories).
    receiver_nf, antenna_loss : float, optional
        The receiver the levels were read with, dB: its own noise is taken away.
    @parameters threads

    Returns
    -------
    Survey
        The records, the sites and the plots.
    """
    source, header, rows = read_measurements(measurements)
    given = {"lat": lat, "lon": lon, "level_unit": level_unit, "level_bandwidth": level_bandwidth}
    options = {k.replace("_", "-"): _text(v) for k, v in given.items() if v is not None}
    if manmade is None:
        settings = ""
    elif isinstance(manmade, (list, tuple)):
        settings = ",".join(str(s) for s in manmade)
    else:
        settings = str(manmade)
    core = _core.survey(db._db, source, header, rows, options, settings, float(calibration),
                        receiver_nf, antenna_loss, int(threads))
    return Survey(core, db, source)


def report_pages(db, measurements, *, lat, lon, page, text_page):
    """The survey section of the site report: the sites' estimates, the observations over the
    model against the UTC hour and against frequency, and the histogram of the percentiles.
    The report's site gives lat and lon to a file without those columns; page(title) makes a
    page with its layout, text_page(title, lines) a page of text."""
    _, header, _ = read_measurements(measurements)
    columns = {h.replace("-", "_") for h in header}
    given = {k: v for k, v in (("lat", lat), ("lon", lon)) if k not in columns}
    s = survey(db, measurements, **given)
    lines = ["The measurements of the file beside the model: each hour's readings of a site and a "
             "frequency are one observation (their median in dB), placed in the model's "
             "distribution for each setting; the man-made power at 3 MHz is the one that makes "
             "them most likely, with its 95 % interval.", ""]
    for site in s.sites:
        where = site["name"] or f"{site['lat']:g}, {site['lon']:g}"
        lines.append((f"{where}: {site['lines']} lines, {site['observations']} observations",
                      {"weight": "bold"}))
        lines.append(site["summary"])
        if site["nearest_category"]:
            lines.append(f"nearest category: {site['nearest_category']}")
        shares = ", ".join(f"{k} {v:.2f}" for k, v in site["inside_decile_band"].items())
        if shares:
            lines.append(f"share inside the decile band (0.8 where the model fits): {shares}")
        lines.append("")
    pages = [text_page("Measured noise against the model", lines)]
    for title, draw in (("Measurements against the UTC hour", lambda ax: s.plot("hour", ax=ax)),
                        ("Measurements against frequency", lambda ax: s.plot("frequency", ax=ax)),
                        ("Where the measurements fall", lambda ax: s.histogram(ax=ax))):
        figure, _ = page(title)
        draw(figure.add_subplot())
        pages.append(figure)
    return pages
