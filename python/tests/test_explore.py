"""The explorer's server and its JSON API: numbers as the model's REALs, reasons in the API's
words, caps, the Host check, GET only, and the command's start and stop."""

from decimal import ROUND_HALF_EVEN, Decimal
import http.client
import json
import os
import signal
import socket
import subprocess
import sys
import threading
import urllib.parse

import numpy as np
import pytest

import noisemodel

explore = pytest.importorskip("noisemodel.explore")
pytest.importorskip("matplotlib")


@pytest.fixture(scope="module")
def server(demo_path):
    server = explore.serve(noisemodel.Database(demo_path), "127.0.0.1", 0)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    yield server
    server.shutdown()
    server.server_close()


def get(server, target, host=None, method="GET"):
    """(status, headers, body) of a request to the server."""
    connection = http.client.HTTPConnection("127.0.0.1", server.server_port, timeout=60)
    headers = {"Host": host} if host is not None else {}
    connection.request(method, target, headers=headers)
    response = connection.getresponse()
    body = response.read()
    connection.close()
    return response.status, dict(response.getheaders()), body


def get_json(server, target):
    status, _headers, body = get(server, target)
    return status, json.loads(body)


SITE = "lat=40&lon=-75&month=1&utc=0&manmade=rural"


def shortest(value):
    """The fewest significant digits that read back as the REAL value (independent of the
    server's formatting)."""
    for digits in range(1, 10):
        if np.float32(float(f"{float(value):.{digits}g}")) == value:
            return digits
    raise AssertionError(value)


def significant(text):
    mantissa = text.lower().split("e")[0].lstrip("-").replace(".", "").lstrip("0")
    return len(mantissa.rstrip("0")) or 1


def test_point_numbers_are_the_model_reals_in_shortest_text(server, demo):
    status, document = get_json(
        server, "/api/point?lat=40,-33.9&lon=-75,18.4&freq=2.5,10&month=Jan&utc=0,12"
        "&manmade=business&quantity=overall,dl,atmo")
    assert status == 200
    records = document["records"]
    # Every site x period x time x frequency, the sites paired: 2 x 1 x 2 x 2.
    assert len(records) == 8
    lat = np.float32([40, -33.9])[:, None, None]
    lon = np.float32([-75, 18.4])[:, None, None]
    r = demo.noise(lat=lat, lon=lon, freq=np.float32([2.5, 10])[None, None, :], month=1,
                   utc=np.float32([0, 12])[None, :, None], manmade="business")
    for q in ("overall", "dl", "atmo"):
        expected = r[q].reshape(-1)
        got = np.float32([record[q] for record in records])
        np.testing.assert_array_equal(got, expected)
    # The JSON text of each number is the shortest that reads back as the REAL.
    status, _headers, body = get(server, "/api/point?lat=40&lon=-75&freq=0.1:30:0.7"
                                 "&month=1&utc=0&manmade=rural&quantity=overall,du")
    texts = [part.split(",")[0].strip(" }]\n")
             for part in body.decode().split('"overall": ')[1:] if not part.startswith('"')]
    assert len(texts) == 43
    values = np.float32([float(t) for t in texts])
    assert [significant(t) for t in texts] == [shortest(v) for v in values]
    assert document["units"]["overall"] == noisemodel.unit_of("overall", "dbw")
    # The batch command's record shape: the setting and the coordinates in every record.
    assert list(document["records"][0]) == [
        "name", "lat", "lon", "season", "month", "lmt", "utc", "block", "freq",
        "manmade_setting", "bandwidth", "overall", "dl", "atmo"]
    assert {r["manmade_setting"] for r in records} == {"business"}
    assert [r["season"] for r in records] == [1] * 4 + [3] * 4  # January at 40 N, at 33.9 S
    assert document["request"]["lat"] == "40,-33.9" and "manmade_setting" not in document


