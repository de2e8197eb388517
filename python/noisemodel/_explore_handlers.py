"""The noise explorer's answers: the page's files, the JSON API over the value API (``/api/info``,
``/api/point``, ``/api/grid``, ``/api/table``, ``/api/csv``), the pictures' requests read into
the plot functions' arguments, and the routes of the downloads made elsewhere (GeoTIFF, KMZ,
xlsx).

Every answer is (status, content type, body, headers); the body is bytes, or a ``Stream`` of
pieces written as they are computed. A request that cannot be answered raises a
``RequestError``, which the server (``_explore_server``) answers.
"""

import functools
import json
import os

import numpy as np

import noisemodel
from noisemodel import _cli, _core, _docs
from noisemodel._explore_requests import (
    AXIS_READER, DEFAULTS, DPI_RANGE, MAX_GRID_POINTS, MAX_SITES, MAX_STEP, MAX_VALUES, PROG,
    TABLE_FREQUENCIES, HeavyTurns, RequestError, View, caps, check_request, number_read, read,
    refuse_unknown, single)
from noisemodel._explore_server import Number, Stream, json_text
from noisemodel._explore_views import PICTURE_TYPES, Pictures, map_points

STATIC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "explore_static")
#: The page's files by their path, with their types: the only files the server sends.
PAGES = {"/": ("index.html", "text/html; charset=utf-8"),
         "/explore.css": ("explore.css", "text/css; charset=utf-8"),
         "/explore.js": ("explore.js", "text/javascript; charset=utf-8"),
         "/favicon.svg": ("favicon.svg", "image/svg+xml")}


# ---------------------------------------------------------------------------------------------
# The suite's texts and writers as the answers call them: every number through the API's texts.

def real_texts(values):
    """The shortest text of each REAL that reads back as the same REAL (null for none).

    Parameters
    ----------
    values : array_like
        REALs (float32).

    Returns
    -------
    list
        The texts, None for a NaN.
    """
    values = np.asarray(values, dtype=np.float32).reshape(-1)
    return [_core.real_text(float(v)) if np.isfinite(v) else "null" for v in values]


def table_text(value, decimals):
    """A REAL as the batch command's table shows it: its exact value rounded to decimals.

    Parameters
    ----------
    value : float
        A REAL.
    decimals : int
        The decimal places.

    Returns
    -------
    str
        The text, ``-`` for a NaN.
    """
    return _core.table_text(float(value), int(decimals))


def table_decimals(quantity):
    """The decimals of a quantity in the batch command's table.

    Parameters
    ----------
    quantity : str
        A quantity of ``noisemodel.QUANTITIES``.

    Returns
    -------
    int
        Its decimal places in the table.
    """
    return _core.table_decimals(quantity)


def provenance(db, request, history):
    """The schema's global attributes of a result of the data base for a request.

    Parameters
    ----------
    db : noisemodel.Database
        The data base.
    request : str
        The request as the page asked it.
    history : str
        What made the result.

    Returns
    -------
    dict
        The global attributes, name -> text or integer.
    """
    return dict(_core.provenance(db._db, request, history))


def points_csv(db, options):
    """The batch command's CSV of the options, byte for byte.

    Parameters
    ----------
    db : noisemodel.Database
        The data base.
    options : dict
        The batch command's options, name -> text.

    Returns
    -------
    str
        The CSV text.
    """
    return _core.points_csv(db._db, options)



# ---------------------------------------------------------------------------------------------
# The answers.

