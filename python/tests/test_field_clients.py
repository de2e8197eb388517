"""The files of the suite in the tools a user feeds them into: netCDF edited in place by the
netCDF library, NCO and xarray; the grid mapping read by GDAL; the climatological time axis
read by CDO; grids of several files combined by xarray; JSON lines read by pandas. A test
whose client is not installed says so and is skipped."""

import csv
import json
import math
import shutil
import subprocess

import numpy as np
import pytest

import noisemodel

xarray = pytest.importorskip("xarray")
netCDF4 = pytest.importorskip("netCDF4")

#: The clients and the Debian packages that carry them (tools/install-deps installs them).
PACKAGES = {"ncatted": "nco", "gdalsrsinfo": "gdal-bin", "gdalwarp": "gdal-bin", "cdo": "cdo"}


def client(name):
    """The path of a command-line client, or the test skipped naming its package."""
    path = shutil.which(name)
    if path is None:
        pytest.skip(f"{name} (Debian package {PACKAGES[name]}) is not installed")
    return path


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True, timeout=120)


# Inside +-85 degrees, the cells' edges on -180 and 180 degrees of longitude.
GRID = ["--lat", "-60:60:30", "--lon", "-150:150:60", "--manmade", "rural"]


def grid(noisecalc, demo_path, path, *when):
    run(noisecalc, "grid", "--db", demo_path, *GRID, *when, "-o", str(path))
    return path


@pytest.fixture()
def one_map(noisecalc, demo_path, tmp_path):
    return grid(noisecalc, demo_path, tmp_path / "g.nc", "--month", "7", "--utc", "6",
                "--freq", "7.1")


def values(path):
    with xarray.open_dataset(path) as ds:
        return ds["overall"].values.copy()


def ncatted(path):
    run(client("ncatted"), "-a", "comment,global,c,c,edited in place", str(path))
    return "comment", "edited in place"


def netcdf4_append(path):
    with netCDF4.Dataset(path, "a") as ds:
        ds.setncattr("comment", "appended by the netCDF library")
    return "comment", "appended by the netCDF library"


def xarray_append(path):
    extra = xarray.Dataset({"note": ((), np.int32(1), {"long_name": "a note"})})
    extra.to_netcdf(path, mode="a")
    return None, None


@pytest.mark.parametrize("edit", [ncatted, netcdf4_append, xarray_append],
                         ids=["ncatted", "netCDF4-append", "xarray-append"])
def test_netcdf_tools_edit_the_file_in_place(one_map, edit):
    before = values(one_map)
    name, text = edit(one_map)
    with xarray.open_dataset(one_map) as ds:
        if name is not None:
            assert ds.attrs[name] == text
        else:
            assert int(ds["note"]) == 1
        assert ds.attrs["Conventions"] == "CF-1.8"
    assert values(one_map).tobytes() == before.tobytes()


def csv_values(noisecalc, demo_path, tmp_path, *when):
    """The noisecalc CSV of the same grid: (lat, lon) -> the overall noise as float32."""
    path = tmp_path / "g.csv"
    run(noisecalc, "grid", "--db", demo_path, *GRID, *when, "-o", str(path))
    with open(path, newline="", encoding="utf-8") as f:
        return {(float(row["lat_deg"]), float(row["lon_deg"])): np.float32(row["overall_dbw"])
                for row in csv.DictReader(f)}


def test_gdal_reads_the_grid_mapping_and_the_values(one_map, noisecalc, demo_path, tmp_path):
    gdal = pytest.importorskip("osgeo.gdal", reason="GDAL's Python module (python3-gdal) is "
                               "not installed")
    source = f'NETCDF:"{one_map}":overall'
    srs = run(client("gdalsrsinfo"), "-o", "epsg", source).stdout
    assert "EPSG:4326" in srs
    messages = []
    gdal.PushErrorHandler(lambda _class, _number, text: messages.append(text))
    try:
        raster = gdal.Open(source)
    finally:
        gdal.PopErrorHandler()
    assert messages == []
    # Cells of 60 x 30 degrees, north up, the first centred on 150 W, 60 N.
    assert raster.GetGeoTransform() == (-180.0, 60.0, 0.0, 75.0, 0.0, -30.0)
    band = raster.GetRasterBand(1).ReadAsArray()
    expected = csv_values(noisecalc, demo_path, tmp_path, "--month", "7", "--utc", "6",
                          "--freq", "7.1")
    assert band.shape == (5, 6) and len(expected) == band.size
    for (lat, lon), value in expected.items():
        row, col = int((75.0 - lat) / 30.0), int((lon + 180.0) / 60.0)
        assert band[row, col].tobytes() == value.tobytes(), (lat, lon)
    # Warped to Web Mercator: a geotransform in metres, -180 degrees at -pi * 6378137 m.
    warped = tmp_path / "mercator.tif"
    run(client("gdalwarp"), "-q", "-t_srs", "EPSG:3857", source, str(warped))
    x0, dx, _, y0, _, dy = gdal.Open(str(warped)).GetGeoTransform()
    assert x0 == pytest.approx(-math.pi * 6378137.0, rel=1e-9)
    assert dx > 1e5 and dy < -1e5 and y0 > 1e6


