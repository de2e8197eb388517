"""The gridded outputs of one request: noisecalc's netCDF, the cube's Zarr and netCDF and
Result.to_xarray carry the same layout (dimensions, variables, coordinates, their types and
attributes, the grid mapping), the same values bit for bit, and the same global attributes."""

import os
import re
import shlex
import subprocess

import numpy as np
import pytest

import noisemodel

xarray = pytest.importorskip("xarray")
pytest.importorskip("zarr")
pytest.importorskip("netCDF4")
cube = pytest.importorskip("noisemodel.cube")

# A 0.1-degree grid whose axes hold decimals a double cannot hold exactly, at 7.1 MHz and
# 0.1 h UTC, which no float32 holds exactly.
LAT, LON = (51.3, 51.7, 0.1), (-0.4, -0.1, 0.1)
QUANTITIES = ("overall", "fam")
#: How files are opened to compare them with the Dataset of to_xarray: the numbers as stored,
#: the grid mapping and the climatology bounds as coordinates (as xarray writes them).
AS_STORED = dict(decode_times=False, decode_timedelta=False, decode_coords="all")

#: The time of January by UTC: day 15 of January 2001 at 0.1 h, in hours since 2001-01-01,
#: and the climatology from January 1 to February 1 at that hour.
TIME, BOUNDS = 14 * 24 + 0.1, [0.1, 31 * 24 + 0.1]
UNITS = "hours since 2001-01-01 00:00:00"
#: The coordinates of this request, their types, dimensions, attributes and values, as the
#: schema states them.
COORDINATES = {
    "time": ("float64", ("time",), {
        "standard_name": "time", "units": UNITS, "calendar": "standard", "axis": "T",
        "long_name": "time: day 15 of the calendar month at the universal time, of a "
                     "climatology over the days of the month"}, [TIME]),
    "climatology_bounds": ("float64", ("time", "nv"), {
        "units": UNITS, "calendar": "standard",
        "long_name": "climatology bounds: the first of the month to the first of the next "
                     "month, at the universal time"}, [BOUNDS]),
    "month": ("int32", ("time",), {"units": "1", "long_name": "calendar month"}, [1]),
    "utc": ("float64", ("time",), {"units": "hours", "long_name": "universal time"}, [0.1]),
    "freq": ("float64", ("freq",), {"units": "MHz", "long_name": "frequency",
                                    "standard_name": "radiation_frequency", "axis": "Z"},
             [7.1]),
    "lat": ("float64", ("lat",), {"units": "degrees_north", "long_name": "latitude",
                                  "standard_name": "latitude", "axis": "Y"},
            [51.3, 51.4, 51.5, 51.6, 51.7]),
    "lon": ("float64", ("lon",), {"units": "degrees_east",
                                  "long_name": "longitude as entered, west negative",
                                  "standard_name": "longitude", "axis": "X"},
            [-0.4, -0.3, -0.2, -0.1]),
    "manmade_setting": ("str", (), {"long_name": "man-made noise setting: business, "
                                    "residential, rural, quiet, or a power in dBW at 3 MHz"},
                        "rural"),
    "bandwidth": ("float64", (), {"units": "Hz", "long_name": "receiver bandwidth"}, 2700.0),
    "crs": ("int32", (), {"grid_mapping_name": "latitude_longitude",
                          "semi_major_axis": 6378137.0, "inverse_flattening": 298.257223563,
                          "longitude_of_prime_meridian": 0.0}, 0),
}
#: The variables with Fa as the unit of the medians: the median's long name names Fa and
#: its reference; a median over the days of the month, at a point of its day.
CELL_METHODS = "time: point within days time: median over days"
VARIABLES = {
    "overall": {"units": "dB", "long_name": "median overall noise Fa, dB above kT0b",
                "cell_methods": CELL_METHODS},
    "fam": {"units": "dB", "long_name": "median atmospheric noise Fa at 1 MHz, dB above kT0b",
            "cell_methods": CELL_METHODS},
}
#: The attributes that say how each output was asked for, in its own words.
OWN_WORDS = {"request", "history", "database_folder_as_given"}
HISTORY = re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ: ")


