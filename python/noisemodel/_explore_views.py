"""The noise explorer's pictures: the world map, and a site's noise against frequency and against
the hour, drawn by the plot functions one at a time, the last ones kept for a repeated request.

The map as the page shows it (PNG) is drawn into a figure kept for it: the axes, their ticks and
labels and the coastlines are made once, and each map puts in only its contours, colour bar,
title and site mark, is rendered once by the Agg canvas and its pixels encoded. They are the
pixels of the same map drawn whole into a new figure and saved. Every other picture (and the
map as SVG or PDF) is drawn whole into a figure of its own.
"""

import functools
import inspect
import io
import math
import struct
import threading
import weakref
import zlib
from collections import OrderedDict

import numpy as np

import noisemodel
from noisemodel import _cli
from noisemodel._explore_requests import DRAWING_AT_ONCE, PROG, Busy

PICTURE_TYPES = {"png": "image/png", "svg": "image/svg+xml", "pdf": "application/pdf"}
#: The pictures kept for a repeated request.
KEPT = 48
#: The sizes of the pictures, inches: the map, the frequency picture, the diurnal one.
MAP_SIZE = (8.5, 4.6)
FREQUENCY_SIZE = (7, 4.6)
DIURNAL_SIZE = (12, 4.4)
#: The order of drawing in a kept map figure, whose coastlines are made before the contours: the
#: coastlines after the contour lines (2) and before the site's mark and the contour labels
#: (3), as in a map drawn whole, where the coastlines come after the contours and before the
#: mark.
COAST_ZORDER = 2.001
SITE_ZORDER = 2.002
#: The compression of a map's PNG: rows unfiltered, zlib's fastest level. The map's flat
#: colours compress as well as with the filters and the default level, in a third of the
#: time; the pixels are the same whatever the compression.
MAP_COMPRESSION = 1
#: What an axis of the kept map figure measures, kept for so many places of its axes.
KEPT_AXIS_MEASURES = 16
#: The images of words kept by the kept map figure (tick and contour labels, titles).
KEPT_TEXT_IMAGES = 512


@functools.lru_cache(maxsize=1)
def plot_module():
    """The plot functions (matplotlib loaded on the first picture)."""
    _cli.require("matplotlib", "python3-matplotlib", PROG)
    from noisemodel import plot
    return plot


def releasing_layout(engine=None):
    """A constrained layout that lets its grids go once a figure is laid out.

    The grids of a layout refer to each other through arrays of objects, which the garbage
    collector does not look into: kept as they are, every picture drawn would keep its grids
    and their solver's variables for as long as the server runs.

    Parameters
    ----------
    engine : matplotlib.layout_engine.ConstrainedLayoutEngine, optional
        The layout whose settings are taken; by default matplotlib's.

    Returns
    -------
    matplotlib.layout_engine.ConstrainedLayoutEngine
        The layout.
    """
    from matplotlib.layout_engine import ConstrainedLayoutEngine

    class Releasing(ConstrainedLayoutEngine):
        def execute(self, fig):
            # A colour bar's extent is asked for twice in each round of the layout, the second
            # time before the layout has moved it: the first answer is given again.
            bars = [ax for ax in fig.get_axes() if hasattr(ax, "_colorbar_info")]
            for bar in bars:
                bar.get_tightbbox = functools.partial(
                    _kept_tight_box, type(bar).get_tightbbox.__get__(bar), bar, {})
            try:
                grids = super().execute(fig)
            finally:
                for bar in bars:
                    del bar.get_tightbbox
            for grid in (grids or {}).values():
                for name in ("children", "artists"):
                    if isinstance(getattr(grid, name, None), np.ndarray):
                        getattr(grid, name).fill(None)
                if hasattr(grid, "parent"):
                    grid.parent = None
            return grids

    return Releasing(**(engine.get() if engine is not None else {}))


def _kept_tight_box(measure, ax, kept, renderer=None, call_axes_locator=True,
                    bbox_extra_artists=None, *, for_layout_only=False):
    """The extent of axes with their decorations (Axes.get_tightbbox), measured once while
    the axes stay where they are: kept holds the extents by the axes' places."""
    if bbox_extra_artists is not None:
        return measure(renderer, call_axes_locator, bbox_extra_artists,
                       for_layout_only=for_layout_only)
    key = (id(renderer), tuple(ax.get_position(original=True).bounds),
           tuple(ax.get_position(original=False).bounds), call_axes_locator, for_layout_only)
    if key not in kept:
        kept[key] = measure(renderer, call_axes_locator, for_layout_only=for_layout_only)
    return kept[key]


