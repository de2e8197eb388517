"""Shared fixtures of the Python tests: the build's demo data base, the batch command, and small
data bases made by the tests.

CTest sets NOISE_DEMO_DB (the build tree's demo data base) and NOISECALC (the batch command);
a test that needs one of them is skipped, saying why, when it is not set.
"""

import os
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


# The flat test season with its 1-MHz median set per time block: every MAPCOF 0 and LINCOF(2, .)
# 0, so that FAM of block IB is exactly LINCOF(1, IB); FRQCOF(7, .) 1 and the rest 0, so that Fa
# equals FAM at every frequency; the atmospheric statistics constant, DU 10, DL 8, SU 2, SL 1.5,
# SM 4 dB.
def flat_season(fam_by_block):
    deccof = np.zeros((5, 12, 5), dtype="<f4", order="F")
    for q, value in enumerate((10.0, 8.0, 2.0, 1.5, 4.0)):
        deccof[4, :, q] = value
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
