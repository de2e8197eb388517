"""The point evaluation: numbers equal to the batch command's, the choice of season file and time
blocks, broadcasting, the man-made settings, errors and provenance."""

import csv
import hashlib
import os
import re
import shutil
import subprocess

import numpy as np
import pytest

import noisemodel
from conftest import FLAT, fam_of, flat_season, vectors

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def bits(array):
    """The bit patterns of float32 values, so that equal means identical (NaN included)."""
    return np.asarray(array, dtype=np.float32).view(np.uint32)


def run_noisecalc(noisecalc, tmp_path, arguments):
    out = tmp_path / "out.csv"
    if out.exists():
        out.unlink()
    done = subprocess.run([noisecalc, *arguments, "--format", "csv", "-o", str(out)],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    with open(out, newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f))


# One row per case: the keyword arguments of Database.noise and the same request as noisecalc
# options. Together they cover both hemispheres and the equator, every season and a month of
# each quarter, local, universal and block times, each man-made setting and a power, the
# frequency limits, both units, a bandwidth and a receiver.
CASES = [
    (dict(lat=35.0, lon=-75.0, season="winter", lmt=14.0, manmade="business",
          freq=[0.01, 1.0, 10.0, 30.0]),
     "--lat 35 --lon -75 --season winter --lmt 14 --manmade business --freq 0.01,1,10,30"),
    (dict(lat=-33.9, lon=18.4, season="spring", lmt=3.5, manmade="residential",
          freq=[2.5, 5.0]),
     "--lat -33.9 --lon 18.4 --season spring --lmt 3.5 --manmade residential --freq 2.5,5"),
    (dict(lat=0.0, lon=120.0, season="summer", utc=6.0, manmade="rural", freq=[0.1, 15.0]),
     "--lat 0 --lon 120 --season summer --utc 6 --manmade rural --freq 0.1,15"),
    (dict(lat=-0.5, lon=-60.0, season="autumn", lmt=22.0, manmade="quiet", freq=[7.0],
          unit="fa"),
     "--lat -0.5 --lon -60 --season autumn --lmt 22 --manmade quiet --freq 7 --unit fa"),
    (dict(lat=64.1, lon=-21.9, month=1, utc=23.5, manmade=-136, freq=[3.0, 20.0]),
     "--lat 64.1 --lon -21.9 --month 1 --utc 23.5 --manmade -136 --freq 3,20"),
    (dict(lat=-45.0, lon=170.0, month=7, utc=12.0, manmade=-150, freq=[1.0]),
     "--lat -45 --lon 170 --month 7 --utc 12 --manmade -150 --freq 1"),
    (dict(lat=12.0, lon=-1.5, month=4, lmt=0.0, manmade="business", freq=[0.5, 25.0],
          bandwidth=2700.0),
     "--lat 12 --lon -1.5 --month 4 --lmt 0 --manmade business --freq 0.5,25 "
     "--bandwidth 2700"),
    (dict(lat=-20.0, lon=-300.0, month=10, lmt=21.9, manmade="rural", freq=[9.0],
          bandwidth=10000.0, receiver_nf=10.0, antenna_loss=3.0, unit="fa"),
     "--lat -20 --lon -300 --month 10 --lmt 21.9 --manmade rural --freq 9 --bandwidth 10000 "
     "--receiver-nf 10 --antenna-loss 3 --unit fa"),
    (dict(lat=90.0, lon=0.0, season=1, lmt=12.0, manmade=-5, freq=[30.0], receiver_nf=6.0),
     "--lat 90 --lon 0 --season winter --lmt 12 --manmade -5 --freq 30 --receiver-nf 6"),
]


@pytest.mark.parametrize("keywords, options", CASES, ids=[c[1][:40] for c in CASES])
def test_numbers_are_the_batch_commands(demo, demo_path, noisecalc, tmp_path, keywords,
                                        options):
    rows = run_noisecalc(noisecalc, tmp_path, ["--db", demo_path, *options.split()])
    result = demo.noise(**keywords)
    unit = keywords.get("unit", "dbw")
    assert len(rows) == len(keywords["freq"])
    assert list(result)  # every quantity the request allows
    for name in result:
        column = noisemodel.csv_column(name, unit)
        expected = np.array([np.float32(float(row[column])) for row in rows])
        assert bits(result[name]).tolist() == bits(expected).tolist(), name
    # The receiver quantities come exactly when a bandwidth or a receiver is given.
    assert ("vd" in result) == ("bandwidth" in keywords)
    assert ("system_nf_db" in result) == ("receiver_nf" in keywords)