class Explorer:
    """What the server knows: the data base (fixed at start), its provenance, the page's files
    and the routes of its API, the turns of heavy requests and the pictures drawn.

    Parameters
    ----------
    db : noisemodel.Database
        The data base the server answers from.
    """

    def __init__(self, db):
        self.db = db
        self.pages = {}
        for path, (name, content_type) in PAGES.items():
            with open(os.path.join(STATIC, name), "rb") as f:
                self.pages[path] = (f.read(), content_type)
        self.turns = HeavyTurns()
        self.pictures = Pictures(db, self.turns)
        # matplotlib's state, which the map downloads drawn elsewhere take their turn of too.
        self._drawing = self.pictures.drawing
        self.routes = {
            "/api/info": self.info, "/api/point": self.point, "/api/grid": self.grid,
            "/api/table": self.table, "/api/csv": self.csv, "/api/map": self.map_view,
        }
        for kind in ("map", "frequency", "diurnal"):
            for extension in PICTURE_TYPES:
                self.routes[f"/api/{kind}.{extension}"] = functools.partial(
                    self.picture, kind, extension)
        # The map's grid as GeoTIFF, the map for Earth viewers as KMZ, the site's numbers as
        # a workbook.
        from . import kmz, raster, spreadsheet
        self.routes["/api/map.tif"] = functools.partial(raster.explorer_map, self)
        self.routes["/api/map.kmz"] = functools.partial(kmz.explorer_map, self)
        self.routes["/api/xlsx"] = functools.partial(spreadsheet.explorer_xlsx, self)

    # The answers: each returns (status, content type, body bytes, extra headers).

    def _json(self, document):
        return 200, "application/json; charset=utf-8", (json_text(document) + "\n").encode(), {}

    def _document(self, body):
        return 200, "application/json; charset=utf-8", body, {}

    def _pieces(self, pieces, what):
        """A JSON document written as it is computed: refused with 413 above the cap of values,
        one heavy request at a time (see ``HeavyTurns``)."""
        if pieces.values > MAX_VALUES:
            quantities = pieces.values // max(1, pieces.records)
            raise RequestError(413, f"{what}: {pieces.records} x {quantities} = {pieces.values} "
                               f"values; at most {MAX_VALUES} values per request", "lat")
        release = self.turns.turn(pieces.values, f"{pieces.values} values")
        return 200, "application/json; charset=utf-8", Stream(pieces, release), {}

    def _history(self, path, query):
        request = f"{path}?{query}" if query else path
        return f"{PROG}: GET {request}"

    def _provenance(self, path, query):
        request = f"{path}?{query}" if query else path
        return provenance(self.db, request, self._history(path, query))

    @_docs.shared_parameters
    def info(self, path, parameters, query):
        """``/api/info``: the data base's provenance, the quantities with their units and
        long names, the defaults of a first view, the table's frequencies and the caps.

        A query parameter is refused (400).

        Parameters
        ----------
        @parameters path parameters query

        @answer
        """
        refuse_unknown(path, parameters, ())
        quantities = [{"name": name, "unit": noisemodel.unit_of(name, "dbw"),
                       "unit_fa": noisemodel.unit_of(name, "fa"), "long_name": long_name}
                      for name, (_unit, long_name) in noisemodel.QUANTITIES.items()]
        return self._json({
            "provenance": self._provenance(path, query), "quantities": quantities,
            "defaults": DEFAULTS, "table_frequencies": TABLE_FREQUENCIES,
            "has_vd": self.db.has_vd,
            "caps": caps(),
        })

    @_docs.shared_parameters
    def point(self, path, parameters, query):
        """``/api/point``: the quantities at sites (``lat`` and ``lon`` lists paired, or one
        of either), every site x period x time x frequency, as the batch command's
        ``--format json`` document of the same request, written as it is computed.

        At most ``MAX_SITES`` sites and ``MAX_VALUES`` values (413 above).

        Parameters
        ----------
        @parameters path parameters query

        @answer
        """
        known = ("lat", "lon", "freq", "quantity", "manmade") + View.PERIOD + View.TIME \
            + ("unit",) + View.RECEIVER
        refuse_unknown(path, parameters, known)
        quantities = list(read("quantity", parameters.get("quantity", DEFAULTS["quantity"])))
        check_request(parameters, quantities)
        lat = np.asarray(read("lat", parameters["lat"]), dtype=np.float32)
        lon = np.asarray(read("lon", parameters["lon"]), dtype=np.float32)
        if lat.size != lon.size and 1 not in (lat.size, lon.size):
            raise RequestError(400, f"lat, lon: {lat.size} latitudes and {lon.size} "
                               "longitudes; give as many of each (or one of either)", "lat")
        sites = max(lat.size, lon.size)
        if sites > MAX_SITES:
            raise RequestError(413, f"lat, lon: {sites} sites; at most {MAX_SITES} sites per "
                               "request", "lat")
        lat, lon = np.broadcast_to(lat, sites), np.broadcast_to(lon, sites)
        if "freq" in parameters:
            read("freq", parameters["freq"])
        View(parameters, many=True)
        options = dict(parameters)
        options.setdefault("quantity", DEFAULTS["quantity"])
        # Each site in turn under the one request, its coordinates as the texts of the REALs
        # read.
        texts = [(_core.real_text(float(a)), _core.real_text(float(b))) for a, b in zip(lat, lon)]
        pieces = _core.points_json_pieces(self.db._db, options, self._history(path, query),
                                          texts)
        return self._pieces(pieces, "lat, lon: sites x periods x times x frequencies, "
                            "x quantities")

    @_docs.shared_parameters
    def grid(self, path, parameters, query):
        """``/api/grid``: the quantities over a latitude/longitude grid (``lat`` and ``lon``
        axes FIRST:LAST:STEP, the whole world at 1 degree by default) of one period, time and
        frequency, one record per grid point in the batch command's JSON document, written
        as it is computed.

        At most ``MAX_VALUES`` values (413 above).

        Parameters
        ----------
        @parameters path parameters query

        @answer
        """
        known = ("lat", "lon", "freq", "quantity", "manmade", "unit") + View.PERIOD \
            + View.TIME + View.RECEIVER
        refuse_unknown(path, parameters, known)
        options = dict(parameters)
        options.setdefault("lat", "-90:90:1")
        options.setdefault("lon", "-180:180:1")
        options.setdefault("quantity", DEFAULTS["quantity"])
        read("lat", options["lat"], AXIS_READER)
        read("lon", options["lon"], AXIS_READER)
        check_request(parameters, list(read("quantity", options["quantity"])), site=False)
        View(parameters)
        if "freq" in parameters:
            single("freq", read("freq", parameters["freq"]))
        pieces = _core.grid_json_pieces(self.db._db, options, self._history(path, query))
        return self._pieces(pieces, "lat, lon: grid points x quantities")

    def _site(self, parameters):
        lat = single("lat", read("lat", parameters["lat"]))
        lon = single("lon", read("lon", parameters["lon"]))
        return lat, lon

    @_docs.shared_parameters
    def table(self, path, parameters, query):
        """``/api/table``: a site's document at the table's frequencies (or those given),
        and its numbers as the page's table shows them: ``site``, ``columns`` and ``rows``
        after the records, each value rounded as the batch command's table rounds it.

        Parameters
        ----------
        @parameters path parameters query

        @answer
        """
        known = ("lat", "lon", "freq", "manmade", "unit") + View.PERIOD + View.TIME \
            + View.RECEIVER
        refuse_unknown(path, parameters, known)
        # The table's frequencies stand where none are given.
        check_request({"freq": TABLE_FREQUENCIES, **parameters})
        lat, lon = self._site(parameters)
        options = dict(parameters)
        options.setdefault("freq", TABLE_FREQUENCIES)
        read("freq", options["freq"])
        view = View(parameters)
        quantities = ["overall", "dl", "du", "atmo", "gal", "manmade"]
        if view.receiver.get("bandwidth") is not None:
            quantities += ["noise_dbm", "noise_uv"]
        if view.receiver.get("receiver_nf") is not None:
            quantities += ["external_share"]
        options["quantity"] = ",".join(quantities)
        body = _core.points_json(self.db._db, options, self._history(path, query))
        # The page's table after the records: a few frequencies, each value rounded as the
        # batch command's table rounds it.
        document = json.loads(body)

        def rounded(value, decimals):
            return table_text(float("nan") if value is None else value, decimals)

        columns = [{"name": "freq", "unit": "MHz", "long_name": "frequency"}]
        columns += [{"name": q, "unit": document["units"][q],
                     "long_name": noisemodel.QUANTITIES[q][1]} for q in quantities]
        rows = [[rounded(record["freq"], 3)]
                + [rounded(record[q], table_decimals(q)) for q in quantities]
                for record in document["records"]]
        site = {"lat": real_texts([lat])[0], "lon": real_texts([lon])[0],
                "lmt": rounded(document["records"][0]["lmt"], 2)}
        tail = b"\n}\n"  # the document's closing brace, after the records
        members = "".join(f',\n  "{name}": {json_text(value)}'
                          for name, value in (("site", site), ("columns", columns),
                                              ("rows", rows)))
        return self._document(body[:-len(tail)] + members.encode() + tail)

    @_docs.shared_parameters
    def csv(self, path, parameters, query):
        """``/api/csv``: a site's request as the batch command's ``--format csv`` writes
        it, the same bytes, as a download.

        Parameters
        ----------
        @parameters path parameters query

        @answer
        """
        known = ("lat", "lon", "freq", "manmade", "unit", "name", "quantity") + View.PERIOD \
            + View.TIME + View.RECEIVER
        refuse_unknown(path, parameters, known)
        # Every option is read by the grammar first, so that a bad value is the API's reason.
        quantities = (list(read("quantity", parameters["quantity"])) if "quantity" in parameters
                      else None)
        check_request(parameters, quantities)
        self._site(parameters)
        if "freq" in parameters:
            read("freq", parameters["freq"])
        View(parameters, many=True)
        try:
            text = points_csv(self.db, dict(parameters))
        except noisemodel.ArgumentError as error:
            raise RequestError(400, str(error), error.argument, error.reason) from None
        headers = {"Content-Disposition": 'attachment; filename="noise.csv"'}
        return 200, "text/csv; charset=utf-8", text.encode("utf-8"), headers

    # Pictures.

    @_docs.shared_parameters
    def map_request(self, parameters):
        """The keyword arguments of a map (without its site marker) from the parameters of
        ``/api/map``, for the map's other downloads (GeoTIFF, KMZ).

        Parameters
        ----------
        @parameters parameters

        Returns
        -------
        dict
            The keywords given, by the request rules of the map.
        """
        keywords, _dpi = self._picture_request("map", parameters)
        keywords.pop("site", None)
        return {name: value for name, value in keywords.items() if value is not None}

    def _picture_request(self, kind, parameters):
        """The keyword arguments of the plot function of a picture, every parameter read."""
        common = ("manmade", "unit", "quantity", "dpi") + View.PERIOD + View.TIME \
            + View.RECEIVER
        known = {"map": common + ("freq", "step", "lat", "lon"),
                 "frequency": common + ("lat", "lon"),
                 "diurnal": common + ("lat", "lon", "freq")}[kind]
        refuse_unknown(f"/api/{kind}", parameters, known)
        # The diurnal picture shows the four seasons on an hour axis in UTC or LMT: a period
        # and an hour of the view are not needed there. The frequency picture has its axis,
        # the diurnal one its default frequencies; the map no site.
        diurnal = kind == "diurnal"
        quantity = parameters.get("quantity")
        if quantity is not None:
            asked = [single("quantity", read("quantity", quantity))]
        else:
            default = _cli.default_of(f"plot {kind}", "quantity")[0]
            asked = None if default is None else [default]
        supplied = {"freq": DEFAULTS["freq"]} if kind != "map" else {}
        check_request({**supplied, **parameters}, asked, site=kind != "map", period=not diurnal,
               time=not diurnal)
        view = View(parameters)
        keywords = view.keywords()
        if quantity is not None:
            keywords["quantity"] = asked[0]
        if kind == "map":
            if "freq" in parameters:
                keywords["freq"] = single("freq", read("freq", parameters["freq"]))
            keywords["step"] = number_read("step", parameters.get("step", DEFAULTS["step"]))
            # Two latitudes at least (-90 and 90), so that the map is a surface.
            if keywords["step"] > MAX_STEP:
                raise RequestError(400, f"step: at most {MAX_STEP:g} degrees", "step",
                                   f"at most {MAX_STEP:g} degrees")
            lat = lon = None
            if "lat" in parameters or "lon" in parameters:
                # The site's mark: the builder's rules of a site.
                check_request(parameters, ["fam"], period=False, time=False)
                lat, lon = self._site(parameters)
            points = map_points(keywords["step"])
            if points > MAX_GRID_POINTS:
                raise RequestError(413, f"step: {points} grid points; at most "
                                   f"{MAX_GRID_POINTS} per request", "step")
            keywords["site"] = (lat, lon)
        else:
            keywords["lat"], keywords["lon"] = self._site(parameters)
            if kind == "diurnal":
                keywords["freq"] = list(read("freq", parameters.get("freq", DEFAULTS["freq"])))
                if len(keywords["freq"]) > 8:
                    raise RequestError(400, "freq: at most 8 frequencies in one picture",
                                       "freq")
                # The hour axis in the scale of the view: UTC or LMT.
                for name in View.PERIOD + View.TIME:
                    keywords.pop(name, None)
                keywords["timescale"] = "utc" if view.time == "utc" else "lmt"
        dpi = number_read("dpi", parameters["dpi"]) if "dpi" in parameters else 100.0
        # Below 5 dots per inch the letters have no size that a font can be drawn at.
        if not DPI_RANGE[0] <= dpi <= DPI_RANGE[1]:
            reason = f"{DPI_RANGE[0]} to {DPI_RANGE[1]} dots per inch"
            raise RequestError(400, f"dpi: {reason}", "dpi", reason)
        return keywords, dpi

    def _picture(self, kind, extension, parameters):
        """The picture's bytes and axes (drawn or kept), and the plot's keyword arguments."""
        keywords, dpi = self._picture_request(kind, parameters)
        key = (kind, extension, tuple(sorted(parameters.items())))
        drawn = self.pictures.picture(key, kind, keywords, extension, dpi)
        return drawn, keywords

    def picture(self, kind, extension, path, parameters, query):
        """``/api/map``, ``/api/frequency`` and ``/api/diurnal`` as PNG, SVG or PDF: the picture
        drawn (or kept from the same request), inline.

        Parameters
        ----------
        kind : str
            The picture: map, frequency or diurnal.
        extension : str
            png, svg or pdf.
        path : str
            The request's path.
        parameters : dict
            The query's parameters, name -> text.
        query : str
            The query text as given.

        Returns
        -------
        tuple
            The response: status, content type, body (bytes) and headers.
        """
        (body, _axes), _keywords = self._picture(kind, extension, parameters)
        headers = {"Content-Disposition": f'inline; filename="noise-{kind}.{extension}"'}
        return 200, PICTURE_TYPES[extension], body, headers

    def map_view(self, path, parameters, query):
        """The map as the page shows it, drawn here and kept.

        Parameters
        ----------
        path : str
            The request's path.
        parameters : dict
            The map's parameters, as read from the query.
        query : str
            The query text as given.

        Returns
        -------
        tuple
            The response (status, content type, body, headers): a JSON document of the picture's
            address, where its axes lie, so that a click can be turned into a site, and the
            period as the API read it (``{"month": 7}`` for ``month=jul``), so that the page
            shows the period drawn whatever words the request gave it in.
        """
        (_body, axes), keywords = self._picture("map", "png", parameters)
        period = {name: Number(str(int(keywords[name]))) for name in View.PERIOD
                  if keywords.get(name) is not None}
        return self._json({
            "provenance": self._provenance(path, query),
            "period": period,
            "image": "/api/map.png" + (f"?{query}" if query else ""),
            "axes": {name: Number(repr(round(value, 6))) for name, value in axes.items()},
            "lon": [Number("-180"), Number("180")], "lat": [Number("-90"), Number("90")],
        })
