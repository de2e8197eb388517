"""A site report: the noise of one site over frequency, the day and the seasons, with the
numbers, as one PDF file.

    /usr/bin/python3 -m noisemodel.report --db DIR --lat 51.5 --lon -0.1 --manmade residential \\
        --name "Site A" --bandwidth 2700 --receiver-nf 8 -o site.pdf

The pages: the site and the settings with the data base's provenance; the noise against
frequency for the four seasons at the centre hours of the six time blocks; the diurnal curves
at the report's frequencies; the table of the medians and the decile deviations at those
frequencies for every season and time block (with a bandwidth also the receiver view, with a
receiver noise figure the share of the external noise and whether the site is external-noise
limited). The table's numbers are rounded as the batch command's table rounds them.

As a function: ``site_report(db, path, lat=..., lon=..., manmade=..., ...)`` writes the same
file; ``table_rows(...)`` gives the rows of its table.
"""

import datetime
import math
import os
import sys
import textwrap

import numpy as np

import noisemodel
from noisemodel import _cli, _core, plot
from noisemodel._docs import shared_parameters

PROG = "noisemodel.report"

#: The report's frequencies when none are given, MHz: broadcast and amateur bands across 0.1 to
#: 30 MHz (the 160 kHz long-wave and 1 MHz medium-wave broadcast, the 1.8, 3.5, 7, 14, 21 and
#: 28 MHz amateur bands and the 10 MHz band between them).
DEFAULT_FREQUENCIES = _cli.default_of("report", "freq")[0]

#: The six time blocks and their centre hours, LMT.
BLOCKS = tuple(range(1, 7))

#: The columns of the table: (quantity, heading).
MEDIAN_COLUMNS = (("atmo", "atmo"), ("gal", "gal"), ("manmade", "man-made"),
                  ("overall", "overall"), ("dl", "DL"), ("du", "DU"))
RECEIVER_VIEW = (("noise_dbm", "dBm"), ("noise_uv", "uV"), ("s_meter", "S"))
RECEIVER_SHARE = (("system_nf_db", "NF sys"), ("external_share", "ext"))
#: A site is external-noise limited in a band where the external noise is more than half of
#: the operating noise factor.
EXTERNAL_LIMIT = 0.5

# A4 landscape, inches.
PAGE = (11.69, 8.27)
ROWS_PER_PAGE = 40


def table_text(quantity, value):
    """A value as the batch command's table shows it.

    The exact value of the REAL rounded to the quantity's decimals (1 for the medians and
    deviations), an S-meter reading as S and two decimals or as S9+ and the decibels above it.

    Parameters
    ----------
    quantity : str
        A name of ``noisemodel.QUANTITIES``.
    value : float
        The value, a REAL of the model.

    Returns
    -------
    str
        The text; "-" where there is no value.
    """
    return _core.quantity_table_text(quantity, float(np.float32(value)))


def _columns(bandwidth, receiver_nf):
    columns = list(MEDIAN_COLUMNS)
    if bandwidth is not None:
        columns += RECEIVER_VIEW
    if receiver_nf is not None:
        columns += RECEIVER_SHARE
    return columns


#: The first month of the calendar quarter of each season file (ISCOF1 December to February,
#: ISCOF2 March to May, ISCOF3 June to August, ISCOF4 September to November).
QUARTER_STARTS = (12, 3, 6, 9)


def quarter_text(file_number):
    """The months of a season file.

    Parameters
    ----------
    file_number : int
        The season file 1 to 4 (ISCOF1 to ISCOF4).

    Returns
    -------
    str
        Its months, "June to August".
    """
    first = QUARTER_STARTS[int(file_number) - 1]
    return (f"{plot.MONTH_LABELS[first - 1]} to "
            f"{plot.MONTH_LABELS[(first + 1) % 12]}")