# The flat test season's worked values (tests/vectors/flat_season_worked_values.csv), to the
# 0.05 dB of a listing, with the man-made setting as the interfaces take it.
@pytest.mark.parametrize("row", vectors("flat_season_worked_values.csv"),
                         ids=lambda row: row["what"])
def test_flat_season_worked_values(tmp_path, row):
    for n in range(1, 5):
        (tmp_path / f"ISCOF{n}").write_bytes(flat_season([FLAT["fam"]] * 6))
    freq, manmade = float(row["freq"]), row["manmade"]
    r = noisemodel.Database(tmp_path).noise(lat=35.0, lon=-75.0, freq=freq, season=1,
                                            lmt=14.0, manmade=manmade)
    assert int(r.request["mmparm"]) == int(row["mmparm"])
    for name, column in [("atmo", "atmo"), ("gal", "gal"), ("manmade", "manmade_dbw"),
                         ("overall", "overall"), ("dl", "dl"), ("du", "du"), ("sl", "sl"),
                         ("sm", "sm"), ("su", "su")]:
        assert abs(float(r[name]) - float(row[column])) <= 0.05 + 1e-6, name
    for name in ("du", "dl", "su", "sl", "sm"):
        assert r[f"atmo_{name}"] == np.float32(FLAT[name]), name
    assert r["manmade_du"] == np.float32(9.7) and r["manmade_dl"] == 6.0
    fa = noisemodel.Database(tmp_path).noise(lat=35.0, lon=-75.0, freq=freq, season=1,
                                             lmt=14.0, manmade=manmade, unit="fa")
    assert fa["gal"] == r["gal"] + np.float32(204.0)


# On the small data base the 1-MHz median names the file and the blocks: file n, block b ->
# 10 n + b dB. (lat, lon, period, time) -> the season at the site, the file, the local mean time
# and the 1-MHz median.
@pytest.mark.parametrize("lat, lon, period, time, season, file_number, lmt, fam", [
    # a local season; the south reads the opposite season's file; the equator is northern
    (35.0, -75.0, dict(season=1), dict(lmt=14.0), 1, 1, 14.0, fam_of(1, 4)),
    (-35.0, -75.0, dict(season="winter"), dict(lmt=14.0), 1, 3, 14.0, fam_of(3, 4)),
    (0.0, 10.0, dict(season="spring"), dict(lmt=6.0), 2, 2, 6.0, fam_of(2, 2)),
    (-0.5, 10.0, dict(season="summer"), dict(lmt=6.0), 3, 1, 6.0, fam_of(1, 2)),
    (-10.0, 10.0, dict(season="autumn"), dict(lmt=6.0), 4, 2, 6.0, fam_of(2, 2)),
    # a month reads its quarter's file at every latitude: December to February ISCOF1, ...
    (35.0, 0.0, dict(month=12), dict(lmt=2.0), 1, 1, 2.0, fam_of(1, 1)),
    (-35.0, 0.0, dict(month=2), dict(lmt=2.0), 3, 1, 2.0, fam_of(1, 1)),
    (50.0, 0.0, dict(month=3), dict(lmt=2.0), 2, 2, 2.0, fam_of(2, 1)),
    (-50.0, 0.0, dict(month=8), dict(lmt=2.0), 1, 3, 2.0, fam_of(3, 1)),
    (50.0, 0.0, dict(month=11), dict(lmt=2.0), 4, 4, 2.0, fam_of(4, 1)),
    # between two blocks: at midnight blocks 1 and 6 weigh half each
    (35.0, 0.0, dict(season=1), dict(lmt=0.0), 1, 1, 0.0, fam_of(1, 1) + 2.5),
    # UTC + longitude / 15: 0 h UTC at 75 W is 19 h LMT, a quarter of the way to block 6
    (35.0, -75.0, dict(season=1), dict(utc=0.0), 1, 1, 19.0, fam_of(1, 5) + 0.25),
    (35.0, 150.0, dict(season=1), dict(utc=20.0), 1, 1, 6.0, fam_of(1, 2)),
    (35.0, 15.0, dict(season=1), dict(utc=23.0), 1, 1, 0.0, fam_of(1, 1) + 2.5),
    (35.0, -360.0, dict(season=1), dict(utc=10.0), 1, 1, 10.0, fam_of(1, 3)),
    # a time block means its centre hour
    (35.0, 0.0, dict(season=1), dict(block=3), 1, 1, 10.0, fam_of(1, 3)),
    (35.0, 0.0, dict(season=1), dict(block=6), 1, 1, 22.0, fam_of(1, 6)),
])
def test_period_and_time(flat, lat, lon, period, time, season, file_number, lmt, fam):
    r = flat.noise(lat=lat, lon=lon, freq=1.0, manmade="quiet", **period, **time)
    assert r["fam"] == np.float32(fam)
    assert r.request["season"] == season
    assert r.request["file_number"] == file_number
    assert r.request["lmt"] == np.float32(lmt)


