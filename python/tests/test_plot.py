"""The plots: the numbers each one draws are the point evaluation's; every curve can be told
apart, the legend covers no data, the axes carry decimal frequency and whole-hour ticks, maps
have round levels that a caller can fix; the command writes well formed PNG, SVG and PDF files
(or nothing, with the reason)."""

import os
import subprocess
import sys

import numpy as np
import pytest

pytest.importorskip("matplotlib", reason="matplotlib (python3-matplotlib) is not installed: "
                                          "the plots cannot be drawn, everything else is tested")

import matplotlib.contour  # noqa: E402
import noisemodel  # noqa: E402
from noisemodel import plot  # noqa: E402
from noisemodel._core import variables  # noqa: E402  (the schema's names, units, long names)


def bits(array):
    return np.asarray(array, dtype=np.float32).view(np.uint32)


def lines_by_label(ax):
    return {line.get_label(): line for line in ax.get_lines()}


def pattern(line):
    """A line's dash pattern as drawn (solid lines have none)."""
    return line.get_linestyle(), tuple(line._unscaled_dash_pattern[1] or ())


def extent(artist, figure):
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    canvas = FigureCanvasAgg(figure) if not isinstance(figure.canvas, FigureCanvasAgg) \
        else figure.canvas
    canvas.draw()
    return artist.get_window_extent(canvas.get_renderer())


def assert_legend_off_the_data(legend, axes, figure):
    box = extent(legend, figure)
    for ax in axes:
        assert not box.overlaps(extent(ax.patch, figure)), ax.get_title()


SITE = dict(lat=-26.2, lon=28.0, manmade="residential")


@pytest.mark.parametrize("period, time, unit", [
    (dict(season="summer"), dict(lmt=15.5), "fa"),
    (dict(month=11), dict(utc=3.0), "dbw"),
    (dict(season=2), dict(block=6), "dbw"),
])
def test_frequency_plot_draws_the_point_evaluation(demo, period, time, unit):
    p = plot.frequency(demo, name="Test site", unit=unit, **SITE, **period, **time)
    freq = p.data["freq"]
    assert freq[0] == 0.01 and freq[-1] == 30.0 and np.all(np.diff(freq) > 0)
    expected = demo.noise(freq=freq, unit=unit, **SITE, **period, **time)
    ax = p.figure.axes[0]
    lines = lines_by_label(ax)
    for key, label in [("atmo", "atmospheric"), ("gal", "galactic"), ("manmade", "man-made"),
                       ("overall", "overall")]:
        line = lines[f"{label} median"]
        assert np.array_equal(line.get_xdata(), freq)
        assert bits(line.get_ydata()).tolist() == bits(expected[key]).tolist(), key
        assert bits(p.data[key]).tolist() == bits(expected[key]).tolist(), key
    # The shaded band runs from overall - DL to overall + DU at every frequency.
    (band,) = ax.collections
    vertices = band.get_paths()[0].vertices
    lower = expected["overall"] - expected["dl"]
    upper = expected["overall"] + expected["du"]
    for k in (0, 57, len(freq) - 1):
        at = vertices[vertices[:, 0] == freq[k], 1]
        assert at.min() == np.float32(lower[k]) and at.max() == np.float32(upper[k])
    # The left axis in the unit asked, the right one in the other; the site in the title.
    (second,) = ax.child_axes
    assert ("dBW" in ax.get_ylabel()) == (unit == "dbw")
    assert ("dBW" in second.get_ylabel()) == (unit == "fa")
    offset = float(noisemodel._core.FA_OFFSET)
    shift = offset if unit == "dbw" else -offset
    forward, _inverse = second._functions
    assert forward(-150.0) == pytest.approx(-150.0 + shift)
    assert "Test site" in ax.get_title() and "-26.20" in ax.get_title()


