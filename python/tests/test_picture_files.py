"""Pictures that carry their text and provenance: a PDF's axis numbers extract with their minus
sign, a PDF names its title, subject and keywords, a PNG its title, request, data base and
software, an SVG its title; the report's PDF alike."""

import os
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

import pytest

import noisemodel

pytest.importorskip("matplotlib", reason="matplotlib (python3-matplotlib) is not installed")

#: The map of January at 0 UTC, 10 MHz: an overall noise axis of negative dBW.
MAP = ["map", "--month", "1", "--utc", "0", "--freq", "10", "--manmade", "rural",
       "--quantity", "overall", "--step", "30"]
TITLE = "median overall noise in 1 Hz"
MINUS = "\N{MINUS SIGN}"


def poppler(name):
    path = shutil.which(name)
    if path is None:
        pytest.skip(f"{name} (Debian package poppler-utils) is not installed")
    return path


def run_module(module, arguments, cwd):
    package_parent = os.path.dirname(os.path.dirname(os.path.abspath(noisemodel.__file__)))
    environment = dict(os.environ, MPLBACKEND="Agg", PYTHONPATH=package_parent)
    done = subprocess.run([sys.executable, "-m", module, *arguments], cwd=cwd,
                          capture_output=True, text=True, env=environment, timeout=120)
    assert done.returncode == 0, done.stderr
    return done


def picture(demo_path, tmp_path, extension):
    out = tmp_path / f"map{extension}"
    run_module("noisemodel.plot", [*MAP, "--db", demo_path, "-o", str(out)], tmp_path)
    return out


def pdf_info(path):
    done = subprocess.run([poppler("pdfinfo"), str(path)], check=True, capture_output=True,
                          text=True)
    return dict(line.split(":", 1) for line in done.stdout.splitlines() if ":" in line)


def check_pdf(path, title):
    fonts = subprocess.run([poppler("pdffonts"), str(path)], check=True, capture_output=True,
                           text=True).stdout
    assert "Type 3" not in fonts and "TrueType" in fonts
    info = {key: value.strip() for key, value in pdf_info(path).items()}
    assert info["Title"].startswith(title)
    assert info["Keywords"].startswith("radio noise")
    assert info["Creator"] == f"noisemodel {noisemodel.__version__}"
    return info, subprocess.run([poppler("pdftotext"), str(path), "-"], check=True,
                                capture_output=True, text=True).stdout


def test_a_pdf_keeps_its_minus_signs_and_names_itself(demo_path, tmp_path):
    path = picture(demo_path, tmp_path, ".pdf")
    info, text = check_pdf(path, TITLE)
    # The colour scale of negative dBW, as drawn: matplotlib's minus sign U+2212.
    assert f"{MINUS}1" in text
    assert info["Subject"].startswith("noisemodel.plot map --month 1 --utc 0")


def test_a_png_carries_its_title_request_data_base_and_software(demo_path, tmp_path, demo):
    image = pytest.importorskip("PIL.Image", reason="Pillow (python3-pil) is not installed")
    text = image.open(picture(demo_path, tmp_path, ".png")).text
    assert text["Title"].startswith(TITLE)
    assert text["Description"].startswith("noisemodel.plot map --month 1 --utc 0")
    assert text["Software"] == f"noisemodel {noisemodel.__version__}"
    sums = {key[len("database_sha256_"):]: value for key, value in demo.provenance().items()
            if key.startswith("database_sha256_")}
    assert text["Source"] == ", ".join(f"{name} sha256 {value}" for name, value in sums.items())


def test_an_svg_carries_its_title(demo_path, tmp_path):
    root = ET.parse(picture(demo_path, tmp_path, ".svg")).getroot()
    titles = [element.text for element in root.iter() if element.tag.endswith("}title")]
    assert titles and titles[0].startswith(TITLE)


def test_the_report_keeps_its_minus_signs_and_names_itself(demo_path, tmp_path):
    path = tmp_path / "site.pdf"
    run_module("noisemodel.report", ["--db", demo_path, "--lat", "-33.9", "--lon", "18.4",
                                     "--manmade", "rural", "--name", "Cape Town",
                                     "-o", str(path)], tmp_path)
    info, text = check_pdf(path, "Site noise report: Cape Town")
    # The axes of negative dBW, and the southern latitude.
    assert f"{MINUS}1" in text and "Cape Town" in info["Subject"]
