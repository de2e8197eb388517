"""The manual's examples give what the manual shows: the programs' sessions and the commands
with their output (run by a shell in a fresh home where the build is installed), the Python
sessions (on the build's demo data base), and the exit statuses of the toolkit's table (those
of each command's --help)."""

import doctest
import glob
import os
import re
import subprocess
import textwrap

import pytest

import session_examples

DOCS = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))), "docs")
PAGES = sorted(glob.glob(os.path.join(DOCS, "*.rst")))


def _read(page):
    with open(page, encoding="utf-8") as f:
        return f.read()


def _build_dir():
    folder = os.environ.get("NOISE_BUILD_DIR")
    if not folder or not os.environ.get("CMAKE_COMMAND"):
        pytest.skip("NOISE_BUILD_DIR and CMAKE_COMMAND are not set: the build tree and the cmake "
                    "that installs it (CTest sets them)")
    return folder


def test_the_manual_shows_examples():
    shown = {os.path.basename(page) for page in PAGES
             if session_examples.examples_of(session_examples.rst_blocks(_read(page)))}
    assert {"programs.rst", "noisecalc.rst", "survey.rst"} <= shown


@pytest.mark.parametrize("page", [os.path.basename(p) for p in PAGES if
                                  session_examples.examples_of(
                                      session_examples.rst_blocks(_read(p)))])
def test_page_examples_print_what_the_page_shows(page, tmp_path):
    build = _build_dir()
    examples = session_examples.examples_of(
        session_examples.rst_blocks(_read(os.path.join(DOCS, page))))
    differences = session_examples.run(examples, tmp_path, build, os.environ["CMAKE_COMMAND"],
                                       glob.glob(os.path.join(DOCS, "examples", "*")))
    assert not differences, f"docs/{page}:\n" + "\n\n".join(differences)


@pytest.mark.parametrize("page", [os.path.basename(p) for p in PAGES if ">>> " in _read(p)])
def test_page_python_sessions(page, demo_path, tmp_path, monkeypatch):
    # The sessions run from the top of a clone, where the demo data base is build/release/demo.
    (tmp_path / "build" / "release").mkdir(parents=True)
    os.symlink(demo_path, tmp_path / "build" / "release" / "demo")
    monkeypatch.chdir(tmp_path)
    path = os.path.join(DOCS, page)
    test = doctest.DocTestParser().get_doctest(_read(path), {}, page, path, 0)
    runner = doctest.DocTestRunner(optionflags=doctest.NORMALIZE_WHITESPACE)
    runner.run(test)
    failed, _attempted = runner.summarize(verbose=False)
    if failed:
        pytest.fail(f"{failed} example(s) of docs/{page} differ (see above)")


def test_toolkit_table_statuses_are_those_of_the_help():
    build = _build_dir()
    text = _read(os.path.join(DOCS, "database.rst"))
    # The rows of the table: "* - ``noisecoef COMMAND ...``", what it does, the exit status.
    rows = re.findall(r"^\s*\* - ``noisecoef (\w+)[^\n]*\n\s*- [^\n]*\n\s*- ([^\n]*)$", text,
                      re.MULTILINE)
    assert len(rows) == 6
    for command, status in rows:
        done = subprocess.run([os.path.join(build, "tools/noisecoef/noisecoef"), command,
                               "--help"], capture_output=True, text=True, check=True)
        assert "Exit status: " + status + "\n" in done.stdout, (command, status)


def _shell_blocks(text):
    """The ``sh`` code blocks of a page, each as the text of its lines."""
    return [textwrap.dedent(m.group(1)) for m in
            re.finditer(r"^\.\. code-block:: sh\n\n((?:(?: {3}.*)?\n)+)", text, re.MULTILINE)]


def test_plot_page_commands_draw_its_pictures(tmp_path):
    # The commands of the plots page, run from the top of a clone, draw the pictures the page
    # shows: the plots pixel for pixel; the report's page at its size (it names the data base's
    # folder, which differs with the clone).
    matplotlib_image = pytest.importorskip("matplotlib.image")
    build = _build_dir()
    (tmp_path / "build").mkdir()
    os.symlink(build, tmp_path / "build" / "release")
    (tmp_path / "docs" / "img").mkdir(parents=True)
    blocks = _shell_blocks(_read(os.path.join(DOCS, "plots.rst")))
    assert len(blocks) == 2
    for block in blocks:
        done = subprocess.run(["bash", "-euc", "export PYTHONPATH=build/release/python\n" + block],
                              cwd=tmp_path, capture_output=True, text=True)
        assert done.returncode == 0, block + done.stderr
    for name, whole in (("frequency", True), ("diurnal", True), ("map", True),
                        ("report-table", False)):
        made = matplotlib_image.imread(tmp_path / "docs" / "img" / f"{name}.png")
        shown = matplotlib_image.imread(os.path.join(DOCS, "img", f"{name}.png"))
        assert made.shape == shown.shape, name
        if whole:
            assert (made == shown).all(), f"docs/img/{name}.png is not what docs/plots.rst draws"
