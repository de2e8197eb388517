"""Maps for GIS and Earth viewers: the GeoTIFF of noisecalc, of Result.to_geotiff and of the
explorer read back by GDAL's commands (gdalinfo, gdallocationinfo) against the CSV of the same
grid; the KMZ of the plot command and of the explorer read back as a zip, its KML and PNGs."""

import csv
import io
import json
import shutil
import subprocess
import threading
import xml.etree.ElementTree as ET
import zipfile

import numpy as np
import pytest

import noisemodel

xarray = pytest.importorskip("xarray")

# Latitudes -30, -10, 10, 30 and longitudes 10.5, 25.5, 40.5: a raster of 3 x 4 pixels of
# 15 x 20 degrees whose north-west corner is at 3 degrees east, 40 north.
LAT, LON = "-30:30:20", "10.5:40.5:15"
ONE_MAP = ["--month", "7", "--utc", "6", "--freq", "7.1", "--manmade", "rural",
           "--quantity", "fam,overall,atmo"]
GEOTRANSFORM = [3.0, 15.0, 0.0, 40.0, 0.0, -20.0]
KML = "{http://www.opengis.net/kml/2.2}"


def client(name):
    path = shutil.which(name)
    if path is None:
        pytest.skip(f"{name} (Debian package gdal-bin) is not installed")
    return path


def run(*args, check=True):
    return subprocess.run([str(a) for a in args], check=check, capture_output=True, text=True,
                          timeout=120)


def grid(noisecalc, demo_path, path, *extra):
    return run(noisecalc, "grid", "--db", demo_path, "--lat", LAT, "--lon", LON, *ONE_MAP,
               *extra, "-o", path)


def csv_rows(noisecalc, demo_path, tmp_path):
    grid(noisecalc, demo_path, tmp_path / "g.csv")
    with open(tmp_path / "g.csv", newline="") as f:
        return list(csv.DictReader(f))


def gdalinfo(path):
    return json.loads(run(client("gdalinfo"), "-json", path).stdout)


def located(path, lon, lat):
    """The values of every band at a place, as gdallocationinfo reads them."""
    out = run(client("gdallocationinfo"), "-valonly", "-wgs84", path, lon, lat).stdout
    return [np.float32(float(line)) for line in out.split()]


def check_raster(path, rows, netcdf):
    """The raster's georeferencing and bands as stated, each value the CSV's at every point."""
    info = gdalinfo(path)
    assert info["size"] == [3, 4]
    assert info["geoTransform"] == GEOTRANSFORM
    assert 'ID["EPSG",4326]' in info["coordinateSystem"]["wkt"]
    metadata = info["metadata"][""]
    assert metadata["AREA_OR_POINT"] == "Area"
    with xarray.open_dataset(netcdf) as ds:
        for key, value in ds.attrs.items():
            if key != "history":
                assert metadata[key] == str(value), key
        for band, name in zip(info["bands"], ("fam", "overall", "atmo")):
            assert band["type"] == "Float32"
            assert band["description"] == name
            assert band["metadata"][""] == {"units": ds[name].attrs["units"],
                                            "long_name": ds[name].attrs["long_name"]}
            assert band["noDataValue"] == "NaN"
    for row in rows:
        expected = [np.float32(float(row[c])) for c in ("fam_db", "overall_dbw", "atmo_dbw")]
        assert located(path, row["lon_deg"], row["lat_deg"]) == expected, row


def test_noisecalc_geotiff_is_the_csv_georeferenced(noisecalc, demo_path, tmp_path):
    rows = csv_rows(noisecalc, demo_path, tmp_path)
    grid(noisecalc, demo_path, tmp_path / "g.nc")
    for name, extra in (("g.tif", []), ("given.out", ["--format", "geotiff"])):
        grid(noisecalc, demo_path, tmp_path / name, *extra)
        check_raster(tmp_path / name, rows, tmp_path / "g.nc")
    # Pixel (0, 0) is the north-west point, the last row the southernmost.
    north_west = run(client("gdallocationinfo"), "-valonly", "-b", "1", tmp_path / "g.tif",
                     0, 0).stdout
    south_east = run(client("gdallocationinfo"), "-valonly", "-b", "1", tmp_path / "g.tif",
                     2, 3).stdout
    by_place = {(r["lat_deg"], r["lon_deg"]): np.float32(float(r["fam_db"])) for r in rows}
    assert np.float32(float(north_west)) == by_place[("30", "10.5")]
    assert np.float32(float(south_east)) == by_place[("-30", "40.5")]


