"""The survey from Python: a file, a DataFrame and arrays give the numbers of noisecalc survey
(one computation in the library), the worked Fa of a level, the refusals in the library's words,
and the plots draw the numbers of the records."""

import subprocess

import numpy as np
import pytest

import noisemodel

LINES = [
    ("yard", 40.0, -100.0, "2026-06-01T10:05:00Z", 7.0, -120.0, "dbm", 500.0),
    ("yard", 40.0, -100.0, "2026-06-01T11:05:00Z", 7.0, -118.0, "dbm", 500.0),
    ("yard", 40.0, -100.0, "2026-06-01T11:35:00Z", 3.5, -112.0, "dbm", 500.0),
]
HEADER = ["name", "lat", "lon", "time", "freq", "level", "level_unit", "level_bandwidth"]


@pytest.fixture
def measurements(tmp_path):
    path = tmp_path / "m.csv"
    path.write_text(",".join(HEADER) + "\n" + "".join(
        ",".join(str(v) for v in line) + "\n" for line in LINES))
    return path


def test_every_form_gives_the_commands_numbers(demo, demo_path, noisecalc, measurements):
    pd = pytest.importorskip("pandas")
    arrays = {name: [line[i] for line in LINES] for i, name in enumerate(HEADER)}
    forms = [measurements, pd.DataFrame(arrays), arrays]
    command = subprocess.run(
        [noisecalc, "survey", "--db", demo_path, "--measurements", str(measurements),
         "--manmade", "rural,-150", "--format", "csv"], capture_output=True, text=True, check=True)
    for form in forms:
        s = demo.survey(form, manmade=["rural", -150])
        assert s.csv().replace("\r\n", "\n") == command.stdout.replace("\r\n", "\n")
    # -120 dBm in 500 Hz: Fa = -120 + 174 - 10 log10 500 = 27.0103.
    assert s.records["measured_fa"][0] == pytest.approx(27.0103, abs=1e-4)
    site = s.sites[0]
    assert site["observations"] == 3
    import json
    document = json.loads(s.json())
    assert document["sites"] == s.sites
    assert document["provenance"]["request"] == "survey measurements"
    assert set(site) >= {"manmade_power_dbw", "manmade_power_low_dbw", "manmade_power_high_dbw",
                         "nearest_category", "inside_decile_band", "summary"}


@pytest.mark.parametrize("change, options, message", [
    ({"time": "2026-06-01T10:05:00"}, {}, "line 2, column time: "),
    ({"freq": 45.0}, {}, "line 2, column freq: "),
    ({"level_unit": "dbx"}, {}, "line 2, column level_unit: 'dbx' is not a level unit"),
    ({}, {"lat": 40}, "column lat and lat both give lat; give one"),
    ({}, {"antenna_loss": 3.0}, "antenna_loss: given without"),
])
def test_refusals(demo, tmp_path, change, options, message):
    path = tmp_path / "m.csv"
    line = dict(zip(HEADER, LINES[0]), **change)
    path.write_text(",".join(HEADER) + "\n" + ",".join(str(line[h]) for h in HEADER) + "\n")
    with pytest.raises(noisemodel.ArgumentError, match=None) as error:
        demo.survey(path, **options)
    assert message in str(error.value)


def test_plots_draw_the_records(demo, measurements):
    pytest.importorskip("matplotlib")
    import matplotlib
    matplotlib.use("Agg")
    s = demo.survey(measurements, manmade="rural")
    records = s.records
    ax = s.histogram(setting="rural")
    heights = [p.get_height() for p in ax.patches]
    assert sum(heights) == 3
    expected = np.histogram(np.asarray(records["percentile"], dtype=float), bins=10,
                            range=(0, 100))[0]
    assert heights == list(expected)
    ax = s.plot("hour", setting="rural")
    measured = [line for line in ax.get_lines() if line.get_linestyle() == "None"]
    drawn = sorted(np.concatenate([line.get_ydata() for line in measured]))
    assert drawn == pytest.approx(sorted(np.asarray(records["measured_fa"], dtype=float)))


def test_the_report_has_the_survey_section(demo, demo_path, measurements, tmp_path):
    pytest.importorskip("matplotlib")
    import shutil
    if shutil.which("pdftotext") is None:
        pytest.skip("pdftotext (Debian: poppler-utils) is not installed")
    import sys
    pdf = tmp_path / "r.pdf"
    done = subprocess.run(
        [sys.executable, "-m", "noisemodel.report", "--db", demo_path, "--lat", "40", "--lon",
         "-100", "--manmade", "rural", "--season", "summer", "--measurements", str(measurements),
         "-o", str(pdf)], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    text = subprocess.run(["pdftotext", str(pdf), "-"], capture_output=True, text=True,
                          check=True).stdout
    site = demo.survey(measurements).sites[0]
    assert "Measured noise against the model" in text
    assert site["summary"] in " ".join(text.split())
    for title in ("against the UTC hour", "against frequency", "Where the measurements fall"):
        assert title in text
