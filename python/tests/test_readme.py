"""The README's examples give what the README shows: the Python session (on the build's demo
data base), the program session and the commands with their output."""

import doctest
import os

import pytest

import session_examples

README = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))), "README.md")


def python_section():
    with open(README, encoding="utf-8") as f:
        text = f.read()
    start = text.index("\n## Python\n")
    end = text.index("\n## ", start + 1)
    # The session is an indented block of the README: take it out of its indentation.
    lines = [line[4:] if line.startswith("    ") else line
             for line in text[start:end].splitlines()]
    return "\n".join(lines)


def test_readme_python_session(demo_path, tmp_path, monkeypatch):
    # The session runs from the top of a clone, where the demo data base is build/release/demo.
    (tmp_path / "build" / "release").mkdir(parents=True)
    os.symlink(demo_path, tmp_path / "build" / "release" / "demo")
    monkeypatch.chdir(tmp_path)
    test = doctest.DocTestParser().get_doctest(python_section(), {}, "README ## Python",
                                               README, 0)
    assert test.examples, "the README's Python section shows no session"
    runner = doctest.DocTestRunner(optionflags=doctest.NORMALIZE_WHITESPACE)
    runner.run(test)
    failed, _attempted = runner.summarize(verbose=False)
    if failed:
        pytest.fail(f"{failed} example(s) of the README's Python session differ (see above)")


def test_readme_commands_print_what_the_readme_shows(tmp_path):
    # The program sessions and the commands with their output, as test_manual runs the pages'.
    build, cmake = os.environ.get("NOISE_BUILD_DIR"), os.environ.get("CMAKE_COMMAND")
    if not build or not cmake:
        pytest.skip("NOISE_BUILD_DIR and CMAKE_COMMAND are not set (CTest sets them)")
    with open(README, encoding="utf-8") as f:
        examples = session_examples.examples_of(session_examples.markdown_blocks(f.read()))
    assert any(e.listing for e in examples) and any(not e.listing for e in examples)
    differences = session_examples.run(examples, tmp_path, build, cmake)
    assert not differences, "README.md:\n" + "\n\n".join(differences)