class _Request:
    """The report's periods (the four seasons, one season or one month) and times (the six
    time blocks, or hours LMT or UTC), as the other commands take them."""

    def __init__(self, season, month, lmt, utc, block):
        given = [name for name, value in (("lmt", lmt), ("utc", utc), ("block", block))
                 if value is not None]
        if season is not None and month is not None:
            raise noisemodel.ArgumentError("period: give only one of season= or month=")
        if len(given) > 1:
            raise noisemodel.ArgumentError("time: give only one of lmt=, utc= or block=")
        if month is not None:
            self.period_kind, self.periods = "month", [int(month)]
        elif season is not None:
            self.period_kind = "season"
            self.periods = [int(noisemodel.read_seasons(season)[0]) if isinstance(season, str)
                            else int(season)]
        else:
            self.period_kind, self.periods = "season", [1, 2, 3, 4]
        self.time_kind = given[0] if given else "block"
        times = {"lmt": lmt, "utc": utc, "block": block}[self.time_kind]
        if times is None:
            times = BLOCKS
        elif isinstance(times, str):
            reader = noisemodel.read_blocks if self.time_kind == "block" else noisemodel.read_hours
            times = reader(times, self.time_kind)
        self.times = np.atleast_1d(np.asarray(
            times, dtype=np.int32 if self.time_kind == "block" else np.float32))
        if self.times.size > MAX_TIMES:
            raise noisemodel.ArgumentError(f"{self.time_kind}: {self.times.size} times; a "
                                           f"report draws at most {MAX_TIMES}")

    def keywords(self):
        """The period and time keywords of ``Database.noise``: periods along axis 0, times
        along axis 1."""
        return {self.period_kind: np.asarray(self.periods)[:, None, None],
                self.time_kind: self.times[None, :, None]}

    def period_label(self, p, file_number):
        """"winter (June to August)", "January"."""
        if self.period_kind == "month":
            return plot.MONTH_LABELS[self.periods[p] - 1]
        return f"{noisemodel.SEASONS[self.periods[p] - 1]} ({quarter_text(file_number)})"

    def period_cell(self, p):
        if self.period_kind == "month":
            return plot.MONTH_LABELS[self.periods[p] - 1]
        return noisemodel.SEASONS[self.periods[p] - 1]

    def time_heading(self):
        return {"block": ["block", "LMT"], "utc": ["UTC", "LMT"], "lmt": ["LMT"]}[
            self.time_kind]

    def time_cells(self, t, lmt):
        if self.time_kind == "block":
            return [str(int(self.times[t])), str(4 * int(self.times[t]) - 2)]
        if self.time_kind == "utc":
            return [plot._hour_text(self.times[t]), f"{float(lmt):.2f}"]
        return [plot._hour_text(self.times[t])]

    def time_label(self, t):
        """"time block 1 (2 h LMT)", "0 h UTC", "14.5 h LMT"."""
        value = self.times[t]
        return plot._time_text(value if self.time_kind == "lmt" else None,
                               value if self.time_kind == "utc" else None,
                               value if self.time_kind == "block" else None)

    def periods_text(self, file_numbers):
        if self.period_kind == "month":
            return (f"Month: {self.period_label(0, None)} (the calendar month at every "
                    "latitude)")
        labels = [self.period_label(p, file_numbers[p]) for p in range(len(self.periods))]
        return "Seasons at the site: " + ", ".join(labels)

    def times_text(self):
        if self.time_kind == "block":
            hours = ", ".join(str(4 * int(b) - 2) for b in self.times)
            return f"Times: the centre hours of the time blocks, {hours} h local mean time"
        hours = ", ".join(plot._hour_text(h) for h in self.times)
        if self.time_kind == "utc":
            return (f"Times: {hours} h UTC (local mean time = UTC + longitude / 15, "
                    "in the table's LMT column)")
        return f"Times: {hours} h local mean time"


#: The most times a report draws (one panel each).
MAX_TIMES = 12


def _evaluate(db, lat, lon, manmade, freq, bandwidth, receiver_nf, antenna_loss, unit, when):
    """Every period (axis 0), time (axis 1) and frequency (axis 2)."""
    return db.noise(lat=lat, lon=lon, freq=np.asarray(freq)[None, None, :], manmade=manmade,
                    unit=unit, bandwidth=bandwidth, receiver_nf=receiver_nf,
                    antenna_loss=antenna_loss, **when.keywords())


@shared_parameters
def table_rows(db, *, lat, lon, manmade, freq=DEFAULT_FREQUENCIES, bandwidth=None,
               receiver_nf=None, antenna_loss=None, unit="dbw", season=None, month=None,
               lmt=None, utc=None, block=None):
    """The report's table: the quantities at every period, time and frequency.

    Parameters
    ----------
    @parameters db lat lon manmade
    freq : array_like or str
        The report's frequencies, MHz, or a list's text (default ``DEFAULT_FREQUENCIES``).
    @parameters bandwidth receiver_nf antenna_loss unit
    season, month : int or str, optional
        One season at the site or one calendar month instead of the four seasons.
    lmt, utc, block : array_like or str, optional
        The times: hours LMT or UTC, or time blocks, instead of the six time blocks (at most
        ``MAX_TIMES``).

    Returns
    -------
    list of list of str
        A heading row and one row per period, time and frequency: season (or month), the time
        (block and its centre hour LMT, UTC and the local mean time, or LMT), MHz, the
        quantities as the batch command's table rounds them, and "yes" or "no" for
        external-noise limited with a receiver noise figure.
    """
    db = _cli.database(db)
    when = _Request(season, month, lmt, utc, block)
    return _rows(db, lat, lon, manmade, _frequencies(freq), bandwidth, receiver_nf,
                 antenna_loss, unit, when)[0]