def _kept_by_place(measure, axis, kept, *arguments, **keywords):
    """What an axis that does not change measures (its ticks in view, their labels' extents,
    its extent with them and its label: measure is the axis's method), measured once for each
    place of its axes, resolution and limits (kept holds the last ones). Measuring sets the
    places of the ticks, the axis label and offset; drawing the axis sets them again."""
    ax = axis.axes
    key = (ax.figure.dpi, tuple(ax.bbox.bounds), tuple(ax.viewLim.bounds),
           tuple(sorted(keywords.items())))
    if key not in kept:
        kept[key] = measure(*arguments, **keywords)
        while len(kept) > KEPT_AXIS_MEASURES:
            kept.popitem(last=False)
    value = kept[key]
    # Copies: the callers may extend what they are given.
    if isinstance(value, list):
        return list(value)
    if isinstance(value, tuple):
        return tuple(list(part) for part in value)
    return None if value is None else value.frozen()


def map_points(step):
    """The grid points of a map of a grid step in degrees.

    Parameters
    ----------
    step : float
        The grid step, degrees.

    Returns
    -------
    int
        The grid points.
    """
    return (int(180 / step) + 1) * (int(360 / step) + 1)


def _given(arguments):
    """The keyword arguments that were given (a plot's default stands for the others)."""
    return {name: value for name, value in arguments.items() if value is not None}


def _metadata(extension):
    """What a picture says made it, in the key of its format."""
    key = "Software" if extension == "png" else "Creator"
    return {key: f"noisemodel {noisemodel.__version__}"}


def _site_mark(ax, site, **style):
    """The site's mark on a map: site is (lat, lon)."""
    return ax.plot([site[1]], [site[0]], marker="o", markersize=9, color="white",
                   markeredgecolor="crimson", markeredgewidth=2.5, **style)[0]


def _map_axes(ax):
    """Where a map's axes lie in its picture, as fractions from the left and from the top."""
    box = ax.get_position()
    return {"left": box.x0, "right": box.x1, "top": 1 - box.y1, "bottom": 1 - box.y0}


def draw_whole(db, kind, keywords, extension, dpi):
    """A picture drawn into a figure of its own and saved in the format of the extension.

    Parameters
    ----------
    db : noisemodel.Database
        The data base.
    kind : {"map", "frequency", "diurnal"}
        The picture.
    keywords : dict
        The plot function's keyword arguments (a map's with ``site``, (lat, lon) or
        (None, None)).
    extension : {"png", "svg", "pdf"}
        The format.
    dpi : float
        The resolution, dots per inch.

    Returns
    -------
    tuple
        The picture's bytes, and for a map where its axes lie (see ``_map_axes``), else None.
    """
    plot = plot_module()
    from matplotlib.figure import Figure
    keywords = dict(keywords)
    if kind == "map":
        site = keywords.pop("site")
        figure = Figure(figsize=MAP_SIZE, layout=releasing_layout())
        ax = figure.add_subplot()
        plot.world_map(db, ax=ax, **_given(keywords))
        if site[0] is not None:
            _site_mark(ax, site)
    elif kind == "frequency":
        figure = Figure(figsize=FREQUENCY_SIZE, layout=releasing_layout())
        ax = figure.add_subplot()
        plot.frequency(db, ax=ax, **_given(keywords))
    else:
        # The four seasons side by side, every quarter of an hour in the time scale of the
        # view, with the plot's own layout (a figure of its own).
        arguments = dict(keywords)
        arguments[arguments.pop("timescale")] = "0:23.75:0.25"
        figure = plot.diurnal(db, **_given(arguments)).figure
        figure.set_size_inches(*DIURNAL_SIZE)
        figure.set_layout_engine(releasing_layout(figure.get_layout_engine()))
    out = io.BytesIO()
    figure.savefig(out, format=extension, dpi=dpi, metadata=_metadata(extension))
    axes = _map_axes(ax) if kind == "map" else None
    # The artists and their arrays go now, not when the collector next finds them.
    figure.clear()
    return out.getvalue(), axes


