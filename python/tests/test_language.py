"""The request language bound from the API: the values of the C++ readers, and their reasons
unchanged on ArgumentError with .argument and .reason."""
import numpy as np
import pytest

from noisemodel import _core


def test_ranges_hit_their_decimals():
    f = _core.read_frequencies("1.8:30:0.1")
    assert f.dtype == np.float32 and f.shape == (283,)
    assert {np.float32(v) for v in (2.4, 7, 11.9, 14, 30)} <= set(f.tolist())
    h = _core.read_hours("0:23:0.1", "lmt")
    assert h[9] == np.float32(0.9) and h.shape == (231,)
    # The programs' running sum stays apart: 282 values, the 53rd not 7.
    s = _core.computed_frequency_list(1.8, 30, 0.1)
    assert s.shape == (282,) and s[52] != np.float32(7)


@pytest.mark.parametrize("reader, text, want", [
    ("read_blocks", "all", [1, 2, 3, 4, 5, 6]),
    ("read_seasons", "Winter,3", [1, 3]),
    ("read_months", "jan,December", [1, 12]),
    ("read_manmade", "Rural", -3),
    ("read_manmade", "-136", 136),
    ("read_unit", "dBW", "dbw"),
    ("read_quantities", "atmo,Noise_dbm", ["atmo", "noise_dbm"]),
    ("read_axis", "0:1:0.5", [0.0, 0.5, 1.0]),
    ("read_bandwidth", "2700", 2700.0),
])
def test_values(reader, text, want):
    got = getattr(_core, reader)(text, "x")
    assert (got.tolist() if isinstance(got, np.ndarray) else got) == want


@pytest.mark.parametrize("reader, text, reason", [
    ("read_frequencies", "1e39", "'1e39' is too large for a REAL"),
    ("read_frequencies", "10,,20", "'10,,20' holds an empty value"),
    ("read_hours", "nan", "'nan' is not a number"),
    ("read_receiver_nf", "3100", "'3100' is outside 0 to 300 dB"),
    ("read_quantities", "atmo,atmo", "'atmo' is named twice"),
    ("read_months", "13", "'13' is not a month: 1 to 12, its name (january) or its first three "
                           "letters (jan), or all"),
])
def test_reasons_come_through_unchanged(reader, text, reason):
    with pytest.raises(_core.ArgumentError) as caught:
        getattr(_core, reader)(text, "--opt")
    assert caught.value.argument == "--opt"
    assert caught.value.reason == reason
    assert str(caught.value) == "--opt: " + reason
    assert isinstance(caught.value, ValueError)


def test_schema(demo_path):
    assert _core.variables(["overall", "fam"], "dbw") == [
        ("overall", "dBW", "median overall noise in 1 Hz"),
        ("fam", "dB", "median atmospheric noise Fa at 1 MHz, dB above kT0b")]
    assert _core.variables(["overall"], "fa")[0][1:] == ("dB",
                                                         "median overall noise Fa, dB above kT0b")
    coords = {c[0]: c for c in _core.coordinates()}
    assert coords["lat"][1:] == ("degrees_north", "latitude", "latitude", "Y")
    db = _core.Database(str(demo_path))
    attrs = _core.provenance(db, "freq=10", "noisemodel.Database(...).noise(freq=10)")
    assert attrs["database_is_demo"] == 1 and attrs["request"] == "freq=10"
    assert attrs["database_sha256_ISCOF1"] == db.files()[0][3]
    # The exact REAL rounded: 45.675 is 45.67499923...
    assert _core.table_text(45.675, 2) == "45.67" and _core.table_text(float("nan"), 1) == "-"
    # A quantity's decimals and the S-meter text are the API's.
    assert [_core.table_decimals(q) for q in ("overall", "noise_dbm", "noise_uv")] == [1, 2, 3]
    assert _core.quantity_table_text("s_meter", 11.0) == "S9+12"
    assert _core.s_meter_text(4.5523) == "S4.55"
    with pytest.raises(ValueError, match="'loudness' is not a quantity"):
        _core.table_decimals("loudness")
    # The shortest text that reads back as the REAL: 0.1 as a REAL, not as a double.
    assert [_core.real_text(v) for v in (14.0, 0.1, 1e-05, -129.686)] == [
        "14", "0.1", "1e-05", "-129.686"]


@pytest.mark.parametrize("options", [
    {"lat": "-33.9", "lon": "18.4", "name": "Cape, south", "season": "winter,summer",
     "lmt": "7.45,14", "freq": "0.01,2.5,30", "manmade": "-140", "bandwidth": "2700",
     "receiver-nf": "10", "antenna-loss": "3"},
    {"lat": "35", "lon": "-75", "month": "jan", "utc": "0:12:6", "freq": "std",
     "manmade": "Rural", "unit": "fa", "quantity": "overall,fam"},
    # The 1-MHz median alone needs no frequency and no man-made setting.
    {"lat": "52", "lon": "0", "season": "autumn", "block": "all", "quantity": "fam"},
])
def test_points_csv_is_the_batch_commands_csv(demo_path, noisecalc, tmp_path, options):
    import subprocess
    out = tmp_path / "out.csv"
    args = [noisecalc, "--db", str(demo_path), "--format", "csv", "-o", str(out)]
    for key, value in options.items():
        args += ["--" + key, value]
    done = subprocess.run(args, capture_output=True)
    assert done.returncode == 0, done.stderr
    assert _core.points_csv(_core.Database(str(demo_path)), options) == out.read_bytes().decode()


def test_points_csv_names_the_option(demo_path):
    with pytest.raises(_core.ArgumentError) as caught:
        _core.points_csv(_core.Database(str(demo_path)), {})
    assert caught.value.argument == "lat" and caught.value.reason == "not given"
    # A quantity that depends on the frequency demands it.
    with pytest.raises(_core.ArgumentError) as caught:
        _core.points_csv(_core.Database(str(demo_path)),
                         {"lat": "52", "lon": "0", "season": "1", "lmt": "3", "quantity": "atmo"})
    assert caught.value.argument == "freq"
    assert caught.value.reason == "not given; atmo depends on the frequency"
