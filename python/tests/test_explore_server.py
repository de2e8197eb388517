"""The explorer's HTTP server against careless and hostile clients: pages of other sites, targets
for other hosts, request bodies, malformed requests, idle and slow connections, too many
connections, and picture parameters the readers take but a picture cannot use."""

import json
import os
import socket
import threading
import urllib.parse

import pytest

import noisemodel

explore = pytest.importorskip("noisemodel.explore")
pytest.importorskip("matplotlib")
from noisemodel import _explore_requests, _explore_server  # noqa: E402 (their limits patched)

from test_explore import get, server  # noqa: E402,F401 (the server fixture)

MAP = "freq=10&month=1&utc=0&manmade=rural&quantity=overall&step=30"
SITE = "lat=40&lon=-75&month=1&utc=0&manmade=rural"
SECURITY = {"content-security-policy", "x-content-type-options", "referrer-policy",
            "cache-control"}


def connect(server, timeout=30):
    return socket.create_connection(("127.0.0.1", server.server_port), timeout=timeout)


def request(target, host, headers=(), method="GET", body=b""):
    lines = [f"{method} {target} HTTP/1.1", f"Host: {host}", *headers]
    if body:
        lines.append(f"Content-Length: {len(body)}")
    return ("\r\n".join(lines) + "\r\n\r\n").encode() + body


def responses(sock):
    """Every response on a connection until the server closes it: (status, headers, body)."""
    stream = sock.makefile("rb")
    out = []
    while True:
        line = stream.readline()
        if not line:
            return out
        status = int(line.split()[1])
        headers = {}
        for line in iter(stream.readline, b"\r\n"):
            name, _, value = line.decode().partition(":")
            headers[name.strip().lower()] = value.strip()
        body = stream.read(int(headers.get("content-length", 0)))
        out.append((status, headers, body))
        if headers.get("connection") == "close":
            return out


def exchange(server, data):
    """The responses to bytes sent on one connection, the writing side then shut."""
    with connect(server) as sock:
        sock.sendall(data)
        sock.shutdown(socket.SHUT_WR)
        return responses(sock)


def host_of(server):
    return f"127.0.0.1:{server.server_port}"


def assert_secured(status, headers, body):
    """A refusal is a JSON document with the security headers."""
    assert SECURITY <= set(headers), headers
    assert headers["content-type"].startswith("application/json"), headers
    assert json.loads(body)["status"] == status


# Pages of other sites and origins.

@pytest.mark.parametrize("headers, status", [
    ({"Sec-Fetch-Site": "cross-site"}, 403),
    ({"Sec-Fetch-Site": "same-site"}, 403),   # another port of the same address
    ({"Sec-Fetch-Site": "Cross-Site"}, 403),
    ({"Origin": "http://127.0.0.1:1"}, 403),
    ({"Origin": "http://localhost:{port}"}, 403),  # another origin of the same server
    ({"Origin": "null"}, 403),                # a sandboxed page or a file
    ({"Sec-Fetch-Site": "none"}, 200),        # an address typed by the user
    ({"Sec-Fetch-Site": "same-origin", "Origin": "http://127.0.0.1:{port}"}, 200),
    ({}, 200),                                # curl
])
@pytest.mark.parametrize("target", ["/", "/api/info", f"/api/map.png?{MAP}&dpi=11"])
def test_only_the_servers_own_page_is_answered(server, headers, status, target):
    headers = {name: value.format(port=server.server_port) for name, value in headers.items()}
    lines = [f"{name}: {value}" for name, value in headers.items()]
    before = set(server.explorer.pictures.kept)
    ((got, answer_headers, body),) = exchange(
        server, request(target, host_of(server), lines + ["Connection: close"]))
    assert got == status
    if status == 403:
        assert_secured(got, answer_headers, body)
        assert target.partition("?")[0] in json.loads(body)["error"]
        # Nothing was drawn for the other site's page.
        assert set(server.explorer.pictures.kept) == before


@pytest.mark.parametrize("target, status", [
    ("http://evil.example:{port}/api/info", 421),
    ("http://127.0.0.1:1/api/info", 421),
    ("http://127.0.0.1:{port}/api/info", 200),
    ("HTTP://LOCALHOST:{port}/api/info", 200),
    ("ftp://127.0.0.1:{port}/api/info", 400),
    ("*", 400),
    ("127.0.0.1:{port}", 400),
])
def test_an_absolute_target_names_the_host_it_is_for(server, target, status):
    target = target.format(port=server.server_port)
    ((got, headers, body),) = exchange(
        server, request(target, host_of(server), ["Connection: close"]))
    assert got == status
    if status != 200:
        assert_secured(got, headers, body)
        assert target in json.loads(body)["error"]