def test_frequency_plot_shows_every_source_and_keeps_the_legend_off_the_data(demo):
    # At a business site the man-made median makes up the overall one over most frequencies.
    p = plot.frequency(demo, lat=35.0, lon=-75.0, season="winter", lmt=14.0,
                       manmade="business")
    ax = p.figure.axes[0]
    lines = ax.get_lines()
    # The overall median is drawn first and broadest: every source lies on top of it.
    assert lines[0].get_label() == "overall median"
    assert lines[0].get_linewidth() > max(line.get_linewidth() for line in lines[1:])
    # Each curve differs from every other in its line style, so that grey print tells them
    # apart, and in its colour.
    assert len({pattern(line) for line in lines}) == len(lines)
    assert len({line.get_color() for line in lines}) == len(lines)
    assert_legend_off_the_data(ax.get_legend(), [ax], p.figure)
    # Decimal frequency ticks.
    assert list(ax.get_xticks()) == [0.01, 0.1, 1.0, 10.0, 30.0]
    extent(ax, p.figure)
    assert [t.get_text() for t in ax.get_xticklabels()] == ["0.01", "0.1", "1", "10", "30"]


def test_frequency_plot_of_a_range_and_of_a_receiver_quantity(demo):
    p = plot.frequency(demo, lat=51.5, lon=-0.1, month=1, utc=12.0, manmade="rural",
                       freq_range="3:30", quantity="noise_dbm,noise_p10_dbm", bandwidth=2700)
    ax = p.figure.axes[0]
    assert ax.get_xlim() == (3.0, 30.0)
    assert list(ax.get_xticks()) == [5.0, 10.0, 20.0, 30.0]
    expected = demo.noise(lat=51.5, lon=-0.1, month=1, utc=12.0, manmade="rural",
                          freq=p.data["freq"], bandwidth=2700)
    for q in ("noise_dbm", "noise_p10_dbm"):
        assert bits(p.data[q]).tolist() == bits(expected[q]).tolist()
    assert "dBm" in ax.get_ylabel() and "2700 Hz" in ax.get_title()
    with pytest.raises(noisemodel.ArgumentError, match="one unit"):
        plot.frequency(demo, lat=51.5, lon=-0.1, month=1, utc=12.0, manmade="rural",
                       quantity="noise_dbm,noise_uv", bandwidth=2700)
    with pytest.raises(noisemodel.ArgumentError, match="freq_range"):
        plot.frequency(demo, lat=51.5, lon=-0.1, month=1, utc=12.0, manmade="rural",
                       freq_range="10:5")


@pytest.mark.parametrize("low, high, ticks", [
    (0.01, 30.0, [0.01, 0.1, 1.0, 10.0, 30.0]),
    (0.1, 30.0, [0.1, 1.0, 10.0, 30.0]),
    (1.0, 10.0, [1.0, 2.0, 5.0, 10.0]),
    (6.9, 7.3, [6.9, 7.3]),
])
def test_frequency_ticks_are_decimal(low, high, ticks):
    assert plot.frequency_ticks(low, high) == ticks


def test_diurnal_plot_has_the_four_seasons_side_by_side(demo):
    freqs = [3.5, 7.0, 14.0, 21.0]
    p = plot.diurnal(demo, freq=freqs, utc="0:23.75:0.25", lat=-33.9, lon=18.4,
                     manmade="rural")
    axes = [ax for ax in p.figure.axes if ax.get_lines()]
    assert [ax.get_title() for ax in axes] == ["winter", "spring", "summer", "autumn"]
    hours = p.data["hours"]
    assert hours[0] == 0.0 and hours[-1] == 23.75 and len(hours) == 96
    for season, ax in enumerate(axes, start=1):
        lines = lines_by_label(ax)
        assert len({pattern(line) for line in lines.values()}) == len(freqs)
        for f in freqs:
            line = lines[f"{f:g} MHz"]
            expected = demo.noise(freq=f, season=season, utc=hours, lat=-33.9, lon=18.4,
                                  manmade="rural")
            assert np.array_equal(line.get_xdata(), hours)
            assert bits(line.get_ydata()).tolist() == bits(expected["overall"]).tolist()
        assert "UTC" in ax.get_xlabel()
        assert list(ax.get_xticks()) == [0, 4, 8, 12, 16, 20, 24]
    legends = [ax.get_legend() for ax in p.figure.axes if ax.get_legend() is not None]
    assert len(legends) == 1
    assert_legend_off_the_data(legends[0], axes, p.figure)
    # The medians in dBW on the left, Fa on the right.
    assert "dBW" in axes[0].get_ylabel()
    assert "kT0b" in axes[-1].child_axes[0].get_ylabel()