class MapFigure:
    """A figure kept to draw the maps of the page into (PNG), one after another.

    Its axes, their ticks and labels and the coastlines are made once; a map puts in its
    contours, colour bar, title and mark and takes them out again before the next. The axes
    are where a new figure has them before each map (taking out the colour bar gives the axes
    their place back), so that the layout, the title's wrapping and the labels' places are
    those of the map drawn whole.
    """

    def __init__(self):
        plot = plot_module()
        from matplotlib.backends.backend_agg import FigureCanvasAgg
        from matplotlib.figure import Figure
        self.figure = Figure(figsize=MAP_SIZE, layout=releasing_layout())
        self.canvas = FigureCanvasAgg(self.figure)
        self.ax = self.figure.add_subplot()
        for line in plot._map_frame(self.ax):
            line.set_zorder(COAST_ZORDER)
            _clipped(line)
        # The axes' ticks, their labels and the axis labels stay as they are from map to map:
        # their extent is measured once for each place of the axes.
        for axis in (self.ax.xaxis, self.ax.yaxis):
            for name in ("get_tightbbox", "_update_ticks", "_get_tick_boxes_siblings"):
                setattr(axis, name, functools.partial(
                    _kept_by_place, getattr(type(axis), name).__get__(axis), axis,
                    OrderedDict()))
        # The texts' extents and images kept where matplotlib measures and draws them as
        # this module knows (else every text is measured and drawn anew).
        self.keeps_texts = _knows_texts(self.ax)
        self.dpi = self.figure.dpi
        # The arguments of a map as world_map takes them: its defaults, then those given.
        self.defaults = {name: parameter.default for name, parameter
                         in inspect.signature(plot.world_map).parameters.items()
                         if parameter.default is not inspect.Parameter.empty}
        self._drawn = None
        self._site = None
        #: The words drawn, as images, by their font and resolution (see _draw_text).
        self.glyphs = OrderedDict()

    def _take_out(self):
        """Takes the last map's contours, colour bar and mark out of the figure."""
        drawn, self._drawn = self._drawn, None
        if drawn is not None:
            drawn.bar.remove()
            # The axes where their subplot puts them, as in a new figure (the layout moved
            # them, and taking the bar out gives them back the place the layout gave).
            self.ax.set_subplotspec(self.ax.get_subplotspec())
            for contours in (drawn.filled, drawn.lines):
                for collection in contours.collections:
                    collection.remove()
            for label in drawn.lines.labelTexts:
                label.remove()
        site, self._site = self._site, None
        if site is not None:
            site.remove()

    def draw(self, db, keywords, dpi):
        """A map as PNG.

        Parameters
        ----------
        db : noisemodel.Database
            The data base.
        keywords : dict
            The keyword arguments of ``noisemodel.plot.world_map`` given, and ``site``,
            (lat, lon) or (None, None).
        dpi : float
            The resolution, dots per inch.

        Returns
        -------
        tuple
            The PNG's bytes, and where the map's axes lie in it (see ``_map_axes``).
        """
        plot = plot_module()
        keywords = dict(keywords)
        site = keywords.pop("site")
        self._take_out()
        arguments = {**self.defaults, **_given(keywords), "ax": self.ax}
        self._drawn = plot._world_map(db, frame=False, **arguments)
        for artist in (*self._drawn.filled.collections, *self._drawn.lines.collections,
                       *self._drawn.lines.labelTexts):
            _clipped(artist)
        if site[0] is not None:
            self._site = _site_mark(self.ax, site, zorder=SITE_ZORDER)
        # Rendered at the picture's resolution, as saving a figure renders it.
        self.figure.dpi = dpi
        if self.keeps_texts:
            _remember_text_layouts(self.figure)
        try:
            renderer = self.canvas.get_renderer()
            if self.keeps_texts and "draw_text" not in vars(renderer):
                renderer.draw_text = functools.partial(_draw_text, renderer, self.glyphs)
            self.canvas.draw()
            body = png(np.asarray(self.canvas.buffer_rgba()), dpi, _metadata("png"))
        finally:
            self.figure.dpi = self.dpi
        return body, _map_axes(self.ax)


def _clipped(artist):
    """An artist clipped to its axes, which the layout does not look at: the layout leaves out
    what is clipped to the axes (it cannot reach beyond them), after asking each artist; one
    not in the layout is left out before it is asked."""
    clipped = getattr(artist, "_fully_clipped_to_axes", None)
    if clipped is not None and clipped():
        artist.set_in_layout(False)