# What is sent after the headers.

def test_a_body_is_never_read_as_the_next_request(server):
    host = host_of(server)
    # A body that looks like a request, on a GET and on a refused POST: each is set aside and
    # the next request of the connection is the one that follows it.
    smuggled = request("/api/map.gif", host)
    data = (request("/api/info", host, body=smuggled)
            + request("/api/info", host, method="POST", body=smuggled)
            + request("/favicon.svg", host, ["Connection: close"]))
    got = exchange(server, data)
    assert [status for status, _headers, _body in got] == [200, 405, 200]
    assert got[2][2].startswith(b"<svg")


@pytest.mark.parametrize("headers, body", [
    (["Content-Length: 70000"], b"x" * 70000),
    (["Transfer-Encoding: chunked"], b"5\r\nGET /\r\n0\r\n\r\n"),
], ids=["long", "chunked"])
def test_a_body_not_read_closes_the_connection(server, headers, body):
    host = host_of(server)
    data = request("/api/info", host, headers) + body + request("/api/info", host)
    got = exchange(server, data)
    assert [status for status, _headers, _body in got] == [200]
    assert got[0][1]["connection"] == "close"


@pytest.mark.parametrize("data, status", [
    (b"GARBAGE\r\n\r\n", 400),
    (b"GET /api/info HTTP/2.0\r\n\r\n", 505),
    (b"GET /api/info HTTP/x\r\n\r\n", 400),
    (b"GET /" + b"a" * 70000 + b" HTTP/1.1\r\n\r\n", 414),
    (b"GET /api/info HTTP/1.1\r\nHost: h\r\n" + b"X: y\r\n" * 120 + b"\r\n", 431),
    (b"GET /api/info HTTP/1.1\r\nHost: HOST\r\nContent-Length: ten\r\n\r\n", 400),
    (b"BREW /api/info HTTP/1.1\r\nHost: HOST\r\n\r\n", 405),
], ids=["syntax", "version", "no-version", "long-target", "headers", "length", "method"])
def test_the_standard_librarys_refusals_are_the_servers_answers(server, data, status):
    data = data.replace(b"HOST", host_of(server).encode())
    ((got, headers, body),) = exchange(server, data)
    assert got == status
    assert_secured(got, headers, body)


# Idle, slow and too many clients.

@pytest.fixture
def quick(monkeypatch):
    """A deadline of a request short enough for a test."""
    monkeypatch.setattr(_explore_server, "REQUEST_SECONDS", 0.5)


def test_a_slow_or_idle_client_is_closed_at_its_deadline(server, quick):
    # A request that is still arriving at the deadline is told so; an idle connection is
    # closed; the server answers the next client.
    with connect(server) as slow, connect(server) as idle:
        slow.sendall(b"GET /api/info HTTP/1.1\r\n")
        ((status, headers, body),) = responses(slow)
        assert status == 408 and headers["connection"] == "close"
        assert_secured(status, headers, body)
        assert idle.recv(1) == b""
    assert get(server, "/api/info")[0] == 200


def test_a_request_is_answered_with_many_idle_connections_open(server):
    idle = [connect(server) for _ in range(200)]
    try:
        assert get(server, "/api/info")[0] == 200
    finally:
        for sock in idle:
            sock.close()


@pytest.fixture
def small(demo_path):
    """A server of at most 4 connections, with a call that waits until it is let go (and says
    when it has begun)."""
    explorer = explore.Explorer(noisemodel.Database(demo_path))
    release = threading.Event()
    begun = threading.Semaphore(0)

    def wait(path, parameters, query):
        begun.release()
        release.wait(30)
        return 200, "text/plain", b"done", {}

    explorer.routes["/api/wait"] = wait
    small = explore.Server("127.0.0.1", 0, explorer, max_connections=4)
    thread = threading.Thread(target=small.serve_forever, daemon=True)
    thread.start()
    yield small, release, begun
    release.set()
    small.shutdown()
    small.server_close()


def test_above_the_bound_the_idlest_connection_is_closed(small):
    server, _release, _begun = small
    idle = [connect(server) for _ in range(4)]
    try:
        for _ in range(6):
            assert get(server, "/api/info")[0] == 200
        # The idle connections made room, the oldest first; the server holds at most 4.
        assert idle[0].recv(1) == b""
        assert server.open_connections() <= 4
    finally:
        for sock in idle:
            sock.close()