@pytest.mark.parametrize("changed, option, reason", [
    ({"--month": "6,7"}, "--month", "a GeoTIFF file holds one map, and 2 are asked"),
    ({"--utc": "0:12:6"}, "--utc", "a GeoTIFF file holds one map, and 3 are asked"),
    ({"--freq": "5,7.1"}, "--freq", "a GeoTIFF file holds one map, and 2 are asked"),
    ({"--lat": "10"}, "--lat", "a GeoTIFF grid needs at least two points along each axis"),
    ({"--lon": "20"}, "--lon", "a GeoTIFF grid needs at least two points along each axis"),
])
def test_noisecalc_refuses_a_geotiff_of_several_maps(noisecalc, demo_path, tmp_path, changed,
                                                     option, reason):
    options = {"--lat": LAT, "--lon": LON,
               **dict(zip(ONE_MAP[::2], ONE_MAP[1::2])), **changed}
    out = tmp_path / "g.tif"
    done = run(noisecalc, "grid", "--db", demo_path,
               *(word for pair in options.items() for word in pair), "-o", out, check=False)
    assert done.returncode == 2
    assert done.stderr.startswith(f"noisecalc: {option}: {reason}"), done.stderr
    assert not out.exists()


def test_result_to_geotiff_is_noisecalcs_raster(noisecalc, demo_path, tmp_path):
    pytest.importorskip("osgeo.gdal")
    rows = csv_rows(noisecalc, demo_path, tmp_path)
    grid(noisecalc, demo_path, tmp_path / "g.nc")
    db = noisemodel.Database(demo_path)
    result = db.grid(lat=noisemodel.axis(-30, 30, 20), lon=noisemodel.axis(10.5, 40.5, 15),
                     month=7, utc=6, freq=7.1, manmade="rural", quantities="fam,overall,atmo")
    result.to_geotiff(tmp_path / "r.tif")
    info = gdalinfo(tmp_path / "r.tif")
    assert info["size"] == [3, 4] and info["geoTransform"] == GEOTRANSFORM
    for row in rows:
        expected = [np.float32(float(row[c])) for c in ("fam_db", "overall_dbw", "atmo_dbw")]
        assert located(tmp_path / "r.tif", row["lon_deg"], row["lat_deg"]) == expected
    band = info["bands"][1]
    assert band["description"] == "overall" and band["noDataValue"] == "NaN"
    assert info["metadata"][""]["database_is_demo"] == "1"
    points = db.noise(lat=10, lon=20, month=7, utc=6, freq=7.1, manmade="rural")
    with pytest.raises(noisemodel.ArgumentError, match="a grid"):
        points.to_geotiff(tmp_path / "p.tif")


def read_kmz(data):
    """(the KML root, the ground overlay as an RGBA array, the colour bar) of a KMZ file."""
    from matplotlib.image import imread
    with zipfile.ZipFile(io.BytesIO(data)) as kmz:
        names = kmz.namelist()
        assert names[0] == "doc.kml"
        root = ET.fromstring(kmz.read("doc.kml"))
        ground = root.find(f"{KML}Document/{KML}GroundOverlay")
        screen = root.find(f"{KML}Document/{KML}ScreenOverlay")
        overlay = imread(io.BytesIO(kmz.read(ground.find(f"{KML}Icon/{KML}href").text)))
        bar = imread(io.BytesIO(kmz.read(screen.find(f"{KML}Icon/{KML}href").text)))
    return root, overlay, bar


