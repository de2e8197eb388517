"""Noise cubes: the same numbers in one process, on a cluster, in a file and from the grid."""

import csv
import json
import os
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

import noisemodel

distributed = pytest.importorskip("distributed")
xarray = pytest.importorskip("xarray")
pytest.importorskip("zarr")

from noisemodel import cube  # noqa: E402  (after the skips: needs dask)

TIMEOUT = 180  # seconds; bounds every computation and command so that none can hang

QUANTITIES = ("overall", "fam", "manmade", "du")
LAT = noisemodel.axis(-88.5, 88.5, 7.375)
LON = noisemodel.axis(-180.0, 180.0, 13.5)

RECEIVER = dict(bandwidth=2700.0, receiver_nf=6.0, antenna_loss=2.0, unit="fa")
CASES = {
    "months-utc": (dict(month=[1, 7], utc=[0.0, 13.5]), {}, QUANTITIES),
    "seasons-lmt": (dict(season=["winter", "summer"], lmt=[2.0, 23.75]), {}, QUANTITIES),
    "receiver-fa": (dict(month=[10], utc=[6.0]), RECEIVER,
                    ("overall", "vd", "noise_dbm", "system_nf_db", "external_share")),
}


def _bits(values):
    """float32 values as their bit patterns, so that equality is exact (NaN included)."""
    return np.asarray(values, np.float32).view(np.uint32)


@pytest.fixture(scope="module")
def client():
    """Two worker processes of one thread on the loopback interface, no dashboard."""
    cluster, c = cube.local_cluster(2)
    with cluster, c:
        yield c


def _grid_values(db, ds, quantities, options=None):
    """The grid of the whole axes, map by map, in the cube's layout."""
    period_name, time_name = ds[quantities[0]].dims[:2]
    out = {q: np.empty(ds[q].shape, np.float32) for q in quantities}
    for p, period in enumerate(ds[period_name].values.tolist()):
        for h, hour in enumerate(ds[time_name].values.tolist()):
            for f, freq in enumerate(ds["freq"].values.tolist()):
                maps = db.grid(lat=ds["lat"].values, lon=ds["lon"].values, freq=freq,
                               **{period_name: period, time_name: hour}, manmade="residential",
                               quantities=quantities, **(options or {}))
                for q in quantities:
                    out[q][p, h, f] = maps[q]
    return out


@pytest.mark.parametrize("chunks", [None, (5, 7)], ids=["default-chunks", "uneven-chunks"])
@pytest.mark.parametrize("times, options, quantities", CASES.values(), ids=CASES.keys())
def test_cluster_equals_in_process_equals_grid(demo, demo_path, client, times, options,
                                               quantities, chunks):
    ds = cube.cube(demo_path, lat=LAT, lon=LON, freq=[0.01, 2.5, 30.0], manmade="residential",
                   quantities=quantities, chunks=chunks, **times, **options)
    local = ds.compute(scheduler="synchronous")
    remote = client.compute(ds).result(timeout=TIMEOUT)
    expected = _grid_values(demo, ds, quantities, options)
    for q in quantities:
        assert ds[q].attrs["units"] == noisemodel.unit_of(q, options.get("unit", "dbw"))
        assert local[q].dtype == np.float32
        np.testing.assert_array_equal(_bits(remote[q].values), _bits(local[q].values), q)
        np.testing.assert_array_equal(_bits(local[q].values), _bits(expected[q]), q)
    # the data base travelled as a path and was opened once in each worker that computed
    opened = client.run(lambda: cube._database.cache_info().currsize)
    assert set(opened.values()) <= {0, 1} and 1 in opened.values()


