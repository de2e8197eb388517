"""The site report: a PDF of the settings and provenance, the pictures and a table whose numbers
are the point evaluation's, rounded from the exact value of each REAL as the batch command's
table rounds it; written whole or not at all."""

import decimal
import hashlib
import os
import re
import shutil
import subprocess
import sys

import numpy as np
import pytest

pytest.importorskip("matplotlib", reason="matplotlib (python3-matplotlib) is not installed: "
                                          "the report cannot be drawn")
if shutil.which("pdftotext") is None:
    pytest.skip("pdftotext (Debian: poppler-utils) is not installed: the report's text cannot "
                "be read back", allow_module_level=True)

import noisemodel  # noqa: E402
from noisemodel import report  # noqa: E402

MONTHS = ("January", "February", "March", "April", "May", "June", "July", "August",
          "September", "October", "November", "December")
SITE = ["--lat", "-33.9", "--lon", "18.4", "--manmade", "rural", "--name", "Cape Town"]


def run_report(arguments, cwd):
    package_parent = os.path.dirname(os.path.dirname(os.path.abspath(noisemodel.__file__)))
    environment = dict(os.environ, MPLBACKEND="Agg", PYTHONPATH=package_parent)
    return subprocess.run([sys.executable, "-m", "noisemodel.report", *arguments], cwd=cwd,
                          capture_output=True, text=True, env=environment)


def pdf_text(path, first=None, last=None):
    pages = ["-f", str(first), "-l", str(last)] if first else []
    done = subprocess.run(["pdftotext", "-layout", *pages, str(path), "-"], check=True,
                          capture_output=True, text=True)
    return done.stdout


def exact(value, decimals, real=True):
    """The exact binary value of a REAL (or of a double) rounded to decimals, ties to even."""
    quantum = decimal.Decimal(1).scaleb(-decimals)
    value = float(np.float32(value)) if real else float(value)
    return str(decimal.Decimal(value).quantize(
        quantum, rounding=decimal.ROUND_HALF_EVEN))


@pytest.mark.parametrize("quantity, value, text", [
    ("overall", 45.675, "45.7"),
    ("noise_dbm", 45.675, "45.67"),  # the REAL is 45.67499923...
    ("dl", 7.45, "7.4"),             # the REAL is 7.44999980...
    ("noise_uv", 0.0005, "0.001"),
    ("external_share", 0.125, "0.12"),  # exactly 0.125: ties to even
    ("external_share", 0.995, "1.00"),  # the REAL is 0.99500000476...
    ("system_nf_db", 7.45, "7.4"),      # the REAL is 7.44999980...
    ("s_meter", 8.076, "S8.08"),
    ("s_meter", -0.004, "<S0"),  # a quiet site below the scale, though it rounds to S-0.00
    ("s_meter", 0.0, "S0.00"),
    ("s_meter", 13.75, "S9+28"),  # 4.75 S units above S9 at 6 dB each: 28.5, ties to even
    ("overall", float("nan"), "-"),
])
def test_numbers_are_rounded_from_the_exact_real(quantity, value, text):
    assert report.table_text(quantity, value) == text


def table_of(text):
    """The table rows of the report's text: season, block, LMT, MHz and the numbers."""
    rows = []
    heading = None
    for line in text.splitlines():
        cells = line.split()
        if cells[:1] in (["season"], ["month"]) and "MHz" in cells:
            heading = heading or cells
        elif cells and cells[0] in noisemodel.SEASONS + MONTHS and heading and re.fullmatch(
                r"\d+(\.\d+)?", cells[1]):
            rows.append(cells)
    return heading, rows


@pytest.fixture(scope="module")
def site_pdf(demo_path, tmp_path_factory):
    folder = tmp_path_factory.mktemp("report")
    out = folder / "site.pdf"
    done = run_report(["--db", demo_path, *SITE, "--freq", "0.5,3.5,14,28", "--bandwidth",
                       "2700", "--receiver-nf", "8", "--antenna-loss", "1.5", "-o", str(out)],
                      folder)
    assert done.returncode == 0, done.stderr
    assert "demo data base" in done.stderr
    assert sorted(os.listdir(folder)) == ["site.pdf"]
    return out


