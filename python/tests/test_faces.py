"""One table of requests through every face of the suite: the batch command noisecalc, the
Python function Database.noise, a Python command's options (read by _cli.request_of, as the
plots, the report and the cube read theirs) and the explorer's JSON API. Each request is
accepted with the same values by all of them, or refused by all of them with the same reason
(the text after "ARGUMENT: ", the option's name written as each face writes it)."""

import csv
import io
import re
import subprocess

import pytest

import noisemodel
from noisemodel import _cli, _core, explore

# The site, the time, the frequency and the setting of every case unless it changes them.
BASE = {"lat": "52", "lon": "0", "lmt": "3", "freq": "10", "manmade": "rural",
        "quantity": "overall"}

ACCEPTED = [
    # (what, changes (None removes an option), the request's column -> its values by hand)
    ("a season word in any case", {"season": "Winter"}, {"season": ["1"]}),
    ("a month name", {"month": "jan"}, {"month": ["1"]}),
    ("every season", {"season": "all"}, {"season": ["1", "2", "3", "4"]}),
    ("a frequency range", {"season": "2", "freq": "2:10:2"},
     {"freq_mhz": ["2", "4", "6", "8", "10"]}),
    ("a frequency list", {"season": "2", "freq": "2.5,5,10"}, {"freq_mhz": ["2.5", "5", "10"]}),
    ("a list of hours", {"season": "3", "lmt": None, "utc": "0:12:6"},
     {"utc_h": ["0", "6", "12"]}),
    ("a quantity list", {"season": "1", "quantity": "overall,DU"}, {"season": ["1"]}),
    ("a man-made word in any case", {"month": "7", "manmade": "RURAL"},
     {"manmade_setting": ["rural"]}),
    ("a man-made power", {"month": "7", "manmade": "-136"}, {"manmade_setting": ["-136"]}),
    ("the unit in any case", {"season": "1", "unit": "FA"}, {"season": ["1"]}),
    ("fam without a frequency or a setting",
     {"season": "1", "freq": None, "manmade": None, "quantity": "fam"}, {"freq_mhz": [""]}),
]

REFUSED = [
    # (what, changes, the argument, the reason, both as noisecalc's options name them)
    ("no period", {}, "season or month", "none given"),
    ("no time", {"season": "1", "lmt": None}, "lmt or utc or block", "none given"),
    ("two periods", {"season": "1", "month": "1"}, "season", "excludes month"),
    ("two times", {"season": "1", "utc": "1"}, "lmt", "excludes utc"),
    ("no latitude", {"season": "1", "lat": None}, "lat", "not given"),
    ("an antenna loss alone", {"season": "1", "antenna-loss": "3"}, "antenna-loss",
     "given without receiver-nf (the receiver noise figure)"),
    ("overall without a frequency", {"season": "1", "freq": None}, "freq",
     "not given; overall depends on the frequency"),
    ("the man-made noise without a setting",
     {"season": "1", "manmade": None, "quantity": "manmade"}, "manmade",
     "not given; manmade depends on the man-made setting"),
    ("vd without a bandwidth", {"season": "1", "quantity": "vd"}, "quantity",
     "vd needs bandwidth"),
    ("a bad season word", {"season": "winterr"}, "season",
     "'winterr' is not a season: winter, spring, summer, autumn, 1 to 4, or all"),
    ("a bad month", {"month": "13"}, "month",
     "'13' is not a month: 1 to 12, its name (january) or its first three letters (jan), "
     "or all"),
    ("a bad man-made word", {"season": "1", "manmade": "urban"}, "manmade",
     "'urban' is not business, residential, rural, quiet or a power in dBW at 3 MHz "
     "(for example -136)"),
    ("a bad unit", {"season": "1", "unit": "dbm"}, "unit", "'dbm' is not dbw or fa"),
    ("a bad range", {"season": "1", "freq": "10:2:1"}, "freq",
     "'10:2:1' is an empty range: its last value is below its first"),
]


def options_of(changes):
    options = dict(BASE)
    options.update(changes)
    return {name: text for name, text in options.items() if text is not None}


def plain(text):
    """An option's name or a reason with the face's way of writing names taken out."""
    return re.sub(r"\bquantities\b", "quantity", text.replace("--", "").replace("_", "-"))


# The faces: each takes the options as noisecalc names them and returns the records' texts of
# the request's columns and the quantities (CSV column -> texts), or raises Refused.

class Refused(Exception):
    def __init__(self, argument, reason):
        super().__init__(f"{argument}: {reason}")
        self.argument, self.reason = plain(argument), plain(reason)


def column(name, unit):
    return noisemodel.csv_column(name, unit)


def via_noisecalc(noisecalc, demo_path, options):
    arguments = [noisecalc, "--db", demo_path, "--format", "csv"]
    for name, text in options.items():
        arguments += [f"--{name}", text]
    done = subprocess.run(arguments, capture_output=True, text=True)
    if done.returncode != 0:
        assert done.returncode == 2, done.stderr
        argument, reason = done.stderr.splitlines()[0].removeprefix("noisecalc: ").split(": ", 1)
        raise Refused(argument, reason)
    rows = list(csv.DictReader(io.StringIO(done.stdout)))
    return {name: [row[name] for row in rows] for name in rows[0]}


def texts_of(result, names, unit, request_columns):
    out = {}
    for name in names:
        out[column(name, unit)] = [_core.real_text(float(v)) for v in result[name].reshape(-1)]
    for name, values in request_columns.items():
        out[name] = values
    return out