def test_arguments_broadcast_like_numpy(demo):
    lat = np.array([[-40.0], [0.0], [52.5]])
    freq = np.array([0.05, 1.0, 7.5, 30.0])
    season = np.array(["winter", "summer", "autumn", "spring"])
    r = demo.noise(lat=lat, lon=-3.0, freq=freq, season=season, utc=[[1.0], [13.0], [18.5]],
                   manmade=np.array(["business", "residential", "rural", -140],
                                    dtype=object)[None, :])
    assert r.shape == (3, 4)
    assert all(r[name].shape == (3, 4) and r[name].dtype == np.float32 for name in r)
    manmade = ["business", "residential", "rural", -140]
    for i, j in np.ndindex(3, 4):
        one = demo.noise(lat=lat[i, 0], lon=-3.0, freq=freq[j], season=season[j],
                         utc=[1.0, 13.0, 18.5][i], manmade=manmade[j])
        assert one.shape == ()
        for name in r:
            assert bits(r[name][i, j]) == bits(one[name]), (name, i, j)
    assert r.request["mmparm"][0].tolist() == [-1, -2, -3, 140]


def test_season_names_and_numbers_and_manmade_names(demo):
    common = dict(lat=20.0, lon=30.0, freq=2.0, lmt=8.0)
    for number, name in enumerate(("winter", "spring", "summer", "autumn"), start=1):
        a = demo.noise(season=number, manmade="quiet", **common)
        b = demo.noise(season=name, manmade="quiet", **common)
        assert bits(a["overall"]) == bits(b["overall"])
    levels = [float(demo.noise(season=1, manmade=m, **common)["manmade"])
              for m in ("business", "residential", "rural", "quiet")]
    assert levels == sorted(levels, reverse=True)
    # Texts of numbers, as a command line or a CSV file gives them, mean the numbers.
    mixed = demo.noise(season=["winter", "3"], manmade=["-136", -140], **common)
    assert mixed.request["season"].tolist() == [1, 3]
    assert mixed.request["mmparm"].tolist() == [136, 140]


@pytest.mark.parametrize("change, kind, words", [
    (dict(lat=95.0), ValueError, "lat"),
    (dict(lat=[10.0, -90.5]), ValueError, "(1,)"),
    (dict(lon=400.0), ValueError, "lon"),
    (dict(freq=0.005), ValueError, "freq"),
    (dict(freq=31.0), ValueError, "freq"),
    (dict(season=5), ValueError, "season"),
    (dict(season=1.5), ValueError, "season"),
    (dict(season=None, month=13), ValueError, "month"),
    (dict(lmt=24.0), ValueError, "lmt"),
    (dict(lmt=-0.5), ValueError, "lmt"),
    (dict(lmt=None, utc=24.0), ValueError, "utc"),
    (dict(lmt=None, block=7), ValueError, "block"),
    (dict(manmade=-4), ValueError, "manmade"),
    (dict(manmade=0), ValueError, "manmade"),
    (dict(manmade=-136.5), ValueError, "manmade"),
    (dict(manmade=None), ValueError, "manmade"),
    (dict(bandwidth=0.0), ValueError, "bandwidth"),
    (dict(receiver_nf=-1.0), ValueError, "receiver"),
    (dict(lat=[1.0, 2.0], lon=[1.0, 2.0, 3.0]), ValueError, "broadcast"),
    (dict(lat="north"), ValueError, "lat"),
])
def test_bad_arguments_are_value_errors_naming_the_argument(demo, change, kind, words):
    keywords = dict(lat=10.0, lon=20.0, freq=5.0, season=1, lmt=10.0, manmade="rural")
    keywords.update(change)
    keywords = {k: v for k, v in keywords.items() if v is not None or k == "manmade"}
    with pytest.raises(kind) as caught:
        demo.noise(**keywords)
    assert isinstance(caught.value, noisemodel.ArgumentError)
    assert isinstance(caught.value, noisemodel.Error)
    assert words in str(caught.value)


@pytest.mark.parametrize("name, value, words", [
    # A missing latitude once read "lat: nan is outside -90 to 90 degrees".
    ("lat", None, "lat: not given"),
    ("lon", float("nan"), "lon: holds NaN or None, which is not a number"),
    ("freq", [5.0, None], "freq: holds NaN or None"),
    ("lmt", np.nan, "lmt: holds NaN"),
    ("bandwidth", [np.nan], "bandwidth: holds NaN"),
])
def test_missing_and_nan_arguments_are_said_to_be_so(demo, name, value, words):
    keywords = dict(lat=10.0, lon=20.0, freq=5.0, season=1, lmt=10.0, manmade="rural")
    keywords[name] = value
    with pytest.raises(noisemodel.ArgumentError) as caught:
        demo.noise(**keywords)
    assert words in str(caught.value)