def test_above_the_bound_with_every_connection_answering_a_new_one_is_refused(small):
    server, release, begun = small
    busy = [connect(server) for _ in range(4)]
    for sock in busy:
        sock.sendall(request("/api/wait", host_of(server), ["Connection: close"]))
    for _ in busy:
        assert begun.acquire(timeout=30)
    try:
        # Every connection holds a request being answered: the next one is told to come back.
        with connect(server) as extra:
            ((status, headers, body),) = responses(extra)
        assert status == 503 and headers["retry-after"] == "1"
        assert_secured(status, headers, body)
    finally:
        release.set()
    assert [responses(sock)[0][2] for sock in busy] == [b"done"] * 4
    for sock in busy:
        sock.close()
    assert get(server, "/api/info")[0] == 200


# Parameters the readers take but a picture cannot use: 400, never 500.

@pytest.mark.parametrize("target, argument", [
    (f"/api/map.png?{MAP}".replace("step=30", "step=181"), "step"),
    (f"/api/map?{MAP}".replace("step=30", "step=1000"), "step"),
    (f"/api/map.png?{MAP}&dpi=4.9", "dpi"),
    (f"/api/frequency.png?{SITE}&dpi=0.5", "dpi"),
    (f"/api/diurnal.svg?{SITE}&dpi=301", "dpi"),
    (f"/api/frequency.png?{SITE}&quantity=noise_dbm", "quantity"),
    (f"/api/diurnal.png?{SITE}&quantity=noise_uv", "quantity"),
    (f"/api/diurnal.png?{SITE}&quantity=external_share&bandwidth=100", "quantity"),
    (f"/api/map.png?{MAP}&quantity=noise_dbm".replace("&quantity=overall", ""), "quantity"),
])
def test_a_picture_it_cannot_draw_is_a_400(server, target, argument):
    status, _headers, body = get(server, target)
    document = json.loads(body)
    assert status == 400 and document["argument"] == argument, document
    assert document["error"].startswith(f"{argument}: ")


@pytest.mark.parametrize("target", [
    f"/api/map.png?{MAP}".replace("step=30", "step=180"),
    f"/api/map.png?{MAP}&dpi=5",
    f"/api/frequency.png?{SITE}&quantity=noise_dbm&bandwidth=2700",
    f"/api/diurnal.png?{SITE}&quantity=external_share&receiver-nf=10",
])
def test_the_edges_of_what_a_picture_takes_are_drawn(server, target):
    status, headers, body = get(server, urllib.parse.quote(target, safe="/?&=.,:-_"))
    assert status == 200 and headers["Content-Type"] == "image/png", body[:200]


# Large answers, heavy requests and memory.

def chunked_body(stream):
    """The body of a chunked answer, and whether its last chunk came."""
    body = b""
    while True:
        size = int(stream.readline().strip() or b"0", 16)
        if size == 0:
            return body, stream.readline() == b"\r\n"
        body += stream.read(size)
        assert stream.read(2) == b"\r\n"


@pytest.mark.parametrize("version", ["HTTP/1.1", "HTTP/1.0"])
@pytest.mark.parametrize("target, options, records", [
    # 3 x 2 grid points: the document of the library's grid, in pieces.
    ("/api/grid?lat=0:10:5&lon=0:10:10&freq=10&month=1&utc=0&manmade=rural",
     {"lat": "0:10:5", "lon": "0:10:10", "freq": "10", "month": "1", "utc": "0",
      "manmade": "rural", "quantity": "overall"}, 6),
    # The world at 1 degree, some 12 MB in many pieces, each arriving whole and in order.
    ("/api/grid?lat=-90:90:1&lon=-180:180:1&freq=10&month=1&utc=0&manmade=rural",
     {"lat": "-90:90:1", "lon": "-180:180:1", "freq": "10", "month": "1", "utc": "0",
      "manmade": "rural", "quantity": "overall"}, 181 * 361),
])
def test_a_large_answer_is_written_as_it_is_computed(server, monkeypatch, version, target,
                                                      options, records):
    with connect(server) as sock:
        sock.sendall(request(target, host_of(server)).replace(b"HTTP/1.1", version.encode()))
        stream = sock.makefile("rb")
        status = int(stream.readline().split()[1])
        headers = {}
        for line in iter(stream.readline, b"\r\n"):
            name, _, value = line.decode().partition(":")
            headers[name.strip().lower()] = value.strip()
        if version == "HTTP/1.1":
            assert headers["transfer-encoding"] == "chunked" and "content-length" not in headers
            body, ended = chunked_body(stream)
            assert ended
        else:
            # An older client reads to the end of the connection.
            assert headers["connection"] == "close" and "content-length" not in headers
            body = stream.read()
    assert status == 200 and SECURITY <= set(headers)
    history = f"{explore.PROG}: GET {target}"
    expected = noisemodel._core.grid_json(server.explorer.db._db, options, history)
    assert body == expected
    assert len(json.loads(body)["records"]) == records


