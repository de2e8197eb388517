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
import os
import sys
import textwrap

import numpy as np

import noisemodel
from noisemodel import _cli, _core, plot

PROG = "noisemodel.report"

#: The report's frequencies when none are given, MHz: broadcast and amateur bands across 0.1 to
#: 30 MHz (the 160 kHz long-wave and 1 MHz medium-wave broadcast, the 1.8, 3.5, 7, 14, 21 and
#: 28 MHz amateur bands and the 10 MHz band between them).
DEFAULT_FREQUENCIES = "0.16,1,1.8,3.5,7,10,14,21,28"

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
ROWS_PER_PAGE = 50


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


def _median_unit(unit):
    """"dBW in 1 Hz" or "dB above kT0b"."""
    return "dBW in 1 Hz" if unit == "dbw" else plot._unit_text("overall", unit)


def _columns(bandwidth, receiver_nf):
    columns = list(MEDIAN_COLUMNS)
    if bandwidth is not None:
        columns += RECEIVER_VIEW
    if receiver_nf is not None:
        columns += RECEIVER_SHARE
    return columns


def _evaluate(db, lat, lon, manmade, freq, bandwidth, receiver_nf, antenna_loss, unit):
    """Every season (panel axis 0), block (axis 1) and frequency (axis 2)."""
    return db.noise(lat=lat, lon=lon, freq=np.asarray(freq)[None, None, :],
                    season=np.arange(1, 5)[:, None, None],
                    block=np.asarray(BLOCKS)[None, :, None], manmade=manmade, unit=unit,
                    bandwidth=bandwidth, receiver_nf=receiver_nf, antenna_loss=antenna_loss)


def table_rows(db, *, lat, lon, manmade, freq=DEFAULT_FREQUENCIES, bandwidth=None,
               receiver_nf=None, antenna_loss=None, unit="dbw"):
    """The report's table: the quantities at every season, time block and frequency.

    Parameters
    ----------
    db : noisemodel.Database or str
        The data base or its folder.
    lat : float
        Latitude, degrees, -90 to 90, south negative.
    lon : float
        Longitude, degrees as entered, west negative.
    manmade : str or int
        "business", "residential", "rural", "quiet", or a power in dBW at 3 MHz (-5 or below).
    freq : array_like or str
        The report's frequencies, MHz, or a list's text (default ``DEFAULT_FREQUENCIES``).
    bandwidth : float, optional
        Receiver bandwidth, Hz: adds the receiver view (dBm, uV, S units).
    receiver_nf : float, optional
        Receiver noise figure, dB: adds the operating noise figure, the share of the external
        noise and whether the site is external-noise limited.
    antenna_loss : float, optional
        Loss of the antenna and line, dB, with receiver_nf.
    unit : {"dbw", "fa"}
        The medians in dBW in 1 Hz (the default) or as Fa, dB above kT0b.

    Returns
    -------
    list of list of str
        A heading row and one row per season, block and frequency: season, block, LMT, MHz, the
        quantities as the batch command's table rounds them, and "yes" or "no" for
        external-noise limited with a receiver noise figure.
    """
    db = _cli.database(db)
    freq = _frequencies(freq)
    r = _evaluate(db, lat, lon, manmade, freq, bandwidth, receiver_nf, antenna_loss, unit)
    columns = _columns(bandwidth, receiver_nf)
    heading = ["season", "block", "LMT", "MHz"] + [h for _q, h in columns]
    if receiver_nf is not None:
        heading.append("ext. limited")
    rows = [heading]
    for s in range(4):
        for b, block in enumerate(BLOCKS):
            for k, f in enumerate(freq):
                row = [noisemodel.SEASONS[s], str(block), str(4 * block - 2),
                       f"{float(f):.3f}"]
                row += [table_text(q, r[q][s, b, k]) for q, _h in columns]
                if receiver_nf is not None:
                    row.append("yes" if r["external_share"][s, b, k] > EXTERNAL_LIMIT else "no")
                rows.append(row)
    return rows


def _frequencies(freq):
    if isinstance(freq, str):
        return noisemodel.frequencies(freq, "freq")
    return np.atleast_1d(np.asarray(freq, dtype=np.float32))


def _text_page(lines, title):
    figure = plot._figure(figsize=PAGE)
    figure.text(0.06, 0.93, title, fontsize=16, weight="bold", va="top")
    y = 0.86
    for line in lines:
        style = {}
        if isinstance(line, tuple):
            line, style = line
        figure.text(0.06, y, line, fontsize=style.get("size", 10), va="top",
                    family=style.get("family", "sans-serif"), color=style.get("color", "black"),
                    weight=style.get("weight", "normal"))
        y -= 0.032 if style.get("size", 10) <= 10 else 0.045
    return figure