def test_diurnal_plot_into_given_axes(demo):
    from matplotlib.figure import Figure
    figure = Figure()
    ax = figure.add_subplot()
    p = plot.diurnal(demo, freq=2.0, month=6, lmt="0:23:1", quantity="du", ax=ax, **SITE)
    assert p.figure is figure and ax.get_lines()
    expected = demo.noise(freq=2.0, month=6, lmt=p.data["hours"], **SITE)
    (line,) = ax.get_lines()
    assert bits(line.get_ydata()).tolist() == bits(expected["du"]).tolist()
    assert "June" in ax.get_title() and list(ax.get_xticks()) == list(range(0, 25, 3))
    assert not ax.child_axes  # a deviation has no second unit
    four = Figure().subplots(1, 4)
    p = plot.diurnal(demo, freq=[1.0, 5.0], axes=four, **SITE)
    assert p.data["overall"].shape == (4, 2, 96)
    with pytest.raises(noisemodel.ArgumentError, match="ax"):
        plot.diurnal(demo, freq=2.0, ax=ax, **SITE)  # one Axes for four seasons


def test_plots_take_a_folder(demo_path, demo):
    p = plot.frequency(demo_path, lat=0.0, lon=0.0, season=1, block=2, manmade="quiet")
    expected = demo.noise(lat=0.0, lon=0.0, season=1, block=2, manmade="quiet",
                          freq=p.data["freq"])
    assert bits(p.data["overall"]).tolist() == bits(expected["overall"]).tolist()


def test_titles_carry_the_demo_mark(demo, flat):
    assert demo.is_demo and not flat.is_demo
    for p in (plot.frequency(demo, season=1, lmt=1.0, **SITE),
              plot.world_map(demo, month=1, utc=0.0, step=30.0)):
        assert "demo data base" in p.figure.axes[0].get_title()
    p = plot.diurnal(demo, freq=1.0, **SITE)
    assert "demo data base" in p.figure._suptitle.get_text()
    p = plot.world_map(flat, month=1, utc=0.0, step=30.0)
    assert "demo" not in p.figure.axes[0].get_title()


@pytest.mark.parametrize("request_", [
    dict(month=1, utc=0.0, quantity="fam"),
    dict(season="winter", block=4, freq=10.0, manmade=-140, quantity="overall", unit="fa"),
    dict(month=7, lmt=20.0, freq=7.0, manmade="rural", quantity="noise_dbm", bandwidth=500.0),
])
def test_map_draws_the_grid_of_the_point_evaluation(demo, request_):
    p = plot.world_map(demo, step=15.0, **request_)
    lat, lon = p.data["lat"], p.data["lon"]
    assert lat[0] == -90.0 and lat[-1] == 90.0 and lon[0] == -180.0 and lon[-1] == 180.0
    quantity = request_.pop("quantity")
    z = p.data[quantity]
    point = dict(request_)
    point.setdefault("freq", 5.0)  # fam depends on neither: any frequency and setting
    point.setdefault("manmade", "business")
    expected = demo.noise(lat=lat[:, None], lon=lon[None, :], **point)
    assert bits(z).tolist() == bits(expected[quantity]).tolist()
    ax = p.figure.axes[0]
    assert ax.get_xlim() == (-180.0, 180.0) and ax.get_ylim() == (-90.0, 90.0)
    assert len(ax.get_lines()) == len(plot.coastlines())  # every coastline drawn
    bar = p.figure.axes[1]
    ((_name, units, long_name),) = variables([quantity], request_.get("unit", "dbw"))
    # The long name with the bandwidth's value, and the unit where it does not end with its
    # reference ("dB above kT0b").
    words = long_name.replace("the bandwidth", "500 Hz")
    expected = words if words.rpartition(", ")[2].startswith("dB ") else f"{words} ({units})"
    assert " ".join(bar.get_ylabel().split()) == expected
    # Round levels spanning the values, 1, 2 or 5 times a power of ten apart.
    levels = p.data["levels"]
    step = levels[1] - levels[0]
    assert np.allclose(np.diff(levels), step)
    mantissa = step / 10.0 ** np.floor(np.log10(step))
    assert min(abs(mantissa - m) for m in (1, 2, 5)) < 1e-9
    assert np.allclose(levels / step, np.round(levels / step))
    assert levels[0] <= z.min() and levels[-1] >= z.max() and 4 <= len(levels) <= 12
    # The first line the long name, the second what the quantity depends on, once each.
    first, second = ax.get_title().splitlines()[:2]
    assert first == long_name
    assert ("MHz" in second) == (quantity != "fam")
    assert ("man-made" in second) == (quantity != "fam")


