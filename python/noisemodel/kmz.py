"""A world map for Earth viewers: KMZ, a KML document zipped with its pictures.

The map is a ground overlay: a PNG of the grid's cells (each a pixel block centred on its
point, coloured by the map's round levels, transparent where a value is missing) laid on the
globe from -180 to 180 degrees of longitude and -90 to 90 of latitude (the cells of the poles
cut at the poles, which is as far as a latitude goes). Its colour bar, titled with the
quantity's long name and unit, is a screen overlay at the lower left of the view; a map of the
demo data base says so on the colour bar and in the document's name. The document's
description is the request and the provenance.
"""

import html
import io
import zipfile

import numpy as np

import noisemodel

from . import _cli, _docs, plot, raster

#: The names of the pictures inside the KMZ file.
OVERLAY = "files/map.png"
COLOUR_BAR = "files/colour-bar.png"

#: Pixels of the ground overlay per degree, enough for a grid of 0.1 degrees at most
#: 3600 x 1800 pixels.
_PIXELS_PER_DEGREE = 10


def _overlay_png(z, lat, lon, levels, cmap, extend):
    """The ground overlay: the cells of the map over the plate carree of the world."""
    from matplotlib.colors import BoundaryNorm
    step = float(lat[1] - lat[0])
    width = int(min(3600, max(720, round(360 / step) * 4)))
    figure = plot._figure(figsize=(width / 100, width / 200), dpi=100)
    ax = figure.add_axes((0, 0, 1, 1))
    ax.set_axis_off()
    colours = cmap.with_extremes(bad=(0, 0, 0, 0))
    norm = BoundaryNorm(levels, colours.N, extend=extend)
    ax.pcolormesh(lon, lat, np.ma.masked_invalid(z), cmap=colours, norm=norm, shading="nearest")
    ax.set_xlim(-180, 180)
    ax.set_ylim(-90, 90)
    out = io.BytesIO()
    figure.savefig(out, format="png", dpi=100, transparent=True)
    return out.getvalue(), norm, colours


def _colour_bar_png(norm, colours, levels, label, demo):
    """The colour bar: its levels and label on a white card, the demo mark above it."""
    from matplotlib.cm import ScalarMappable
    figure = plot._figure(figsize=(1.9, 4.2), dpi=100, layout="constrained")
    figure.patch.set_facecolor("white")
    ax = figure.add_subplot()
    bar = figure.colorbar(ScalarMappable(norm=norm, cmap=colours), cax=ax,
                          ticks=levels[::2] if len(levels) > 12 else levels)
    bar.ax.yaxis.set_major_formatter(plot._tick_format(plot._level_format(levels)))
    plot._fill_label(bar.ax, label)
    if demo:
        ax.set_title("demo data base:\nmade-up numbers", fontsize="small", color="crimson")
    out = io.BytesIO()
    figure.savefig(out, format="png", dpi=100)
    return out.getvalue()


def _kml(name, description):
    """The KML document of the overlays."""
    def text(value):
        return html.escape(value, quote=False)
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<kml xmlns="http://www.opengis.net/kml/2.2">
<Document>
  <name>{text(name)}</name>
  <description>{text(description)}</description>
  <GroundOverlay>
    <name>{text(name)}</name>
    <color>ccffffff</color>
    <Icon><href>{OVERLAY}</href></Icon>
    <LatLonBox>
      <north>90</north>
      <south>-90</south>
      <east>180</east>
      <west>-180</west>
    </LatLonBox>
  </GroundOverlay>
  <ScreenOverlay>
    <name>colour bar</name>
    <Icon><href>{COLOUR_BAR}</href></Icon>
    <overlayXY x="0" y="0" xunits="fraction" yunits="fraction"/>
    <screenXY x="10" y="30" xunits="pixels" yunits="pixels"/>
    <size x="0" y="0" xunits="pixels" yunits="pixels"/>
  </ScreenOverlay>
