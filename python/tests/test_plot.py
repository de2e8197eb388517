"""The plots: the numbers each one draws are the point evaluation's, and the command writes well
formed PNG, SVG and PDF files (or nothing, with the reason)."""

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


def bits(array):
    return np.asarray(array, dtype=np.float32).view(np.uint32)


def lines_by_label(ax):
    return {line.get_label(): line for line in ax.get_lines()}


SITE = dict(lat=-26.2, lon=28.0, manmade="residential")


@pytest.mark.parametrize("period, time, unit", [
    (dict(season="summer"), dict(lmt=15.5), "fa"),
    (dict(month=11), dict(utc=3.0), "fa"),
    (dict(season=2), dict(block=6), "dbw"),
])
def test_frequency_plot_draws_the_point_evaluation(demo, period, time, unit):
    p = plot.frequency(demo, name="Test site", unit=unit, **SITE, **period, **time)
    freq = p.data["freq"]
    assert freq[0] == 0.01 and freq[-1] == 30.0 and np.all(np.diff(freq) > 0)
    expected = demo.noise(freq=freq, unit=unit, **SITE, **period, **time)
    ax = p.figure.axes[0]
    assert ax.get_xscale() == "log" and ax.get_xlim() == (0.01, 30.0)
    lines = lines_by_label(ax)
    for key, label in [("atmo", "atmospheric"), ("gal", "galactic"), ("manmade", "man-made"),
                       ("overall", "overall")]:
        line = lines[f"{label} median"]
        assert np.array_equal(line.get_xdata(), freq)
        assert bits(line.get_ydata()).tolist() == bits(expected[key]).tolist(), key
    # The shaded band runs from overall - DL to overall + DU at every frequency.
    (band,) = ax.collections
    vertices = band.get_paths()[0].vertices
    lower = expected["overall"] - expected["dl"]
    upper = expected["overall"] + expected["du"]
    for k in (0, 57, len(freq) - 1):
        at = vertices[vertices[:, 0] == freq[k], 1]
        assert at.min() == np.float32(lower[k]) and at.max() == np.float32(upper[k])
    # A second axis in dBW, the legend and the site in the title.
    assert ax.get_legend() is not None
    assert "Test site" in ax.get_title() and "-26.20" in ax.get_title()
    (second,) = ax.child_axes
    assert ("dBW" in second.get_ylabel()) == (unit == "fa")
    assert ("dBW" in ax.get_ylabel()) == (unit == "dbw")


def test_diurnal_plot_has_the_four_seasons_side_by_side(demo):
    freqs = [0.5, 6.0]
    p = plot.diurnal(demo, freq=freqs, timescale="utc", **SITE)
    axes = p.figure.axes
    assert [ax.get_title() for ax in axes] == ["winter", "spring", "summer", "autumn"]
    hours = p.data["hours"]
    assert hours[0] == 0.0 and hours[-1] < 24.0 and len(hours) >= 48
    for season, ax in enumerate(axes, start=1):
        lines = lines_by_label(ax)
        for f in freqs:
            line = lines[f"{f:g} MHz"]
            expected = demo.noise(freq=f, season=season, utc=hours, unit="fa", **SITE)
            assert np.array_equal(line.get_xdata(), hours)
            assert bits(line.get_ydata()).tolist() == bits(expected["overall"]).tolist()
        assert "UTC" in ax.get_xlabel()


def test_diurnal_plot_of_one_month_and_another_quantity(demo):
    p = plot.diurnal(demo, freq=2.0, month=6, quantity="du", **SITE)
    (ax,) = p.figure.axes
    assert ax.get_title() == "June"
    expected = demo.noise(freq=2.0, month=6, lmt=p.data["hours"], **SITE)
    (line,) = ax.get_lines()
    assert bits(line.get_ydata()).tolist() == bits(expected["du"]).tolist()


@pytest.mark.parametrize("request_", [
    dict(month=1, utc=0.0, freq=1.0, manmade="quiet", quantity="fam"),
    dict(season="winter", block=4, freq=10.0, manmade=-140, quantity="overall", unit="fa"),
])
def test_map_draws_the_grid_of_the_point_evaluation(demo, request_):
    p = plot.world_map(demo, step=15.0, **request_)
    lat, lon = p.data["lat"], p.data["lon"]
    assert lat[0] == -90.0 and lat[-1] == 90.0 and lon[0] == -180.0 and lon[-1] == 180.0
    quantity = request_.pop("quantity")
    z = p.data[quantity]
    expected = demo.noise(lat=lat[:, None], lon=lon[None, :], **request_)
    assert bits(z).tolist() == bits(expected[quantity]).tolist()
    ax = p.figure.axes[0]
    assert ax.get_xlim() == (-180.0, 180.0) and ax.get_ylim() == (-90.0, 90.0)
    levels = p.data["levels"]
    assert levels[0] <= z.min() and levels[-1] >= z.max() and len(levels) > 5
    assert len(ax.get_lines()) == len(plot.coastlines())  # every coastline drawn
    assert len(p.figure.axes) == 2  # the colour bar
    assert any(text.get_text() for text in ax.texts)  # labelled contour lines


