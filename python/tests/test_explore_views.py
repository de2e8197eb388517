"""The explorer's map, drawn one after another into the figure it keeps, has the pixels of the
same map drawn whole by noisemodel.plot into a new figure and saved the ordinary way."""

import io

import numpy as np
import pytest

import noisemodel

pytest.importorskip("matplotlib")
Image = pytest.importorskip("PIL.Image")
from noisemodel import _explore_views, plot  # noqa: E402


def pixels(png):
    return np.asarray(Image.open(io.BytesIO(png)).convert("RGBA"))


def ordinary(db, keywords, site, dpi):
    """The map as a user of noisemodel.plot draws and saves it, with the page's site mark."""
    from matplotlib.figure import Figure
    figure = Figure(figsize=(8.5, 4.6), layout="constrained")
    ax = figure.add_subplot()
    plot.world_map(db, ax=ax, **keywords)
    if site is not None:
        ax.plot([site[1]], [site[0]], marker="o", markersize=9, color="white",
                markeredgecolor="crimson", markeredgewidth=2.5)
    out = io.BytesIO()
    figure.savefig(out, format="png", dpi=dpi)
    box = ax.get_position()
    return out.getvalue(), {"left": box.x0, "right": box.x1, "top": 1 - box.y1,
                            "bottom": 1 - box.y0}


# One after another into the one kept figure: each map takes out what the one before put in
# (another colour bar, other contour labels, a mark or none, another resolution), and the
# extents and images of texts kept are those of the texts drawn.
MAPS = [
    (dict(quantity="overall", freq=10.0, month=1, utc=0.0, manmade="rural", step=3.0),
     None, 100),
    (dict(quantity="overall", freq=2.5, month=7, utc=12.0, manmade="business", step=3.0),
     (40.0, -75.0), 100),
    (dict(quantity="fam", season="winter", lmt=14.0, step=5.0, unit="fa"), (-33.9, 18.4), 100),
    (dict(quantity="atmo", freq=7.0, month=3, block=2, step=4.0, vmin=-190.0, vmax=-150.0),
     None, 100),
    (dict(quantity="noise_dbm", freq=14.0, month=10, utc=18.0, manmade="residential",
          bandwidth=2700.0, step=6.0), (0.0, 179.0), 150),
    (dict(quantity="overall", freq=10.0, month=1, utc=0.0, manmade="rural", step=3.0),
     (51.5, -0.1), 37),
    (dict(quantity="overall", freq=10.0, month=1, utc=0.0, manmade="rural", step=3.0),
     None, 100),
    # The same colour bar as the map before under another title: the words kept from the last
    # map drawn where the new map puts them.
    (dict(quantity="overall", freq=10.0, month=1, utc=0.0, manmade="rural", step=3.0,
          vmin=-200.0, vmax=-100.0), None, 100),
    (dict(quantity="overall", freq=10.0, month=1, utc=6.0, manmade="rural", step=3.0,
          vmin=-200.0, vmax=-100.0), None, 100),
]


def test_a_kept_figures_maps_have_the_pixels_of_maps_drawn_whole(demo_path):
    db = noisemodel.Database(demo_path)
    kept = _explore_views.MapFigure()
    for keywords, site, dpi in MAPS:
        png, axes = kept.draw(db, {**keywords, "site": site or (None, None)}, dpi)
        expected, expected_axes = ordinary(db, keywords, site, dpi)
        got, want = pixels(png), pixels(expected)
        assert got.shape == want.shape, (keywords, site, dpi)
        assert np.array_equal(got, want), (keywords, site, dpi,
                                           int(np.any(got != want, axis=2).sum()))
        assert axes == expected_axes


def test_the_pictures_draw_the_page_map_into_the_kept_figure_and_other_maps_whole(demo_path):
    db = noisemodel.Database(demo_path)
    pictures = _explore_views.Pictures(db, noisemodel._explore_requests.HeavyTurns())
    keywords, site, dpi = MAPS[1]
    request = {**keywords, "site": site}
    png, _axes = pictures.picture("png", "map", request, "png", dpi)
    assert np.array_equal(pixels(png), pixels(ordinary(db, keywords, site, dpi)[0]))
    svg, axes = pictures.picture("svg", "map", request, "svg", dpi)
    assert svg.lstrip().startswith(b"<?xml") and axes is not None
    # Kept for the same request, which is then the last to go.
    assert pictures.picture("png", "map", request, "png", dpi)[0] is png
    assert list(pictures.kept) == ["svg", "png"]
