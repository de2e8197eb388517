"""Builds the Python package noisemodel through the suite's CMake build.

The compiled module noisemodel._core is the CMake target noisemodel_python, built with the
package preset (an optimised build, every target without fused multiply-add, as the programs;
warnings are not errors there, so that a newer compiler's new warning cannot fail an install),
for the interpreter that runs this script. The wheel takes the plain Python files
from python/noisemodel, the compiled module and the package's data (the demo data base among
them) from the CMake build, and the version from the CMake project, so that there is one
version of the suite.
"""

import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


def project_version():
    """The VERSION of project() in the top CMakeLists.txt."""
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as file:
        found = re.search(r"^project\(\s*\w+\s+VERSION\s+([0-9][0-9.]*)", file.read(), re.M)
    if not found:
        sys.exit("setup.py: CMakeLists.txt has no project(NAME VERSION X.Y.Z ...)")
    return found.group(1)


class CMakeBuild(build_ext):
    """Configures the suite with the package preset into the build_temp folder, builds the
    module with the package's data, and copies both into the package being built."""

    def build_extension(self, ext):
        build = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "4")
        # The package preset (Release, without the tests and the benchmarks), for the
        # interpreter that builds the wheel.
        configure = ["cmake", "--preset", "package", "-B", build,
                     f"-DPython3_EXECUTABLE={sys.executable}"]
        self._run(configure)
        self._run(["cmake", "--build", build, "-j", jobs, "--target", "noisemodel_python"])

        built = os.path.join(build, "python", "noisemodel")
        module = os.path.join(built, os.path.basename(self.get_ext_filename(ext.name)))
        if not os.path.isfile(module):
            sys.exit(f"setup.py: the build made no {module}: CMake's messages above say what "
                     "the module lacks (python3-dev, python3-numpy, pybind11-dev)")
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(module, target)

        # The package's data as the CMake build lays it out (the coastlines, the explorer's
        # page, the demo data base), so that the list of what the package holds is CMake's.
        # The Python files come from the source tree by setuptools.
        shutil.copytree(built, os.path.dirname(target), dirs_exist_ok=True,
                        ignore=shutil.ignore_patterns("*.py", "__pycache__", "_core.*"))

    @staticmethod
    def _run(command):
        print(" ".join(command), flush=True)
        subprocess.run(command, cwd=ROOT, check=True)


setup(
    version=project_version(),
    ext_modules=[Extension("noisemodel._core", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