def kind(dtype):
    return "str" if dtype.kind in "OU" else str(dtype)


def range_text(axis):
    return "%g:%g:%g" % axis


@pytest.fixture(scope="module")
def given(demo_path, tmp_path_factory):
    """The data base under a name a shell must quote, and a long word."""
    folder = tmp_path_factory.mktemp("schema")
    linked = folder / "the demo's data base, as a user named it"
    os.symlink(demo_path, linked)
    return folder, str(linked)


@pytest.fixture(scope="module")
def command(given, noisecalc):
    folder, db = given
    return [noisecalc, "grid", "--db", db, "--lat", range_text(LAT), "--lon", range_text(LON),
            "--month", "1", "--utc", "0.1", "--freq", "7.1", "--manmade", "rural",
            "--bandwidth", "2700", "--quantity", ",".join(QUANTITIES), "--unit", "fa",
            "-o", str(folder / "batch.nc")]


@pytest.fixture(scope="module")
def outputs(given, command):
    folder, db_path = given
    subprocess.run(command, check=True, capture_output=True)
    db = noisemodel.Database(db_path)
    lat, lon = noisemodel.axis(*LAT), noisemodel.axis(*LON)
    request = dict(lat=lat, lon=lon, freq=7.1, month=1, utc=0.1, manmade="rural",
                   bandwidth=2700, quantities=QUANTITIES, unit="fa")
    built = cube.cube(db, **request)
    for name in ("cube.nc", "cube.zarr"):
        cube.write(built, folder / name, workers=1)
    return {
        "noisecalc": xarray.open_dataset(folder / "batch.nc", **AS_STORED),
        "cube.nc": xarray.open_dataset(folder / "cube.nc", **AS_STORED),
        "cube.zarr": xarray.open_zarr(folder / "cube.zarr", **AS_STORED).load(),
        "to_xarray": db.grid(**request).to_xarray(),
    }


def test_the_gridded_outputs_carry_the_schema(outputs):
    first = outputs["noisecalc"]
    for name, ds in outputs.items():
        assert set(ds.coords) == set(COORDINATES), name
        assert set(ds.data_vars) == set(VARIABLES), name
        assert dict(ds.sizes) == {"time": 1, "nv": 2, "freq": 1, "lat": 5, "lon": 4}, name
        for coordinate, (dtype, dims, attrs, values) in COORDINATES.items():
            variable = ds[coordinate]
            shown = {k: v for k, v in variable.attrs.items() if k != "crs_wkt"}
            assert (kind(variable.dtype), variable.dims, shown) == (dtype, dims, attrs), \
                (name, coordinate)
            assert "_FillValue" not in variable.attrs
            if dtype == "str":
                assert str(variable.values) == values, name
            else:
                # Each value the double of its decimal text, as written in the CSV.
                assert variable.values.tolist() == values, (name, coordinate)
        wkt = ds["crs"].attrs["crs_wkt"]
        assert wkt.startswith('GEOGCS["WGS 84"') and wkt.endswith('AUTHORITY["EPSG","4326"]]')
        assert ds["time"].encoding["climatology"] == "climatology_bounds", name
        for variable, attrs in VARIABLES.items():
            assert ds[variable].attrs == attrs, (name, variable)
            assert ds[variable].encoding["grid_mapping"] == "crs", (name, variable)
            assert ds[variable].dims == ("time", "freq", "lat", "lon")
            assert ds[variable].dtype == np.float32
            assert ds[variable].values.tobytes() == first[variable].values.tobytes(), name
        # Selected by the decimals a user reads in the CSV.
        point = ds["overall"].sel(time=TIME, freq=7.1, lat=51.5, lon=-0.1)
        assert point.values.tobytes() == first["overall"].values[0, 0, 2, 3].tobytes(), name
        # The same global attributes; the provenance of the data base alike, and the source.
        assert set(ds.attrs) == set(first.attrs), name
        assert {k: v for k, v in ds.attrs.items() if k not in OWN_WORDS} == {
            k: v for k, v in first.attrs.items() if k not in OWN_WORDS}, name
        assert ds.attrs["source"] == f"noisemodel {noisemodel.__version__}"
        assert ds.attrs["Conventions"] == "CF-1.8"
        assert HISTORY.match(ds.attrs["history"]), (name, ds.attrs["history"])


