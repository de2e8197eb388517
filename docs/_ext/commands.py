"""The command reference of the site, made at build time from the commands themselves.

``.. manual-page:: PATH`` shows a manual page (the programs' written pages, the pages help2man
makes from the tools' --help) as the terminal shows it, so that the site and ``man`` show the
same text. ``.. command-help:: PROGRAM [SUBCOMMAND...]`` shows a tool's --help as built.
``.. python-commands::`` shows the --help of every command of the Python package (a public
module of noisemodel with a ``main`` function, run as ``python3 -m noisemodel.NAME``), so that a
new command appears without an edit here.

The build tree is the environment's NOISE_BUILD_DIR; the commands run with the build tree's
package first on the path.
"""

import importlib
import os
import pkgutil
import subprocess
import sys

from docutils import nodes
from docutils.parsers.rst import Directive, directives
from sphinx.errors import ExtensionError

TOOLS = {"noisecoef": "tools/noisecoef/noisecoef", "noisecalc": "tools/noisecalc/noisecalc"}


def _build_dir():
    folder = os.environ.get("NOISE_BUILD_DIR")
    if not folder:
        raise ExtensionError("NOISE_BUILD_DIR is not set: the build tree whose commands the "
                             "reference shows (the docs target sets it)")
    return folder


def _run(argv, executable=None):
    environment = dict(os.environ, COLUMNS="80", MANWIDTH="80")
    done = subprocess.run(argv, executable=executable, capture_output=True, text=True,
                          env=environment)
    if done.returncode != 0:
        raise ExtensionError(f"{' '.join(argv)} ended with status {done.returncode}: "
                             f"{done.stderr.strip()}")
    return done.stdout


def _literal(text):
    block = nodes.literal_block(text, text)
    block["language"] = "none"
    return block


class ManualPage(Directive):
    """The text of a manual page (groff's rendering without terminal attributes)."""

    required_arguments = 1

    def run(self):
        path = self.arguments[0].replace("@BUILD@", _build_dir())
        if not os.path.isabs(path):
            source = os.path.dirname(self.state.document.current_source)
            path = os.path.normpath(os.path.join(source, path))
        self.state.document.settings.record_dependencies.add(path)
        text = _run(["groff", "-man", "-Tutf8", "-P-cbou", "-rLL=76n", "-rLT=76n", path])
        return [_literal(text.strip("\n"))]


class CommandHelp(Directive):
    """The --help of a tool of the build tree, with its subcommand."""

    required_arguments = 1
    optional_arguments = 3

    def run(self):
        tool, *rest = self.arguments
        if tool not in TOOLS:
            raise self.error(f"unknown tool {tool!r}: one of {', '.join(TOOLS)}")
        executable = os.path.join(_build_dir(), TOOLS[tool])
        return [_literal(_run([tool, *rest, "--help"], executable=executable).rstrip())]


class PythonCommands(Directive):
    """A section with the --help of every command of the Python package."""

    option_spec = {"package": directives.unchanged}

    def run(self):
        package = importlib.import_module(self.options.get("package", "noisemodel"))
        sections = []
        for module in sorted(pkgutil.iter_modules(package.__path__), key=lambda m: m.name):
            if module.name.startswith("_"):
                continue
            name = f"{package.__name__}.{module.name}"
            if not callable(getattr(importlib.import_module(name), "main", None)):
                continue
            text = _run([sys.executable, "-m", name, "--help"])
            section = nodes.section(ids=[nodes.make_id(f"command-{name}")])
            section += nodes.title(text=f"python3 -m {name}")
            section += _literal(text.rstrip())
            sections.append(section)
        if not sections:
            raise self.error(f"{package.__name__} has no command (a module with main)")
        return sections


def setup(app):
    app.add_directive("manual-page", ManualPage)
    app.add_directive("command-help", CommandHelp)
    app.add_directive("python-commands", PythonCommands)
    return {"parallel_read_safe": True, "parallel_write_safe": True}
