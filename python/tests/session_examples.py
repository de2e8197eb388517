"""The executed examples of the README and of the manual's pages, so that none can drift.

An example is a block of shell commands, each line ``$ command``, in a shell fence (``sh`` or
``console``) of the README or a ``code-block`` of a page:

- a session of one of the programs: an ``sh`` block of commands only, whose last command pipes
  the answers into ``noisestats``, ``noisestats_basic`` or ``noisebw``; the next ``text`` block
  is the listing the program writes (NOISE.LST or NOISBW.OUT);
- a command with its output: a ``console`` block, each ``$ command`` (a line that ends in a
  backslash continued on the next, shown after the prompt ``>``) followed by the standard output it prints.

The examples of a file run one after the other by a shell, each in the folder where the one
before ended, in a fresh home folder where the build is installed into ~/.local (so that the
programs, the tools and ~/.local/share/noisesuite/demo are where the pages say), with a copy of
the example files of docs/examples that the pages use. A listing or
output is compared line by line without trailing blanks, CR LF line ends, the empty lines
and form feed before and after a table, and the indentation common to every line (which a
page's code block does not show).
"""

import os
import re
import shutil
import subprocess
import textwrap
from dataclasses import dataclass, field

PROGRAMS = {"noisestats": "NOISE.LST", "noisestats_basic": "NOISE.LST", "noisebw": "NOISBW.OUT"}


@dataclass
class Block:
    kind: str
    line: int
    lines: list


@dataclass
class Example:
    line: int
    commands: list
    expected: list
    listing: str = None  # the listing file a program session writes, else None for stdout
    source: list = field(default_factory=list)


def markdown_blocks(text):
    """The fenced blocks of a Markdown text."""
    blocks, current = [], None
    for number, line in enumerate(text.splitlines(), 1):
        if line.startswith("```"):
            if current is None:
                current = Block(line[3:].strip(), number, [])
            else:
                blocks.append(current)
                current = None
        elif current is not None:
            current.lines.append(line)
    return blocks


def rst_blocks(text):
    """The ``code-block`` directives of a reStructuredText page, their indentation taken out."""
    lines = text.splitlines()
    blocks = []
    for number, line in enumerate(lines):
        match = re.match(r"^(\s*)\.\. code-block:: *(\S*)", line)
        if not match:
            continue
        indent = len(match.group(1))
        body, k = [], number + 1
        while k < len(lines) and (not lines[k].strip() or
                                  len(lines[k]) - len(lines[k].lstrip()) > indent):
            body.append(lines[k])
            k += 1
        while body and not body[-1].strip():
            body.pop()
        while body and not body[0].strip():
            body.pop(0)
        depth = min((len(b) - len(b.lstrip()) for b in body if b.strip()), default=0)
        blocks.append(Block(match.group(2), number + 1, [b[depth:] for b in body]))
    return blocks


def _trimmed(lines):
    lines = [line.rstrip(" \r") for line in lines]
    if lines and lines[-1] == "\f":
        lines.pop()
    while lines and not lines[-1].strip():
        lines.pop()
    while lines and not lines[0].strip():
        lines.pop(0)
    return lines


def examples_of(blocks):
    examples = []
    for n, block in enumerate(blocks):
        if block.kind == "sh" and block.lines and all(b.startswith("$ ") for b in block.lines):
            commands = [b[2:] for b in block.lines]
            program = re.split(r"[| ]", commands[-1])[-1]
            if program not in PROGRAMS:
                continue
            listing = next((b for b in blocks[n + 1:] if b.kind in ("text", "sh")), None)
            assert listing is not None and listing.kind == "text", \
                f"line {block.line}: no listing shown after the session"
            examples.append(Example(block.line, commands, _trimmed(listing.lines),
                                    PROGRAMS[program]))
        elif block.kind == "console":
            current = None
            lines = iter(block.lines)
            for line in lines:
                if line.startswith("$ "):
                    command = line[2:]
                    while command.endswith("\\"):
                        command = command[:-1] + " " + next(lines).removeprefix("> ").strip()
                    current = Example(block.line, [command], [])
                    examples.append(current)
                else:
                    assert current is not None, f"line {block.line}: output before a command"
                    current.expected.append(line)
            for example in examples:
                example.expected = _trimmed(example.expected)
    return examples


def run(examples, home, build_dir, cmake, files=()):
    """Runs the examples in order in the home folder with the build installed and a copy of
    the files (the example files a page asks the reader to copy there); returns the
    differences, each with the line of its example."""
    done = subprocess.run([cmake, "--install", build_dir, "--prefix", str(home / ".local")],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr
    for path in files:
        shutil.copyfile(path, home / os.path.basename(path))
    folder = str(home)
    environment = {"HOME": str(home), "PATH": f"{home}/.local/bin:/usr/bin:/bin",
                   "LC_ALL": "C.UTF-8"}
    differences = []
    for example in examples:
        script = f"cd '{folder}' && " + " && ".join(example.commands) + f" && pwd > '{home}/where'"
        done = subprocess.run(["/bin/sh", "-c", script], capture_output=True, env=environment)
        if done.returncode != 0:
            differences.append(f"line {example.line}: {example.commands[-1]} ended with status "
                               f"{done.returncode}: {done.stderr.decode(errors='replace')}")
            continue
        folder = (home / "where").read_text().strip()
        if example.listing:
            data = open(os.path.join(folder, example.listing), "rb").read().decode("latin-1")
            if any(not line.endswith("\r") for line in data.split("\n")[:-1]):
                differences.append(f"line {example.line}: {example.listing} has a line "
                                   "without CR LF")
            got = _trimmed(data.split("\n"))
        else:
            got = _trimmed(done.stdout.decode("utf-8").split("\n"))
        # A page's code block shows its lines without their common indentation.
        if textwrap.dedent("\n".join(got)) != textwrap.dedent("\n".join(example.expected)):
            differences.append(f"line {example.line}: {example.commands[-1]}\nshown:\n" +
                               "\n".join(example.expected) + "\nprinted:\n" + "\n".join(got))
    return differences