def test_the_values_are_the_grids(outputs, given):
    db = noisemodel.Database(given[1])
    grid = db.grid(lat=noisemodel.axis(*LAT), lon=noisemodel.axis(*LON), freq=7.1, month=1,
                   utc=0.1, manmade="rural", bandwidth=2700, quantities=QUANTITIES, unit="fa")
    for variable in VARIABLES:
        values = outputs["noisecalc"][variable].values[0, 0]
        assert values.tobytes() == grid[variable].tobytes()


def test_no_coordinate_of_a_file_has_a_fill_value(outputs):
    for name in ("noisecalc", "cube.nc", "cube.zarr"):
        for coordinate in COORDINATES:
            assert "_FillValue" not in outputs[name][coordinate].encoding, (name, coordinate)
        for variable in VARIABLES:
            assert np.isnan(outputs[name][variable].encoding["_FillValue"]), (name, variable)


def test_the_history_is_the_time_and_the_whole_command_line(outputs, command):
    history = outputs["noisecalc"].attrs["history"]
    stamp = HISTORY.match(history)
    assert stamp, history
    # Every word whole, quoted so that a POSIX shell reads the same words back.
    assert shlex.split(history[stamp.end():]) == command
    assert "/the demo'\\''s data base, as a user named it' " in history


@pytest.fixture(scope="module")
def local_times(demo_path, noisecalc, tmp_path_factory):
    """Grids by local season and local mean time, and by month and time block: no calendar
    instants, their own axes."""
    folder = tmp_path_factory.mktemp("local")
    common = ["--db", demo_path, "--lat", "0:10:10", "--lon", "0:10:10", "--freq", "7.1",
              "--manmade", "quiet"]
    files = {}
    for name, when in (("season-lmt", ["--season", "winter,summer", "--lmt", "0.1,12"]),
                       ("month-block", ["--month", "2", "--block", "1,6"])):
        files[name] = folder / f"{name}.nc"
        subprocess.run([noisecalc, "grid", *common, *when, "-o", str(files[name])], check=True,
                       capture_output=True)
    db = noisemodel.Database(demo_path)
    grids = {"season-lmt": db.grid(lat=[0.0, 10.0], lon=[0.0, 10.0], freq=7.1, season="winter",
                                   lmt=0.1, manmade="quiet"),
             "month-block": db.grid(lat=[0.0, 10.0], lon=[0.0, 10.0], freq=7.1, month=2,
                                    block=1, manmade="quiet")}
    return {name: (xarray.open_dataset(path, decode_timedelta=False, decode_coords="all"),
                   grids[name].to_xarray())
            for name, path in files.items()}


def test_local_times_keep_their_axes_with_flags(local_times):
    season_flags = ([1, 2, 3, 4], "winter spring summer autumn")
    block_flags = (list(range(1, 7)),
                   "lmt_00_04 lmt_04_08 lmt_08_12 lmt_12_16 lmt_16_20 lmt_20_24")
    cases = {
        "season-lmt": (("season", "lmt", "freq", "lat", "lon"), {"season": season_flags}),
        "month-block": (("month", "block", "freq", "lat", "lon"), {"block": block_flags}),
    }
    for name, (dims, flags) in cases.items():
        for ds in local_times[name]:
            assert ds["overall"].dims == dims, name
            assert "time" not in ds.coords and "crs" in ds.coords, name
            assert "cell_methods" not in ds["overall"].attrs, name
            for coordinate, (values, meanings) in flags.items():
                assert ds[coordinate].attrs["flag_values"].tolist() == values, name
                assert ds[coordinate].attrs["flag_meanings"] == meanings, name
                assert ds[coordinate].dtype == np.int32
    # A local mean time selects by its decimal once the hours are read as numbers.
    opened, _ = local_times["season-lmt"]
    assert opened["lmt"].values.tolist() == [0.1, 12.0]
    assert opened["overall"].sel(season=3, lmt=0.1, freq=7.1, lat=10, lon=0).size == 1