def test_a_cluster_that_sees_another_data_base_writes_nothing(demo_path, client, tmp_path):
    ds = cube.cube(demo_path, lat=LAT, lon=LON, freq=[1.0], month=[1], utc=[0.0],
                   manmade="rural")
    provenance = json.loads(ds.attrs["provenance"])
    provenance["files"]["ISCOF2"] = "0" * 64  # as if this process had read other files
    ds.attrs["provenance"] = json.dumps(provenance)
    with pytest.raises(RuntimeError, match="does not see the data base"):
        cube.write(ds, tmp_path / "cube.zarr", client=client)
    assert os.listdir(tmp_path) == []


def test_without_xarray_the_cube_is_dask_arrays(demo, demo_path):
    plain = cube.cube(demo_path, lat=LAT, lon=LON, freq=[3.0], month=[4], lmt=[10.0],
                      manmade="business", quantities=("overall", "fam"), as_xarray=False)
    assert plain.dims == ("month", "lmt", "freq", "lat", "lon")
    maps = demo.grid(lat=LAT, lon=LON, freq=3.0, month=4, lmt=10.0,
                                          manmade="business", quantities=("overall", "fam"))
    for q in ("overall", "fam"):
        computed = plain.data[q].compute(scheduler="synchronous")
        np.testing.assert_array_equal(_bits(computed[0, 0, 0]), _bits(maps[q]), q)


def test_grid_chunks_are_single_maps_of_a_sensible_size(demo_path):
    ds = cube.cube(demo_path, lat=noisemodel.axis(-90, 90, 0.1),
                   lon=noisemodel.axis(-180, 180, 0.1), freq=10.0, month=1, utc=0.0,
                   manmade="quiet")
    chunks = ds["overall"].data.chunks
    assert chunks[:3] == ((1,), (1,), (1,))
    assert sum(chunks[3]) == 1801 and sum(chunks[4]) == 3601
    assert all(1e6 <= rows * 3601 <= 1e7 for rows in chunks[3])


@pytest.mark.parametrize("name", ["cube.zarr", "cube.nc"])
def test_written_cube_reads_back_equal(demo, demo_path, tmp_path, name):
    ds = cube.cube(demo_path, lat=LAT, lon=LON, freq=[1.0, 10.0], season=["spring", "autumn"],
                   utc=[6.0], manmade="residential", quantities=QUANTITIES, chunks=(9, 11))
    path = tmp_path / name
    cube.write(ds, path, workers=2)
    assert sorted(os.listdir(tmp_path)) == [name]  # no temporary left behind
    expected = _grid_values(demo, ds, QUANTITIES)
    opened = (xarray.open_zarr(path, decode_timedelta=False) if name.endswith(".zarr")
              else xarray.open_dataset(path, engine="netcdf4", decode_timedelta=False))
    with opened as back:
        for q in QUANTITIES:
            np.testing.assert_array_equal(_bits(back[q].values), _bits(expected[q]), q)
            assert back[q].attrs["units"] == ds[q].attrs["units"]
        for c in ("season", "utc", "freq", "lat", "lon"):
            np.testing.assert_array_equal(back[c].values, ds[c].values)
        files = demo.provenance()["files"]
        for file, digest in files.items():
            assert back.attrs[f"database_sha256_{file}"] == digest
        assert back.attrs["noisemodel_version"] == noisemodel.__version__
        # The CF attributes of noisecalc's grid (once missing from the cube's files).
        assert back.attrs["Conventions"] == "CF-1.8"


def _command(*args, cwd):
    env = dict(os.environ)
    package = str(Path(noisemodel.__file__).resolve().parents[1])
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [package, env.get("PYTHONPATH")]))
    return subprocess.run([sys.executable, "-m", "noisemodel.cube", *args], cwd=cwd, env=env,
                          capture_output=True, text=True, timeout=TIMEOUT)