</Document>
</kml>
"""


def map_kmz(db, *, quantity="fam", freq=None, manmade=None, season=None, month=None, lmt=None,
            utc=None, block=None, unit="dbw", bandwidth=None, receiver_nf=None,
            antenna_loss=None, step=2.0, levels=None, vmin=None, vmax=None, cmap="viridis",
            threads=0):
    """A world map of a quantity as a KMZ file (see the module), as bytes.

    The arguments are those of ``noisemodel.plot.world_map`` but its projection and axes: the
    Earth viewer lays the map on its globe.

    Parameters
    ----------
    db : noisemodel.Database or str
        The data base or its folder.
    quantity : str
        The quantity drawn (default ``fam``).
    freq : float, optional
        Frequency, MHz, where the quantity depends on it.
    manmade : str or int, optional
        The man-made setting, where the quantity depends on it.
    season, month : int or str, optional
        The local season or the calendar month (one of them).
    lmt, utc : float, optional
        Local mean time or universal time, hours (one of lmt, utc, block).
    block : int, optional
        Time block 1 to 6.
    unit : {"dbw", "fa"}
        The unit of the medians.
    bandwidth, receiver_nf, antenna_loss : float, optional
        The receiver, for its quantities.
    step : float
        The grid spacing, degrees.
    levels : float or array_like, optional
        A step or the levels of the colours; by default round levels.
    vmin, vmax : float, optional
        The ends of the colour scale.
    cmap : str
        A matplotlib colour map.
    threads : int
        Threads of the grid (0: all cores).

    Returns
    -------
    bytes
        The KMZ file: doc.kml, the ground overlay and the colour bar.
    """
    db = _cli.database(db)
    _cli.require("matplotlib", "python3-matplotlib", "the KMZ map")
    unit = plot._unit(unit)
    needs = plot.depends_on(quantity)
    colours = plot._colour_map(cmap)
    grid = raster.world_grid(db, quantity=quantity, step=step, threads=threads, freq=freq,
                             season=season, month=month, lmt=lmt, utc=utc, block=block,
                             manmade=manmade, unit=unit, bandwidth=bandwidth,
                             receiver_nf=receiver_nf, antenna_loss=antenna_loss)
    lat = noisemodel.axis(-90.0, 90.0, step)
    lon = noisemodel.axis(-180.0, 180.0, step)
    z = np.asarray(grid[quantity], np.float64).reshape(lat.size, lon.size)
    chosen = plot._map_levels(z, levels, vmin, vmax)
    finite = z[np.isfinite(z)]
    extend = {(False, False): "neither", (True, False): "min", (False, True): "max",
              (True, True): "both"}[(bool(finite.min() < chosen[0]),
                                     bool(finite.max() > chosen[-1]))]
    overlay, norm, shown = _overlay_png(z, lat, lon, chosen, colours, extend)
    demo = db.is_demo
    label = plot._label(quantity, unit, bandwidth if "bandwidth" in needs else None)
    bar = _colour_bar_png(norm, shown, chosen, label, demo)
    period = plot._period_text(season, month)
    if month is None:
        period += " where each point is"
    parts = [f"{float(np.float32(freq)):g} MHz" if "freq" in needs else "", period,
             plot._time_text(lmt, utc, block),
             plot._manmade_text(manmade) if "manmade" in needs else "",
             plot._receiver_text(bandwidth if "bandwidth" in needs else None,
                                 *((receiver_nf, antenna_loss) if "receiver" in needs
                                   else (None, None)))]
    name = plot._title([plot._variable(quantity, unit)[1],
                        ", ".join(part for part in parts if part)], db).replace("\n", ": ")
    description = "\n".join(f"{key}: {value}" for key, value in grid.provenance.items())
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as kmz:
        # The document first: Earth viewers open the first KML file of the archive.
        kmz.writestr("doc.kml", _kml(name, description))
        kmz.writestr(OVERLAY, overlay)
        kmz.writestr(COLOUR_BAR, bar)
    return out.getvalue()


@_docs.shared_parameters
def explorer_map(explorer, path, parameters, query):
    """The explorer's ``/api/map.kmz``: the map, read from the parameters of the map, as a KMZ
    download (see ``noisemodel.explore``).

    Parameters
    ----------
    @parameters explorer path parameters query

    @answer
    """
    given = explorer.map_request(parameters)
    with explorer._drawing:
        body = map_kmz(explorer.db, **given)
    headers = {"Content-Disposition": 'attachment; filename="noise-map.kmz"'}
    return 200, "application/vnd.google-earth.kmz", body, headers
