"""Noise cubes: the same numbers in one process, on a cluster, in a file and from the grid."""

import asyncio
import os
import re
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np
import pytest

import noisemodel

distributed = pytest.importorskip("distributed")
xarray = pytest.importorskip("xarray")
pytest.importorskip("zarr")

from noisemodel import _cube_cluster, _cube_compute, cube  # noqa: E402  (needs dask)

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


def _periods_and_times(ds, quantity):
    """The index along the axes before freq and the period and time of every map: by month
    and UTC the climatological time axis (month-major, month and utc on it), else the period
    and the time axes."""
    dims = ds[quantity].dims[:-3]
    if dims == ("time",):
        for t in range(ds.sizes["time"]):
            yield (t,), {"month": int(ds["month"].values[t]), "utc": float(ds["utc"].values[t])}
        return
    period_name, time_name = dims
    for p, period in enumerate(ds[period_name].values.tolist()):
        for h, hour in enumerate(ds[time_name].values.tolist()):
            yield (p, h), {period_name: period, time_name: hour}


def _grid_values(db, ds, quantities, options=None):
    """The grid of the whole axes, map by map, in the cube's layout."""
    out = {q: np.empty(ds[q].shape, np.float32) for q in quantities}
    for index, when in _periods_and_times(ds, quantities[0]):
        for f, freq in enumerate(ds["freq"].values.tolist()):
            maps = db.grid(lat=ds["lat"].values, lon=ds["lon"].values, freq=freq, **when,
                           manmade="residential", quantities=quantities, **(options or {}))
            for q in quantities:
                out[q][index + (f,)] = maps[q]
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
    opened = client.run(lambda: _cube_compute.database.cache_info().currsize)
    assert set(opened.values()) <= {0, 1} and 1 in opened.values()


def test_a_cluster_that_sees_another_data_base_writes_nothing(demo_path, client, tmp_path):
    ds = cube.cube(demo_path, lat=LAT, lon=LON, freq=[1.0], month=[1], utc=[0.0],
                   manmade="rural")
    ds.attrs["database_sha256_ISCOF2"] = "0" * 64  # as if this process had read other files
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
    assert chunks[:2] == ((1,), (1,))
    assert sum(chunks[2]) == 1801 and sum(chunks[3]) == 3601
    assert all(1e6 <= rows * 3601 <= 1e7 for rows in chunks[2])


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
        for key, value in demo.provenance().items():
            if key.startswith("database_sha256_"):
                assert back.attrs[key] == value
        assert back.attrs["noisemodel_version"] == noisemodel.__version__
        # The CF attributes of noisecalc's grid (once missing from the cube's files).
        assert back.attrs["Conventions"] == "CF-1.8"


def _environment():
    """The environment of a command that imports this package."""
    env = dict(os.environ)
    package = str(Path(noisemodel.__file__).resolve().parents[1])
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [package, env.get("PYTHONPATH")]))
    return env


def _command(*args, cwd):
    return subprocess.run([sys.executable, "-m", "noisemodel.cube", *args], cwd=cwd,
                          env=_environment(), capture_output=True, text=True, timeout=TIMEOUT)