def test_point_document_is_the_batch_commands_json(server, noisecalc, demo_path):
    """One site: the same document as noisecalc --format json, the request and records
    alike; the bound function gives noisecalc's bytes for its options and command line."""
    options = {"lat": "-33.9", "lon": "18.4", "season": "all", "block": "2,5",
               "freq": "2.5,10", "manmade": "-136", "bandwidth": "2700",
               "quantity": "overall,noise_dbm,s_meter"}
    argv = [noisecalc, "--db", demo_path, "--format", "json"]
    for name, value in options.items():
        argv += [f"--{name}", value]
    expected = subprocess.run(argv, capture_output=True, check=True).stdout
    given = dict(options, db=demo_path, format="json")
    assert noisemodel._core.points_json(noisemodel._core.Database(demo_path), given,
                                        " ".join(argv)) == expected
    status, document = get_json(server, "/api/point?" + urllib.parse.urlencode(options))
    batch = json.loads(expected)
    assert status == 200 and document["records"] == batch["records"]
    assert document["units"] == batch["units"] and len(batch["records"]) == 16
    assert document["request"] == options
    assert document["provenance"]["request"] == batch["provenance"]["request"].replace(
        f"db={demo_path} ", "")


def exact_rounding(value, decimals):
    """The exact value of a REAL rounded to decimals, half to even (as C's printf)."""
    quantum = Decimal(1).scaleb(-decimals)
    return str(Decimal(float(value)).quantize(quantum, rounding=ROUND_HALF_EVEN))


def test_table_is_the_exact_reals_rounded(server, demo):
    status, document = get_json(server, f"/api/table?{SITE}&freq=2.5,7.45,10")
    assert status == 200
    freq = np.float32([2.5, 7.45, 10])
    r = demo.noise(lat=40, lon=-75, freq=freq, month=1, utc=0, manmade="rural")
    names = [column["name"] for column in document["columns"]]
    assert document["columns"][1]["unit"] == noisemodel.unit_of("overall", "dbw")
    assert names[0] == "freq" and {"overall", "dl", "du", "atmo", "gal", "manmade"} <= set(names)
    for i, row in enumerate(document["rows"]):
        assert row[0] == exact_rounding(freq[i], 3)
        for name, text in zip(names[1:], row[1:]):
            assert text == exact_rounding(r[name][i], 1), name
    assert document["site"]["lmt"] == "19.00"


def test_table_with_a_bandwidth_shows_the_receiver_view(server, demo):
    status, document = get_json(server, f"/api/table?{SITE}&freq=10&bandwidth=2700"
                                "&receiver-nf=10")
    assert status == 200
    names = [column["name"] for column in document["columns"]]
    r = demo.noise(lat=40, lon=-75, freq=10, month=1, utc=0, manmade="rural", bandwidth=2700,
                   receiver_nf=10)
    row = dict(zip(names, document["rows"][0]))
    assert row["noise_dbm"] == exact_rounding(r["noise_dbm"], 2)
    assert row["noise_uv"] == exact_rounding(r["noise_uv"], 3)
    assert row["external_share"] == exact_rounding(r["external_share"], 2)


def test_grid_equals_the_grid_of_the_module(server, demo):
    status, document = get_json(server, "/api/grid?lat=-60:60:30&lon=-180:180:90&freq=10"
                                "&month=7&utc=12&manmade=quiet&quantity=overall,fam")
    assert status == 200
    grid = demo.grid(lat=noisemodel.axis(-60, 60, 30), lon=noisemodel.axis(-180, 180, 90),
                     freq=10, month=7, utc=12.0, manmade="quiet", quantities=("overall", "fam"))
    records = document["records"]
    # One record per point, latitude-major, in the point document's shape.
    assert len(records) == 5 * 5
    for q in ("overall", "fam"):
        np.testing.assert_array_equal(np.float32([r[q] for r in records]).reshape(5, 5),
                                      grid[q])
    assert [r["lat"] for r in records[::5]] == [-60, -30, 0, 30, 60]
    assert [r["lon"] for r in records[:5]] == [-180, -90, 0, 90, 180]
    # The local mean time follows the longitude; the season is where each point is.
    assert [r["lmt"] for r in records[:5]] == [0, 6, 12, 18, 0]
    assert (records[0]["season"], records[-1]["season"]) == (1, 3)
    assert {(r["month"], r["utc"], r["freq"], r["manmade_setting"]) for r in records} == {
        (7, 12, 10, "quiet")}
    assert document["units"] == {"overall": "dBW", "fam": "dB"}
    assert document["request"]["lat"] == "-60:60:30"


