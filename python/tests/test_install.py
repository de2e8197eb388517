"""The package installed by cmake --install into a prefix imports and computes from there."""

import os
import subprocess
import sys

import pytest

import noisemodel

SOURCE_PACKAGE = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                              "noisemodel")


def test_installed_package_imports_from_the_prefix(tmp_path, demo_path):
    build = os.environ.get("NOISE_BUILD_DIR")
    cmake = os.environ.get("CMAKE_COMMAND", "cmake")
    if not build:
        pytest.skip("NOISE_BUILD_DIR is not set: the build tree to install from (CTest sets it)")
    prefix = tmp_path / "prefix"
    done = subprocess.run([cmake, "--install", build, "--prefix", str(prefix),
                           "--component", "python"], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    package = prefix / "lib" / "python3" / "dist-packages" / "noisemodel"
    installed = {os.path.relpath(os.path.join(folder, name), package)
                 for folder, _dirs, names in os.walk(package) for name in names}
    sources = {name for name in os.listdir(SOURCE_PACKAGE) if name.endswith(".py")}
    assert sources <= installed
    assert {"data/coastlines.json", "data/README.md", "data/LICENSE-world-atlas",
            "demo/ISCOF1", "demo/VDCOF4"} <= installed
    assert any(name.startswith("_core.") and name.endswith(".so") for name in installed)

    script = (
        "import noisemodel, sys\n"
        "db = noisemodel.Database(sys.argv[1])\n"
        "r = db.noise(lat=35.0, lon=-75.0, freq=10.0, season='winter', lmt=14.0,"
        " manmade='business')\n"
        "print(noisemodel.__file__)\n"
        "print(float(r['overall']).hex())\n")
    environment = dict(os.environ, PYTHONPATH=str(package.parent))
    done = subprocess.run([sys.executable, "-c", script, demo_path], capture_output=True,
                          text=True, env=environment, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    where, overall = done.stdout.split()
    assert where.startswith(str(package))
    here = noisemodel.Database(demo_path).noise(lat=35.0, lon=-75.0, freq=10.0, season="winter",
                                                lmt=14.0, manmade="business")
    assert overall == float(here["overall"]).hex()
