"""The grid evaluation and its axes: the same numbers as the point evaluation at every grid
point, chunks that agree with the whole, and the batch command's grid."""

import csv
import subprocess

import numpy as np
import pytest

import noisemodel


def bits(array):
    return np.asarray(array, dtype=np.float32).view(np.uint32)


ALL_BASE = ["fam", "atmo", "gal", "manmade", "overall", "dl", "du", "sl", "sm", "su",
            "atmo_dl", "atmo_du", "atmo_sl", "atmo_sm", "atmo_su"]


# Requests over a coarse world grid: (period, time, frequency, man-made, options, quantities).
@pytest.mark.parametrize("period, time, freq, manmade, options, quantities", [
    (dict(month=1), dict(utc=0.0), 1.0, "quiet", {}, ["fam", "overall"]),
    (dict(month=7), dict(utc=13.5), 0.01, -140, dict(unit="fa"), ALL_BASE),
    (dict(season="winter"), dict(block=2), 10.0, "business", {}, ["overall", "du", "dl"]),
    (dict(season=3), dict(lmt=21.9), 30.0, "rural", dict(bandwidth=2700.0),
     ["vd", "svd", "noise_dbm", "noise_uv", "s_meter", "field_dbuvm"]),
    (dict(month=10), dict(lmt=4.0), 5.0, "residential",
     dict(receiver_nf=8.0, antenna_loss=2.0), ["system_nf_db", "external_share"]),
])
def test_grid_equals_the_point_evaluation(demo, period, time, freq, manmade, options,
                                          quantities):
    lat = noisemodel.axis(-90.0, 90.0, 22.5)
    lon = noisemodel.axis(-180.0, 180.0, 30.0)
    grid = demo.grid(lat=lat, lon=lon, freq=freq, manmade=manmade, quantities=quantities,
                     **period, **time, **options)
    assert list(grid) == quantities
    points = demo.noise(lat=lat[:, None], lon=lon[None, :], freq=freq, manmade=manmade,
                        **period, **time, **options)
    for name in quantities:
        assert grid[name].shape == (len(lat), len(lon)) and grid[name].dtype == np.float32
        assert bits(grid[name]).tolist() == bits(points[name]).tolist(), name


def test_chunks_and_thread_counts_give_the_same_values(demo):
    lat = noisemodel.axis(-89.5, 89.5, 1.0)
    lon = noisemodel.axis(-180.0, 179.0, 1.0)
    request = dict(freq=2.5, month=4, utc=18.0, manmade="rural", quantities=("fam", "overall"))
    whole = demo.grid(lat=lat, lon=lon, **request)
    one = demo.grid(lat=lat, lon=lon, threads=1, **request)
    for name in ("fam", "overall"):
        assert bits(one[name]).tolist() == bits(whole[name]).tolist()
    for rows, columns in [(slice(0, 37), slice(100, 181)), (slice(170, 180), slice(0, 360)),
                          (slice(5, 6), slice(359, 360))]:
        chunk = demo.grid(lat=lat[rows], lon=lon[columns], threads=3, **request)
        for name in ("fam", "overall"):
            assert bits(chunk[name]).tolist() == bits(whole[name][rows, columns]).tolist()


def test_a_single_name_and_the_default_quantity(demo):
    lat, lon = noisemodel.axis(-10, 10, 10), noisemodel.axis(0, 20, 10)
    assert list(demo.grid(lat=lat, lon=lon, freq=1.0, season=1, lmt=0.0, manmade="quiet")) == [
        "overall"]
    assert list(demo.grid(lat=lat, lon=lon, freq=1.0, season=1, lmt=0.0, manmade="quiet",
                          quantities="sm")) == ["sm"]


@pytest.mark.parametrize("change, words", [
    (dict(quantities=["overall", "loudness"]), "loudness"),
    (dict(quantities=[]), "quantit"),
    (dict(freq=[1.0, 2.0]), "freq"),
    (dict(freq=45.0), "freq"),
    (dict(lat=[[0.0, 1.0]]), "lat"),
    (dict(lat=[0.0, 91.0]), "lat"),
    (dict(month=0, season=None), "month"),
    (dict(utc=3.0), "lmt: excludes utc"),
    (dict(threads=-1), "threads"),
    (dict(manmade="loud"), "loud"),
    (dict(quantities="vd", bandwidth=2700.0), "VDCOF"),
    (dict(quantities="vd"), "bandwidth"),
])
def test_bad_grid_requests(flat, change, words):
    request = dict(lat=[0.0, 10.0], lon=[0.0, 10.0], freq=1.0, season=1, lmt=6.0,
                   manmade="quiet")
    request.update(change)
    request = {k: v for k, v in request.items() if v is not None}
    with pytest.raises(noisemodel.Error) as caught:
        flat.grid(**request)
    assert words in str(caught.value)


@pytest.mark.parametrize("first, last, step, count", [
    (-90.0, 90.0, 1.0, 181),
    (-180.0, 180.0, 0.25, 1441),
    (0.0, 1.0, 0.1, 11),       # the end is reached although 10 * 0.1 is not exactly 1 in steps
    (0.0, 0.95, 0.1, 10),      # an end between two steps is not passed
    (5.0, 5.0, 1.0, 1),
])
def test_axis(first, last, step, count):
    a = noisemodel.axis(first, last, step)
    assert a.dtype == np.float64 and a.shape == (count,)
    assert a.tolist() == [first + i * step for i in range(count)]


