"""The README's Python session gives what the README shows (on the build's demo data base)."""

import doctest
import os

import pytest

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