def test_the_table_is_the_point_evaluation(site_pdf, demo):
    heading, rows = table_of(pdf_text(site_pdf))
    assert heading == ["season", "block", "LMT", "MHz", "atmo", "gal", "man-made", "overall",
                       "DL", "DU", "dBm", "uV", "S", "NF", "sys", "ext", "ext.", "limited"]
    freq = [0.5, 3.5, 14.0, 28.0]
    assert len(rows) == 4 * 6 * len(freq)
    columns = [("atmo", 1), ("gal", 1), ("manmade", 1), ("overall", 1), ("dl", 1), ("du", 1),
               ("noise_dbm", 2), ("noise_uv", 3), ("s_meter", None), ("system_nf_db", 1),
               ("external_share", 2)]
    for row in rows:
        season, block, lmt, mhz = row[:4]
        assert int(lmt) == 4 * int(block) - 2
        r = demo.noise(lat=-33.9, lon=18.4, manmade="rural", season=season, block=int(block),
                       freq=float(mhz), bandwidth=2700, receiver_nf=8, antenna_loss=1.5)
        for (quantity, decimals), cell in zip(columns, row[4:]):
            value = r[quantity]
            if decimals is None:
                s = float(np.float32(value))
                assert cell == (f"S9+{exact((s - 9) * 6, 0, real=False)}" if s > 9
                                else "<S0" if s < 0 else f"S{exact(s, 2)}")
            else:
                assert cell == exact(value, decimals), (row, quantity)
        assert row[-1] == ("yes" if r["external_share"] > 0.5 else "no")
    # Every season, block and frequency once.
    assert len({tuple(row[:4]) for row in rows}) == len(rows)