def test_map_title_names_only_what_the_quantity_depends_on(demo):
    title = plot.world_map(demo, month=1, utc=0.0, step=30.0).figure.axes[0].get_title()
    assert title.splitlines()[0] == variables(["fam"], "dbw")[0][2]
    assert title.splitlines()[1].startswith("January, 0 h UTC")
    assert "man-made" not in title and "quiet" not in title
    title = plot.world_map(demo, season=2, block=3, freq=5.0, manmade="rural",
                           quantity="atmo", step=30.0).figure.axes[0].get_title()
    assert "5 MHz" in title and "rural" not in title and "time block 3 (10 h LMT)" in title
    with pytest.raises(noisemodel.ArgumentError, match="freq"):
        plot.world_map(demo, month=1, utc=0.0, quantity="atmo", step=30.0)
    with pytest.raises(noisemodel.ArgumentError, match="manmade"):
        plot.world_map(demo, month=1, utc=0.0, freq=1.0, quantity="overall", step=30.0)


def test_two_maps_share_one_scale(demo):
    maps = [plot.world_map(demo, month=month, utc=0.0, step=10.0, vmin=0, vmax=120)
            for month in (1, 7)]
    assert maps[0].data["levels"].tolist() == maps[1].data["levels"].tolist()
    assert maps[0].data["levels"].tolist() == list(range(0, 121, 20))
    for p in maps:
        assert p.figure.axes[1].get_ylim() == (0, 120)  # the colour bar
    p = plot.world_map(demo, month=1, utc=0.0, step=10.0, levels=25)
    assert np.all(p.data["levels"] % 25 == 0)
    p = plot.world_map(demo, month=1, utc=0.0, step=10.0, levels=[20, 40, 60, 65],
                       cmap="cividis", projection="mollweide")
    assert p.data["levels"].tolist() == [20, 40, 60, 65]
    assert p.figure.axes[0].name == "mollweide"
    with pytest.raises(noisemodel.ArgumentError, match="cmap"):
        plot.world_map(demo, month=1, utc=0.0, step=30.0, cmap="no-such-map")


@pytest.mark.parametrize("low, high, levels", [
    (43.2, 54.4, [42, 44, 46, 48, 50, 52, 54, 56]),
    (-171.3, -120.2, [-180, -170, -160, -150, -140, -130, -120]),
    (9.31, 9.88, [9.3, 9.4, 9.5, 9.6, 9.7, 9.8, 9.9]),
    (0.0, 1.0, [0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0]),
])
def test_round_levels(low, high, levels):
    assert plot.round_levels(low, high).tolist() == pytest.approx(levels)