def check_kmz(data, demo, grid_values, levels):
    """The overlay on the whole globe, each grid point's cell in the colour of its level band
    (one colour per band, the bands in order), the colour bar and the demo mark."""
    root, overlay, bar = read_kmz(data)
    box = root.find(f"{KML}Document/{KML}GroundOverlay/{KML}LatLonBox")
    assert {child.tag[len(KML):]: float(child.text) for child in box} == {
        "north": 90.0, "south": -90.0, "east": 180.0, "west": -180.0}
    assert bar.shape[0] > 100 and bar.shape[2] == 4
    name = root.find(f"{KML}Document/{KML}name").text
    assert ("demo data base" in name) == demo
    height, width = overlay.shape[:2]
    colours = {}
    for (lat, lon), value in grid_values.items():
        # The pixel at the point (a cell's centre), rows from the north.
        row = min(height - 1, int((90 - lat) / 180 * height))
        column = min(width - 1, int((lon + 180) / 360 * width))
        band = int(np.digitize(value, levels))
        colour = tuple(np.round(overlay[row, column], 3))
        assert colours.setdefault(band, colour) == colour, (lat, lon, value)
    assert len(set(colours.values())) == len(colours)


LEVELS = [0, 20, 40, 60, 80]


def world_values(demo_path):
    db = noisemodel.Database(demo_path)
    result = db.grid(lat=noisemodel.axis(-90, 90, 10), lon=noisemodel.axis(-180, 180, 10),
                     season=1, block=3, quantities="fam")
    lat, lon = noisemodel.axis(-90, 90, 10), noisemodel.axis(-180, 180, 10)
    z = np.asarray(result["fam"]).reshape(lat.size, lon.size)
    # Points off the levels by a margin, inside the latitudes of +-80 (whose cells are whole).
    return {(float(a), float(o)): float(z[i, j]) for i, a in enumerate(lat)
            for j, o in enumerate(lon) if abs(a) <= 80 and abs(o) < 180
            and min(abs(z[i, j] - level) for level in LEVELS) > 0.1}


def test_plot_command_writes_a_kmz(demo_path, tmp_path):
    pytest.importorskip("matplotlib")
    import sys
    out = tmp_path / "map.kmz"
    done = run(sys.executable, "-m", "noisemodel.plot", "map", "--db", demo_path, "--season",
               "1", "--block", "3", "--step", "10", "--levels", ",".join(map(str, LEVELS)),
               "-o", out, check=False)
    assert done.returncode == 0, done.stderr
    check_kmz(out.read_bytes(), True, world_values(demo_path), LEVELS)


@pytest.fixture(scope="module")
def server(demo_path):
    explore = pytest.importorskip("noisemodel.explore")
    server = explore.serve(noisemodel.Database(demo_path), "127.0.0.1", 0)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    yield server
    server.shutdown()
    server.server_close()


def get(server, target):
    import http.client
    connection = http.client.HTTPConnection("127.0.0.1", server.server_port, timeout=120)
    connection.request("GET", target)
    response = connection.getresponse()
    body = response.read()
    connection.close()
    return response.status, dict(response.getheaders()), body


def test_explorer_downloads_the_map_as_geotiff_and_kmz(server, demo_path, tmp_path):
    pytest.importorskip("osgeo.gdal")
    query = "quantity=fam&season=1&block=3&step=10"
    status, headers, body = get(server, f"/api/map.tif?{query}")
    assert status == 200 and headers["Content-Type"] == "image/tiff"
    (tmp_path / "m.tif").write_bytes(body)
    info = gdalinfo(tmp_path / "m.tif")
    # Points every 10 degrees from -90 to 90 and -180 to 180.
    assert info["size"] == [37, 19]
    assert info["geoTransform"] == [-185.0, 10.0, 0.0, 95.0, 0.0, -10.0]
    values = world_values(demo_path)
    for (lat, lon), value in list(values.items())[::40]:
        assert located(tmp_path / "m.tif", lon, lat) == [np.float32(value)]

    status, headers, body = get(server, f"/api/map.kmz?{query}&levels=0,20,40,60,80")
    assert status == 400  # levels are no parameter of the map
    status, headers, body = get(server, f"/api/map.kmz?{query}")
    assert status == 200 and headers["Content-Type"] == "application/vnd.google-earth.kmz"
    root, overlay, _bar = read_kmz(body)
    assert "demo data base" in root.find(f"{KML}Document/{KML}name").text
    assert overlay.shape[1] == 2 * overlay.shape[0]
