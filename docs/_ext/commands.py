"""The command reference of the site, made at build time from the commands themselves.

``.. manual-page:: PATH`` shows a manual page (the programs' written pages, the pages help2man
makes from the tools' --help) in the site's own style, with the words ``man`` shows. ``.. command-help:: PROGRAM [SUBCOMMAND...]`` shows a tool's --help as built.
``.. python-commands::`` shows the --help of every command of the Python package (a public
module of noisemodel with a ``main`` function, run as ``python3 -m noisemodel.NAME``), so that a
new command appears without an edit here.

The build tree is the environment's NOISE_BUILD_DIR; the commands run with the build tree's
package first on the path.
"""

import importlib
import os
import pkgutil
import re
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


def _run(argv, executable=None, system=False):
    environment = dict(os.environ, COLUMNS="80", MANWIDTH="80")
    # A site built by the sanitizer build's tests runs with the sanitizer's runtime preloaded
    # for the Python module; a program of the system (groff) is not ours to check.
    if system:
        environment.pop("LD_PRELOAD", None)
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


# The escapes of roff the manual pages use, as text; a font escape is read apart.
_ESCAPES = {"\\-": "-", "\\,": "", "\\/": "", "\\&": "", "\\e": "\\", "\\(em": "\u2014",
            "\\(en": "\u2013", "\\(aq": "'", "\\(bu": "\u2022", "\\ ": "\u00a0", "\\~": "\u00a0",
            "\\|": "", "\\^": ""}
_ESCAPE = re.compile("|".join(re.escape(escape) for escape in
                              sorted(_ESCAPES, key=len, reverse=True)) + r"|\\.")
_FONT = re.compile(r"\\f([BIRP])")
_ARGUMENT = re.compile(r'"((?:[^"]|"")*)"|(\S+)')
_FONTS = {"B": nodes.strong, "I": nodes.emphasis}


def _text(roff, where):
    def escape(match):
        if match.group(0) not in _ESCAPES:
            raise ExtensionError(f"{where}: the roff escape {match.group(0)!r} is not read")
        return _ESCAPES[match.group(0)]
    return _ESCAPE.sub(escape, roff)


def _runs(roff, where, font="R"):
    """The runs (font, text) of a line of roff text with its font escapes."""
    runs = []
    previous = font
    for index, piece in enumerate(_FONT.split(roff)):
        if index % 2:
            font, previous = (previous if piece == "P" else piece), font
        elif piece:
            runs.append((font, _text(piece, where)))
    return runs


def _inline(runs):
    """The inline nodes of runs, neighbouring runs of one font joined."""
    joined = []
    for font, text in runs:
        if joined and joined[-1][0] == font:
            joined[-1] = (font, joined[-1][1] + text)
        else:
            joined.append((font, text))
    return [_FONTS[font](text, text) if font in _FONTS else nodes.Text(text)
            for font, text in joined]


