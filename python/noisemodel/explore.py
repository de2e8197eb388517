"""A noise explorer in the browser: a world map of a quantity, a click picks a site, and the
site's noise against frequency and hour with a table of its numbers, served from this machine.

    /usr/bin/python3 -m noisemodel.explore --db FOLDER [--port N] [--host ADDRESS] [--open]

The server is built on the standard library's HTTP server: it needs no package beyond the
suite's own. One thread accepts connections and gathers their requests, and a pool of 16
threads answers them (the model's work runs without the interpreter's lock), so that idle or
slow connections take no answer's turn and a user's request is answered while other clients
keep the server busy. It answers GET requests only: the page (its own HTML, CSS and
JavaScript, nothing from another host) and a small JSON API over the value API, useful from
``curl`` as well:

- ``/api/info``: the data base's provenance, the quantities with their units and long names,
  the defaults and the caps;
- ``/api/point``: the quantities at sites (``lat`` and ``lon`` lists paired, at most 10,000
  sites), every site x period x time x frequency: the batch command's ``--format json``
  document of the same request (``request``, ``provenance``, ``units``, ``records``);
- ``/api/grid``: quantities over a latitude/longitude grid (``lat``/``lon`` axes), in the
  records of that document, one per point;
- ``/api/table``: a site's document at a few frequencies, and the numbers as text, rounded
  as the batch command's table rounds them;
- ``/api/csv``: the same request as the batch command's ``--format csv``, the same bytes;
- ``/api/map``, ``/api/map.png|svg|pdf``, ``/api/frequency.png|svg|pdf``,
  ``/api/diurnal.png|svg|pdf``: the pictures, drawn by the plot functions.
- ``/api/xlsx``: the request of ``/api/csv`` as a workbook laid out as ``--format xlsx``;
  ``/api/map.tif``: the map's grid as GeoTIFF; ``/api/map.kmz``: the map for Earth viewers.

The point, grid and table answers have the shape of ``noisecalc --format json`` (made by the
same library function): ``request`` (the parameters as given), ``provenance``, ``units`` and
``records``, each record with ``name``, ``lat``, ``lon``, ``season``, ``month``, ``lmt``, ``utc``,
``block``, ``freq``, ``manmade_setting`` and ``bandwidth`` before the quantities; a grid is
records too, one per grid point.

Every parameter is read by the API's grammar (a bad value is a 400 with the reason in the
API's words); a request is answered only when its Host is the bound address or localhost with
the port, so that a page of another site cannot reach it through a name of its own.

The limits, stated under ``caps`` in ``/api/info`` as well:

- a point or grid answer holds at most 2,000,000 values (sites or grid points x periods x times
  x frequencies x quantities), a point request at most 10,000 sites and a map at most 1,000,000
  grid points; more is refused with 413 naming the count before anything is computed;
- the point and grid documents are written as they are computed (in chunks, or to the end of
  the connection for an HTTP/1.0 client), so that the server holds a piece of about 32,768
  records at a time, not the document: a request within the caps keeps the server within
  1 GB of its idle size (the largest took about 100 MB), and its memory returns to within
  50 MB of that size after it;
- a request of more than 200,000 values, or a map of more grid points, is heavy: one is answered
  at a time, another waits up to 2 s for its turn and is then refused with 503 and
  ``Retry-After``; at most 4 pictures are drawn or wait to be drawn at once (503 beyond);
- at most 256 connections are open (a new one closes the one idle longest, or is refused with 503
  when every one is being answered), a request must arrive within 5 s, and an answer must be
  taken within 60 s.

The pictures drawn let go of their layouts and artists at once (the figure kept for the page's
map holds those of the last map only), and the 48 kept for a repeated request are the only ones
held, so that the server's memory stays flat over thousands of them.
"""

import ipaddress
import sys
import threading
import webbrowser

from noisemodel import _cli, shown
from noisemodel._explore_handlers import PAGES, STATIC, Explorer
from noisemodel._explore_requests import (
    DEFAULTS, DPI_RANGE, DRAWING_AT_ONCE, HEAVY_AT_ONCE, HEAVY_VALUES, HEAVY_WAIT,
    MAX_GRID_POINTS, MAX_SITES, MAX_STEP, MAX_VALUES, PROG, TABLE_FREQUENCIES, Busy,
    RequestError, View, number_read, read)