def via_noise(demo, options):
    keywords = {("quantities" if name == "quantity" else name.replace("-", "_")): text
                for name, text in options.items()}
    try:
        result = demo.noise(**keywords)
    except noisemodel.ArgumentError as error:
        assert error.argument and error.reason
        raise Refused(error.argument, error.reason) from None
    return result


def via_command(demo, options):
    parser = _cli.parser("faces", "The request options of a Python command.")
    _cli.add_site(parser)
    _cli.add_period(parser, many=True)
    _cli.add_time(parser, many=True)
    _cli.add_frequency(parser)
    _cli.add_manmade(parser)
    _cli.add_unit(parser)
    _cli.add_receiver(parser)
    _cli.add_quantity(parser, "noisecalc point")
    argv = [word for name, text in options.items() for word in (f"--{name}", text)]
    try:
        request = _cli.request_of(parser.parse_args(argv))
        return demo.noise(**request)
    except _cli.Misuse as error:
        raise Refused(*str(error).split(": ", 1)) from None


def via_explorer(demo, options):
    try:
        status, _type, body, _headers = explore.Explorer(demo).point("/api/point", options, "")
    except explore.RequestError as error:
        assert error.status == 400 and error.argument and error.reason
        raise Refused(error.argument, error.reason) from None
    import json
    if isinstance(body, explore.Stream):  # a document written in pieces
        pieces = body
        body = b"".join(pieces)
        pieces.close()
    return json.loads(body)["records"]


def answers(noisecalc, demo, demo_path, options):
    """Each face's answer: the CSV of noisecalc, or the Refused of every face."""
    outcomes = {}
    for face, run in (("noisecalc", lambda: via_noisecalc(noisecalc, demo_path, options)),
                      ("noise", lambda: via_noise(demo, options)),
                      ("command", lambda: via_command(demo, options)),
                      ("explorer", lambda: via_explorer(demo, options))):
        try:
            outcomes[face] = run()
        except Refused as refused:
            outcomes[face] = refused
    return outcomes


@pytest.mark.parametrize("what, changes, expected", ACCEPTED, ids=[c[0] for c in ACCEPTED])
def test_every_face_takes_a_request_with_the_same_values(noisecalc, demo, demo_path, what,
                                                         changes, expected):
    options = options_of(changes)
    outcomes = answers(noisecalc, demo, demo_path, options)
    refused = {face: str(o) for face, o in outcomes.items() if isinstance(o, Refused)}
    assert not refused, refused
    table = outcomes["noisecalc"]
    for name, values in expected.items():
        assert table[name] == values, name
    unit = noisemodel.read_unit(options.get("unit", "dbw"))
    names = noisemodel.read_quantities(options["quantity"])
    for face in ("noise", "command"):
        for name in names:
            got = [_core.real_text(float(v)) for v in outcomes[face][name].reshape(-1)]
            assert got == table[column(name, unit)], (face, name)
    for name in names:
        got = [str(record[name]) for record in outcomes["explorer"]]
        assert got == table[column(name, unit)], ("explorer", name)


@pytest.mark.parametrize("what, changes, argument, reason", REFUSED,
                         ids=[c[0] for c in REFUSED])
def test_every_face_refuses_a_request_with_the_same_reason(noisecalc, demo, demo_path, what,
                                                           changes, argument, reason):
    outcomes = answers(noisecalc, demo, demo_path, options_of(changes))
    for face, outcome in outcomes.items():
        assert isinstance(outcome, Refused), face
        assert (outcome.argument, outcome.reason) == (argument, reason), face


def test_a_text_list_broadcasts_as_its_array(demo):
    # season="all" is [1, 2, 3, 4]: against three frequencies it does not broadcast, and the
    # error names the arguments as the caller wrote them.
    with pytest.raises(noisemodel.ArgumentError) as caught:
        demo.noise(lat=52, lon=0, lmt=3, season="all", freq="2,4,6", manmade="Rural")
    assert caught.value.argument == "season, freq"
    assert caught.value.reason == "do not broadcast together: season (4,), freq (3,)"
    with pytest.raises(noisemodel.ArgumentError) as caught:
        demo.noise(lat=52, lon=0, lmt=3, season=[1, 2], freq=[3, 4, 5],
                   manmade=["rural", "quiet", "business"])
    assert caught.value.argument == "season, freq, manmade"
    # Against a column of three frequencies the seasons make a product.
    r = demo.noise(lat=52, lon=0, lmt=3, season="all", freq=[[2], [4], [6]], manmade="Rural")
    assert r.shape == (3, 4)


@pytest.mark.parametrize("call, argument, reason", [
    (lambda db: db.grid(lat=[0.0], lon=[0.0], season=1, lmt=3, quantities="fam", threads=-1),
     "threads", "-1 is below 0 (0 means all cores)"),
    (lambda db: db.grid(lat=[0.0], lon=[0.0], season="all", lmt=3, quantities="fam"),
     "season", "one value for the whole grid, not an array"),
    (lambda db: db.noise(lat=[0.0, 95.0], lon=0, season=1, lmt=3, quantities="fam"),
     "lat", "95 is outside -90 to 90 degrees (at index (1,))"),
    (lambda db: noisemodel.manmade_parameter(None), "manmade",
     "'None' is not business, residential, rural, quiet or a power in dBW at 3 MHz "
     "(for example -136)"),
])
def test_every_argument_error_names_its_argument_and_reason(demo, call, argument, reason):
    with pytest.raises(noisemodel.ArgumentError) as caught:
        call(demo)
    assert (caught.value.argument, caught.value.reason) == (argument, reason)
    assert str(caught.value) == f"{argument}: {reason}"