def _manual_nodes(roff, where):
    """The sections of a manual page (the man macros its pages use) as the site's own nodes:
    a section of every .SH and .SS, paragraphs, and a definition list of every run of .TP
    (and of tagged .IP) items."""
    sections = []
    page = "page"
    section = target = None
    runs = []
    term = None  # the term of a .TP item, filled by the line after the macro

    def flush():
        nonlocal runs
        if runs:
            if target is None:
                raise ExtensionError(f"{where}: text before the first section")
            target.append(nodes.paragraph("", "", *_inline(runs)))
        runs = []

    def item(parent):
        lists = parent.children[-1:] if parent.children else []
        if not lists or not isinstance(lists[0], nodes.definition_list):
            parent += nodes.definition_list()
        entry = nodes.definition_list_item()
        parent.children[-1] += entry
        entry += nodes.term()
        entry += nodes.definition()
        return entry

    def new_section(title, parent):
        name = f"{page}-{nodes.make_id(title)}"
        made = nodes.section(ids=[name], names=[name])
        made += nodes.title(text=title[:1].upper() + title[1:].lower())
        parent.append(made)
        return made

    for number, line in enumerate(roff.splitlines(), 1):
        at = f"{where}:{number}"
        line = re.sub(r'\\".*', "", line)
        if line.startswith("."):
            macro, _, rest = line[1:].partition(" ")
            arguments = [match.group(2) if match.group(1) is None
                         else match.group(1).replace('""', '"')
                         for match in _ARGUMENT.finditer(rest)]
            if not macro:
                continue
            if macro == "TH":
                page = arguments[0].lower()
                continue
            if macro in ("B", "I"):
                line_runs = [(macro, _text(" ".join(arguments), at))]
            elif macro in ("BR", "IR", "RB", "RI", "BI", "IB"):
                line_runs = [(macro[index % len(macro)], _text(argument, at))
                             for index, argument in enumerate(arguments)]
                line_runs = [(font if font in _FONTS else "R", text) for font, text in line_runs]
            elif macro in ("SH", "SS"):
                flush()
                title = _text(" ".join(arguments), at)
                if macro == "SH":
                    section = new_section(title, sections)
                else:
                    if section is None:
                        raise ExtensionError(f"{at}: .SS outside a section")
                    section = new_section(title, section.parent if
                                          isinstance(section.parent, nodes.section) else section)
                target, term = section, None
                continue
            elif macro in ("PP", "P", "LP"):
                flush()
                target, term = section, None
                continue
            elif macro in ("TP", "IP"):
                flush()
                if macro == "IP" and not arguments:
                    target = nodes.block_quote()
                    section += target
                    term = None
                    continue
                entry = item(section)
                target = entry.children[1]
                if macro == "TP":
                    term = entry.children[0]
                else:
                    entry.children[0] += _inline(_runs(arguments[0], at))
                    term = None
                continue
            elif macro == "br":
                flush()
                continue
            else:
                raise ExtensionError(f"{at}: the man macro .{macro} is not read")
        else:
            line_runs = _runs(line, at)
        if term is not None:
            term += _inline(line_runs)
            term = None
        else:
            if runs:
                runs.append(("R", " "))
            runs += line_runs
    flush()
    return sections


def _words(text):
    """The words of a text, roff's typographic hyphens, minus signs and quotes as typed."""
    table = str.maketrans({"\u2010": "-", "\u2212": "-", "\u2019": "'", "\u2018": "`"})
    return text.translate(table).lower().split()


class ManualPage(Directive):
    """A manual page (the programs' written pages, the pages help2man makes from the tools'
    --help) in the site's own sections, paragraphs and definition lists. Its words are those
    that man shows, in the same order: the page is checked against groff's rendering."""

    required_arguments = 1

    def run(self):
        path = self.arguments[0].replace("@BUILD@", _build_dir())
        if not os.path.isabs(path):
            source = os.path.dirname(self.state.document.current_source)
            path = os.path.normpath(os.path.join(source, path))
        self.state.document.settings.record_dependencies.add(path)
        with open(path, encoding="utf-8") as file:
            sections = _manual_nodes(file.read(), path)
        # One line per paragraph (no filling, so no hyphenation), the running head and foot
        # (the first and the last line) left out.
        shown = _run(["groff", "-man", "-Tutf8", "-P-cbou", "-rLL=20000n", "-rHY=0", path],
                     system=True)
        lines = [line for line in shown.splitlines() if line.strip()][1:-1]
        expected = _words("\n".join(lines))
        got = _words(" ".join(section.astext() for section in sections))
        if got != expected:
            first = next((i for i, pair in enumerate(zip(got, expected)) if pair[0] != pair[1]),
                         min(len(got), len(expected)))
            raise ExtensionError(f"{path}: the page's words differ from man's at word {first}: "
                                 f"{' '.join(got[first:first + 8])!r} against "
                                 f"{' '.join(expected[first:first + 8])!r}")
        return sections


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