@pytest.mark.parametrize("first, last, step", [(0, 10, 0), (0, 10, -1), (10, 0, 1),
                                               (0, float("nan"), 1)])
def test_bad_axes(first, last, step):
    with pytest.raises(ValueError):
        noisemodel.axis(first, last, step)


def test_grid_is_the_batch_commands_grid(demo, demo_path, noisecalc, tmp_path):
    out = tmp_path / "grid.csv"
    done = subprocess.run(
        [noisecalc, "grid", "--db", demo_path, "--lat", "-60:60:30", "--lon", "-180:180:45",
         "--month", "8", "--utc", "6", "--freq", "3", "--manmade", "business",
         "--quantity", "overall", "--format", "csv", "-o", str(out)],
        capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    with open(out, newline="", encoding="utf-8") as f:
        rows = list(csv.DictReader(f))
    lat = noisemodel.axis(-60, 60, 30)
    lon = noisemodel.axis(-180, 180, 45)
    grid = demo.grid(lat=lat, lon=lon, freq=3.0, month=8, utc=6.0, manmade="business")
    assert len(rows) == len(lat) * len(lon)
    column = noisemodel.csv_column("overall", "dbw")
    lat_column = next(c for c in rows[0] if c.startswith("lat"))
    lon_column = next(c for c in rows[0] if c.startswith("lon"))
    for row in rows:
        i = lat.tolist().index(float(row[lat_column]))
        j = lon.tolist().index(float(row[lon_column]))
        assert bits(np.float32(float(row[column]))) == bits(grid["overall"][i, j])


# A grid is a Result like a point evaluation's: units, provenance and an xarray.Dataset whose
# period, time and frequency are length-1 coordinates, so that grids combine by coordinates.
def test_grids_are_results_that_combine_by_coordinates(demo):
    xr = pytest.importorskip("xarray", reason="xarray (python3-xarray) is not installed")
    lat, lon = noisemodel.axis(-60, 60, 30), noisemodel.axis(-180, 180, 90)
    maps = {(f, h): demo.grid(lat=lat, lon=lon, freq=f, month=7, utc=h, manmade="rural",
                              quantities=("overall", "fam"))
            for f in (5.0, 10.0) for h in (0.0, 12.0)}
    first = maps[(5.0, 0.0)]
    assert isinstance(first, noisemodel.Result) and first["overall"].shape == (5, 5)
    assert first.units["overall"] == "dBW" and first.provenance["database_is_demo"] == 1
    combined = xr.combine_by_coords([m.to_xarray() for m in maps.values()],
                                    combine_attrs="drop_conflicts")
    # July by UTC is the climatological time: July 15 is hour 4680 of 2001.
    assert combined["overall"].dims == ("time", "freq", "lat", "lon")
    assert combined["freq"].values.tolist() == [5.0, 10.0]
    assert combined["time"].values.tolist() == [4680.0, 4692.0]
    assert combined["utc"].values.tolist() == [0.0, 12.0]
    assert combined["month"].values.tolist() == [7, 7]
    assert combined["lon"].attrs == {"units": "degrees_east", "axis": "X",
                                     "standard_name": "longitude",
                                     "long_name": "longitude as entered, west negative"}
    assert str(combined["manmade_setting"].values) == "rural"
    assert combined["crs"].dims == () and combined["climatology_bounds"].shape == (2, 2)
    for (f, h), m in maps.items():
        np.testing.assert_array_equal(
            combined["overall"].sel(freq=f, time=4680 + h).values.view(np.uint32),
            m["overall"].view(np.uint32))


def test_the_median_at_1_mhz_needs_no_frequency_or_setting(demo):
    lat = noisemodel.axis(-90.0, 90.0, 15.0)
    lon = noisemodel.axis(-180.0, 180.0, 20.0)
    given = demo.grid(lat=lat, lon=lon, season="summer", utc=6.5, freq=14.0, manmade="quiet",
                      quantities="fam")
    bare = demo.grid(lat=lat, lon=lon, season="summer", utc=6.5, quantities="fam")
    assert np.array_equal(bits(bare["fam"]), bits(given["fam"]))
    ds = bare.to_xarray()
    # No frequency axis: a coordinate holds no missing value.
    assert "freq" not in ds.coords and ds["fam"].dims == ("season", "utc", "lat", "lon")
    assert ds["manmade_setting"].item() == ""
    # The atmospheric and galactic noise need a frequency but no man-made setting.
    demo.grid(lat=lat, lon=lon, season="summer", utc=6.5, freq=14.0, quantities=["atmo", "gal"])
    with pytest.raises(noisemodel.ArgumentError, match="^freq: not given; overall depends on "):
        demo.grid(lat=lat, lon=lon, season="summer", utc=6.5, manmade="quiet",
                  quantities=["fam", "overall"])
    with pytest.raises(noisemodel.ArgumentError, match="^manmade: not given; manmade depends "):
        demo.grid(lat=lat, lon=lon, season="summer", utc=6.5, freq=14.0, quantities="manmade")
