"""noisecalc's xlsx output read back by openpyxl (and by LibreOffice where it is installed):
every cell the CSV's value of the same request, names as text cells (never formulas), the
request and provenance sheet, the demo mark, and the row limit of a sheet refused before
anything is computed."""

import csv
import shutil
import subprocess

import pytest

openpyxl = pytest.importorskip("openpyxl", reason="python3-openpyxl reads the workbooks")

# Two sites by a requests file, whose names a spreadsheet would take for a formula, a number
# or text in another encoding; kept column id with leading zeros.
REQUESTS = ("name,lat,lon,id\r\n"
            "=1+1,51.5,-0.1,007\r\n"
            "\"Café, north\",-33.9,18.4,010\r\n")
POINT = ["--month", "1,7", "--utc", "0", "--freq", "2,7.1", "--manmade", "rural",
         "--bandwidth", "2700", "--keep", "id"]
GRID = ["grid", "--lat", "-30:30:30", "--lon", "10.5:40.5:15", "--season", "1,3", "--block",
        "3", "--freq", "7.1", "--manmade", "rural", "--quantity", "fam,overall"]


def run(*args, check=True):
    return subprocess.run([str(a) for a in args], check=check, capture_output=True, text=True,
                          timeout=120)


def both(noisecalc, demo_path, tmp_path, arguments):
    """The CSV rows and the workbook of the same request (the command first: grid or none)."""
    command = arguments[:1] if arguments[0] == "grid" else []
    rest = arguments[len(command):]
    run(noisecalc, *command, "--db", demo_path, *rest, "-o", tmp_path / "o.csv")
    run(noisecalc, *command, "--db", demo_path, *rest, "-o", tmp_path / "o.xlsx")
    with open(tmp_path / "o.csv", newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f))
    return rows, openpyxl.load_workbook(tmp_path / "o.xlsx")


def check_records(sheet, rows, text_columns):
    """Every cell of the records sheet the CSV's field: a number cell float(field), a text cell
    the field itself, nothing for an empty field."""
    cells = [list(row) for row in sheet.iter_rows()]
    assert [c.value for c in cells[0]] == rows[0]
    assert all(c.font.b for c in cells[0])
    assert len(cells) == len(rows)
    for line, (got, want) in enumerate(zip(cells[1:], rows[1:]), start=2):
        assert len(got) == len(want)
        for cell, field, name in zip(got, want, rows[0]):
            if field == "":
                assert cell.value is None, (line, name)
            elif name in text_columns:
                assert (cell.data_type, cell.value) == ("s", field), (line, name)
            else:
                assert cell.data_type == "n" and cell.value == float(field), (line, name)


@pytest.mark.parametrize("case", ["points", "grid"])
def test_workbook_holds_the_csv_values(noisecalc, demo_path, tmp_path, case):
    if case == "points":
        (tmp_path / "r.csv").write_text(REQUESTS, encoding="utf-8")
        arguments = ["--requests", tmp_path / "r.csv", *POINT]
        texts = {"name", "manmade_setting", "id"}
    else:
        arguments = GRID
        texts = set()
    rows, book = both(noisecalc, demo_path, tmp_path, [str(a) for a in arguments])
    assert book.sheetnames == ["noise (demo data base)", "request"]
    check_records(book.worksheets[0], rows, texts)
    # 2 sites x 2 months x 2 frequencies, or 3 x 3 points x 2 seasons.
    assert len(rows) - 1 == (8 if case == "points" else 18)
    request = {key: value for key, value in book["request"].iter_rows(min_row=2,
                                                                      values_only=True)}
    assert request["note"].startswith("note: the data base ")
    assert request["database_is_demo"] == 1
    assert request["title"] == "radio noise at a receiving site from the noise model"
    assert {"noisemodel_version", "database_folder", "request", "history"} <= set(request)
    assert book.properties.title == "radio noise at a receiving site from the noise model"


def test_a_workbook_of_more_rows_than_a_sheet_is_refused(noisecalc, demo_path, tmp_path):
    # 1801 x 721 points: 1,298,521 rows.
    out = tmp_path / "big.xlsx"
    done = run(noisecalc, "grid", "--db", demo_path, "--lat", "-90:90:0.1", "--lon",
               "-180:180:0.5", "--season", "1", "--block", "3", "--freq", "5", "--manmade",
               "rural", "-o", out, check=False)
    assert done.returncode == 2
    assert done.stderr.startswith("noisecalc: --format xlsx: the output has 1298521 rows, more "
                                  "than the 1048575 data rows of a sheet")
    assert not out.exists()
    done = run(noisecalc, "--db", demo_path, "--lat", "0", "--lon", "0", "--month", "1",
               "--utc", "0", "--freq", "2", "--manmade", "rural", "--format", "xlsx",
               check=False)
    assert done.returncode == 2 and "xlsx output needs a file" in done.stderr


def test_libreoffice_reads_the_csv_values(noisecalc, demo_path, tmp_path):
    office = shutil.which("soffice") or shutil.which("libreoffice")
    if office is None:
        pytest.skip("LibreOffice is not installed (the install script leaves it out: it is "
                    "large)")
    rows, _book = both(noisecalc, demo_path, tmp_path, GRID)
    run(office, "--headless", f"-env:UserInstallation=file://{tmp_path}/office", "--convert-to",
        "csv", "--outdir", tmp_path / "back", tmp_path / "o.xlsx")
    with open(tmp_path / "back" / "o.csv", newline="", encoding="utf-8") as f:
        back = list(csv.reader(f))
    assert back[0] == rows[0]
    for got, want in zip(back[1:], rows[1:]):
        assert [float(v) for v in got] == [float(v) for v in want]


def test_the_explorer_offers_the_workbook(demo_path, noisecalc, tmp_path):
    import http.client
    import threading
    import noisemodel
    explore = pytest.importorskip("noisemodel.explore")
    server = explore.serve(noisemodel.Database(demo_path), "127.0.0.1", 0)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    query = "lat=51.5&lon=-0.1&month=1&utc=0&freq=2,7.1&manmade=rural&name=%3D1%2B1"
    bodies = {}
    try:
        for route in ("csv", "xlsx"):
            connection = http.client.HTTPConnection("127.0.0.1", server.server_port, timeout=60)
            connection.request("GET", f"/api/{route}?{query}")
            response = connection.getresponse()
            assert response.status == 200
            bodies[route] = response.read()
            connection.close()
    finally:
        server.shutdown()
        server.server_close()
    (tmp_path / "e.xlsx").write_bytes(bodies["xlsx"])
    book = openpyxl.load_workbook(tmp_path / "e.xlsx")
    assert book.sheetnames == ["noise (demo data base)", "request"]
    rows = list(csv.reader(bodies["csv"].decode("utf-8").splitlines()))
    check_records(book.worksheets[0], rows, {"name", "manmade_setting"})
    request = {key: value for key, value in book["request"].iter_rows(min_row=2,
                                                                      values_only=True)}
    assert request["database_is_demo"] == 1 and request["note"].startswith("note: ")