@pytest.mark.parametrize("request_, fractional", [
    # A small range (about 9.3 to 9.9 dB): lines every 0.1 dB are labelled with a decimal.
    (dict(season="summer", lmt=20.0, freq=10.0, manmade=-140, quantity="du", unit="fa"), True),
    (dict(month=1, utc=0.0, quantity="fam"), False),
])
def test_map_labels_show_the_level_of_their_line(demo, monkeypatch, request_, fractional):
    labelled = []
    clabel = matplotlib.contour.ContourLabeler.clabel

    def keep(contours, *args, **kwargs):
        labelled.append(contours)
        return clabel(contours, *args, **kwargs)

    monkeypatch.setattr(matplotlib.contour.ContourLabeler, "clabel", keep)
    p = plot.world_map(demo, step=5.0, **request_)
    (lines,) = labelled
    assert (np.diff(lines.levels).min() < 1) == fractional
    texts = [t.get_text().replace("\u2212", "-") for t in lines.labelTexts]
    assert texts
    level_of = dict(zip(lines.labelCValueList, lines.labelLevelList))
    for text, level in zip(texts, (level_of[c] for c in lines.labelCValues)):
        assert abs(float(text) - level) < 1e-9, (text, level)
        assert np.any(np.isclose(level, p.data["levels"]))  # labels at the levels
    # One number of decimals for all, and no more than the levels need.
    decimals = {len(t.partition(".")[2]) for t in texts}
    assert len(decimals) == 1
    if decimals != {0}:
        assert any(not t.endswith("0") for t in texts)


def test_coastlines_lie_on_the_map():
    lines = plot.coastlines()
    assert len(lines) > 100
    points = np.concatenate(lines)
    assert points[:, 0].min() >= -180 and points[:, 0].max() <= 180
    assert points[:, 1].min() >= -90 and points[:, 1].max() <= 90
    # No line jumps across the map: neighbouring points are close.
    assert max(np.abs(np.diff(line, axis=0)).max() for line in lines) < 20


SIGNATURES = {".png": (b"\x89PNG\r\n\x1a\n", b"IEND\xaeB`\x82"), ".pdf": (b"%PDF-", b"%%EOF\n"),
              ".svg": (b"<?xml", b"</svg>\n")}


def environment():
    # The same package as the tests import, from any working folder.
    package_parent = os.path.dirname(os.path.dirname(os.path.abspath(noisemodel.__file__)))
    return dict(os.environ, MPLBACKEND="Agg", PYTHONPATH=package_parent)


def run_plot(arguments, cwd):
    return subprocess.run([sys.executable, "-m", "noisemodel.plot", *arguments], cwd=cwd,
                          capture_output=True, text=True, env=environment())


@pytest.mark.parametrize("kind, options, extension", [
    ("frequency", "--lat 35 --lon -75 --season Winter --lmt 14 --manmade business", ".png"),
    ("frequency", "--lat 35 --lon -75 --month jan --utc 3 --manmade rural --unit FA "
                  "--freq-range 1:30 --quantity noise_dbm --bandwidth 2700", ".svg"),
    ("diurnal", "--lat 35 --lon -75 --freq 1,5,10 --manmade rural --utc 0:23:1", ".svg"),
    ("diurnal", "--lat 35 --lon -75 --freq 0.1:0.3:0.1,std --manmade rural", ".png"),
    ("diurnal", "--lat 35 --lon -75 --freq 7 --manmade rural --quantity external_share "
                "--receiver-nf 10 --month 7", ".png"),
    ("map", "--month 1 --utc 0 --step 10", ".pdf"),
    ("map", "--season summer --block 3 --freq 5 --manmade -150 --quantity du --step 20", ".png"),
    ("map", "--month 7 --utc 1.35D1 --freq 5 --manmade rural --step 20 --levels 5 "
            "--vmin -180 --vmax -120 --quantity overall --cmap cividis "
            "--projection mollweide", ".png"),
])
def test_command_writes_well_formed_files(demo_path, tmp_path, kind, options, extension):
    out = tmp_path / f"picture{extension}"
    done = run_plot([kind, "--db", demo_path, *options.split(), "-o", str(out)], tmp_path)
    assert done.returncode == 0, done.stderr
    head, tail = SIGNATURES[extension]
    content = out.read_bytes()
    assert content.startswith(head) and content.rstrip(b"\n").endswith(tail.rstrip(b"\n"))
    assert len(content) > 5000
    assert sorted(os.listdir(tmp_path)) == [out.name]  # no temporary file left behind
    assert "demo data base" in done.stderr  # the one-line note