def _rows(db, lat, lon, manmade, freq, bandwidth, receiver_nf, antenna_loss, unit, when):
    """The table's rows and the evaluation they come from."""
    r = _evaluate(db, lat, lon, manmade, freq, bandwidth, receiver_nf, antenna_loss, unit,
                  when)
    columns = _columns(bandwidth, receiver_nf)
    heading = [when.period_kind] + when.time_heading() + ["MHz"] + [h for _q, h in columns]
    if receiver_nf is not None:
        heading.append("ext. limited")
    rows = [heading]
    lmt = r.request["lmt"]
    for p in range(len(when.periods)):
        for t in range(when.times.size):
            for k, f in enumerate(freq):
                row = [when.period_cell(p)] + when.time_cells(t, lmt[p, t, k]) + [
                    f"{float(f):.3f}"]
                row += [table_text(q, r[q][p, t, k]) for q, _h in columns]
                if receiver_nf is not None:
                    row.append("yes" if r["external_share"][p, t, k] > EXTERNAL_LIMIT else "no")
                rows.append(row)
    return rows, r


def _frequencies(freq):
    if isinstance(freq, str):
        return noisemodel.read_frequencies(freq, "freq")
    return np.atleast_1d(np.asarray(freq, dtype=np.float32))


# ---------------------------------------------------------------------------------------------
# The pages: A4 landscape, every title, figure and text at least 15 mm from the edges.

#: The margin of every page, mm (a printer's margin is up to 15 mm).
MARGIN_MM = 18.0
_MX, _MY = MARGIN_MM / 297.0, MARGIN_MM / 210.0


class _Context:
    """What every page names: the site, the data base and, where it applies, the receiver."""

    def __init__(self, db, lat, lon, manmade, name, bandwidth, receiver_nf, antenna_loss):
        self.db = db
        folder = db.provenance().get("database_folder", os.path.realpath(db.folder))
        demo = " (the demo data base: made-up numbers)" if db.is_demo else ""
        parts = [f"{plot._site_text(lat, lon, name)}, {plot._manmade_text(manmade)}",
                 f"data base {noisemodel.shown(str(folder), shorten=False)}{demo}"]
        receiver = plot._receiver_text(bandwidth, receiver_nf, antenna_loss)
        if receiver:
            parts.append(f"receiver: {receiver}")
        self.line = " · ".join(parts)


def _page(context, title, layout=False):
    """A page with its title and the line of what it is about at the top, within the margins;
    returns the figure and the top of the room below them (a figure fraction)."""
    figure = plot._figure(figsize=PAGE, layout="constrained" if layout else None)
    figure.text(_MX, 1 - _MY, title, fontsize=14, weight="bold", va="top")
    lines = textwrap.wrap(context.line, 150)
    figure.text(_MX, 1 - _MY - 0.042, "\n".join(lines), fontsize=9, va="top",
                linespacing=1.3)
    top = 1 - _MY - 0.042 - 0.026 * len(lines) - 0.012
    if layout:
        figure.get_layout_engine().set(rect=(_MX, _MY, 1 - 2 * _MX, top - _MY))
    return figure, top


def _text_page(context, title, lines):
    figure, y = _page(context, title)
    for line in lines:
        style = {}
        if isinstance(line, tuple):
            line, style = line
        size = style.get("size", 10)
        family = style.get("family", "sans-serif")
        # A line of words wrapped within the margins (about 150 characters at 10 points).
        wrapped = [line] if family == "monospace" else textwrap.wrap(
            line, int(150 * 10 / size)) or [""]
        for part in wrapped:
            figure.text(_MX, y, part, fontsize=size, va="top", family=family,
                        color=style.get("color", "black"), weight=style.get("weight", "normal"))
            y -= style.get("step", 0.032 if size <= 10 else 0.045)
    return figure