def _knows_texts(ax):
    """Whether matplotlib measures and draws the texts of axes through the members that
    _remember_text_layouts and _draw_text stand in for."""
    from matplotlib.axis import Axis
    from matplotlib.backends import backend_agg
    from matplotlib.text import Text
    return (all(hasattr(Text, name)
                for name in ("_get_layout", "_get_multialignment", "get_parse_math"))
            and hasattr(Axis, "_update_ticks") and hasattr(ax, "_axis_map")
            and hasattr(backend_agg.RendererAgg, "_prepare_font")
            and hasattr(backend_agg, "get_hinting_flag"))


def _text_layout_key(text):
    """What the extent of a text's lines relative to its anchor depends on: its words, font,
    resolution, spacing, rotation and alignment (not where it is)."""
    font = text.get_fontproperties()
    return (text.get_text(), tuple(font.get_family()), font.get_slant(), font.get_variant(),
            font.get_weight(), font.get_stretch(), font.get_size(), font.get_file(),
            font.get_math_fontfamily(), text.get_usetex(), text.get_parse_math(),
            text.figure.dpi, text._linespacing, text.get_rotation(),
            text._get_multialignment(), text.get_horizontalalignment(),
            text.get_verticalalignment(), text.get_rotation_mode())


@functools.lru_cache(maxsize=None)
def _remembering(kind):
    """A kind of text that remembers the extent of its lines (see _remember_text_layouts)."""

    class Remembering(kind):
        remembers_layout = True

        def _get_layout(self, renderer):
            key = _text_layout_key(self)
            last = self.__dict__.get("_last_layout")
            if last is None or last[1]() is not renderer or last[0] != key:
                last = key, weakref.ref(renderer), super()._get_layout(renderer)
                self._last_layout = last
            return last[2]

    Remembering.__name__ = Remembering.__qualname__ = kind.__name__
    return Remembering


def _remember_text_layouts(figure):
    """The texts of a figure remember the extent of their lines while their words, font and
    alignment stay the same, for the same renderer.

    A map's layout and its rendering ask each tick label, title and contour label for its
    extent several times, and the axes' tick labels of the kept map figure are the same map
    after map; measured again, the lines have the same extent, so the last one is given back.
    """
    texts = [*figure.texts]
    for ax in figure.axes:
        texts += [*ax.texts, ax.title, ax._left_title, ax._right_title]
        for axis in ax._axis_map.values():
            # The ticks the layout will label (a new colour bar has none yet).
            axis._update_ticks()
            texts += [axis.label, axis.offsetText]
            for tick in (*axis.majorTicks, *axis.minorTicks):
                texts += [tick.label1, tick.label2]
    for text in texts:
        if not getattr(text, "remembers_layout", False):
            text.__class__ = _remembering(type(text))


def _draw_text(renderer, glyphs, gc, x, y, s, prop, angle, ismath=False, mtext=None):
    """The Agg renderer's draw_text, the image of the words kept in glyphs: the image that
    the font draws for a text does not depend on where the text goes (it is placed at whole
    pixels, and turned as it is put in the picture)."""
    import matplotlib
    from matplotlib import font_manager
    from matplotlib.backends import backend_agg
    if ismath:
        return type(renderer).draw_text(renderer, gc, x, y, s, prop, angle, ismath, mtext)
    rc = matplotlib.rcParams
    key = (s, tuple(font_manager.fontManager._find_fonts_by_props(prop)), prop.get_size(),
           renderer.dpi, backend_agg.get_hinting_flag(), rc["text.antialiased"],
           rc["text.hinting_factor"], rc["text.kerning_factor"])
    drawn = glyphs.get(key)
    if drawn is None:
        font = renderer._prepare_font(prop)
        # Angle 0: the image is turned as it is put in the picture.
        font.set_text(s, 0, flags=backend_agg.get_hinting_flag())
        font.draw_glyphs_to_bitmap(antialiased=rc["text.antialiased"])
        drawn = np.array(font), font.get_descent() / 64.0, font.get_bitmap_offset()
        glyphs[key] = drawn
        while len(glyphs) > KEPT_TEXT_IMAGES:
            glyphs.popitem(last=False)
    else:
        glyphs.move_to_end(key)
    image, descent, (xo, yo) = drawn
    xo /= 64.0
    yo /= 64.0
    # The descent turned with the text, as the renderer places it.
    x = round(x + xo + descent * math.sin(math.radians(angle)))
    y = round(y + yo + descent * math.cos(math.radians(angle)))
    renderer._renderer.draw_text_image(image, x, y + 1, angle, gc)