@pytest.mark.parametrize("arguments, status, words", [
    ("frequency --lat 35 --lon -75 --season winter --lmt 14 --manmade business -o x.gif", 2,
     ".png, .svg or .pdf"),
    ("frequency --lat 35 --lon -75 --season winter --manmade business -o x.png", 2, "--lmt"),
    ("frequency --lat 95 --lon -75 --season winter --lmt 14 --manmade business -o x.png", 2,
     "lat"),
    ("frequency --lat 35 --lon -75 --season winter --lmt 2,6 --manmade business -o x.png", 2,
     "--lmt: '2,6'"),
    ("frequency --lat 35 --lon -75 --season winter --lmt 2 --manmade business "
     "--freq-range 0.001:30 -o x.png", 2, "--freq-range"),
    ("diurnal --lat 35 --lon -75 --manmade rural --time utc -o x.png", 2, "--time"),
    ("map --month 1 --utc 0 --freq 1 --manmade loud --quantity overall -o x.png", 2, "loud"),
    ("map --month 1 --utc 0 --quantity loudness -o x.png", 2, "loudness"),
    ("map --month 1 --utc 0 --quantity atmo -o x.png", 2, "--freq"),
    ("map --month 1 --utc 0 --freq 1 --quantity overall -o x.png", 2, "--manmade"),
    ("map --month 1 --lmt 1 --utc 0 -o x.png", 2, "plot: --lmt: excludes --utc\n"),
    ("map --month 1 --utc 24 -o x.png", 2, "--utc"),
    ("map --month 1 --utc 0 --freq 1,2 --quantity atmo -o x.png", 2, "--freq"),
    ("map --month 1 --utc 0 --levels 5,x -o x.png", 2, "--levels: 'x'"),
    ("map --month 1 --utc 0 --levels 0 -o x.png", 2, "--levels"),
    ("map --month 1 --utc 0 --vmin 50 --vmax 10 -o x.png", 2, "--vmin"),
    ("map --month 1 --utc 0 --cmap nothing -o x.png", 2, "--cmap"),
    ("map --month 1 --utc 0 --projection globe -o x.png", 2, "--projection"),
    ("map --db {missing} --month 1 --utc 0 -o x.png", 1, "missing"),
    ("map --month 1 --utc 0 -o {nofolder}/x.png", 1, "nofolder"),
])
def test_command_refuses_with_the_reason_and_writes_nothing(demo_path, tmp_path, arguments,
                                                            status, words):
    arguments = arguments.format(missing=tmp_path / "missing", nofolder=tmp_path / "nofolder")
    if "--db" not in arguments:
        arguments = arguments.replace(" --", f" --db {demo_path} --", 1)
    done = run_plot(arguments.split(), tmp_path)
    assert done.returncode == status, done.stderr
    assert words in done.stderr
    assert os.listdir(tmp_path) == []


def test_command_help():
    done = run_plot(["--help"], None)
    assert done.returncode == 0 and "frequency" in done.stdout and "map" in done.stdout
    done = run_plot(["--version"], None)
    assert done.returncode == 0 and noisemodel.__version__ in done.stdout
    done = run_plot(["map", "--help"], None)
    assert done.returncode == 0
    for option in ("--manmade", "--utc", "--levels", "--vmin", "--cmap", "--projection",
                   "--bandwidth"):
        assert option in done.stdout
    done = run_plot(["diurnal", "--help"], None)
    assert "0:23.75:0.25" in done.stdout and "--time" not in done.stdout


# ---------------------------------------------------------------------------------------------
# What a journal asks of a plot: the dB axes, one range for the panels of one call, labels and
# legends inside the figure, the words of the schema.

def value_axes(figure):
    """The axes that draw curves, with their second (right) axes."""
    return [ax for ax in figure.axes if ax.get_lines() and ax.name == "rectilinear"]