def _settings_page(context, r, freq, receiver_nf, unit, when, name):
    db = context.db
    provenance = db.provenance()
    lines = []
    if db.is_demo:
        lines.append(("DEMO DATA BASE: its numbers are made up to exercise the suite and say "
                      "nothing about real noise.", dict(size=12, weight="bold",
                                                        color="tab:red")))
    lines += [
        "Site: " + context.line.split(" · ")[0] + " (latitude, longitude; south and west "
        "negative)",
        "Frequencies: " + ", ".join(f"{float(f):g}" for f in freq) + " MHz",
        when.periods_text([int(n) for n in r.request["file_number"][:, 0, 0]]),
        when.times_text(),
        f"Medians in {plot._scale_text(unit)}",
    ]
    receiver = context.line.partition(" · receiver: ")[2]
    if receiver:
        lines.append("Receiver: " + receiver)
    if receiver_nf is not None:
        lines.append(f"External-noise limited: the share of the external noise in the "
                     f"operating noise factor above {EXTERNAL_LIMIT:g}")
    lines += [
        "",
        f"noisemodel {noisemodel.__version__}, "
        f"written {datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} UTC",
        "Data base: " + noisemodel.shown(
            str(provenance.get("database_folder", os.path.realpath(db.folder))), shorten=False),
        "SHA-256 of its files:",
    ]
    files = {key[len("database_sha256_"):]: value for key, value in provenance.items()
             if key.startswith("database_sha256_")} or provenance.get("files", {})
    for file_name, digest in files.items():
        lines.append((f"  {file_name:8} {digest}", dict(family="monospace", size=9)))
    return _text_page(context, "Site noise report" + (f": {name}" if name else ""), lines)