def _settings_page(db, lat, lon, manmade, name, freq, bandwidth, receiver_nf, antenna_loss,
                   unit):
    provenance = db.provenance()
    demo = plot.is_demo(db)
    lines = []
    if demo:
        lines.append(("DEMO DATA BASE: its numbers are made up to exercise the suite and say "
                      "nothing about real noise.", dict(size=12, weight="bold",
                                                        color="tab:red")))
    lines += [
        f"Site: {plot._site_text(lat, lon, name)} (latitude, longitude; south and west "
        "negative)",
        f"Man-made noise: {plot._manmade_setting_text(manmade)}",
        "Frequencies: " + ", ".join(f"{float(f):g}" for f in freq) + " MHz",
        "Seasons: winter, spring, summer and autumn at the site; times: the centre hours of "
        "the six time blocks, 2 to 22 h local mean time",
        f"Medians in {_median_unit(unit)}",
    ]
    receiver = plot._receiver_text(bandwidth, receiver_nf, antenna_loss)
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
    return _text_page(lines, "Site noise report" + (f": {name}" if name else ""))


def _frequency_page(db, lat, lon, manmade, name, unit):
    """The overall median against frequency, four season panels of the six block hours."""
    figure, axes, legend_ax = _season_grid()
    low, high = 0.01, 30.0
    freq = np.geomspace(low, high, 211)
    freq[0], freq[-1] = low, high
    r = db.noise(lat=lat, lon=lon, freq=freq[None, None, :],
                 season=np.arange(1, 5)[:, None, None],
                 block=np.asarray(BLOCKS)[None, :, None], manmade=manmade, unit=unit)
    styles = plot._cycle(plot.CURVES, len(BLOCKS))
    for s, ax in enumerate(axes):
        for b, block in enumerate(BLOCKS):
            colour, style, width = styles[b]
            ax.plot(freq, r["overall"][s, b], color=colour, linestyle=style, linewidth=width,
                    label=f"{4 * block - 2} h LMT")
        plot._frequency_axis(ax, low, high)
        ax.grid(True, which="major", color="0.8")
        ax.set_title(noisemodel.SEASONS[s], fontsize="medium")
        if s % 2 == 0:
            ax.set_ylabel(plot._label("overall", unit))
        else:
            plot._second_unit_axis(ax, "overall", unit)
        if s < 2:
            ax.set_xlabel("")
        ax.xaxis.set_tick_params(labelbottom=s >= 2)
    handles, labels = axes[0].get_legend_handles_labels()
    legend_ax.axis("off")
    legend_ax.legend(handles, labels, loc="center", ncol=len(BLOCKS), fontsize="small",
                     frameon=False)
    figure.suptitle(plot._title([f"{plot._site_text(lat, lon, name)}, "
                                 f"{plot._manmade_text(manmade)}",
                                 "overall median at the centre hours of the time blocks"], db),
                    fontsize="medium")
    return figure


def _diurnal_page(db, lat, lon, manmade, name, freq, unit):
    figure, axes, legend_ax = _season_grid()
    plot.diurnal(db, lat=lat, lon=lon, manmade=manmade, freq=freq, unit=unit, name=name,
                 axes=axes, legend_ax=legend_ax)
    for ax in axes[:2]:
        ax.set_xlabel("")
    return figure