from noisemodel._explore_server import (
    LISTEN_BACKLOG, MAX_BODY, MAX_CONNECTIONS, MAX_HEAD, REQUEST_SECONDS, SECURITY_HEADERS,
    SEND_SECONDS, WORKERS, Handler, Number, Server, Stream, allowed_hosts, error_document,
    json_text)
from noisemodel._explore_views import PICTURE_TYPES

# The server, its answers and its pictures live in modules of their own (the server in
# _explore_server, the answers in _explore_handlers, what a request is in _explore_requests,
# the pictures in _explore_views); their public names are this module's.
__all__ = [
    "DEFAULT_HOST", "DEFAULT_PORT", "DEFAULTS", "DPI_RANGE", "DRAWING_AT_ONCE",
    "HEAVY_AT_ONCE", "HEAVY_VALUES", "HEAVY_WAIT", "LISTEN_BACKLOG", "MAX_BODY",
    "MAX_CONNECTIONS", "MAX_GRID_POINTS", "MAX_HEAD", "MAX_SITES", "MAX_STEP", "MAX_VALUES",
    "PAGES", "PICTURE_TYPES", "PROG",
    "REQUEST_SECONDS", "SECURITY_HEADERS", "SEND_SECONDS", "STATIC", "TABLE_FREQUENCIES",
    "WORKERS", "Busy", "Explorer", "Handler", "Number", "RequestError", "Server", "Stream",
    "View", "allowed_hosts", "error_document", "json_text", "main", "number_read", "read",
    "serve",
]

DEFAULT_HOST = "127.0.0.1"
DEFAULT_PORT = 8765


# ---------------------------------------------------------------------------------------------
# The command.

def _parser():
    parser = _cli.parser(
        PROG,
        "Serves a noise explorer to a browser: a world map of a quantity, a click picks a "
        "site, and the site's noise against frequency and hour with a table of its numbers "
        "and their CSV; and a JSON API of the same numbers (see the README).",
        "Ctrl-C stops the server.")
    _cli.add_database(parser)
    parser.add_argument("--port", default=str(DEFAULT_PORT), metavar="N",
                        help=f"the port, 0 to 65535; 0 picks a free one (default {DEFAULT_PORT})")
    parser.add_argument("--host", default=DEFAULT_HOST, metavar="ADDRESS",
                        help=f"the address to listen on (default {DEFAULT_HOST}, this machine "
                        "only); another address lets anyone who can reach it use the server")
    parser.add_argument("--open", action="store_true",
                        help="open the page in the default browser")
    return parser


def _port(text):
    if not text.strip().isdigit() or int(text) > 65535:
        raise _cli.Misuse("--port", f"'{shown(text)}' is not a port number 0 to 65535")
    return int(text)


def serve(db, host=DEFAULT_HOST, port=DEFAULT_PORT):
    """A server of the explorer for a data base, bound but not yet serving.

    Call ``serve_forever()`` on it (and ``shutdown()`` from another thread).

    Parameters
    ----------
    db : noisemodel.Database or str
        The data base, or its folder.
    host : str
        The address to bind, by default the loopback address.
    port : int
        The port, 0 for any free one.

    Returns
    -------
    Server
        The bound server.
    """
    db = _cli.database(db)
    return Server(host, port, Explorer(db))


def _run(argv):
    parser = _parser()
    args = parser.parse_args(argv)
    port = _port(args.port)
    _cli.require("matplotlib", "python3-matplotlib", PROG)
    db = _cli.database(args.db)
    try:
        server = serve(db, args.host, port)
    except OSError as error:
        reason = error.strerror or str(error)
        print(f"{PROG}: cannot listen on {shown(args.host)} port {port}: {reason}",
              file=sys.stderr)
        return 1
    _cli.demo_note(PROG, db)
    try:
        address = ipaddress.ip_address(server.server_address[0])
    except ValueError:
        address = None
    if address is None or not address.is_loopback:
        print(f"{PROG}: warning: listening on {shown(args.host)}: anyone who can reach this "
              "address can use the server and its data base", file=sys.stderr)
    url = server.url(args.host)
    print(f"{PROG}: serving {shown(db.folder, shorten=False)} at {url} (Ctrl-C stops)",
          flush=True)
    if args.open:
        threading.Thread(target=webbrowser.open, args=(url,), daemon=True).start()
    try:
        server.serve_forever()
    finally:
        server.server_close()
    return 0


main = _cli.command_main(PROG, _run, "serves the explorer until interrupted")

if __name__ == "__main__":
    sys.exit(main())