def test_every_answer_carries_the_provenance(server, demo_path):
    for target in ("/api/info", f"/api/point?{SITE}&freq=10", f"/api/table?{SITE}",
                   "/api/grid?lat=0&lon=0&freq=1&month=1&utc=0&manmade=rural",
                   "/api/map?freq=10&month=1&utc=0&manmade=rural&quantity=overall"):
        status, document = get_json(server, target)
        assert status == 200, target
        p = document["provenance"]
        assert p["database_folder"] == os.path.realpath(demo_path)
        assert p["noisemodel_version"] == noisemodel.__version__
        assert {f"database_sha256_ISCOF{n}" for n in range(1, 5)} <= set(p)
        assert "database_is_demo" in p and target.split("?")[0] in p["history"]


@pytest.mark.parametrize("target, status, words", [
    # A value out of range: the reason as the API words it, naming the parameter.
    (f"/api/point?{SITE}&freq=40", 400, "freq"),
    ("/api/table?lat=95&lon=0&month=1&utc=0&manmade=rural", 400, "lat"),
    (f"/api/table?{SITE}&unit=watts", 400, "unit"),
    (f"/api/point?{SITE}&freq=10&quantity=loudness", 400, "quantity"),
    ("/api/table?lat=40&lon=-75&month=1&utc=0&manmade=noisy", 400, "manmade"),
    ("/api/table?lat=40&lon=-75&month=1&season=winter&utc=0&manmade=rural", 400, "season"),
    (f"/api/table?{SITE}&colour=red", 400, "colour"),
    (f"/api/table?{SITE}&lat=41", 400, "twice"),
    ("/api/table?lon=-75&month=1&utc=0&manmade=rural", 400, "lat"),
    ("/api/map?freq=10&month=1&utc=0&manmade=rural&step=0", 400, "step"),
    # The caps, named.
    # The values: 1801 x 3601 grid points of one quantity; 81 sites x 60 frequencies x 96
    # hours, every one of the 31 quantities (with a bandwidth and a receiver).
    ("/api/grid?lat=-90:90:0.1&lon=-180:180:0.1&freq=10&month=1&utc=0&manmade=rural", 413,
     "6485401 x 1 = 6485401 values; at most 2000000 values"),
    ("/api/point?lat=0:80:1&lon=0&freq=0.5:30:0.5&month=1&utc=0:23.75:0.25&manmade=rural"
     "&bandwidth=1&receiver-nf=1&quantity=" + ",".join(noisemodel.QUANTITIES), 413,
     "466560 x 31 = 14463360 values"),
    ("/api/map?freq=10&month=1&utc=0&manmade=rural&step=0.1", 413, "1000000"),
    ("/api/point?lat=" + ",".join(["10"] * 10001) + "&lon=0&freq=10&month=1&utc=0"
     "&manmade=rural", 413, "10000 sites"),
    # No path comes from a request.
    ("/../../etc/passwd", 404, "no such page"),
    ("/explore_static/index.html", 404, "no such page"),
    ("/api/map.gif?freq=10", 404, "no such page"),
])
def test_refused_requests_say_why(server, target, status, words):
    got, headers, body = get(server, target)
    document = json.loads(body)
    assert got == status and words in document["error"], document
    assert headers["Content-Type"].startswith("application/json")


