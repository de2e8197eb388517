"""The gridded outputs of one request: noisecalc's netCDF, the cube's Zarr and netCDF and
Result.to_xarray carry the same variables, attributes, coordinates and coordinate types, and
the same values bit for bit."""

import subprocess

import numpy as np
import pytest

import noisemodel

xarray = pytest.importorskip("xarray")
pytest.importorskip("zarr")
pytest.importorskip("netCDF4")
cube = pytest.importorskip("noisemodel.cube")

LAT, LON = (-60, 60, 30), (-180, 180, 90)
QUANTITIES = ("overall", "fam")

#: The coordinates of this request, their types and attributes, as the schema states them.
COORDINATES = {
    "month": ("int32", ("month",), {"units": "1", "long_name": "calendar month"}),
    "utc": ("float32", ("utc",), {"units": "hours", "long_name": "universal time"}),
    "freq": ("float32", ("freq",), {"units": "MHz", "long_name": "frequency"}),
    "lat": ("float64", ("lat",), {"units": "degrees_north", "long_name": "latitude",
                                  "standard_name": "latitude", "axis": "Y"}),
    "lon": ("float64", ("lon",), {"units": "degrees_east",
                                  "long_name": "longitude as entered, west negative",
                                  "standard_name": "longitude", "axis": "X"}),
    "manmade_setting": ("str", (), {"units": "1", "long_name": "man-made noise setting: "
                                    "business, residential, rural, quiet, or a power in dBW "
                                    "at 3 MHz"}),
}
#: The variables with Fa as the unit of the medians: the median's long name names Fa and
#: its reference.
VARIABLES = {
    "overall": {"units": "dB", "long_name": "median overall noise Fa, dB above kT0b"},
    "fam": {"units": "dB", "long_name": "median atmospheric noise Fa at 1 MHz, dB above kT0b"},
}
#: The attributes that say how each output was asked for, in its own words.
OWN_WORDS = {"request", "history", "database_folder_as_given"}


def kind(dtype):
    return "str" if dtype.kind in "OU" else str(dtype)


@pytest.fixture(scope="module")
def outputs(demo_path, noisecalc, tmp_path_factory):
    folder = tmp_path_factory.mktemp("schema")
    batch = folder / "batch.nc"
    subprocess.run([noisecalc, "grid", "--db", demo_path, "--lat", "%g:%g:%g" % LAT,
                    "--lon", "%g:%g:%g" % LON, "--month", "1", "--utc", "0", "--freq", "10",
                    "--manmade", "rural", "--quantity", ",".join(QUANTITIES), "--unit", "fa",
                    "-o", str(batch)], check=True, capture_output=True)
    db = noisemodel.Database(demo_path)
    lat, lon = noisemodel.axis(*LAT), noisemodel.axis(*LON)
    built = cube.cube(db, lat=lat, lon=lon, freq=10, month=1, utc=0, manmade="rural",
                      quantities=QUANTITIES, unit="fa")
    for name in ("cube.nc", "cube.zarr"):
        cube.write(built, folder / name, workers=1)
    grid = db.grid(lat=lat, lon=lon, freq=10, month=1, utc=0, manmade="rural",
                   quantities=QUANTITIES, unit="fa")
    # The hours as numbers: a reader would make them durations by their units.
    return {
        "noisecalc": xarray.open_dataset(batch, decode_timedelta=False),
        "cube.nc": xarray.open_dataset(folder / "cube.nc", decode_timedelta=False),
        "cube.zarr": xarray.open_zarr(folder / "cube.zarr", decode_timedelta=False).load(),
        "to_xarray": grid.to_xarray(),
    }


def test_the_gridded_outputs_carry_the_schema(outputs):
    first = outputs["noisecalc"]
    for name, ds in outputs.items():
        assert set(ds.coords) == set(COORDINATES), name
        assert set(ds.data_vars) == set(VARIABLES), name
        for coordinate, (dtype, dims, attrs) in COORDINATES.items():
            variable = ds[coordinate]
            assert (kind(variable.dtype), variable.dims, variable.attrs) == (dtype, dims, attrs), \
                (name, coordinate)
            assert "_FillValue" not in variable.attrs
            np.testing.assert_array_equal(variable.values, first[coordinate].values)
        assert str(ds["manmade_setting"].values) == "rural"
        for variable, attrs in VARIABLES.items():
            assert ds[variable].attrs == attrs, (name, variable)
            assert ds[variable].dims == ("month", "utc", "freq", "lat", "lon")
            assert ds[variable].dtype == np.float32
            assert ds[variable].values.tobytes() == first[variable].values.tobytes(), name
        # The same global attributes; the provenance of the data base alike, and the source.
        assert set(ds.attrs) == set(first.attrs), name
        assert {k: v for k, v in ds.attrs.items() if k not in OWN_WORDS} == {
            k: v for k, v in first.attrs.items() if k not in OWN_WORDS}, name
        assert ds.attrs["source"] == f"noisemodel {noisemodel.__version__}"
        assert ds.attrs["Conventions"] == "CF-1.8"
    np.testing.assert_array_equal(first["utc"].values, np.float32([0]))
    np.testing.assert_array_equal(first["lat"].values, [-60, -30, 0, 30, 60])


def test_no_coordinate_of_a_file_has_a_fill_value(outputs):
    for name in ("noisecalc", "cube.nc", "cube.zarr"):
        for coordinate in COORDINATES:
            assert "_FillValue" not in outputs[name][coordinate].encoding, (name, coordinate)
        for variable in VARIABLES:
            assert np.isnan(outputs[name][variable].encoding["_FillValue"]), (name, variable)