def test_the_first_page_says_where_the_numbers_come_from(site_pdf, demo_path):
    first = pdf_text(site_pdf, 1, 1)
    assert "DEMO DATA BASE" in first
    assert "Cape Town, -33.90°, 18.40°" in first
    assert noisemodel.__version__ in first
    assert os.path.realpath(demo_path) in first
    # The data base's files, not whatever else a user left in its folder (a listing).
    for name in [f"{kind}COF{n}" for kind in ("IS", "VD") for n in range(1, 5)]:
        with open(os.path.join(demo_path, name), "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        assert re.search(rf"{name}\s+{digest}", first), name
    assert "bandwidth 2700 Hz" in first and "receiver noise figure 8 dB" in first


def test_the_pages(site_pdf):
    done = subprocess.run(["pdfinfo", str(site_pdf)], capture_output=True, text=True)
    pages = int(re.search(r"Pages:\s+(\d+)", done.stdout).group(1))
    # Settings, frequency, diurnal, the table's 96 rows on 3 pages, the limited bands.
    assert pages == 1 + 1 + 1 + 3 + 1
    frequency_page = pdf_text(site_pdf, 2, 2)
    for season in noisemodel.SEASONS:
        assert season in frequency_page
    for hour in (2, 6, 10, 14, 18, 22):
        assert f"{hour} h LMT" in frequency_page
    assert "0.01" in frequency_page and "30" in frequency_page
    diurnal_page = pdf_text(site_pdf, 3, 3)
    for mhz in ("0.5 MHz", "3.5 MHz", "14 MHz", "28 MHz"):
        assert mhz in diurnal_page
    last = pdf_text(site_pdf, pages, pages)
    assert "External-noise limited" in last


def test_the_pages_name_the_site_the_data_base_and_the_receiver(site_pdf, demo_path):
    pages = pdf_text(site_pdf).split("\f")[:-1]
    assert len(pages) == 7
    for number, text in enumerate(pages, start=1):
        flat = " ".join(text.split())
        assert "Cape Town, -33.90°, 18.40°" in flat, number
        assert os.path.realpath(demo_path) in flat, number
        assert "bandwidth 2700 Hz, receiver noise figure 8 dB, antenna loss 1.5 dB" in flat, \
            number


def test_page_two_is_a_panel_per_time_block_with_the_seasons_and_their_months(site_pdf):
    page = " ".join(pdf_text(site_pdf, 2, 2).split())
    for block in range(1, 7):
        assert f"time block {block} ({4 * block - 2} h LMT)" in page
    # A southern site: its winter is June to August.
    for season in ("winter (June to August)", "spring (September to November)",
                   "summer (December to February)", "autumn (March to May)"):
        assert season in page
    assert "winter (June to August)" in " ".join(pdf_text(site_pdf, 1, 1).split())
    # The six panels' curves: four seasons each.
    done = subprocess.run(["pdftotext", "-f", "2", "-l", "2", str(site_pdf), "-"],
                          capture_output=True, text=True, check=True)
    assert done.stdout.count("time block") == 6


def white_margins(path, page, dpi=40):
    """The blank margins of a page, mm: left, right, top, bottom (rendered in grey)."""
    done = subprocess.run(["pdftoppm", "-f", str(page), "-l", str(page), "-r", str(dpi),
                           "-gray", str(path)], capture_output=True, check=True)
    header, _, rest = done.stdout.partition(b"\n")
    assert header == b"P5"
    size, _, rest = rest.partition(b"\n")
    width, height = (int(n) for n in size.split())
    _maximum, _, pixels = rest.partition(b"\n")
    image = np.frombuffer(pixels, dtype=np.uint8)[:width * height].reshape(height, width)
    ink_rows = np.flatnonzero((image < 250).any(axis=1))
    ink_columns = np.flatnonzero((image < 250).any(axis=0))
    mm = 25.4 / dpi
    return (ink_columns[0] * mm, (width - 1 - ink_columns[-1]) * mm, ink_rows[0] * mm,
            (height - 1 - ink_rows[-1]) * mm)


def test_everything_is_at_least_15_mm_from_the_edges(site_pdf):
    for page in range(1, 8):
        margins = white_margins(site_pdf, page)
        assert min(margins) >= 15.0, (page, margins)


def test_a_month_in_utc(demo_path, tmp_path, demo):
    out = tmp_path / "utc.pdf"
    done = run_report(["--db", demo_path, *SITE, "--month", "jul", "--utc", "0,6.5,12,18",
                       "--freq", "3.5,14", "--bandwidth", "500", "-o", str(out)], tmp_path)
    assert done.returncode == 0, done.stderr
    heading, rows = table_of(pdf_text(out))
    assert heading[:4] == ["month", "UTC", "LMT", "MHz"]
    assert len(rows) == 1 * 4 * 2
    for row in rows:
        month, utc, lmt, mhz = row[:4]
        assert month == "July"
        r = demo.noise(lat=-33.9, lon=18.4, manmade="rural", month=7, utc=float(utc),
                       freq=float(mhz), bandwidth=500)
        # LMT = UTC + longitude / 15, as the model takes it.
        assert lmt == exact(float(utc) + 18.4 / 15, 2)
        assert row[7] == exact(r["overall"], 1) and row[10] == exact(r["noise_dbm"], 2)
    page = " ".join(pdf_text(out, 2, 2).split())
    for hour in ("0 h UTC", "6.5 h UTC", "12 h UTC", "18 h UTC"):
        assert hour in page
    assert "July" in page and "universal time" in " ".join(pdf_text(out, 3, 3).split())
    assert min(white_margins(out, 3)) >= 15.0


def test_without_a_bandwidth_the_table_has_the_medians_only(demo_path, tmp_path, demo):
    out = tmp_path / "plain.pdf"
    done = run_report(["--db", demo_path, "--lat", "51.5", "--lon", "-0.1", "--manmade",
                       "business", "--unit", "fa", "-o", str(out)], tmp_path)
    assert done.returncode == 0, done.stderr
    heading, rows = table_of(pdf_text(out))
    assert heading == ["season", "block", "LMT", "MHz", "atmo", "gal", "man-made", "overall",
                       "DL", "DU"]
    default = noisemodel.read_frequencies(report.DEFAULT_FREQUENCIES)
    assert [float(row[3]) for row in rows[:len(default)]] == pytest.approx(default.tolist())
    season, block, _lmt, mhz = rows[-1][:4]
    r = demo.noise(lat=51.5, lon=-0.1, manmade="business", season=season, block=int(block),
                   freq=float(mhz), unit="fa")
    assert rows[-1][7] == exact(r["overall"], 1)


@pytest.mark.parametrize("arguments, status, words", [
    ("--lat 0 --lon 0 --manmade rural -o site.png", 2, ".pdf"),
    ("--lat 0 --lon 0 -o site.pdf", 2, "--manmade"),
    ("--lat 0 --lon 0 --manmade rural --freq 0.001 -o site.pdf", 2, "--freq"),
    ("--lat 0 --lon 0 --manmade rural --bandwidth -1 -o site.pdf", 2, "--bandwidth"),
    ("--lat 0 --lon 0 --manmade rural --month 13 -o site.pdf", 2, "--month"),
    ("--lat 0 --lon 0 --manmade rural --season 1 --month 1 -o site.pdf", 2, "--month"),
    ("--lat 0 --lon 0 --manmade rural --utc 24 -o site.pdf", 2, "--utc"),
    ("--lat 0 --lon 0 --manmade rural --lmt 0:23:1 -o site.pdf", 2, "at most 12"),
    ("--lat 0 --lon 0 --manmade rural -o {nofolder}/site.pdf", 1, "nofolder"),
    ("--db {missing} --lat 0 --lon 0 --manmade rural -o site.pdf", 1, "missing"),
])
def test_refused_requests_write_nothing(demo_path, tmp_path, arguments, status, words):
    arguments = arguments.format(missing=tmp_path / "missing", nofolder=tmp_path / "nofolder")
    if "--db" not in arguments:
        arguments = f"--db {demo_path} {arguments}"
    done = run_report(arguments.split(), tmp_path)
    assert done.returncode == status, done.stderr
    assert words in done.stderr
    assert os.listdir(tmp_path) == []


def test_help_names_the_default_frequencies():
    done = run_report(["--help"], None)
    assert done.returncode == 0
    assert report.DEFAULT_FREQUENCIES in done.stdout.replace("\n", "").replace(" ", "")