@pytest.mark.parametrize("parameter, text, reader", [
    ("lat", "95", "read_latitudes"), ("freq", "10,,20", "read_frequencies"),
    ("utc", "24", "read_hours"), ("month", "Smarch", "read_months"),
    ("manmade", "-3", "read_manmade"), ("bandwidth", "0", "read_bandwidth"),
])
def test_a_reason_reaches_the_answer_as_the_api_words_it(server, parameter, text, reader):
    with pytest.raises(noisemodel.ArgumentError) as error:
        getattr(noisemodel._core, reader)(text, parameter)
    query = {"lat": "40", "lon": "-75", "month": "1", "utc": "0", "manmade": "rural",
             "freq": "10", parameter: text}
    target = "/api/table?" + "&".join(f"{k}={urllib.parse.quote(v)}" for k, v in query.items())
    status, document = get_json(server, target)
    assert status == 400
    assert document["error"] == str(error.value)
    assert (document["argument"], document["reason"]) == (parameter, error.value.reason)


@pytest.mark.parametrize("host, status", [
    (None, 200),                      # http.client sends 127.0.0.1:PORT
    ("localhost:{port}", 200),
    ("LOCALHOST:{port}", 200),
    ("127.0.0.1:{port}", 200),
    ("evil.example:{port}", 421),     # a name of another site (DNS rebinding)
    ("localhost:1", 421),             # another port
    ("localhost", 421),
])
def test_only_the_bound_address_or_localhost_is_answered(server, host, status):
    host = None if host is None else host.format(port=server.server_port)
    got, _headers, _body = get(server, "/api/info", host=host)
    assert got == status


@pytest.mark.parametrize("method", ["POST", "PUT", "DELETE", "OPTIONS", "HEAD"])
def test_only_get_is_answered(server, method):
    status, headers, _body = get(server, "/api/info", method=method)
    assert status == 405 and headers["Allow"] == "GET"


def test_no_cross_origin_headers_and_nothing_of_another_host(server):
    for target in ("/", "/explore.js", "/explore.css", "/api/info",
                   f"/api/frequency.svg?{SITE}"):
        status, headers, body = get(server, target)
        assert status == 200, target
        assert not any(name.lower().startswith("access-control") for name in headers)
        assert "default-src 'none'" in headers["Content-Security-Policy"]
        if target in ("/", "/explore.js", "/explore.css"):
            assert b"http://" not in body and b"https://" not in body and b"//cdn" not in body
    # The page inserts no text as HTML.
    _status, _headers, script = get(server, "/explore.js")
    assert b"innerHTML" not in script and b"insertAdjacentHTML" not in script


@pytest.mark.parametrize("kind, extension, magic", [
    ("map", "png", b"\x89PNG"), ("map", "pdf", b"%PDF"), ("frequency", "png", b"\x89PNG"),
    ("frequency", "pdf", b"%PDF"), ("diurnal", "svg", b"<?xml"), ("diurnal", "pdf", b"%PDF"),
])
def test_pictures(server, kind, extension, magic):
    query = {"map": "freq=10&month=1&utc=0&manmade=rural&quantity=overall&step=5&lat=40"
                    "&lon=-75",
             "frequency": SITE, "diurnal": SITE + "&freq=10"}[kind]
    status, headers, body = get(server, f"/api/{kind}.{extension}?{query}")
    assert status == 200 and body.startswith(magic)
    assert headers["Content-Type"] == explore.PICTURE_TYPES[extension]


def test_map_view_places_the_axes_inside_the_picture(server):
    status, document = get_json(server, "/api/map?freq=10&month=1&utc=0&manmade=rural"
                                "&quantity=overall&step=5")
    assert status == 200
    axes = document["axes"]
    assert 0 < axes["left"] < axes["right"] < 1 and 0 < axes["top"] < axes["bottom"] < 1
    # The world's aspect: 360 degrees wide for 180 high in a picture of 850 x 460 pixels.
    width, height = (axes["right"] - axes["left"]) * 850, (axes["bottom"] - axes["top"]) * 460
    assert width / height == pytest.approx(2.0, rel=0.02)
    status, headers, body = get(server, document["image"])
    assert status == 200 and body.startswith(b"\x89PNG")