def _season_grid():
    """A page of four season panels (two by two, one scale) and a row below for the legend."""
    figure = plot._figure(figsize=PAGE, layout="constrained")
    layout = figure.add_gridspec(3, 2, height_ratios=(1.0, 1.0, 0.08))
    first = figure.add_subplot(layout[0, 0])
    axes = [first] + [figure.add_subplot(layout[i // 2, i % 2], sharex=first, sharey=first)
                      for i in range(1, 4)]
    for i, ax in enumerate(axes):
        ax.tick_params(labelleft=i % 2 == 0, labelbottom=i >= 2)
    return figure, axes, figure.add_subplot(layout[2, :])


def _table_pages(rows, db, lat, lon, name, key):
    heading, body = rows[0], rows[1:]
    widths = [max(len(row[c]) for row in rows) for c in range(len(heading))]

    def line(row):
        # Words on the left, numbers on the right, as the batch command's table.
        return "  ".join(cell.ljust(w) if c == 0 else cell.rjust(w)
                         for c, (cell, w) in enumerate(zip(row, widths)))

    # The rows of one season and time block together, a blank line between two, and a page
    # break only between them.
    groups = []
    for row in body:
        if not groups or groups[-1][0][:2] != row[:2]:
            groups.append([])
        groups[-1].append(row)
    per_page = max(1, ROWS_PER_PAGE // (len(groups[0]) + 1))
    count = (len(groups) + per_page - 1) // per_page
    pages = []
    for p in range(count):
        figure = plot._figure(figsize=PAGE)
        title = plot._title([f"{plot._site_text(lat, lon, name)}: medians and decile "
                             f"deviations (page {p + 1} of {count})"], db)
        figure.text(0.05, 0.95, title, fontsize=11, va="top")
        figure.text(0.05, 0.915, textwrap.fill(key, 150), fontsize=8.5, va="top")
        lines = [line(heading)]
        for group in groups[p * per_page:(p + 1) * per_page]:
            lines += [""] + [line(row) for row in group]
        figure.text(0.05, 0.86, "\n".join(lines), family="monospace", fontsize=8.5, va="top",
                    linespacing=1.2)
        pages.append(figure)
    return pages


def _table_key(unit, bandwidth, receiver_nf):
    """What the table's columns hold, in their units."""
    parts = [f"atmo, gal, man-made, overall: medians in {_median_unit(unit)}",
             "DL, DU: decile deviations of the overall noise, dB"]
    if bandwidth is not None:
        parts.append(f"dBm, uV, S: the noise in {float(bandwidth):g} Hz (power, voltage "
                     "across 50 ohms, S-meter reading)")
    if receiver_nf is not None:
        parts.append("NF sys: operating noise figure, dB; ext: share of the external noise")
    return "; ".join(parts)


def _limited_page(rows, freq, db, lat, lon, name):
    """Per band: in how many of the 24 seasons and blocks the site is external-noise limited."""
    limited = {}
    for row in rows[1:]:
        limited.setdefault(row[3], []).append(row[-1] == "yes")
    lines = [("   MHz  limited in  of", dict(family="monospace"))]
    for f in freq:
        flags = limited[f"{float(f):.3f}"]
        lines.append((f"{float(f):6.3f}  {sum(flags):10d}  {len(flags)}",
                      dict(family="monospace")))
    lines += ["", "The count of seasons and time blocks (of the table's rows) in which the "
              f"external noise is more than {EXTERNAL_LIMIT:g} of the operating noise factor."]
    return _text_page(lines, plot._title(["External-noise limited bands"], db))


def site_report(db, path, *, lat, lon, manmade, name=None, freq=DEFAULT_FREQUENCIES,
                bandwidth=None, receiver_nf=None, antenna_loss=None, unit="dbw", prog=PROG):
    """Writes the site report into a PDF file, whole or not at all.

    Parameters
    ----------
    db : noisemodel.Database or str
        The data base or its folder.
    path : str
        The PDF file.
    lat : float
        Latitude, degrees, -90 to 90, south negative.
    lon : float
        Longitude, degrees as entered, west negative.
    manmade : str or int
        "business", "residential", "rural", "quiet", or a power in dBW at 3 MHz (-5 or below).
    name : str, optional
        The site's name.
    freq : array_like or str
        The report's frequencies, MHz, or a list's text (default ``DEFAULT_FREQUENCIES``).
    bandwidth : float, optional
        Receiver bandwidth, Hz: adds the receiver view (dBm, uV, S units).
    receiver_nf : float, optional
        Receiver noise figure, dB: adds the operating noise figure, the share of the external
        noise and whether the site is external-noise limited.
    antenna_loss : float, optional
        Loss of the antenna and line, dB, with receiver_nf.
    unit : {"dbw", "fa"}
        The medians in dBW in 1 Hz (the default) or as Fa, dB above kT0b.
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
    rows = table_rows(db, lat=lat, lon=lon, manmade=manmade, freq=freq, bandwidth=bandwidth,
                      receiver_nf=receiver_nf, antenna_loss=antenna_loss, unit=unit)
    pages = [_settings_page(db, lat, lon, manmade, name, freq, bandwidth, receiver_nf,
                            antenna_loss, unit),
             _frequency_page(db, lat, lon, manmade, name, unit),
             _diurnal_page(db, lat, lon, manmade, name, freq, unit),
             *_table_pages(rows, db, lat, lon, name,
                           _table_key(unit, bandwidth, receiver_nf))]
    if receiver_nf is not None:
        pages.append(_limited_page(rows, freq, db, lat, lon, name))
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
        "python3 -m noisemodel.report",
        "Writes a PDF report of the noise at one site: the settings and the data base, the "
        "noise against frequency for the four seasons at the six time blocks, the diurnal "
        "curves at the report's frequencies and the table of the medians and decile "
        "deviations (with --bandwidth the receiver view, with --receiver-nf the share of the "
        "external noise).")
    _cli.add_database(parser)
    _cli.add_site(parser)
    _cli.add_manmade(parser)
    _cli.add_frequency(parser, default=DEFAULT_FREQUENCIES)
    _cli.add_unit(parser)
    _cli.add_receiver(parser)
    parser.add_argument("-o", "--output", required=True, metavar="FILE.pdf",
                        help="the report, a PDF file")
    return parser


def _run(argv):
    args = _parser().parse_args(argv)
    if os.path.splitext(args.output)[1].lower() != ".pdf":
        raise _cli.Misuse(f"-o {noisemodel.shown(args.output, shorten=False)}: the report is "
                          "a PDF file (.pdf)")
    request = _cli.request_of(args)
    _cli.require("matplotlib", "python3-matplotlib", PROG)
    db = _cli.database(args.db)
    _cli.demo_note(PROG, db)
    pages = site_report(db, args.output, name=args.name, **request)
    print(f"{PROG}: wrote {noisemodel.shown(args.output, shorten=False)} ({pages} pages)",
          file=sys.stderr)


def main(argv=None):
    """The command ``python3 -m noisemodel.report``: writes a site report.

    Parameters
    ----------
    argv : list of str, optional
        The arguments; by default the command line's.

    Returns
    -------
    int
        The exit status: 0 written, 1 an error of the data base, the output or the model, 2
        misuse.
    """
    return _cli.run_command(PROG, _run, argv)


if __name__ == "__main__":
    sys.exit(main())