def assert_db_axis(ax, values=None):
    """At least 10 dB, centred on the values where they span less; major ticks at the
    multiples of 1, 2, 5, 10 or 20 dB (40, 100 or 200 dB over a span of more than 140 dB), at
    most 8."""
    low, high = ax.get_ylim()
    assert high - low >= 10.0 - 1e-9, (low, high)
    if values is not None:
        finite = np.asarray(values)[np.isfinite(values)]
        if finite.max() - finite.min() < 9.0:
            assert abs((low + high) / 2 - (finite.max() + finite.min()) / 2) < 0.05
        assert low <= finite.min() and finite.max() <= high
    for axis in [ax] + list(ax.child_axes):
        ticks = [t for t in axis.get_yticks() if axis.get_ylim()[0] - 1e-9 <= t
                 <= axis.get_ylim()[1] + 1e-9]
        steps = set(np.round(np.diff(ticks), 9))
        assert len(steps) == 1 and len(ticks) <= 8, ticks
        (step,) = steps
        assert step in (1, 2, 5, 10, 20, 40, 100, 200), ticks
        assert np.allclose(np.asarray(ticks) / step, np.round(np.asarray(ticks) / step))


@pytest.mark.parametrize("kind, request_", [
    # A quiet site at 10 MHz: the four seasons vary by about a decibel in the day.
    ("diurnal", dict(lat=35.0, lon=-75.0, manmade="quiet", freq=10.0)),
    ("diurnal", dict(lat=-33.9, lon=18.4, manmade="rural", freq=[3.5, 7, 14, 21], utc="0:23:1")),
    ("diurnal", dict(lat=51.5, lon=-0.1, manmade="rural", freq=[7.0], quantity="du",
                     season=2)),
    ("frequency", dict(lat=35.0, lon=-75.0, season="winter", lmt=14.0, manmade="business")),
    ("frequency", dict(lat=35.0, lon=-75.0, season="winter", lmt=14.0, manmade="business",
                       unit="fa", freq_range="7:7.3")),
    ("frequency", dict(lat=51.5, lon=-0.1, month=1, utc=12.0, manmade="rural",
                       quantity="noise_dbm,noise_p10_dbm", bandwidth=2700)),
])
def test_db_axes_span_ten_db_with_round_ticks(demo, kind, request_):
    p = getattr(plot, kind)(demo, **request_)
    axes = value_axes(p.figure)
    extent(axes[0], p.figure)  # the ticks as drawn
    drawn = np.concatenate([line.get_ydata() for ax in axes for line in ax.get_lines()])
    for ax in axes:
        assert_db_axis(ax, drawn)
    # The panels of one call share one range.
    assert len({ax.get_ylim() for ax in axes}) == 1


def test_a_caller_gives_the_range_of_the_value_axis(demo):
    from matplotlib.figure import Figure
    figure = Figure(figsize=(12, 4), layout="constrained")
    four = figure.subplots(1, 4)
    plot.diurnal(demo, freq=[1.0, 5.0], axes=four, ylim=(-180, -100), **SITE)
    p = plot.frequency(demo, season=1, lmt=2.0, ylim=(-200, -40), **SITE)
    extent(four[0], figure)
    for ax in four:
        assert ax.get_ylim() == (-180, -100)
        assert_db_axis(ax)
    extent(p.figure.axes[0], p.figure)
    assert p.figure.axes[0].get_ylim() == (-200, -40)
    assert_db_axis(p.figure.axes[0])
    with pytest.raises(noisemodel.ArgumentError, match="ylim"):
        plot.frequency(demo, season=1, lmt=2.0, ylim=(-40, -200), **SITE)


@pytest.mark.parametrize("draw", ["frequency", "receiver", "diurnal"])
def test_a_pair_in_a_constrained_layout_keeps_everything_inside_and_apart(demo, draw):
    from matplotlib.figure import Figure
    # A pair as wide as a page: each half narrower than a legend of the medians in a row.
    figure = Figure(figsize=(8, 4.6), layout="constrained")
    pair = figure.subplots(1, 2)
    for ax, lat in zip(pair, (35.0, -33.9)):
        site = dict(lat=lat, lon=18.4, manmade="rural")
        if draw == "frequency":
            plot.frequency(demo, season=1, lmt=14.0, ax=ax, **site)
        elif draw == "receiver":
            plot.frequency(demo, season=3, utc=2.0, quantity="noise_dbm,noise_p10_dbm,"
                           "noise_p90_dbm", bandwidth=2700, ax=ax, **site)
        else:
            plot.diurnal(demo, freq=[1, 1.8, 3.5, 7, 10, 14, 21, 28], month=1, ax=ax,
                         **site)
    page = extent(figure.patch, figure)
    boxes = []
    for ax in pair:
        legend = extent(ax.get_legend(), figure)
        labels = [extent(axis.yaxis.label, figure) for axis in [ax] + list(ax.child_axes)]
        for box in [legend, extent(ax.title, figure), extent(ax.xaxis.label, figure)] + labels:
            assert page.x0 <= box.x0 and box.x1 <= page.x1, box
            assert page.y0 <= box.y0 and box.y1 <= page.y1, box
        assert not legend.overlaps(extent(ax.patch, figure))  # off the data
        assert ax.get_ylabel() and all(axis.get_ylabel() for axis in ax.child_axes)
        boxes.append([legend] + labels)
    # Nothing of one plot on the other: its right label apart from the next one's left label.
    for mine in boxes[0]:
        for theirs in boxes[1]:
            assert not mine.overlaps(theirs), (mine, theirs)