@pytest.mark.parametrize("request_, fractional", [
    # A small range (about 9.3 to 9.9 dB): lines every 0.1 dB were once all labelled 9 or 10.
    (dict(season="summer", lmt=20.0, freq=10.0, manmade=-140, quantity="du", unit="fa"), True),
    (dict(month=1, utc=0.0, freq=1.0, manmade="quiet", quantity="fam"), False),
])
def test_map_labels_show_the_level_of_their_line(demo, monkeypatch, request_, fractional):
    labelled = []
    clabel = matplotlib.contour.ContourLabeler.clabel

    def keep(contours, *args, **kwargs):
        labelled.append(contours)
        return clabel(contours, *args, **kwargs)

    monkeypatch.setattr(matplotlib.contour.ContourLabeler, "clabel", keep)
    plot.world_map(demo, step=5.0, **request_)
    (lines,) = labelled
    assert (np.diff(lines.levels).min() < 1) == fractional
    texts = [t.get_text().replace("\u2212", "-") for t in lines.labelTexts]
    assert texts
    level_of = dict(zip(lines.labelCValueList, lines.labelLevelList))
    for text, level in zip(texts, (level_of[c] for c in lines.labelCValues)):
        assert abs(float(text) - level) < 1e-9, (text, level)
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


def run_plot(arguments, cwd):
    # The same package as the tests import, from any working folder.
    package_parent = os.path.dirname(os.path.dirname(os.path.abspath(noisemodel.__file__)))
    environment = dict(os.environ, MPLBACKEND="Agg", PYTHONPATH=package_parent)
    return subprocess.run([sys.executable, "-m", "noisemodel.plot", *arguments], cwd=cwd,
                          capture_output=True, text=True, env=environment)


@pytest.mark.parametrize("kind, options, extension", [
    ("frequency", "--lat 35 --lon -75 --season winter --lmt 14 --manmade business", ".png"),
    ("diurnal", "--lat 35 --lon -75 --freq 1,5,10 --manmade rural --time utc", ".svg"),
    ("diurnal", "--lat 35 --lon -75 --freq 0.1:0.3:0.1,std --manmade rural", ".png"),
    ("map", "--month 1 --utc 0 --freq 1 --manmade quiet --step 10", ".pdf"),
    ("map", "--season summer --block 3 --freq 5 --manmade -150 --quantity du --step 20", ".png"),
    ("map", "--month 7 --utc 1.35D1 --freq 5 --manmade rural --step 20", ".png"),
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


@pytest.mark.parametrize("arguments, status, words", [
    ("frequency --lat 35 --lon -75 --season winter --lmt 14 --manmade business -o x.gif", 2,
     ".png, .svg or .pdf"),
    ("frequency --lat 35 --lon -75 --season winter --manmade business -o x.png", 2, "--lmt"),
    ("frequency --lat 95 --lon -75 --season winter --lmt 14 --manmade business -o x.png", 2,
     "lat"),
    ("map --month 1 --utc 0 --freq 1 --manmade loud -o x.png", 2, "loud"),
    ("map --month 1 --utc 0 --freq 1 --manmade quiet --quantity loudness -o x.png", 2,
     "loudness"),
    ("map --month 1 --lmt 1 --utc 0 --freq 1 --manmade quiet -o x.png", 2, "not allowed"),
    ("map --month 1 --utc 24 --freq 1 --manmade quiet -o x.png", 2, "--utc: '24' is outside 0 to below 24 hours"),
    ("map --month 1 --lmt 2,6 --freq 1 --manmade quiet -o x.png", 2, "--lmt: '2,6' is not one"),
    ("frequency --lat 35 --lon -75 --season winter --lmt x --manmade business -o x.png", 2,
     "--lmt: 'x' is not a number"),
    ("map --db {missing} --month 1 --utc 0 --freq 1 --manmade quiet -o x.png", 1, "missing"),
    ("map --month 1 --utc 0 --freq 1 --manmade quiet -o {nofolder}/x.png", 1, "nofolder"),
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
    assert done.returncode == 0 and "--manmade" in done.stdout and "--utc" in done.stdout