def _panel_grid(context, title, count, columns):
    """A page of count panels (one scale) in rows of columns, with a row below for the
    legend."""
    figure, _top = _page(context, title, layout=True)
    rows = math.ceil(count / columns)
    layout = figure.add_gridspec(rows + 1, columns, height_ratios=(1.0,) * rows + (0.1,))
    first = figure.add_subplot(layout[0, 0])
    axes = [first] + [figure.add_subplot(layout[i // columns, i % columns], sharex=first,
                                         sharey=first) for i in range(1, count)]
    for i, ax in enumerate(axes):
        ax.tick_params(labelleft=i % columns == 0, labelbottom=i + columns >= count)
    return figure, axes, figure.add_subplot(layout[rows, :])


def _frequency_page(context, db, lat, lon, manmade, unit, when, r_table):
    """The overall median against frequency: a panel per time, the periods' curves in each."""
    count = when.times.size
    columns = 1 if count == 1 else 2 if count in (2, 4) else 3
    figure, axes, legend_ax = _panel_grid(
        context, "The overall median against frequency", count, columns)
    low, high = 0.01, 30.0
    freq = np.geomspace(low, high, 211)
    freq[0], freq[-1] = low, high
    r = db.noise(lat=lat, lon=lon, freq=freq[None, None, :], manmade=manmade, unit=unit,
                 **when.keywords())
    units = plot._variable("overall", unit)[0]
    limits = plot.value_limits(r["overall"], units)
    styles = plot._cycle(plot.CURVES, len(when.periods))
    files = r_table.request["file_number"][:, 0, 0]
    for t, ax in enumerate(axes):
        for p in range(len(when.periods)):
            colour, style, width = styles[p]
            ax.plot(freq, r["overall"][p, t], color=colour, linestyle=style, linewidth=width,
                    label=when.period_label(p, files[p]))
        plot._frequency_axis(ax, low, high)
        step = plot._value_axis(ax, units, *limits)
        ax.grid(True, which="major", color="0.8")
        ax.set_title(when.time_label(t), fontsize="medium")
        if t % columns == 0:
            plot._fill_label(ax, plot._label("overall", unit))
        if t % columns == columns - 1 or t == count - 1:
            plot._second_unit_axis(ax, "overall", unit, step)
        if t + columns < count:
            ax.set_xlabel("")
    handles, labels = axes[0].get_legend_handles_labels()
    legend_ax.axis("off")
    legend_ax.legend(handles, labels, loc="center", ncol=len(labels), fontsize="small",
                     frameon=False)
    return figure


def _diurnal_page(context, db, lat, lon, manmade, freq, unit, when, r_table):
    """The overall median against the hour of the day: a panel per period."""
    files = r_table.request["file_number"][:, 0, 0]
    hours = {("utc" if when.time_kind == "utc" else "lmt"): plot.DEFAULT_HOURS}
    count = len(when.periods)
    figure, axes, legend_ax = _panel_grid(
        context, "The overall median against the hour of the day", count,
        1 if count == 1 else 2)
    period = {} if count > 1 else {when.period_kind: when.periods[0]}
    plot.diurnal(db, lat=lat, lon=lon, manmade=manmade, freq=freq, unit=unit,
                 ax=axes[0] if count == 1 else None, axes=axes if count > 1 else None,
                 legend_ax=legend_ax, **period, **hours)
    # The page's own title says what the plot's title would.
    figure.suptitle("").set_in_layout(False)
    for p, ax in enumerate(axes):
        ax.set_title(when.period_label(p, files[p]), fontsize="medium")
        if p + 2 < count:
            ax.set_xlabel("")
    return figure


def _table_pages(context, rows, key):
    heading, body = rows[0], rows[1:]
    widths = [max(len(row[c]) for row in rows) for c in range(len(heading))]

    def line(row):
        # Words on the left, numbers on the right, as the batch command's table.
        return "  ".join(cell.ljust(w) if c == 0 else cell.rjust(w)
                         for c, (cell, w) in enumerate(zip(row, widths)))

    # The rows of one period and time together, a blank line between two, and a page break
    # only between them.
    time_width = heading.index("MHz")
    groups = []
    for row in body:
        if not groups or groups[-1][0][:time_width] != row[:time_width]:
            groups.append([])
        groups[-1].append(row)
    per_page = max(1, ROWS_PER_PAGE // (len(groups[0]) + 1))
    count = (len(groups) + per_page - 1) // per_page
    pages = []
    for p in range(count):
        figure, top = _page(context, f"Medians and decile deviations (page {p + 1} of "
                                     f"{count})")
        figure.text(_MX, top, textwrap.fill(key, 165), fontsize=8.5, va="top")
        lines = [line(heading)]
        for group in groups[p * per_page:(p + 1) * per_page]:
            lines += [""] + [line(row) for row in group]
        figure.text(_MX, top - 0.06, "\n".join(lines), family="monospace", fontsize=8,
                    va="top", linespacing=1.15)
        pages.append(figure)
    return pages


def _table_key(unit, bandwidth, receiver_nf):
    """What the table's columns hold, in their units."""
    parts = [f"atmo, gal, man-made, overall: medians in {plot._scale_text(unit)}",
             "DL, DU: decile deviations of the overall noise, dB"]
    if bandwidth is not None:
        parts.append(f"dBm, uV, S: the noise in {float(bandwidth):g} Hz (power, voltage "
                     "across 50 ohms, S-meter reading; <S0 below S0)")
    if receiver_nf is not None:
        parts.append("NF sys: operating noise figure, dB; ext: share of the external noise")
    return "; ".join(parts)


def _limited_page(context, rows, freq, when):
    """Per band and per period and time: whether the site is external-noise limited."""
    time_width = rows[0].index("MHz")
    limited = {}
    for row in rows[1:]:
        limited.setdefault(row[time_width], []).append(row[-1] == "yes")
    times = [when.time_cells(t, 0.0)[0] for t in range(when.times.size)]
    cell = max(3, max(len(t) for t in times) + 1)
    group = cell * len(times)
    periods = [when.period_cell(p) for p in range(len(when.periods))]
    monospace = dict(family="monospace", size=9, step=0.028)
    lines = [("The site is external-noise limited (x) where the external noise is more than "
              f"{EXTERNAL_LIMIT:g} of the operating noise factor, not (.) where the receiver's "
              "own noise counts for more.", {}), ("", {})]
    lines.append(("      " + "".join(f"  {p:<{group}}" for p in periods) + "  limited",
                  monospace))
    time_name = {"block": "block", "utc": "UTC h", "lmt": "LMT h"}[when.time_kind]
    lines.append((f"{'MHz':>6}" + "".join("  " + "".join(f"{t:>{cell}}" for t in times)
                                          for _p in periods)
                  + f"  in (of {len(periods) * len(times)})", monospace))
    for f in freq:
        flags = limited[f"{float(f):.3f}"]
        marks = ["x" if flag else "." for flag in flags]
        cells = "".join("  " + "".join(f"{m:>{cell}}" for m in
                                       marks[p * len(times):(p + 1) * len(times)])
                        for p in range(len(periods)))
        lines.append((f"{float(f):6.3f}{cells}  {sum(flags):7d}", monospace))
    lines += [("", {}), (f"Columns: the {time_name} of each "
                         f"{when.period_kind}, as in the table.", {})]
    return _text_page(context, "External-noise limited bands", lines)


@shared_parameters
def site_report(db, path, *, lat, lon, manmade, name=None, freq=DEFAULT_FREQUENCIES,
                bandwidth=None, receiver_nf=None, antenna_loss=None, unit="dbw", season=None,
                month=None, lmt=None, utc=None, block=None, measurements=None, prog=PROG):
    """Writes the site report into a PDF file, whole or not at all.

    Parameters
    ----------
    @parameters db
    path : str
        The PDF file.
    @parameters lat lon manmade
    name : str, optional
        The site's name.
    freq, season, month, lmt, utc, block
        The report's frequencies, period and times, as for ``table_rows``.
    @parameters bandwidth receiver_nf antenna_loss unit
    measurements : str, optional
        A measurements file (see ``noisemodel.survey``): adds the survey section.
    prog : str
        The command, for notes.

    Returns
    -------
    int
        The number of pages.
    """
    from matplotlib.backends.backend_pdf import PdfPages
    db = _cli.database(db)
    freq = _frequencies(freq)
    when = _Request(season, month, lmt, utc, block)
    rows, r = _rows(db, lat, lon, manmade, freq, bandwidth, receiver_nf, antenna_loss, unit,
                    when)
    context = _Context(db, lat, lon, manmade, name, bandwidth, receiver_nf, antenna_loss)
    pages = [_settings_page(context, r, freq, receiver_nf, unit, when, name),
             _frequency_page(context, db, lat, lon, manmade, unit, when, r),
             _diurnal_page(context, db, lat, lon, manmade, freq, unit, when, r),
             *_table_pages(context, rows, _table_key(unit, bandwidth, receiver_nf))]
    if receiver_nf is not None:
        pages.append(_limited_page(context, rows, freq, when))
    if measurements is not None:
        from . import survey
        pages += survey.report_pages(
            db, measurements, lat=lat, lon=lon, page=lambda t: _page(context, t, layout=True),
            text_page=lambda t, lines: _text_page(context, t, lines))
    import matplotlib
    title = "Site noise report" + (f": {name}" if name else "")
    subject = f"the noise at {plot._site_text(lat, lon, name)}, {plot._manmade_text(manmade)}"
    with _cli.partial_output(prog, path) as target, matplotlib.rc_context(plot.PICTURE_RC):
        with open(target, "wb") as f, PdfPages(
                f, metadata=plot.picture_metadata("pdf", title, subject, db)) as pdf:
            for figure in pages:
                pdf.savefig(figure)
    return len(pages)


def _parser():
    parser = _cli.parser(
        PROG,
        "Writes a PDF report of the noise at one site: the settings and the data base, the "
        "noise against frequency for the four seasons at the six time blocks, the diurnal "
        "curves at the report's frequencies and the table of the medians and decile "
        "deviations (with --bandwidth the receiver view, with --receiver-nf the share of the "
        "external noise).")
    _cli.add_database(parser)
    _cli.add_site(parser)
    _cli.add_period(parser, required=False)
    _cli.add_time(parser, many=True, required=False)
    _cli.add_manmade(parser)
    _cli.add_frequency(parser, command="report")
    _cli.add_unit(parser)
    _cli.add_receiver(parser)
    parser.add_argument("-o", "--output", required=True, metavar="FILE.pdf",
                        help="the report, a PDF file")
    parser.add_argument("--measurements", metavar="FILE",
                        help="a measurements file (as for noisecalc survey): adds a survey "
                             "section")
    return parser


def _run(argv):
    args = _parser().parse_args(argv)
    if os.path.splitext(args.output)[1].lower() != ".pdf":
        raise _cli.Misuse("-o", f"'{noisemodel.shown(args.output, shorten=False)}': the "
                          "report is a PDF file (.pdf)")
    request = _cli.request_of(args)
    _cli.require("matplotlib", "python3-matplotlib", PROG)
    _cli.check_file_output(PROG, args.output)
    db = _cli.database(args.db)
    _cli.check_not_an_input(args.output, db)
    _cli.demo_note(PROG, db)
    pages = site_report(db, args.output, name=args.name, measurements=args.measurements,
                        **request)
    print(f"{PROG}: wrote {noisemodel.shown(args.output, shorten=False)} ({pages} pages)",
          file=sys.stderr)


main = _cli.command_main(PROG, _run, "writes a site report")


if __name__ == "__main__":
    sys.exit(main())
