"""Shared fixtures of the Python tests: the build's demo data base, the batch command, and small
data bases made by the tests from the test vectors of tests/vectors.

CTest sets NOISE_DEMO_DB (the build tree's demo data base) and NOISECALC (the batch command);
a test that needs one of them is skipped, saying why, when it is not set.
"""

import csv
import os
import pathlib
import shutil

import numpy as np
import pytest

import noisemodel


def _environment_path(name, what):
    value = os.environ.get(name)
    if not value:
        pytest.skip(f"{name} is not set: the path of {what} (CTest sets it)")
    if not os.path.exists(value):
        pytest.skip(f"{name}={value} does not exist: {what} is not built")
    return value


@pytest.fixture(scope="session")
def demo_path():
    """The folder of the build tree's demo data base (all eight files)."""
    return _environment_path("NOISE_DEMO_DB", "the build's demo data base")


@pytest.fixture(scope="session")
def demo(demo_path):
    return noisemodel.Database(demo_path)


@pytest.fixture(scope="session")
def noisecalc():
    """The path of the batch command noisecalc."""
    return _environment_path("NOISECALC", "the batch command noisecalc")


#: The folder of the test vectors, the CSV tables of reference values that the C++ tests read too.
VECTORS = pathlib.Path(__file__).resolve().parents[2] / "tests" / "vectors"


def vectors(name):
    """The rows of a table of the test vectors, as dicts of text by column."""
    with open(VECTORS / name, newline="", encoding="utf-8") as file:
        return list(csv.DictReader(file))


#: The values of the flat test season (tests/vectors/flat_season.csv), by name.
FLAT = {row["name"]: float(row["value"]) for row in vectors("flat_season.csv")}


# The flat test season with its 1-MHz median set per time block: every MAPCOF 0 and LINCOF(2, .)
# 0, so that FAM of block IB is exactly LINCOF(1, IB); FRQCOF(7, .) 1 and the rest 0, so that Fa
# equals FAM at every frequency; the atmospheric statistics constant (FLAT).
def flat_season(fam_by_block):
    deccof = np.zeros((5, 12, 5), dtype="<f4", order="F")
    for q, name in enumerate(("du", "dl", "su", "sl", "sm")):
        deccof[4, :, q] = FLAT[name]
    frqcof = np.zeros((14, 12), dtype="<f4", order="F")
    frqcof[6, :] = 1.0
    mapcof = np.zeros((29, 16, 6), dtype="<f4", order="F")
    lincof = np.zeros((2, 6), dtype="<f4", order="F")
    lincof[0, :] = fam_by_block
    return b"".join(a.tobytes(order="F") for a in (deccof, frqcof, mapcof, lincof))


# 1-MHz medians of the small data base: file n, block IB -> 10 n + IB dB, so that a value names
# the file read and the block (or, between two blocks, the weight).
def fam_of(file_number, block):
    return 10.0 * file_number + block


@pytest.fixture()
def flat_path(tmp_path):
    """A data base of four flat seasons (no Vd files) whose 1-MHz medians are fam_of()."""
    folder = tmp_path / "flat"
    folder.mkdir()
    for n in range(1, 5):
        (folder / f"ISCOF{n}").write_bytes(
            flat_season([fam_of(n, block) for block in range(1, 7)]))
    return folder


@pytest.fixture()
def flat(flat_path):
    return noisemodel.Database(flat_path)


@pytest.fixture()
def demo_copy(demo_path, tmp_path):
    """A copy of the demo data base that a test may damage."""
    folder = tmp_path / "demo"
    shutil.copytree(demo_path, folder)
    return folder


# Parts of a test file, so that CTest runs a long file's tests side by side: --part K/N keeps
# every N-th test from the K-th on (in the order collected). A run whose tests were all skipped
# (or of a part that holds none) ends with SKIPPED_STATUS, which CTest shows as skipped.

#: The status of a run without a test that passed or failed.
SKIPPED_STATUS = 77


def pytest_addoption(parser):
    parser.addoption("--part", default=None, metavar="K/N",
                     help="run the K-th of N parts of the tests collected (1 <= K <= N)")


def _part(config):
    text = config.getoption("--part")
    if text is None:
        return None
    try:
        k, n = (int(x) for x in text.split("/"))
    except ValueError:
        raise pytest.UsageError(f"--part: {text!r} is not K/N") from None
    if not 1 <= k <= n:
        raise pytest.UsageError(f"--part: {text!r} needs 1 <= K <= N")
    return k, n


def pytest_collection_modifyitems(config, items):
    part = _part(config)
    if part is None:
        return
    k, n = part
    kept = [item for i, item in enumerate(items) if i % n == k - 1]
    dropped = [item for i, item in enumerate(items) if i % n != k - 1]
    if dropped:
        config.hook.pytest_deselected(items=dropped)
    items[:] = kept


def pytest_sessionfinish(session, exitstatus):
    reporter = session.config.pluginmanager.get_plugin("terminalreporter")
    if reporter is None:
        return
    ran = any(reporter.stats.get(kind) for kind in ("passed", "failed", "error", "xpassed",
                                                     "xfailed"))
    if not ran and exitstatus in (pytest.ExitCode.OK, pytest.ExitCode.NO_TESTS_COLLECTED):
        session.exitstatus = SKIPPED_STATUS