def words(label):
    return " ".join(label.split())


def test_labels_are_the_long_names_of_the_schema(demo):
    # Derived by hand from the schema's long names: the words the medians share, the unit in
    # parentheses unless the words end with their reference.
    p = plot.frequency(demo, season=1, lmt=2.0, **SITE)
    ax = p.figure.axes[0]
    assert words(ax.get_ylabel()) == "median noise in 1 Hz (dBW)"
    assert words(ax.child_axes[0].get_ylabel()) == "Fa, dB above kT0b"
    p = plot.frequency(demo, season=1, lmt=2.0, unit="fa", **SITE)
    ax = p.figure.axes[0]
    assert words(ax.get_ylabel()) == "median noise Fa, dB above kT0b"
    assert words(ax.child_axes[0].get_ylabel()) == "dBW in 1 Hz"
    p = plot.frequency(demo, season=1, lmt=2.0, quantity="noise_dbm,noise_p10_dbm",
                       bandwidth=2700, **SITE)
    ax = p.figure.axes[0]
    assert words(ax.get_ylabel()) == "noise power in 2700 Hz (dBm)"
    assert sorted(lines_by_label(ax)) == ["noise power in 2700 Hz exceeded 10 % of the time",
                                          "overall noise power in 2700 Hz"]
    for quantity, options, unit, expected in [
        ("overall", {}, "dbw", "median overall noise in 1 Hz (dBW)"),
        ("du", {}, "dbw", "overall noise: upper decile deviation from the median (dB)"),
        ("external_share", dict(receiver_nf=8), "dbw",
         "share of the external noise in the operating noise factor (0 to 1)"),
        ("system_nf_db", dict(receiver_nf=8), "fa",
         "operating noise figure at the antenna terminals, dB above kT0b"),
    ]:
        p = plot.diurnal(demo, freq=7.0, season=1, quantity=quantity, unit=unit, **options,
                         **SITE)
        (ax,) = value_axes(p.figure)
        assert words(ax.get_ylabel()) == expected, quantity
        ((_name, _units, long_name),) = variables([quantity], unit)
        assert expected.startswith(long_name)


def test_mollweide_map_labels_off_the_data_and_the_bar_beside_it(demo):
    from matplotlib.figure import Figure
    for figure in (None, Figure(figsize=(8.5, 4.6), layout="constrained")):
        ax = None if figure is None else figure.add_subplot(projection="mollweide")
        p = plot.world_map(demo, month=1, utc=0.0, step=10.0, projection="mollweide", ax=ax)
        ax, bar = p.figure.axes[:2]
        world = extent(ax.patch, p.figure)  # the ellipse
        # No longitude label on the equator; the longitudes below the world.
        assert all(not t.get_text() for t in ax.get_xticklabels())
        below = [t for t in ax.texts if t.get_text().endswith("°")]
        assert len(below) == 7
        for text in below:
            assert extent(text, p.figure).y1 <= world.y0 + 1
        # The bar close beside the world: less than a twentieth of the figure between them.
        gap = extent(bar, p.figure).x0 - world.x1
        assert 0 <= gap < 0.05 * p.figure.bbox.width, gap