def _chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(
        ">I", zlib.crc32(data, zlib.crc32(kind)))


def png(pixels, dpi, texts):
    """A PNG of RGBA pixels, 8 bits a channel, as the Agg canvas holds them.

    Parameters
    ----------
    pixels : numpy.ndarray
        The pixels, (rows, columns, 4) of uint8, the top row first.
    dpi : float
        The resolution, dots per inch (written as dots per metre).
    texts : dict
        Text chunks, keyword -> text (Latin-1).

    Returns
    -------
    bytes
        The PNG file.
    """
    rows, columns, _channels = pixels.shape
    # Each row after its filter byte, 0: unfiltered.
    scanlines = np.zeros((rows, 1 + 4 * columns), dtype=np.uint8)
    scanlines[:, 1:] = pixels.reshape(rows, 4 * columns)
    per_metre = int(dpi / 0.0254 + 0.5)
    return b"".join([
        b"\x89PNG\r\n\x1a\n",
        _chunk(b"IHDR", struct.pack(">IIBBBBB", columns, rows, 8, 6, 0, 0, 0)),
        _chunk(b"pHYs", struct.pack(">IIB", per_metre, per_metre, 1)),
        *(_chunk(b"tEXt", key.encode("latin-1") + b"\0" + text.encode("latin-1"))
          for key, text in texts.items()),
        _chunk(b"IDAT", zlib.compress(scanlines.tobytes(), MAP_COMPRESSION)),
        _chunk(b"IEND", b""),
    ])


class Pictures:
    """The pictures of a data base: drawn one at a time, at most ``DRAWING_AT_ONCE`` drawing or
    waiting, a map of more than ``HEAVY_VALUES`` grid points in the turn of a heavy request, and
    the last ``KEPT`` kept.

    Parameters
    ----------
    db : noisemodel.Database
        The data base.
    turns : noisemodel._explore_requests.HeavyTurns
        The turns of heavy requests.
    """

    def __init__(self, db, turns):
        self.db = db
        self.turns = turns
        self.drawing = threading.Lock()  # matplotlib's state is not shared between threads
        self._drawers = threading.BoundedSemaphore(DRAWING_AT_ONCE)
        self.kept = OrderedDict()
        self._kept_lock = threading.Lock()
        self._map_figure = None

    def picture(self, key, kind, keywords, extension, dpi):
        """A picture, kept or drawn in its turn.

        Parameters
        ----------
        key : hashable
            What tells the picture from another (its request).
        kind : {"map", "frequency", "diurnal"}
            The picture.
        keywords : dict
            The plot function's keyword arguments (a map's with ``site``).
        extension : {"png", "svg", "pdf"}
            The format.
        dpi : float
            The resolution, dots per inch.

        Returns
        -------
        tuple
            The picture's bytes, and for a map where its axes lie, else None.
        """
        with self._kept_lock:
            if key in self.kept:
                self.kept.move_to_end(key)
                return self.kept[key]
        value = self._drawn(kind, keywords, extension, dpi)
        with self._kept_lock:
            self.kept[key] = value
            while len(self.kept) > KEPT:
                self.kept.popitem(last=False)
        return value

    def _drawn(self, kind, keywords, extension, dpi):
        if not self._drawers.acquire(blocking=False):
            raise Busy(f"the server is drawing {DRAWING_AT_ONCE} pictures")
        release = None
        try:
            if kind == "map":
                points = map_points(keywords["step"])
                release = self.turns.turn(points, f"a map of {points} grid points")
            with self.drawing:
                if kind == "map" and extension == "png":
                    return self._map(keywords, dpi)
                return draw_whole(self.db, kind, keywords, extension, dpi)
        finally:
            self._drawers.release()
            if release is not None:
                release()

    def _map(self, keywords, dpi):
        """The map of the page, drawn into the kept figure (made on the first map; made anew
        after a map that failed half drawn)."""
        if self._map_figure is None:
            self._map_figure = MapFigure()
        try:
            return self._map_figure.draw(self.db, keywords, dpi)
        except BaseException:
            self._map_figure = None
            raise
