"""The package as pip installs it: one version with the CMake project, the demo data base inside,
and one ImportError naming what is missing and the interpreter to use for an interpreter that
cannot run it, before anything else of the package is imported."""

import os
import shutil
import subprocess
import sys

import noisemodel

PACKAGE = os.path.dirname(os.path.abspath(noisemodel.__file__))
BUILT_FOR = f"/usr/bin/python3 (Python {sys.version_info[0]}.{sys.version_info[1]})"


def import_error(package_parent, *flags):
    """The last line of the standard error output of `import noisemodel` in a fresh process."""
    done = subprocess.run([sys.executable, *flags, "-c", "import noisemodel"],
                          capture_output=True, text=True, cwd=package_parent,
                          env=dict(os.environ, PYTHONPATH=str(package_parent)))
    assert done.returncode == 1, done.stderr
    return done.stderr.strip().splitlines()[-1]


def test_a_python_without_numpy_is_told_to_use_the_debian_interpreter():
    # Without the site packages the interpreter finds no numpy, as another python3 would not.
    line = import_error(os.path.dirname(PACKAGE), "-S")
    assert line.startswith("ImportError: noisemodel cannot be imported: it needs numpy, which ")
    assert "lacks (Debian: python3-numpy)" in line
    assert f"Run it with {BUILT_FOR}" in line


def test_a_module_built_for_another_python_names_both_versions(tmp_path):
    copy = tmp_path / "noisemodel"
    shutil.copytree(PACKAGE, copy, ignore=shutil.ignore_patterns("__pycache__", "demo"))
    for name in os.listdir(copy):
        if name.startswith("_core."):
            os.rename(copy / name, copy / "_core.cpython-399-x86_64-linux-gnu.so")
    line = import_error(tmp_path)
    assert (f"its compiled module is built for Python 3.99, not for {sys.executable} "
            f"(Python {sys.version_info[0]}.{sys.version_info[1]})") in line
    assert "numpy" not in line
    assert "Run it with /usr/bin/python3 (Python 3.99)" in line


def test_the_demo_folder_comes_with_the_package():
    folder = noisemodel.demo_folder()
    assert os.path.dirname(folder) == PACKAGE
    assert sorted(os.listdir(folder)) == [f"{kind}{n}" for kind in ("ISCOF", "VDCOF")
                                          for n in range(1, 5)]
    assert noisemodel.Database(folder).has_vd


def test_the_version_is_the_cmake_projects():
    source = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    with open(os.path.join(source, "CMakeLists.txt"), encoding="utf-8") as file:
        project = next(line for line in file if line.startswith("project("))
    assert f" VERSION {noisemodel.__version__} " in project
    done = subprocess.run([sys.executable, os.path.join(source, "setup.py"), "--version"],
                          capture_output=True, text=True, cwd=source)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip().splitlines()[-1] == noisemodel.__version__
