"""The check, made before the package imports anything else, that this interpreter can run it.

The compiled module ``_core`` is built for one Python version (its file name says which), and
the package needs numpy. A Python that lacks either (often another ``python3`` earlier on the
PATH than Debian's) gets one ImportError that names what is missing and the interpreter to use,
instead of "No module named 'numpy'" from deep inside the package.
"""

import importlib.machinery
import importlib.util
import os
import re
import sys

#: The interpreter whose packages (python3-numpy and the rest) the suite is built and tested with.
DEBIAN_PYTHON = "/usr/bin/python3"

_HERE = os.path.dirname(os.path.abspath(__file__))


def _built_for():
    """The Python versions ("3.11") the compiled modules beside this file are built for."""
    versions = set()
    for name in os.listdir(_HERE):
        found = re.fullmatch(r"_core\.cpython-(\d)(\d+)\S*\.so", name)
        if found:
            versions.add(f"{found.group(1)}.{found.group(2)}")
    return sorted(versions)


def _loadable():
    """True when a compiled module _core for this interpreter is beside this file."""
    return any(os.path.isfile(os.path.join(_HERE, "_core" + suffix))
               for suffix in importlib.machinery.EXTENSION_SUFFIXES)


def check():
    """Raise ImportError when this interpreter cannot load the compiled module or lacks
    numpy; the message names what is missing and the interpreter to use."""
    this = f"{sys.executable or 'this interpreter'} (Python {sys.version_info[0]}." \
           f"{sys.version_info[1]})"
    built = _built_for()
    wanted = f"{DEBIAN_PYTHON} (Python {' or '.join(built)})" if built else DEBIAN_PYTHON
    missing = []
    if not _loadable():
        if built:
            missing.append(f"its compiled module is built for Python {' or '.join(built)}, "
                           f"not for {this}")
        else:
            missing.append(f"its compiled module _core is not in {_HERE} (build the suite "
                           "with CMake or install the package with pip)")
    if importlib.util.find_spec("numpy") is None:
        missing.append(f"it needs numpy, which {this} lacks (Debian: python3-numpy)")
    if missing:
        raise ImportError(f"noisemodel cannot be imported: {'; '.join(missing)}. Run it with "
                          f"{wanted}, or a virtual environment made from it with "
                          "--system-site-packages", name="noisemodel", path=_HERE)


check()