def test_csv_is_the_batch_commands_bytes(server, noisecalc, demo_path):
    query = f"{SITE}&freq={explore.TABLE_FREQUENCIES}&unit=fa"
    status, headers, body = get(server, f"/api/csv?{query}")
    assert status == 200 and headers["Content-Type"].startswith("text/csv")
    expected = subprocess.run(
        [noisecalc, "--db", demo_path, "--lat", "40", "--lon", "-75", "--month", "1", "--utc",
         "0", "--manmade", "rural", "--freq", explore.TABLE_FREQUENCIES, "--unit", "fa",
         "--format", "csv"], capture_output=True, check=True).stdout
    assert body == expected


# The command.

def command(*arguments, **kwargs):
    environment = dict(os.environ, PYTHONUNBUFFERED="1")
    return subprocess.Popen([sys.executable, "-m", "noisemodel.explore", *arguments],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            env=environment, **kwargs)


def test_the_command_prints_its_address_and_ends_cleanly_on_ctrl_c(demo_path):
    process = command("--db", demo_path, "--port", "0")
    line = process.stdout.readline()
    assert "http://127.0.0.1:" in line, line
    port = int(line.split("http://127.0.0.1:")[1].split("/")[0])
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    connection.request("GET", "/")
    response = connection.getresponse()
    assert response.status == 200 and b"Noise explorer" in response.read()
    connection.close()
    process.send_signal(signal.SIGINT)
    _out, err = process.communicate(timeout=30)
    assert process.returncode == -signal.SIGINT and "Traceback" not in err
    assert err.splitlines()[-1] == "noisemodel.explore: interrupted"


@pytest.mark.parametrize("host, bound, port, allowed", [
    ("127.0.0.1", "127.0.0.1", 80, {"127.0.0.1:80", "localhost:80", "[::1]:80"}),
    ("localhost", "127.0.0.1", 81, {"127.0.0.1:81", "localhost:81", "[::1]:81"}),
    ("::1", "::1", 82, {"::1:82", "[::1]:82", "localhost:82", "127.0.0.1:82"}),
    ("192.0.2.7", "192.0.2.7", 83, {"192.0.2.7:83", "localhost:83"}),
])
def test_the_host_headers_answered(host, bound, port, allowed):
    assert explore.allowed_hosts(host, bound, port) == allowed


def test_another_host_is_warned_of(demo_path):
    process = command("--db", demo_path, "--port", "0", "--host", "0.0.0.0")
    line = process.stdout.readline()
    process.send_signal(signal.SIGINT)
    _out, err = process.communicate(timeout=30)
    assert "http://" in line
    assert "warning" in err and "anyone who can reach" in err


def test_a_port_in_use_is_status_1(demo_path):
    with socket.socket() as taken:
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        port = taken.getsockname()[1]
        process = command("--db", demo_path, "--port", str(port))
        out, err = process.communicate(timeout=30)
    assert process.returncode == 1 and out == ""
    assert f"port {port}" in err and "in use" in err.lower() and "Traceback" not in err


@pytest.mark.parametrize("arguments", [["--port", "http"], ["--port", "70000"]])
def test_misuse_is_status_2(demo_path, arguments):
    process = command("--db", demo_path, *arguments)
    _out, err = process.communicate(timeout=30)
    assert process.returncode == 2 and "--port" in err


def test_a_missing_data_base_is_status_1(tmp_path):
    process = command("--db", str(tmp_path / "none"), "--port", "0")
    _out, err = process.communicate(timeout=30)
    assert process.returncode == 1 and "ISCOF1" in err