def cdo(*args):
    return run(client("cdo"), *args).stdout


@pytest.fixture()
def two_of_each(noisecalc, demo_path, tmp_path):
    """A grid of two months, two UTC hours and two frequencies."""
    return grid(noisecalc, demo_path, tmp_path / "g.nc", "--month", "1,7", "--utc", "0,12",
                "--freq", "5,10")


@pytest.fixture()
def a_cube(demo_path, tmp_path):
    cube = pytest.importorskip("noisemodel.cube")
    built = cube.cube(demo_path, lat=noisemodel.axis(-60, 60, 30),
                      lon=noisemodel.axis(-150, 150, 60), freq=[5.0, 10.0], month=[1, 7],
                      utc=[0.0, 12.0], manmade="rural")
    cube.write(built, tmp_path / "cube.nc", workers=1)
    return tmp_path / "cube.nc"


@pytest.mark.parametrize("source", ["two_of_each", "a_cube"])
def test_cdo_reads_the_climatological_time_axis(source, request, tmp_path):
    path = request.getfixturevalue(source)
    info = cdo("sinfo", str(path))
    assert "lonlat" in info and "points=30 (6x5)" in info
    assert "generic" in info and "levels=2" in info
    assert "Calendar = standard" in info and "Bounds = true" in info
    # Month-major: every hour of January, then of July, at day 15.
    for stamp in ("2001-01-15 00:00:00", "2001-01-15 12:00:00", "2001-07-15 00:00:00",
                  "2001-07-15 12:00:00"):
        assert stamp in info
    griddes = cdo("griddes", str(path))
    assert "gridtype  = lonlat" in griddes and "xsize     = 6" in griddes
    assert "ysize     = 5" in griddes
    # An operator on the time axis: July's two hours, their maps bit for bit.
    july = tmp_path / "july.nc"
    cdo("selmon,7", str(path), str(july))
    with xarray.open_dataset(path, decode_times=False) as whole, \
            xarray.open_dataset(july, decode_times=False) as part:
        assert part["time"].values.tolist() == [4680.0, 4692.0]
        assert part["overall"].values.tobytes() == whole["overall"].values[2:].tobytes()


def test_grids_of_several_files_combine_by_coordinates(noisecalc, demo_path, tmp_path):
    parts = [grid(noisecalc, demo_path, tmp_path / f"f{freq}-h{hour}.nc", "--month", "7",
                  "--utc", hour, "--freq", freq)
             for freq in ("5", "10") for hour in ("0", "12")]
    # The manual's lines.
    opened = [xarray.open_dataset(p, decode_coords="all") for p in parts]
    combined = xarray.combine_by_coords(opened, combine_attrs="drop_conflicts")
    assert combined["overall"].dims == ("time", "freq", "lat", "lon")
    assert combined["freq"].values.tolist() == [5.0, 10.0]
    assert combined["utc"].values.astype("timedelta64[h]").astype(int).tolist() == [0, 12]
    assert combined["crs"].dims == ()
    for path, ds in zip(parts, opened):
        f, t = float(ds["freq"][0]), ds["time"].values[0]
        assert combined["overall"].sel(freq=f, time=t).values.tobytes() == \
            ds["overall"].values[0, 0].tobytes(), path


def test_json_lines_are_the_records_of_the_json_document(noisecalc, demo_path, tmp_path):
    pandas = pytest.importorskip("pandas", reason="pandas (python3-pandas) is not installed")
    common = [noisecalc, "--db", demo_path, "--lat", "51.5", "--lon", "-0.1", "--season", "all",
              "--lmt", "0,12", "--freq", "7.1", "--manmade", "rural"]
    run(*common, "-o", str(tmp_path / "r.jsonl"))
    run(*common, "--format", "jsonl", "-o", str(tmp_path / "records"))
    run(*common, "-o", str(tmp_path / "r.json"))
    with open(tmp_path / "r.json", encoding="utf-8") as f:
        records = json.load(f)["records"]
    lines = (tmp_path / "r.jsonl").read_text(encoding="utf-8")
    assert lines == (tmp_path / "records").read_text(encoding="utf-8")
    assert lines.endswith("}\n") and lines.count("\n") == len(records) == 8
    assert [json.loads(line) for line in lines.splitlines()] == records
    frame = pandas.read_json(tmp_path / "r.jsonl", lines=True)
    assert list(frame.columns) == list(records[0])
    assert frame["overall"].tolist() == [r["overall"] for r in records]


def test_netcdf_into_a_pipe_is_the_file(noisecalc, demo_path, one_map):
    # The library writes a file it can seek in; a pipe gets a copy of it.
    piped = subprocess.run([noisecalc, "grid", "--db", demo_path, *GRID, "--month", "7", "--utc",
                            "6", "--freq", "7.1", "--format", "netcdf", "-o", "/dev/stdout"],
                           check=True, capture_output=True, timeout=120).stdout
    with netCDF4.Dataset("piped.nc", memory=piped) as ds:
        assert ds["overall"][:].data.tobytes() == values(one_map).tobytes()
        assert ds.getncattr("Conventions") == "CF-1.8"
