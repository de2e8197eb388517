"""Georeferenced rasters of a grid: GeoTIFF through GDAL's Python module.

A grid result (``Database.grid``) is one map. Its GeoTIFF has one Float32 band per quantity,
named after it, with the quantity's ``units`` and ``long_name`` as band metadata and the
result's provenance as the data set's metadata; the missing values are NaN (the nodata value),
the pixels are areas centred on the grid's points (``AREA_OR_POINT=Area``) on WGS 84
(EPSG:4326), the rows north to south. This is the layout of ``noisecalc grid --format
geotiff``.
"""

import contextlib
import uuid

import numpy as np

import noisemodel

from . import _cli, _docs

#: The Debian package of GDAL's Python module.
GDAL_PACKAGE = "python3-gdal"


def geotransform(lat, lon):
    """The affine map of a grid's raster from pixel and line to longitude and latitude.

    Parameters
    ----------
    lat, lon : array_like
        The axes, degrees, at least two values each, evenly spaced (as the grid's coordinates
        hold them: the doubles of their decimals).

    Returns
    -------
    tuple of float
        (west edge, longitude step, 0, north edge, 0, -latitude step): the pixels centred on
        the points, the first row the northernmost.
    """
    lat = np.asarray(lat, np.float64)
    lon = np.asarray(lon, np.float64)
    for name, axis in (("lat", lat), ("lon", lon)):
        if axis.size < 2:
            raise noisemodel.ArgumentError(
                f"{name}: a raster needs at least two points along each axis (its pixel size "
                "is their step)")
    dlat = abs(float(lat[-1] - lat[0])) / (lat.size - 1)
    dlon = float(lon[-1] - lon[0]) / (lon.size - 1)
    north = max(float(lat[0]), float(lat[-1]))
    return (float(lon[0]) - dlon / 2, dlon, 0.0, north + dlat / 2, 0.0, -dlat)


@contextlib.contextmanager
def _exceptions(gdal):
    """GDAL's failures raised as exceptions within the block, the caller's choice kept."""
    before = gdal.GetUseExceptions()
    gdal.UseExceptions()
    try:
        yield
    finally:
        if not before:
            gdal.DontUseExceptions()


def geotiff_bytes(result):
    """The GeoTIFF file of a grid result (see the module), as bytes.

    Parameters
    ----------
    result : noisemodel.Result
        A result of ``Database.grid`` (one map over lat and lon).

    Returns
    -------
    bytes
        The file.
    """
    gdal = _cli.require("osgeo.gdal", GDAL_PACKAGE, "Result.to_geotiff")
    if getattr(result, "_grid", None) is None:
        raise noisemodel.ArgumentError("result: a GeoTIFF file holds a grid (Database.grid), "
                                       "not the quantities at points")
    dataset = result.to_xarray()
    lat = dataset["lat"].values
    lon = dataset["lon"].values
    transform = geotransform(lat, lon)
    north_first = lat[0] < lat[-1]
    names = list(result)
    memory = f"/vsimem/noisemodel-{uuid.uuid4().hex}.tif"
    with _exceptions(gdal):
        out = gdal.GetDriverByName("GTiff").Create(
            memory, int(lon.size), int(lat.size), len(names), gdal.GDT_Float32,
            ["COMPRESS=DEFLATE", "PREDICTOR=3", "INTERLEAVE=BAND"])
        try:
            out.SetGeoTransform(transform)
            # The schema's grid mapping, WGS 84.
            out.SetProjection(dataset["crs"].attrs["crs_wkt"])
            metadata = {"AREA_OR_POINT": "Area"}
            metadata.update({key: str(value) for key, value in dataset.attrs.items()})
            out.SetMetadata(metadata)
            for number, name in enumerate(names, start=1):
                band = out.GetRasterBand(number)
                band.SetDescription(name)
                attrs = dataset[name].attrs
                band.SetMetadata({"units": str(attrs["units"]),
                                  "long_name": str(attrs["long_name"])})
                band.SetNoDataValue(float("nan"))
                values = np.asarray(result[name], np.float32).reshape(lat.size, lon.size)
                band.WriteArray(values[::-1] if north_first else values)
            out.FlushCache()
        finally:
            out = None
        try:
            handle = gdal.VSIFOpenL(memory, "rb")
            try:
                size = gdal.VSIStatL(memory).size
                return bytes(gdal.VSIFReadL(1, size, handle))
            finally:
                gdal.VSIFCloseL(handle)
        finally:
            gdal.Unlink(memory)


def to_geotiff(result, path):
    """Writes the GeoTIFF file of a grid result (see ``geotiff_bytes``) at path.

    Parameters
    ----------
    result : noisemodel.Result
        A result of ``Database.grid``.
    path : str or os.PathLike
        The file, replaced when it exists.

    Returns
    -------
    None
        Nothing; the file is written.
    """
    data = geotiff_bytes(result)
    with open(path, "wb") as f:
        f.write(data)


def world_grid(db, *, quantity="fam", step=2.0, threads=0, **request):
    """The grid of a world map: one quantity every step degrees from -90 to 90 degrees of
    latitude and -180 to 180 of longitude.

    Parameters
    ----------
    db : noisemodel.Database
        The data base.
    quantity : str
        The quantity.
    step : float
        The grid spacing, degrees.
    threads : int
        Threads of the grid (0: all cores).
    **request
        The map's request, keywords of ``Database.grid``: the period, the time, the
        frequency, the man-made setting, the unit and the receiver.

    Returns
    -------
    noisemodel.Result
        The grid (lat, lon).
    """
    return db.grid(lat=noisemodel.axis(-90.0, 90.0, step),
                   lon=noisemodel.axis(-180.0, 180.0, step), quantities=quantity,
                   threads=threads, **request)


@_docs.shared_parameters
def explorer_map(explorer, path, parameters, query):
    """The explorer's ``/api/map.tif``: the map's grid, read from the parameters of the map, as a
    GeoTIFF download (see ``noisemodel.explore``).

    Parameters
    ----------
    @parameters explorer path parameters query

    @answer
    """
    given = explorer.map_request(parameters)
    grid = world_grid(explorer.db, **given)
    headers = {"Content-Disposition": 'attachment; filename="noise-map.tif"'}
    return 200, "image/tiff", geotiff_bytes(grid), headers
