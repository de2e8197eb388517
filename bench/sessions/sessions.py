#!/usr/bin/python3
"""Whole-session benchmarks of the three programs.

Two kinds of session for each program, made of the answers a user pipes in:

  blocks    time-block sessions: five-season runs (season answer 5, time answer 25) at four
            sites, two in each hemisphere; noisestats and noisebw over the built-in frequency
            list, noisestats_basic over a computed list of 100 values
  times     specific-time sessions: runs of 60 frequencies (a computed list) at a long series
            of specific times, at a northern and a southern site in turn

  sessions.py write DIR
      writes the answer files, <program>-<kind>.txt, into DIR
  sessions.py measure [--build DIR] [--baseline DIR] [--runs N] [--no-callgrind] [--only NAME]
      runs every session with the programs of the build (and of the baseline build, the runs of
      the two interleaved), each in a fresh folder holding the demo data base of the build, and
      reports per program and kind: the median and the fastest wall time (the fastest is the
      steadier figure on a busy machine), the median processor time, the median peak resident
      memory (of 5 runs, through GNU time), and the instructions counted by callgrind. With a
      baseline it also checks that both builds write the same console and listing bytes, and
      prints the candidate's figures as a share of the baseline's.

This is a measurement, not a test: nothing here passes or fails on a figure.
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

PROGRAMS = ("noisestats", "noisestats_basic", "noisebw")
KINDS = ("blocks", "times")
TIME = "/usr/bin/time"
LISTING = {"noisestats": "NOISE.LST", "noisestats_basic": "NOISE.LST", "noisebw": "NOISBW.OUT"}

# Two sites in each hemisphere: latitude, longitude (west negative), name.
SITES = (
    (52.5, -1.25, "'MIDLANDS'"),
    (35.0, -75.0, "'CAPE STATION'"),
    (-33.9, 18.5, "'SOUTHERN CAPE'"),
    (-41.3, 174.8, "'HARBOUR HILL'"),
)

# Man-made answer and output code, and statistics switch, varied over the runs.
MANMADE = ("-1 1", "-3 2", "-140 1", "-2 3")
SWITCHES = ("1", "2", "3", "1")
BANDWIDTHS = ("2000 1", "200 2", "6000 1", "500 3")

# The specific times of the long series: every half hour of the day, and one after midnight.
TIMES = [f"{h / 2:.1f}" for h in range(48)] + ["24.5"]
# 60 frequencies: 0.5 to 30.0 MHz by 0.5.
SIXTY = "0.5 30.0 0.5"
# 100 frequencies: 0.25 to 25.0 MHz by 0.25.
HUNDRED = "0.25 25.0 0.25"


def site_line(site):
    lat, lon, name = site
    return f"{lat} {lon} {name}"


def blocks_session(program):
    lines = []
    for n, site in enumerate(SITES):
        lines += ["5", site_line(site)]
        if program == "noisebw":
            lines += [BANDWIDTHS[n], "-2", "25"]
        else:
            lines.append(MANMADE[n])
            lines += ["-2"] if program == "noisestats" else ["0", HUNDRED]
            lines += ["25", SWITCHES[n]]
    lines.append("0")
    return lines


def times_session(program):
    lines = []
    for n, when in enumerate(TIMES):
        for s, site in enumerate((SITES[n % 2], SITES[2 + n % 2])):
            run = n * 2 + s
            lines += [str(run % 4 + 1), site_line(site)]
            if program == "noisebw":
                lines += [BANDWIDTHS[run % 4], "0", SIXTY, when]
            else:
                lines += [MANMADE[run % 4], "0", SIXTY, when, SWITCHES[run % 4]]
    lines.append("0")
    return lines


def session_text(program, kind):
    lines = blocks_session(program) if kind == "blocks" else times_session(program)
    return "\n".join(lines) + "\n"


def write_sessions(folder):
    os.makedirs(folder, exist_ok=True)
    for program in PROGRAMS:
        for kind in KINDS:
            path = os.path.join(folder, f"{program}-{kind}.txt")
            with open(path, "w", encoding="ascii") as f:
                f.write(session_text(program, kind))
            print(path)


class Build:
    """The executables and the demo data base of one build tree."""

    def __init__(self, folder):
        self.folder = os.path.abspath(folder)
        for program in PROGRAMS:
            if not os.access(self.executable(program), os.X_OK):
                sys.exit(f"sessions.py: {self.executable(program)} is missing; build first")
        if not os.path.isfile(os.path.join(self.folder, "demo", "ISCOF1")):
            sys.exit(f"sessions.py: no demo data base in {self.folder}/demo; build first")

    def executable(self, program):
        return os.path.join(self.folder, program, program)


def fresh_folder(demo):
    folder = tempfile.mkdtemp(prefix="noise-session-")
    for name in os.listdir(demo):
        shutil.copy(os.path.join(demo, name), folder)
    return folder


def run_once(executable, answers, demo):
    """One run in a fresh folder: wall seconds, processor seconds, and the console and listing
    bytes."""
    folder = fresh_folder(demo)
    try:
        with open(answers, "rb") as stdin, tempfile.TemporaryFile() as stdout:
            start = time.perf_counter()
            child = subprocess.Popen([executable], stdin=stdin, stdout=stdout,
                                     stderr=subprocess.DEVNULL, cwd=folder)
            _, status, usage = os.wait4(child.pid, 0)
            wall = time.perf_counter() - start
            child.returncode = os.waitstatus_to_exitcode(status)
            stdout.seek(0)
            console = stdout.read()
        listing_path = os.path.join(folder, LISTING[os.path.basename(executable)])
        with open(listing_path, "rb") as f:
            listing = f.read()
        if child.returncode != 0:
            sys.exit(f"sessions.py: {executable} < {answers} ended with {child.returncode}")
        return wall, usage.ru_utime + usage.ru_stime, console, listing
    finally:
        shutil.rmtree(folder)


def peak_memory(executable, answers, demo):
    """The peak resident memory of one run, KiB. The kernel counts into a process's peak the
    memory of the process it was forked from, so the program is started from the small GNU
    time, not from this interpreter (whose size would hide the program's)."""
    folder = fresh_folder(demo)
    try:
        report = os.path.join(folder, "peak-memory")
        with open(answers, "rb") as stdin:
            subprocess.run([TIME, "-f", "%M", "-o", report, executable], stdin=stdin,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=folder,
                           check=True)
        with open(report, encoding="ascii") as f:
            return int(f.read().split()[-1])
    finally:
        shutil.rmtree(folder)


def instructions(executable, answers, demo):
    """The instructions of one run, counted by callgrind from the first instruction of the
    process (the dynamic loading included)."""
    folder = fresh_folder(demo)
    try:
        with open(answers, "rb") as stdin:
            result = subprocess.run(
                ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", executable],
                stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, cwd=folder,
                check=False)
        found = re.search(rb"Collected\s*:\s*(\d+)", result.stderr)
        if not found:
            sys.exit(f"sessions.py: callgrind gave no count for {executable}")
        return int(found.group(1))
    finally:
        shutil.rmtree(folder)


def measure(args):
    candidate = Build(args.build)
    baseline = Build(args.baseline) if args.baseline else None
    builds = [("candidate", candidate)] + ([("baseline", baseline)] if baseline else [])
    # Both builds read the same data base: the candidate's demo.
    demo = os.path.join(candidate.folder, "demo")
    sessions = tempfile.mkdtemp(prefix="noise-answers-")
    rows = []
    try:
        for program in PROGRAMS:
            for kind in KINDS:
                name = f"{program}-{kind}"
                if args.only and args.only not in name:
                    continue
                answers = os.path.join(sessions, name + ".txt")
                with open(answers, "w", encoding="ascii") as f:
                    f.write(session_text(program, kind))
                figures = {label: {"wall": [], "cpu": [], "rss": []} for label, _ in builds}
                outputs = {}
                for n in range(args.runs):
                    # Interleaved, in alternating order, so that a slow spell of the machine
                    # falls on both builds alike.
                    order = builds if n % 2 == 0 else list(reversed(builds))
                    for label, build in order:
                        wall, cpu, console, listing = run_once(build.executable(program),
                                                               answers, demo)
                        figures[label]["wall"].append(wall)
                        figures[label]["cpu"].append(cpu)
                        outputs.setdefault(label, (console, listing))
                for n in range(5):
                    for label, build in builds:
                        figures[label]["rss"].append(
                            peak_memory(build.executable(program), answers, demo))
                same = None
                if baseline:
                    same = outputs["candidate"] == outputs["baseline"]
                counts = {}
                if not args.no_callgrind:
                    for label, build in builds:
                        counts[label] = instructions(build.executable(program), answers, demo)
                listing_lines = outputs["candidate"][1].count(b"\n")
                rows.append((name, listing_lines, figures, counts, same))
                report_row(rows[-1], baseline is not None)
    finally:
        shutil.rmtree(sessions)
    if baseline and not all(row[4] for row in rows):
        sys.exit("sessions.py: the builds wrote different bytes")


def report_row(row, with_baseline):
    name, lines, figures, counts, same = row
    print(f"{name}  ({lines} listing lines)")
    for label in figures:
        f = figures[label]
        wall = statistics.median(f["wall"]) * 1000
        fastest = min(f["wall"]) * 1000
        cpu = statistics.median(f["cpu"]) * 1000
        rss = statistics.median(f["rss"])
        ins = f"{counts[label]:>13,d} instructions" if label in counts else ""
        print(f"  {label:9s} wall {wall:8.2f} ms (fastest {fastest:7.2f})  cpu {cpu:8.2f} ms  "
              f"peak {rss:6.0f} KiB  {ins}")
    if with_baseline:
        c, b = figures["candidate"], figures["baseline"]
        share = [f"wall {statistics.median(c['wall']) / statistics.median(b['wall']):6.1%}",
                 f"fastest {min(c['wall']) / min(b['wall']):6.1%}",
                 f"cpu {statistics.median(c['cpu']) / statistics.median(b['cpu']):6.1%}",
                 f"peak {statistics.median(c['rss']) / statistics.median(b['rss']):6.1%}"]
        if counts:
            share.append(f"instructions {counts['candidate'] / counts['baseline']:6.1%}")
        print("  share of baseline: " + "  ".join(share))
        print("  same console and listing bytes: " + ("yes" if same else "NO"))
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    write = commands.add_parser("write", help="write the answer files")
    write.add_argument("folder")
    run = commands.add_parser("measure", help="time and count the sessions")
    here = os.path.dirname(os.path.abspath(__file__))
    run.add_argument("--build", default=os.path.join(here, "..", "..", "build", "release"),
                     help="build tree of the programs measured (default: build/release)")
    run.add_argument("--baseline", help="build tree to compare with, in the same run")
    run.add_argument("--runs", type=int, default=21, help="runs of each session (default 21)")
    run.add_argument("--no-callgrind", action="store_true", help="do not count instructions")
    run.add_argument("--only", help="only the sessions whose name holds this text")
    args = parser.parse_args()
    if args.command == "write":
        write_sessions(args.folder)
    else:
        measure(args)


if __name__ == "__main__":
    main()