def test_data_base_problems_are_os_errors_naming_the_file(demo_path, demo_copy, flat_path,
                                                          tmp_path):
    with pytest.raises(OSError) as caught:
        noisemodel.Database(tmp_path / "nowhere")
    assert isinstance(caught.value, noisemodel.DatabaseError)
    assert "nowhere" in str(caught.value)

    (demo_copy / "ISCOF1").unlink()
    with pytest.raises(noisemodel.DatabaseError) as caught:
        noisemodel.Database(demo_copy)
    assert "ISCOF1" in str(caught.value)
    assert not (demo_copy / "ISCOF1").exists()  # opening creates nothing
    shutil.copy(os.path.join(demo_path, "ISCOF1"), demo_copy / "ISCOF1")

    with open(demo_copy / "ISCOF3", "r+b") as f:
        f.truncate(13055)
    with pytest.raises(noisemodel.DatabaseError) as caught:
        noisemodel.Database(demo_copy)
    assert "ISCOF3" in str(caught.value)
    assert not (tmp_path / "nowhere").exists()  # opening creates nothing

    # Without Vd files the data base opens; a bandwidth is refused with the reason.
    flat = noisemodel.Database(flat_path)
    assert not flat.has_vd
    with pytest.raises(noisemodel.DatabaseError) as caught:
        flat.noise(lat=0.0, lon=0.0, freq=1.0, season=1, lmt=0.0, manmade="quiet",
                   bandwidth=2700.0)
    assert "VDCOF" in str(caught.value)
    assert sorted(os.listdir(flat_path)) == ["ISCOF1", "ISCOF2", "ISCOF3", "ISCOF4"]