@pytest.mark.parametrize("taken", [1, 3, 7, 1 << 20])
def test_parts_taken_in_parts_by_the_connection_are_sent_whole(taken):
    # A connection that takes at most `taken` bytes a write, as a full socket buffer does.
    class Connection:
        def __init__(self):
            self.sent = b""

        def sendmsg(self, buffers):
            data = b"".join(bytes(b) for b in buffers)[:taken]
            self.sent += data
            return len(data)

    handler = _explore_server.Handler.__new__(_explore_server.Handler)
    handler.connection = Connection()
    handler._send_parts([b"1f\r\n", b"0123456789" * 3 + b"x", b"\r\n"])
    assert handler.connection.sent == b"1f\r\n" + b"0123456789" * 3 + b"x\r\n"


def test_the_caps_are_stated_in_values(server):
    status, _headers, body = get(server, "/api/info")
    caps = json.loads(body)["caps"]
    assert status == 200
    assert caps == {"values": explore.MAX_VALUES, "sites": explore.MAX_SITES,
                    "grid_points": explore.MAX_GRID_POINTS,
                    "heavy_values": explore.HEAVY_VALUES,
                    "heavy_at_once": explore.HEAVY_AT_ONCE}


@pytest.mark.parametrize("target, heavy", [
    # 3 x 2 = 6 values of a grid and 2 sites x 3 frequencies of a point request: heavy above 5;
    # a map of 7 x 13 grid points at 30 degrees.
    ("/api/grid?lat=0:10:5&lon=0:10:10&freq=10&month=1&utc=0&manmade=rural", True),
    ("/api/point?lat=0,10&lon=0&freq=1,2,3&month=1&utc=0&manmade=rural", True),
    (f"/api/map.png?{MAP}", True),
    ("/api/grid?lat=0:10:5&lon=0&freq=10&month=1&utc=0&manmade=rural", False),
    (f"/api/table?{SITE}", False),
])
def test_a_heavy_request_waits_its_turn_then_is_refused(server, monkeypatch, target, heavy):
    monkeypatch.setattr(_explore_requests, "HEAVY_VALUES", 5)
    monkeypatch.setattr(_explore_requests, "HEAVY_WAIT", 0.2)
    # Another heavy request is being answered.
    assert server.explorer.turns.heavy.acquire(timeout=5)
    try:
        status, headers, body = get(server, target)
    finally:
        server.explorer.turns.heavy.release()
    if heavy:
        assert status == 503 and headers["Retry-After"] == "2"
        assert_secured(status, {k.lower(): v for k, v in headers.items()}, body)
        assert "values" in json.loads(body)["error"] or "grid points" in json.loads(body)["error"]
        # Its turn come, it is answered.
        assert get(server, target)[0] == 200
    else:
        assert status == 200


def resident_mb():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    raise AssertionError("no VmRSS")


@pytest.mark.skipif(not os.path.exists("/proc/self/status"), reason="no /proc")
@pytest.mark.parametrize("kind, extra, first, then", [
    ("frequency", {}, 100, 300),
    # The page's map, drawn into the figure kept for it, each with a site's mark.
    ("map", {"freq": "7", "step": "10"}, 30, 120),
])
def test_the_memory_of_pictures_stays_flat(demo_path, kind, extra, first, then):
    import gc

    explorer = explore.Explorer(noisemodel.Database(demo_path))

    def draw(n):
        parameters = {"lat": str(-60 + (n * 7) % 120), "lon": str(-170 + (n * 13) % 340),
                      "month": str(1 + n % 12), "utc": "0", "manmade": "rural", **extra}
        explorer._picture(kind, "png", parameters)

    for n in range(first):
        draw(n)
    gc.collect()
    before = resident_mb()
    for n in range(first, first + then):
        draw(n)
    gc.collect()
    # The layouts of the pictures are gone (each held about 30 KB for good before), and the
    # server's memory stays within a band.
    names = {type(o).__name__ for o in gc.get_objects()}
    assert not names & {"LayoutGrid", "Variable"}
    # Under the address sanitizer freed memory waits in its quarantine, so the resident size
    # says nothing of what is held.
    if "libasan" not in os.environ.get("LD_PRELOAD", ""):
        assert resident_mb() - before < 8