def test_command_writes_zarr_from_the_local_cluster(demo, demo_path, tmp_path):
    run = _command("--db", demo_path, "--lat", "-88.5:88.5:7.375", "--lon", "-180:180:13.5",
                   "--month", "1,7", "--hours", "0:12:12", "--freq", "0.01,2.5,30",
                   "--manmade", "residential", *[a for q in QUANTITIES for a in ("--quantity", q)],
                   "--workers", "2", "--chunk", "6,13", "-o", "out.zarr", cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    assert sorted(os.listdir(tmp_path)) == ["out.zarr"]
    with xarray.open_zarr(tmp_path / "out.zarr", decode_timedelta=False) as back:
        assert back["overall"].dims == ("month", "utc", "freq", "lat", "lon")
        assert back["overall"].data.chunksize == (1, 1, 1, 6, 13)
        expected = _grid_values(demo, back, QUANTITIES)
        for q in QUANTITIES:
            np.testing.assert_array_equal(_bits(back[q].values), _bits(expected[q]), q)


@pytest.mark.parametrize("args, status, words", [
    (["--lat", "-10:10"], 2, ["--lat", "FIRST:LAST:STEP"]),
    (["--lat", "10:-10:1"], 2, ["--lat", "before the first"]),
    (["--hours", "0:23:x"], 2, ["--hours", "'x' is not a number"]),
    (["--month", "13"], 2, ["--month", "13"]),
    (["--freq", "45"], 2, ["freq"]),
    (["--manmade", "noisy"], 2, ["manmade", "noisy"]),
    (["--quantity", "loudness"], 2, ["quantity", "loudness"]),
    (["--db", "no-such-folder"], 1, ["no-such-folder"]),
    # The prefix "--freq: freq:" once came twice.
    (["--freq", "nan"], 2, ["error: --freq: 'nan' is not a number"]),
    # An output of no known kind, or netCDF on a cluster, was once status 1.
    (["-o", "out.txt"], 2, ["out.txt", ".zarr"]),
    (["-o", "out.nc", "--scheduler", "tcp://127.0.0.1:9"], 2, ["netCDF", "Zarr"]),
    (["-o", "missing/out.zarr"], 1, ["missing"]),
    (["--lat", "1e"], 2, ["--lat", "'1e' is not a number"]),
    (["--lon", "inf"], 2, ["--lon", "'inf' is not a number"]),
    (["--month", "0x1"], 2, ["--month", "'0x1' is not a number"]),
    (["--freq", "\x1b[31m"], 2, ["--freq", "'\\x1b[31m' is not a number"]),
    (["--lat", "0:\x1b]0;x\x07:1"], 2, ["--lat", "'\\x1b]0;x\\x07' is not a number"]),
    (["--manmade", "\x1b[2J"], 2, ["manmade", "'\\x1b[2J'"]),
    (["--season", "\x1b[31m"], 2, ["season", "'\\x1b[31m'"]),
    (["-o", "\x1b[31m.txt"], 2, ["\\x1b[31m.txt", ".zarr"]),
], ids=["range-syntax", "range-order", "range-number", "month", "frequency", "frequency-nan",
        "manmade", "quantity", "database", "output-kind", "netcdf-on-a-cluster",
        "output-folder", "no-exponent-digits", "infinity", "hex", "escape-freq", "escape-range",
        "escape-manmade", "escape-season", "escape-output"])
def test_command_errors_are_clear(demo_path, tmp_path, args, status, words):
    defaults = {"--db": demo_path, "--lat": "-10:10:5", "--lon": "0:20:5", "--month": "1",
                "--hours": "0", "--freq": "10", "--manmade": "rural", "-o": "out.zarr"}
    options = dict(defaults, **dict(zip(args[::2], args[1::2])))
    if "--season" in options:
        del options["--month"]
    run = _command(*[part for pair in options.items() for part in pair], cwd=tmp_path)
    assert run.returncode == status, run.stderr
    for word in words:
        assert word in run.stderr
    assert "\x1b" not in run.stderr and "\x07" not in run.stderr  # no raw control bytes
    assert os.listdir(tmp_path) == []  # nothing written


# The command's numbers are the model's grammar, as noisecalc reads them: a D exponent too.
def test_command_numbers_take_the_models_grammar(demo_path, tmp_path):
    run = _command("--db", demo_path, "--lat", "1d1", "--lon", "-2.5D1:+.5e1:1.5D1",
                   "--month", "1", "--hours", "0", "--freq", "1E1", "--manmade", "rural",
                   "-o", "cube.nc", cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    with xarray.open_dataset(tmp_path / "cube.nc", engine="netcdf4",
                           decode_timedelta=False) as back:
        assert back["lat"].values.tolist() == [10.0]
        assert back["lon"].values.tolist() == [-25.0, -10.0, 5.0]
        assert back["freq"].values.tolist() == [10.0]


def test_command_keeps_an_existing_output(demo_path, tmp_path):
    (tmp_path / "out.zarr").mkdir()
    run = _command("--db", demo_path, "--lat", "0", "--lon", "0", "--month", "1", "--hours", "0",
                   "--freq", "10", "--manmade", "rural", "-o", "out.zarr", cwd=tmp_path)
    assert run.returncode == 1 and "--overwrite" in run.stderr
    assert os.listdir(tmp_path / "out.zarr") == []


# The command's frequencies are noisecalc's rows: a range by the programs' REAL running sum
# (0.1 steps, whose sums are not first + i * step) and the built-in list.
def test_command_frequencies_are_the_batch_commands_rows(demo_path, noisecalc, tmp_path):
    text = "0.1:1:0.1,std"
    out = tmp_path / "rows.csv"
    done = subprocess.run(
        [noisecalc, "--db", demo_path, "--lat", "0", "--lon", "0", "--month", "1", "--utc", "0",
         "--manmade", "rural", "--freq", text, "--format", "csv", "-o", str(out)],
        capture_output=True, text=True, timeout=TIMEOUT)
    assert done.returncode == 0, done.stderr
    with open(out, newline="", encoding="utf-8") as f:
        rows = np.array([float(row["freq_mhz"]) for row in csv.DictReader(f)], np.float32)
    run = _command("--db", demo_path, "--lat", "0", "--lon", "0", "--month", "1", "--hours", "0",
                   "--freq", text, "--manmade", "rural", "-o", "cube.nc", cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    with xarray.open_dataset(tmp_path / "cube.nc", engine="netcdf4",
                           decode_timedelta=False) as back:
        np.testing.assert_array_equal(_bits(back["freq"].values), _bits(rows))
        assert back["freq"].attrs["units"] == noisemodel.REQUEST_UNITS["freq"][0]


# The command's hours are noisecalc's rows: one rule, first + i * step rounded once to a REAL,
# for a step that is no binary fraction (0.1) as for whole hours.
@pytest.mark.parametrize("text, count", [("0:23:0.1", 231), ("0:23:1", 24)])
def test_command_hours_are_the_batch_commands_rows(demo_path, noisecalc, tmp_path, text, count):
    out = tmp_path / "rows.csv"
    done = subprocess.run(
        [noisecalc, "--db", demo_path, "--lat", "0", "--lon", "0", "--month", "1", "--lmt", text,
         "--freq", "10", "--manmade", "rural", "--format", "csv", "-o", str(out)],
        capture_output=True, text=True, timeout=TIMEOUT)
    assert done.returncode == 0, done.stderr
    with open(out, newline="", encoding="utf-8") as f:
        rows = np.array([float(row["lmt_h"]) for row in csv.DictReader(f)], np.float32)
    assert len(rows) == count and rows[-1] == 23.0
    run = _command("--db", demo_path, "--lat", "0", "--lon", "0", "--month", "1", "--hours", text,
                   "--lmt", "--freq", "10", "--manmade", "rural", "-o", "cube.nc", cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    with xarray.open_dataset(tmp_path / "cube.nc", engine="netcdf4",
                           decode_timedelta=False) as back:
        np.testing.assert_array_equal(_bits(back["lmt"].values), _bits(rows))
    np.testing.assert_array_equal(_bits(noisemodel.hours(text)), _bits(rows))