def test_provenance_names_every_file_with_its_sha256(demo, demo_path):
    provenance = demo.provenance(request="r", history="h")
    assert provenance["database_folder_as_given"] == demo_path == demo.folder
    assert provenance["database_folder"] == os.path.realpath(demo_path) == demo.resolved_folder
    names = ["ISCOF1", "ISCOF2", "ISCOF3", "ISCOF4", "VDCOF1", "VDCOF2", "VDCOF3", "VDCOF4"]
    assert sorted(k for k in provenance if k.startswith("database_sha256_")) == [
        "database_sha256_" + name for name in names]
    for name in names:
        with open(os.path.join(demo_path, name), "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        assert provenance["database_sha256_" + name] == digest
    with open(os.path.join(SOURCE, "CMakeLists.txt"), encoding="utf-8") as f:
        version = re.search(r"project\(\w+ VERSION ([0-9.]+)", f.read()).group(1)
    assert provenance["noisemodel_version"] == noisemodel.__version__ == version
    assert provenance["request"] == "r" and provenance["history"] == "h"


def test_quantity_table():
    assert list(noisemodel.QUANTITIES) == [
        "fam", "atmo", "gal", "manmade", "overall", "dl", "du", "sl", "sm", "su",
        "atmo_dl", "atmo_du", "atmo_sl", "atmo_sm", "atmo_su",
        "manmade_dl", "manmade_du", "manmade_sl", "manmade_sm", "manmade_su",
        "vd", "svd", "noise_dbw", "noise_dbm", "noise_uv", "s_meter", "noise_p10_dbm",
        "noise_p90_dbm", "field_dbuvm", "system_nf_db", "external_share"]
    assert noisemodel.QUANTITIES["overall"][0] == "dBW"
    assert noisemodel.unit_of("overall", "fa") == "dB"
    assert noisemodel.unit_of("fam") == "dB"
    assert noisemodel.csv_column("fam") == "fam_db"
    assert noisemodel.QUANTITIES["noise_uv"][0] == "uV"
    assert noisemodel.csv_column("atmo", "fa") == "atmo_fa"
    assert noisemodel.csv_column("dl") == "dl_db"


def test_xarray_dataset_has_coordinates_and_units(demo):
    xr = pytest.importorskip("xarray", reason="xarray (python3-xarray) is not installed")
    lat = np.array([-30.0, 0.0, 30.0])
    freq = np.array([1.0, 10.0])
    r = demo.noise(lat=lat[:, None], lon=-75.0, freq=freq, month=6, block=[2, 5][:1],
                   manmade="rural", unit="fa")
    ds = r.to_xarray()
    assert isinstance(ds, xr.Dataset)
    assert ds["overall"].dims == ("lat", "freq")
    assert ds["lat"].values.tolist() == lat.tolist()
    assert ds["freq"].values.tolist() == freq.tolist()
    assert ds["overall"].attrs["units"] == "dB" and ds["dl"].attrs["units"] == "dB"
    assert ds.attrs["Conventions"] == "CF-1.8"
    assert ds["lat"].attrs["units"] == "degrees_north"
    assert bits(ds["overall"].values).tolist() == bits(r["overall"]).tolist()
    assert ds.attrs["database_sha256_ISCOF1"] == demo.provenance()["database_sha256_ISCOF1"]
    assert float(ds["lmt"]) == 6.0  # block 2 is its centre hour


def test_empty_arguments_give_empty_results(demo):
    r = demo.noise(lat=np.zeros((2, 0)), lon=0.0, freq=1.0, month=3, utc=1.0, manmade="quiet")
    assert r.shape == (2, 0) and r["overall"].shape == (2, 0)
    if pytest.importorskip("xarray", reason="xarray (python3-xarray) is not installed"):
        assert r.to_xarray()["overall"].shape == (2, 0)


def test_no_finite_result_is_an_arithmetic_error_not_a_crash(tmp_path):
    # A 1-MHz median of 5000 dB puts the power sums beyond the range of a double.
    for n in range(1, 5):
        (tmp_path / f"ISCOF{n}").write_bytes(flat_season([5000.0] * 6))
    db = noisemodel.Database(tmp_path)
    request = dict(freq=1.0, season=1, lmt=2.0, manmade="quiet")
    with pytest.raises(ArithmeticError) as caught:
        db.noise(lat=[0.0, 10.0], lon=0.0, **request)
    assert isinstance(caught.value, noisemodel.ComputationError)
    assert "exp" in str(caught.value)
    with pytest.raises(noisemodel.ComputationError):
        db.grid(lat=noisemodel.axis(-80, 80, 10), lon=noisemodel.axis(0, 90, 30), threads=4,
                **request)


def test_quantities_asked_are_computed_alone_bit_for_bit(demo):
    sites = dict(lat=[35.0, -33.9, 64.1, 0.0], lon=[-75.0, 18.4, -21.9, 120.0],
                 month=[1, 7, 10, 4], utc=[14.0, 3.5, 23.5, 6.0])
    setting = dict(freq=[10.0, 2.5, 20.0, 0.01], manmade=["rural", -136, "business", "quiet"],
                   bandwidth=2700.0, receiver_nf=10.0)
    full = demo.noise(**sites, **setting)
    for names in (["fam"], ["overall"], ["sm", "atmo_dl", "gal"], ["noise_dbm", "external_share"]):
        part = demo.noise(**sites, **setting, quantities=names)
        assert list(part) == names
        for name in names:
            np.testing.assert_array_equal(bits(part[name]), bits(full[name]), err_msg=name)
    # fam rests on the site, the period and the time alone.
    fam = demo.noise(**sites, quantities="fam")
    np.testing.assert_array_equal(bits(fam["fam"]), bits(full["fam"]))
    assert "freq" not in fam.request and "mmparm" not in fam.request


@pytest.mark.parametrize("keywords, words", [
    (dict(quantities=["fam", "overall"]), "freq: not given; overall depends on the frequency"),
    (dict(freq=5.0, quantities="gal"), None),
    (dict(freq=5.0, quantities=["gal", "manmade_dl"]),
     "manmade: not given; manmade_dl depends on the man-made setting"),
    (dict(), "freq: not given"),
    (dict(freq=5.0, manmade="rural", quantities="vd"), "quantities: vd needs bandwidth"),
    (dict(freq=5.0, manmade="rural", quantities=[]), "quantities: none asked for"),
    (dict(quantities="famous"), "quantities: 'famous' is not a quantity"),
])
def test_a_request_needs_what_its_quantities_depend_on(demo, keywords, words):
    site = dict(lat=10.0, lon=20.0, season=1, lmt=10.0)
    if words is None:
        assert np.isfinite(demo.noise(**site, **keywords)[keywords["quantities"]])
        return
    with pytest.raises(noisemodel.ArgumentError) as caught:
        demo.noise(**site, **keywords)
    assert words in str(caught.value)


def test_a_fault_in_a_stage_not_asked_for_is_no_error(tmp_path):
    # The sums of the overall noise overflow at a 1-MHz median of 5000 dB; the map does not.
    for n in range(1, 5):
        (tmp_path / f"ISCOF{n}").write_bytes(flat_season([5000.0] * 6))
    db = noisemodel.Database(tmp_path)
    site = dict(lat=[0.0, 10.0], lon=0.0, season=1, lmt=2.0)
    np.testing.assert_array_equal(db.noise(**site, quantities="fam")["fam"], [5000.0, 5000.0])
    with pytest.raises(noisemodel.ComputationError):
        db.noise(**site, freq=1.0, manmade="quiet", quantities="overall")


# Lists whose values are the same by every rule (binary fractions, the built-in list): the
# module's frequencies are noisecalc's rows.
@pytest.mark.parametrize("text", ["std", "0.5:30:0.5", "0.25:1:0.25,std,25"])
def test_frequencies_are_the_batch_commands_rows(demo_path, noisecalc, tmp_path, text):
    rows = run_noisecalc(noisecalc, tmp_path, [
        "--db", demo_path, "--lat", "10", "--lon", "20", "--season", "winter", "--lmt", "12",
        "--manmade", "quiet", "--freq", text])
    expected = np.array([float(row["freq_mhz"]) for row in rows], dtype=np.float32)
    got = noisemodel.read_frequencies(text)
    assert got.dtype == np.float32
    np.testing.assert_array_equal(bits(got), bits(expected))


# A range holds first + i * step in double, rounded once to a REAL, while not above the REAL of
# last: 1.8 to 30 by 0.1 holds the REALs of 2.4, 7, 11.9, 14 and 30 (283 values); the programs'
# running sum (computed_frequency_list) drifts off them and misses 30.
def test_a_frequency_range_is_first_plus_i_step_rounded_once():
    got = noisemodel.read_frequencies("1.8:30:0.1")
    assert len(got) == 283 and got[-1] == np.float32(30.0)
    for value in (2.4, 7.0, 11.9, 14.0, 30.0):
        assert np.float32(value) in got, value
    tenths = noisemodel.read_frequencies("0.1:1:0.1")
    np.testing.assert_array_equal(bits(tenths), bits(np.array(
        [0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0], np.float32)))
    running = noisemodel.computed_frequency_list(0.1, 3.0, 0.1)
    summed = [np.float32(0.1)]
    while len(summed) < len(running):
        summed.append(np.float32(summed[-1] + np.float32(0.1)))
    np.testing.assert_array_equal(bits(running), bits(summed))
    assert len(noisemodel.computed_frequency_list(0.1, 1.0, 0.1)) == 9
    assert noisemodel.STDFREQ.tolist() == np.array(
        [0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 20], dtype=np.float32).tolist()


# Words in any case, months by number, name or three letters, a quantity list without repeats.
def test_words_and_lists_of_the_request_language():
    assert noisemodel.read_seasons("Winter,3") == [1, 3]
    assert noisemodel.read_seasons("all") == [1, 2, 3, 4]
    assert noisemodel.read_months("jan,February,12") == [1, 2, 12]
    assert noisemodel.read_months("ALL") == list(range(1, 13))
    assert noisemodel.read_blocks("all").tolist() == [1, 2, 3, 4, 5, 6]
    assert noisemodel.read_quantities("overall,fam") == ["overall", "fam"]
    assert noisemodel.read_unit("dBW") == "dbw"
    with pytest.raises(noisemodel.ArgumentError, match="overall"):
        noisemodel.read_quantities("overall,fam,overall")
    hours = noisemodel.read_hours("0:23:0.1")
    assert len(hours) == 231 and np.float32(0.9) in hours and hours[-1] == 23.0


@pytest.mark.parametrize("text, words", [
    ("0.005:2:0.1", "0.005"), ("1:31:1", "31"), ("1:2:0", "step"), ("1:2", "first:last:step"),
    ("ten", "'ten'"), ("1,,2", "empty value"), ("1e99", "REAL"),
])
def test_bad_frequency_lists_are_argument_errors(text, words):
    with pytest.raises(noisemodel.ArgumentError) as caught:
        noisemodel.read_frequencies(text)
    assert "freq" in str(caught.value) and words in str(caught.value)


def test_request_units_come_with_every_request_coordinate(demo):
    r = demo.noise(lat=[0.0, 10.0], lon=0.0, freq=1.0, month=1, utc=3.0, manmade="quiet",
                   bandwidth=2700.0, receiver_nf=6.0, antenna_loss=1.0)
    for name in r.request:
        assert name in noisemodel.REQUEST_UNITS and name not in noisemodel.QUANTITIES
        assert r.units[name] == noisemodel.REQUEST_UNITS[name][0]
    assert noisemodel.REQUEST_UNITS["lat"] == ("degrees_north", "latitude")
    assert noisemodel.SEASONS == ("winter", "spring", "summer", "autumn")


# Hours reach their last hour without the drift of a running sum: 0 to 23 by 0.1 is 231 hours
# ending at 23, each within a REAL spacing of its tenth of an hour.
def test_an_hour_range_is_first_plus_i_step_rounded_once():
    got = noisemodel.hour_range(0.0, 23.0, 0.1)
    assert got.dtype == np.float32 and len(got) == 231 and got[-1] == 23.0
    assert np.all(np.abs(got.astype(np.float64) - np.arange(231) / 10) <= 4e-6)
    assert noisemodel.read_hours("0:23:1").tolist() == list(range(24))
    assert noisemodel.read_hours("2, 6,0:1:0.5").tolist() == [2.0, 6.0, 0.0, 0.5, 1.0]


@pytest.mark.parametrize("text, words", [
    ("24", "'24' is outside"), ("-1", "'-1' is outside"), ("20:30:2", "holds 24,"),
    ("5:4:1", "empty range"),
    ("0:23:0", "step"), ("0:23", "first:last:step"), ("0:23:x", "'x' is not a number"),
    ("1e99", "REAL"), ("", "no value given"),
])
def test_bad_hour_lists_are_argument_errors_naming_the_option(text, words):
    with pytest.raises(noisemodel.ArgumentError) as caught:
        noisemodel.read_hours(text, "--utc")
    assert "--utc" in str(caught.value) and words in str(caught.value)


# A user's text in a message has its control bytes escaped, so that it cannot drive the
# terminal the message is read on.
@pytest.mark.parametrize("call, shown", [
    (lambda: noisemodel.read_frequencies("\x1b[31m"), "'\\x1b[31m'"),
    (lambda: noisemodel.read_frequencies("1:\x1b]0;t\x07"), "'1:\\x1b]0;t\\x07'"),
    (lambda: noisemodel.read_hours("0:\x9b1m:1", "--utc"), "'\\xc2\\x9b1m'"),
    (lambda: noisemodel.manmade_parameter("\x1b[2J"), "'\\x1b[2J'"),
    (lambda: noisemodel.unit_of("overall", "\x1b[31m"), "'\\x1b[31m'"),
    (lambda: noisemodel.unit_of("\x1b[31m"), "'\\x1b[31m'"),
], ids=["freq", "freq-range", "hours-c1", "manmade", "unit", "quantity"])
def test_messages_show_control_bytes_escaped(call, shown):
    with pytest.raises(noisemodel.ArgumentError) as caught:
        call()
    message = str(caught.value)
    assert shown in message
    assert not any(ord(c) < 32 or 127 <= ord(c) < 160 for c in message), message


@pytest.mark.parametrize("text, shown", [
    ("plain", "plain"), ("\x1b[31mRED", "\\x1b[31mRED"), ("a\\b", "a\\\\b"),
    ("\u00e9", "\\xc3\\xa9"), (b"\xff", "\\xff"), ("x" * 100, "x" * 64 + "...(100 bytes)"),
])
def test_shown_escapes_and_shortens(text, shown):
    assert noisemodel.shown(text) == shown


@pytest.mark.parametrize("manmade, mmparm", [
    ("business", -1), ("residential", -2), ("rural", -3), ("quiet", -4), (-136, 136),
    ("-136", 136), (np.int32(-5), 5), (-150.0, 150),
    # The words in any case, as noisecalc takes them.
    ("Business", -1), ("QUIET", -4), (" rural ", -3),
])
def test_manmade_parameter_of_names_and_powers(manmade, mmparm):
    assert noisemodel.manmade_parameter(manmade) == mmparm


@pytest.mark.parametrize("manmade", ["noisy", 0, -4, 5, -136.5, "-4", None])
def test_manmade_parameter_refuses_what_is_no_setting(manmade):
    with pytest.raises(noisemodel.ArgumentError) as caught:
        noisemodel.manmade_parameter(manmade)
    assert "manmade" in str(caught.value)


# Sites given as lists (not a latitude-longitude product) are indexed by a point dimension
# with lat and lon on it; the setting is a coordinate of its word or power as text.
def test_xarray_sites_are_points_and_the_setting_is_text(demo):
    xr = pytest.importorskip("xarray", reason="xarray (python3-xarray) is not installed")
    r = demo.noise(lat=[10.0, 10.0, -20.0], lon=[0.0, 5.0, 5.0], freq=[[1.0], [10.0]],
                   month=1, utc=0.0, manmade=[-136, "rural", "quiet"][:1])
    ds = r.to_xarray()
    assert isinstance(ds, xr.Dataset)
    assert ds["overall"].dims == ("freq", "point")
    assert ds["lat"].dims == ("point",) and ds["lat"].values.tolist() == [10.0, 10.0, -20.0]
    assert ds["lon"].values.tolist() == [0.0, 5.0, 5.0]
    assert ds["lat"].attrs["standard_name"] == "latitude" and "axis" not in ds["lat"].attrs
    assert str(ds["manmade_setting"].values) == "-136" and "mmparm" not in ds.coords
    assert bits(ds["overall"].values).tolist() == bits(r["overall"]).tolist()
    mixed = demo.noise(lat=0.0, lon=0.0, freq=5.0, month=1, utc=0.0,
                       manmade=["rural", -140]).to_xarray()
    assert mixed["manmade_setting"].values.tolist() == ["rural", "-140"]
    assert mixed["overall"].dims == ("manmade_setting",)
    assert ds.attrs["database_is_demo"] == 1
    assert ds.attrs["request"].startswith("noise: lat=") and "month=1" in ds.attrs["request"]


# The data base's provenance is built once and kept; each result adds its request.
def test_provenance_is_built_once_per_data_base(demo):
    first = demo.noise(lat=0.0, lon=0.0, freq=5.0, month=1, utc=0.0, manmade="rural")
    second = demo.noise(lat=1.0, lon=0.0, freq=5.0, month=1, utc=0.0, manmade="rural")
    assert demo._base_provenance() is demo._base_provenance()
    assert first.provenance["request"] != second.provenance["request"]
    assert first.provenance["database_sha256_ISCOF1"] == demo.provenance()[
        "database_sha256_ISCOF1"]


# One point of plain numbers and texts, which Database.noise evaluates in one call, and the
# errors of each of its checks in the order they are made.
ONE_POINT = dict(lat=35.0, lon=-75.0, freq=10.0, season=1, lmt=14.0, manmade="business")
PLAIN_POINTS = [
    {},
    dict(lat=-33, lon=151, freq=7, season=None, month=7, lmt=None, utc=23.5, manmade=-136,
         bandwidth=2700, receiver_nf=10.0, antenna_loss=3),
    dict(lat=89.9, lon=-360.0, freq=0.01, season=3, lmt=None, block=6, manmade="RURAL",
         unit="FA", bandwidth=10.0),
    dict(lat=12.5, lon=45, freq=None, manmade=None, quantities="fam"),
    dict(freq=2.5, season=None, month=12, lmt=23.99, manmade="quiet", bandwidth=500.0,
         quantities=["overall", "vd", "atmo_su"]),
    # Each refused by the check that the general path makes first for it.
    dict(season=None),
    dict(month=3),
    dict(lmt=None),
    dict(utc=3.0),
    dict(freq=None),
    dict(antenna_loss=1.0),
    dict(unit="watts"),
    dict(manmade="noisy"),
    dict(manmade=-3),
    dict(manmade=-2**70),
    dict(lat=95.0),
    dict(lon=-400),
    dict(freq=31.0),
    dict(season=2**40),
    dict(lmt=None, block=7),
    dict(receiver_nf=-1.0),
    dict(quantities=["vd"]),
    dict(quantities="overall,nothing"),
]


def outcome(demo, keywords):
    """What Database.noise gives: the error's kind and words, or every key's value, dtype and
    shape as bits with the request, the units, the provenance and the xarray dataset."""
    try:
        r = demo.noise(**keywords)
    except noisemodel.Error as error:
        return type(error), str(error), getattr(error, "argument", None)
    arrays = {name: (a.dtype, a.shape, np.asarray(a).tobytes())
              for part in (r, r.request) for name, a in part.items()}
    return arrays, r.shape, r.unit, r.units, r.provenance, r.to_xarray()


@pytest.mark.parametrize("change", PLAIN_POINTS, ids=[str(c) for c in PLAIN_POINTS])
def test_one_plain_point_is_the_general_paths_bit_for_bit(demo, monkeypatch, change):
    keywords = {**ONE_POINT, **change}
    keywords = {k: v for k, v in keywords.items() if v is not None}
    core = noisemodel._database._core
    evaluate_point = core.evaluate_point
    taken = []

    def recorded(*arguments):
        point = evaluate_point(*arguments)
        taken.append(point is not None)
        return point
    monkeypatch.setattr(core, "evaluate_point", recorded)
    one = outcome(demo, keywords)
    monkeypatch.setattr(core, "evaluate_point", lambda *arguments: None)
    general = outcome(demo, keywords)
    if isinstance(one[0], dict):
        assert taken == [True]
        assert one[:5] == general[:5]
        assert one[5].identical(general[5])
    else:
        assert one == general