def test_command_writes_zarr_from_the_local_cluster(demo, demo_path, tmp_path):
    run = _command("--db", demo_path, "--lat", "-88.5:88.5:7.375", "--lon", "-180:180:13.5",
                   "--month", "1,7", "--utc", "0:12:12", "--freq", "0.01,2.5,30",
                   "--manmade", "residential", "--quantity", ",".join(QUANTITIES),
                   "--workers", "2", "--chunk", "6,13", "-o", "out.zarr", cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    assert sorted(os.listdir(tmp_path)) == ["out.zarr"]
    with xarray.open_zarr(tmp_path / "out.zarr", decode_timedelta=False) as back:
        assert back["overall"].dims == ("time", "freq", "lat", "lon")
        assert back["overall"].data.chunksize == (1, 1, 6, 13)
        expected = _grid_values(demo, back, QUANTITIES)
        for q in QUANTITIES:
            np.testing.assert_array_equal(_bits(back[q].values), _bits(expected[q]), q)


@pytest.mark.parametrize("args, status, words", [
    (["--lat", "-10:10"], 2, ["--lat: '-10:10' is not a range first:last:step"]),
    (["--lat", "10:-10:1"], 2, ["--lat: '10:-10:1' is an empty range"]),
    (["--utc", "0:23:x"], 2, ["--utc", "'x' is not a number"]),
    (["--month", "13"], 2, ["--month", "13"]),
    (["--freq", "45"], 2, ["freq"]),
    (["--manmade", "noisy"], 2, ["manmade", "noisy"]),
    (["--quantity", "loudness"], 2, ["quantity", "loudness"]),
    (["--db", "no-such-folder"], 1, ["no-such-folder"]),
    (["--freq", "nan"], 2, ["cube: --freq: 'nan' is not a number"]),
    # An output of no known kind, or netCDF on a cluster, is misuse (status 2), not a failure.
    (["-o", "out.txt"], 2, ["out.txt", ".zarr"]),
    (["-o", "out.nc", "--scheduler", "tcp://127.0.0.1:9"], 2, ["netCDF", "Zarr"]),
    (["-o", "missing/out.zarr"], 1, ["missing"]),
    (["--lat", "1e"], 2, ["--lat", "'1e' is not a number"]),
    (["--lon", "inf"], 2, ["--lon", "'inf' is not a number"]),
    (["--month", "0x1"], 2, ["--month", "'0x1'"]),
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
                "--utc": "0", "--freq": "10", "--manmade": "rural", "-o": "out.zarr"}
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
                   "--month", "1", "--utc", "0", "--freq", "1E1", "--manmade", "rural",
                   "-o", "cube.nc", cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    with xarray.open_dataset(tmp_path / "cube.nc", engine="netcdf4",
                             decode_timedelta=False) as back:
        assert back["lat"].values.tolist() == [10.0]
        assert back["lon"].values.tolist() == [-25.0, -10.0, 5.0]
        assert back["freq"].values.tolist() == [10.0]


def test_command_keeps_an_existing_output(demo_path, tmp_path):
    (tmp_path / "out.zarr").mkdir()
    run = _command("--db", demo_path, "--lat", "0", "--lon", "0", "--month", "1", "--utc", "0",
                   "--freq", "10", "--manmade", "rural", "-o", "out.zarr", cwd=tmp_path)
    assert run.returncode == 1 and "--overwrite" in run.stderr
    assert os.listdir(tmp_path / "out.zarr") == []


# The command's frequencies: a range holds first + i * step rounded once to a REAL (0.1 to 1
# by 0.1 holds the REALs of 0.1, 0.2, ... 1.0, which a running sum misses), and std the list.
def test_command_frequencies_are_first_plus_i_step(demo_path, tmp_path):
    run = _command("--db", demo_path, "--lat", "0", "--lon", "0", "--month", "1", "--utc", "0",
                   "--freq", "0.1:1:0.1,std", "--manmade", "rural", "-o", "cube.nc",
                   cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    tenths = np.array([0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0], np.float32)
    with xarray.open_dataset(tmp_path / "cube.nc", engine="netcdf4",
                             decode_timedelta=False) as back:
        np.testing.assert_array_equal(
            _bits(back["freq"].values), _bits(np.concatenate([tenths, noisemodel.STDFREQ])))
        assert back["freq"].attrs["units"] == "MHz"


# The command's hours: a range holds first + i * step in double rounded once to a REAL, so that
# 0 to 23 by 0.1 holds the REAL of 0.9 and ends at 23.
@pytest.mark.parametrize("text, count", [("0:23:0.1", 231), ("0:23:1", 24)])
def test_command_hours_are_first_plus_i_step(demo_path, tmp_path, text, count):
    step = float(text.split(":")[2])
    expected = (np.arange(count, dtype=np.float64) * step).astype(np.float32)
    run = _command("--db", demo_path, "--lat", "0", "--lon", "0", "--month", "1", "--lmt", text,
                   "--freq", "10", "--manmade", "rural", "-o", "cube.nc", cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    with xarray.open_dataset(tmp_path / "cube.nc", engine="netcdf4",
                             decode_timedelta=False) as back:
        np.testing.assert_array_equal(_bits(back["lmt"].values), _bits(expected))
        assert back["lmt"].values[-1] == 23.0
        assert step != 0.1 or np.float32(0.9) in back["lmt"].values.astype(np.float32)
    np.testing.assert_array_equal(_bits(noisemodel.read_hours(text)), _bits(expected))


BASE = ["--lat", "-10:10:5", "--lon", "0:20:5", "--month", "1", "--freq", "10",
        "--manmade", "rural"]


# Unusable lists and options are misuse naming the form the command takes.
@pytest.mark.parametrize("args, words", [
    (["--lmt"], ["cube: --lmt: takes a value: --lmt LIST"]),
    (["--utc", "0", "--quantity", "overall,fam,overall"],
     ["--quantity: 'overall' is named twice"]),
    (["--utc", "0", "--lmt", "0"], ["--lmt", "--utc"]),
    (["--block", "7"], ["--block", "7"]),
    (["--utc", "0:23:1", "--max-values", "500"],
     ["500", "600 values", "24 times", "cap", "--max-values"]),
], ids=["lmt-switch", "quantity-twice", "two-times", "block", "cap"])
def test_command_misuse_names_the_form(demo_path, tmp_path, args, words):
    run = _command("--db", demo_path, *BASE, *args, "-o", "out.zarr", cwd=tmp_path)
    assert run.returncode == 2, run.stderr
    for word in words:
        assert word in run.stderr, run.stderr
    assert os.listdir(tmp_path) == []


# Time blocks, words in any case and a comma list of quantities; lat and lon carry their CF
# attributes, every coordinate is one (length 1 where one value was asked), and the netCDF is
# compressed with zlib and shuffle.
def test_command_blocks_words_and_schema(demo, demo_path, tmp_path):
    run = _command("--db", demo_path, "--lat", "-10:10:5", "--lon", "0:20:5", "--month", "JAN",
                   "--block", "all", "--freq", "10", "--manmade", "Rural", "--unit", "DBW",
                   "--quantity", "fam,overall", "-o", "cube.nc", cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    with xarray.open_dataset(tmp_path / "cube.nc", engine="netcdf4",
                             decode_timedelta=False) as back:
        assert back["overall"].dims == ("month", "block", "freq", "lat", "lon")
        assert back["block"].values.tolist() == [1, 2, 3, 4, 5, 6]
        assert back["month"].values.tolist() == [1]
        assert {k: back["lat"].attrs[k] for k in ("standard_name", "units", "axis")} == {
            "standard_name": "latitude", "units": "degrees_north", "axis": "Y"}
        assert {k: back["lon"].attrs[k] for k in ("standard_name", "units", "axis")} == {
            "standard_name": "longitude", "units": "degrees_east", "axis": "X"}
        encoding = back["overall"].encoding
        assert encoding["zlib"] and encoding["shuffle"]
        assert back.attrs["database_folder"] == os.path.realpath(demo_path)
        # The time of the run, then its words as a shell reads them back.
        when, words = back.attrs["history"].split(": ", 1)
        assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", when), when
        assert words.startswith("python3 -m noisemodel.cube ")
        assert back.attrs["database_is_demo"] == 1
    # The demo data base is named once on the standard error, as a note.
    assert [line for line in run.stderr.splitlines() if "demo data base" in line] == [
        f"noisemodel.cube: note: the data base {demo_path} is the demo data base; "
        "its numbers are made up and say nothing about real noise"]
    with xarray.open_dataset(tmp_path / "cube.nc", engine="netcdf4",
                             decode_timedelta=False) as back:
        for b in range(6):
            maps = demo.grid(lat=back["lat"].values, lon=back["lon"].values, freq=10.0,
                             month=1, block=b + 1, manmade="rural",
                             quantities=("fam", "overall"))
            for q in ("fam", "overall"):
                np.testing.assert_array_equal(_bits(back[q].values[0, b, 0]), _bits(maps[q]))


# Cubes of two frequencies written apart combine by their coordinates.
def test_cubes_combine_by_coordinates(demo_path):
    parts = [cube.cube(demo_path, lat=LAT, lon=LON, freq=[f], month=[1], utc=[0.0, 12.0],
                       manmade="rural").compute(scheduler="synchronous") for f in (5.0, 10.0)]
    combined = xarray.combine_by_coords(parts, combine_attrs="override")
    assert combined["freq"].values.tolist() == [5.0, 10.0]
    whole = cube.cube(demo_path, lat=LAT, lon=LON, freq=[5.0, 10.0], month=[1],
                      utc=[0.0, 12.0], manmade="rural").compute(scheduler="synchronous")
    np.testing.assert_array_equal(_bits(combined["overall"].values),
                                  _bits(whole["overall"].values))


# A partial output that a killed run left (older than the run, no longer locked) is removed
# with a note; one that a living run holds is left alone; the partial name is random.
def test_stale_partial_outputs_are_removed_live_ones_kept(demo_path, tmp_path):
    from noisemodel import _cli
    stale = tmp_path / ".out.nc.tmp-dead01"
    stale.write_bytes(b"x" * 100)
    os.utime(stale, (1e9, 1e9))
    live = tmp_path / ".out.nc.tmp-alive0"
    live.write_bytes(b"y")
    os.utime(live, (1e9, 1e9))
    holder = subprocess.Popen(
        [sys.executable, "-c", "import fcntl, os, sys, time; fd = os.open(sys.argv[1], os.O_RDWR);"
         " fcntl.lockf(fd, fcntl.LOCK_EX); print('locked', flush=True); time.sleep(60)",
         str(live)], stdout=subprocess.PIPE, text=True)
    try:
        assert holder.stdout.readline().strip() == "locked"
        run = _command("--db", demo_path, *BASE, "--utc", "0", "-o", "out.nc", cwd=tmp_path)
    finally:
        holder.kill()
        holder.wait()
    assert run.returncode == 0, run.stderr
    assert "removed" in run.stderr and stale.name in run.stderr
    assert sorted(os.listdir(tmp_path)) == [live.name, "out.nc"]
    assert _cli  # the same rule serves every command through noisemodel._cli


# A folder output (Zarr) replaces the old folder whole, and where the new one cannot take its
# place the old one is put back.
def test_a_folder_output_is_replaced_whole_or_kept(tmp_path, monkeypatch):
    from noisemodel import _cli
    out = tmp_path / "cube.zarr"
    out.mkdir()
    (out / "old").write_text("old")
    with _cli.partial_output("test", str(out), folder=True, overwrite=True) as temporary:
        (Path(temporary) / "new").write_text("new")
    assert os.listdir(out) == ["new"] and len(os.listdir(tmp_path)) == 1

    rename = os.rename

    def refused(source, target):
        # The new folder cannot be renamed onto the path; the old one moves freely.
        name = os.path.basename(source)
        if name.startswith(".cube.zarr.tmp-") and not name.startswith(".cube.zarr.tmp-old-"):
            raise OSError(28, "No space left on device")
        rename(source, target)
    monkeypatch.setattr(os, "rename", refused)
    with pytest.raises(_cli.OutputError, match="no space left on the device"):
        with _cli.partial_output("test", str(out), folder=True, overwrite=True) as temporary:
            (Path(temporary) / "newer").write_text("newer")
    assert os.listdir(out) == ["new"] and len(os.listdir(tmp_path)) == 1


# Past the file-size limit the netCDF writer's failure is a message naming the file (no screen
# of HDF5 diagnostics), status 1, and no output is left.
def test_file_size_limit_is_a_message_and_nothing_is_left(demo_path, tmp_path):
    import resource
    env = _environment()
    run = subprocess.run(
        [sys.executable, "-m", "noisemodel.cube", "--db", demo_path, "--lat", "-90:90:0.5",
         "--lon", "-180:180:0.5", "--month", "1", "--utc", "0,12", "--freq", "10",
         "--manmade", "rural", "--quantity", "overall,fam,du,dl", "-o", "big.nc"],
        cwd=tmp_path, env=env, capture_output=True, text=True, timeout=TIMEOUT,
        preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (200_000, 200_000)))
    assert run.returncode == 1, run.stderr
    assert "big.nc: the file would exceed the file-size limit" in run.stderr
    assert "HDF5" not in run.stderr and "Traceback" not in run.stderr
    assert os.listdir(tmp_path) == []


def _listening_ports(pids):
    """The TCP addresses on which the given processes listen."""
    import psutil
    addresses = []
    for pid in pids:
        for connection in psutil.Process(pid).connections(kind="inet"):
            if connection.status == psutil.CONN_LISTEN:
                addresses.append(connection.laddr)
    return addresses


async def _ask_identity(address):
    """What a client without the cluster's credentials gets from the scheduler: by TLS that
    accepts any server but has no certificate of its own, or in plain TCP."""
    import ssl
    from distributed.comm import connect
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    args = {"ssl_context": context} if address.startswith("tls://") else {}
    comm = await connect(address, timeout="3s", **args)
    try:
        await comm.write({"op": "identity"})
        return await comm.read()
    finally:
        comm.abort()


# The local cluster takes connections only with its credentials and listens on 127.0.0.1 only.
def test_local_cluster_refuses_a_client_without_credentials(tmp_path):
    cluster, client = cube.local_cluster(1)
    with cluster, client:
        address = cluster.scheduler_address
        assert address.startswith("tls://127.0.0.1:")
        assert client.submit(sum, [1, 2]).result(timeout=TIMEOUT) == 3
        for attempt in (address.replace("tls://", "tcp://"), address):
            with pytest.raises(OSError):
                asyncio.run(_ask_identity(attempt))
        pids = [os.getpid(), *client.run(os.getpid).values()]
        ports = _listening_ports(pids)
        assert ports and all(ip == "127.0.0.1" for ip, _port in ports), ports
        # The HTTP servers take no credentials: without a dashboard they serve no page (Dask's
        # info pages show logs, call stacks, task keys and folders to any local user).
        for _ip, port in ports:
            for path in ("/info/main/workers.html", "/info/main/logs.html", "/health",
                         "/metrics"):
                assert _http_status(port, path) in (None, 404), (port, path)


def _http_status(port, path):
    """The status of a plain HTTP GET on a loopback port, None where no HTTP answers (a TLS
    port)."""
    import http.client
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=3)
    try:
        connection.request("GET", path)
        return connection.getresponse().status
    except (OSError, http.client.HTTPException):
        return None
    finally:
        connection.close()


# A full disk under the netCDF writer is said in plain words naming the file, and nothing is
# left (on a small memory file system, where the test may mount one).
def test_full_disk_is_a_message_and_nothing_is_left(demo_path, tmp_path):
    small = tmp_path / "small"
    small.mkdir()
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=300k", "tmpfs", str(small)],
                             capture_output=True)
    if mounted.returncode != 0:
        pytest.skip("no small file system can be mounted here")
    try:
        run = _command("--db", demo_path, "--lat", "-90:90:0.5", "--lon", "-180:180:0.5",
                       "--month", "1", "--utc", "0,12", "--freq", "10", "--manmade", "rural",
                       "--quantity", "overall,fam,du,dl", "-o", "big.nc", cwd=small)
        assert run.returncode == 1, run.stderr
        assert run.stderr.splitlines()[-1] == ("noisemodel.cube: cannot write big.nc: no space "
                                               "left on the device")
        assert os.listdir(small) == []
    finally:
        subprocess.run(["umount", "-l", str(small)], capture_output=True)


# A scheduler not reached by TLS is named with a warning that whoever reaches it can run code
# here; a scheduler that does not answer is a message and status 1, and nothing is written.
def test_a_scheduler_without_tls_is_warned_of(demo_path, tmp_path, monkeypatch):
    monkeypatch.setenv("DASK_DISTRIBUTED__COMM__TIMEOUTS__CONNECT", "2s")
    run = _command("--db", demo_path, *BASE, "--utc", "0", "--scheduler", "tcp://127.0.0.1:9",
                   "-o", "out.zarr", cwd=tmp_path)
    assert run.returncode == 1, run.stderr
    assert ("warning: the scheduler tcp://127.0.0.1:9 is not reached by TLS: whoever can reach "
            "it can run code in this command and on its workers") in run.stderr
    assert "cannot connect" in run.stderr and "Traceback" not in run.stderr
    assert os.listdir(tmp_path) == []


# A termination request while the cube is written ends the run by that signal (a shell shows
# 143) and leaves nothing: neither the output nor its partial name.
@pytest.mark.parametrize("name", ["big.nc", "big.zarr"])
def test_termination_leaves_nothing(demo_path, tmp_path, name):
    import signal
    import time
    env = _environment()
    run = subprocess.Popen(
        [sys.executable, "-m", "noisemodel.cube", "--db", demo_path, "--lat", "-90:90:0.25",
         "--lon", "-180:180:0.25", "--month", "all", "--utc", "0:23:1", "--freq", "10",
         "--manmade", "rural", "--workers", "2", "-o", name], cwd=tmp_path, env=env,
        stderr=subprocess.PIPE, text=True)
    deadline = time.monotonic() + 60
    while not any(p.startswith(f".{name}.tmp-") for p in os.listdir(tmp_path)):
        assert run.poll() is None and time.monotonic() < deadline
        time.sleep(0.05)
    time.sleep(0.5)
    run.send_signal(signal.SIGTERM)
    _, stderr = run.communicate(timeout=TIMEOUT)
    assert run.returncode == -signal.SIGTERM, stderr
    assert "terminated" in stderr and "Traceback" not in stderr
    assert os.listdir(tmp_path) == []


# A killed cube left its worker folder in the temporary folder: the next run removes the folders
# of ended runs (with a note) and leaves those of a living run (locked) and of other names.
def test_worker_folders_of_ended_runs_are_removed(tmp_path, monkeypatch, capsys):
    import fcntl
    monkeypatch.setattr(tempfile, "tempdir", str(tmp_path))
    old = time.time() - 3600
    folders = {}
    for name in ("ended", "living", "young"):
        folder = tmp_path / f"{cube.WORKER_SPACE_PREFIX}{name}"
        (folder / "spill").mkdir(parents=True)
        (folder / "spill" / "part").write_bytes(b"x")
        if name != "young":
            os.utime(folder, (old, old))
        folders[name] = folder
    other = tmp_path / "someone-else"
    other.mkdir()
    os.utime(other, (old, old))
    living = os.open(folders["living"], os.O_RDONLY | os.O_DIRECTORY)
    fcntl.flock(living, fcntl.LOCK_EX)
    try:
        with _cube_cluster.worker_space() as space:
            assert os.path.isdir(space) and os.path.dirname(space) == str(tmp_path)
            # A second run meanwhile leaves this run's folder alone.
            cube.remove_stale_worker_spaces(parent=str(tmp_path))
            assert os.path.isdir(space)
        assert not os.path.exists(space)
    finally:
        os.close(living)
    assert not folders["ended"].exists()
    assert folders["living"].is_dir() and folders["young"].is_dir() and other.is_dir()
    notes = capsys.readouterr().err.splitlines()
    assert notes == [f"{cube.PROG}: note: removed {folders['ended']}, the worker folder of a run "
                     "that ended without finishing"]
