#!/usr/bin/python3
"""The continuous integration's speed against a baseline commit: `.ci/run` of this tree's HEAD
and of the baseline, each in a clean clone, one after the other on the same machine.

    /usr/bin/python3 bench/compare.py --ci [--baseline be529d2] [--cores LIST]
                                           [--logs DIR] [--first current|baseline] [--keep]
                                           [--baseline-logs DIR]

Both clones are made with `git clone` into a temporary folder (this tree's HEAD: commit what is
to be measured). Each runs `bash .ci/run < /dev/null`, under `taskset -c LIST` with --cores
(`--cores 0,1` for two cores; without it, on every processor the machine gives), with the
shell's trace of its commands time-stamped into its log (BASH_ENV), so that both runs' steps
are timed alike, whatever the script says of itself. The whole run is timed from outside.

Printed: the table of bench/README.md (the whole run with its goal, at most 0.6 of the
baseline's, and each step), then the checks added since the baseline, timed apart: the CTest
entries of each preset that the baseline lacks (their times from CTest's records,
Testing/Temporary/CTestCostData.txt, each entry's own time: the entries run side by side),
the fuzz targets and the steps the baseline lacks; and the entries of the baseline that this
tree no longer has, if any (a long Python file run in parts, python/NAME/K, is the baseline's
python/NAME). Then the average number of busy processors of each step (from /proc/stat: of
the processors of --cores, or of the whole machine, whose other work counts too). The logs of
both runs and CTest's records are kept in DIR (default build/ci-compare/DATE-TIME of this
tree), the report too (report.md).

A run takes as long as both CI runs: 39 minutes on two cores (`--cores 0,1`); on the whole
machine (no --cores, nothing else running) about half an hour. Status 1 when a run failed.
"""

import argparse
import datetime
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

import compare

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PRESETS = ("release", "asan", "clang", "debug")
GOAL = 0.6

# The steps of .ci/run, each beginning at the first traced command that matches (searched from
# where the step before began); the last ends with the run.
STEPS = (
    ("the dependencies", r"tools/install-deps$"),
    ("the release build and tests", r"cmake --workflow --preset release$"),
    ("the sanitizer build and tests", r"cmake --workflow --preset asan$"),
    ("the installation and the examples", r"cmake --install build/release "),
    ("the Debian package", r"cpack -G DEB$"),
    ("the Python package and the documentation site", r"mktemp -d \S*noise-pip-"),
    ("the transcripts of the clang build", r"cmake --preset clang$"),
    ("the transcripts of the debug build", r"cmake --preset debug$"),
    ("the fuzz targets", r"scripts/run_fuzzers\.sh "),
)

# The trace of the top shell: a marker, the time, the command (BASH_ENV is read by the shell
# that runs .ci/run and removed before it starts anything, so that no other shell traces).
TRACE_MARK = "+CITRACE"
TRACE_SETUP = (
    "unset BASH_ENV\n"
    f"PS4='{TRACE_MARK} ${{EPOCHREALTIME}} '\n"
    "set -x\n"
)
TRACE_LINE = re.compile(r"^\+*" + re.escape(TRACE_MARK[1:]) + r" (\d+\.\d+) (.*)$")
OWN_STEP = re.compile(r"^ci: (.+) took (\d+) s$")
FUZZ_TARGET = re.compile(r"^== (\w+): (\d+)s$")
END_LINE = re.compile(r"^# status (\d+), (\d+\.\d+) s$")


def clone(commit, folder):
    run = dict(stdout=subprocess.DEVNULL, check=True)
    subprocess.run(["git", "clone", "--quiet", "--no-checkout", ROOT, folder], **run)
    subprocess.run(["git", "-C", folder, "checkout", "--quiet", "--detach", commit], **run)


def run_ci(tree, log_path, cores):
    """Runs .ci/run in the tree; returns (status, start, end) in seconds since the epoch."""
    setup = os.path.join(os.path.dirname(log_path), "trace-setup.sh")
    with open(setup, "w") as f:
        f.write(TRACE_SETUP)
    command = ["bash", ".ci/run"]
    if cores:
        command = ["taskset", "-c", cores] + command
    environment = dict(os.environ, BASH_ENV=setup)
    with open(log_path, "w") as log, open(os.devnull) as nothing:
        log.write(f"# {' '.join(command)} < /dev/null in {tree}\n")
        log.flush()
        start = time.time()
        status = subprocess.run(command, cwd=tree, stdin=nothing, stdout=log,
                                stderr=subprocess.STDOUT, env=environment).returncode
        end = time.time()
        log.write(f"# status {status}, {end - start:.1f} s\n")
    return status, start, end


def steps_of(lines, end):
    """The (begin, end) of each step of STEPS found in the traced commands, in seconds since
    the epoch, by name (None: absent)."""
    traced = [(float(m.group(1)), m.group(2)) for m in map(TRACE_LINE.match, lines) if m]
    begins, at = [], 0
    for name, pattern in STEPS:
        found = next((i for i in range(at, len(traced))
                      if re.match(pattern, traced[i][1])), None)
        if found is not None:
            begins.append((name, traced[found][0]))
            at = found
    spans = dict.fromkeys((name for name, _ in STEPS), None)
    for (name, begin), following in zip(begins, begins[1:] + [(None, end)]):
        spans[name] = (begin, following[1])
    return spans


def processor_list(text):
    """The processors of a taskset list (0,1 or 2-14,16)."""
    found = set()
    for part in text.split(","):
        first, _, last = part.partition("-")
        found.update(range(int(first), int(last or first) + 1))
    return found


class BusyCores(threading.Thread):
    """Samples the time the processors (all, or those of a set) spend busy, from /proc/stat,
    every half second, so that a span's average number of busy processors can be told."""

    def __init__(self, processors=None):
        super().__init__(daemon=True)
        self.processors, self.samples, self.done = processors, [], threading.Event()
        self.tick = os.sysconf("SC_CLK_TCK")

    def busy(self):
        total = 0
        with open("/proc/stat") as f:
            for line in f:
                name, *fields = line.split()
                if not re.fullmatch(r"cpu\d+", name):
                    continue
                if self.processors is not None and int(name[3:]) not in self.processors:
                    continue
                values = [int(v) for v in fields[:8]]
                total += sum(values) - values[3] - values[4]  # less idle and waiting for I/O
        return total / self.tick

    def run(self):
        while not self.done.is_set():
            self.samples.append((time.time(), self.busy()))
            self.done.wait(0.5)

    def stop(self):
        self.done.set()
        self.join()
        self.samples.append((time.time(), self.busy()))

    def average(self, begin, end):
        """The average number of busy processors from begin to end (None: too short a span)."""
        before = [s for s in self.samples if s[0] <= begin]
        after = [s for s in self.samples if s[0] >= end]
        if not before or not after or after[0][0] - before[-1][0] < 2:
            return None
        return (after[0][1] - before[-1][1]) / (after[0][0] - before[-1][0])


def cost_data(path):
    """CTest's record of the entries' times: {name: seconds} (empty when there is none)."""
    times = {}
    if os.path.isfile(path):
        with open(path) as f:
            for line in f:
                if line.startswith("---"):
                    break
                fields = line.rsplit(maxsplit=2)
                if len(fields) == 3:
                    times[fields[0]] = float(fields[2])
    return times


class Run:
    def __init__(self, name, commit, tree, logs):
        self.name, self.commit, self.tree = name, commit, tree
        self.log = os.path.join(logs, f"{name}.log")
        self.logs = logs

    def measure(self, cores):
        print(f"ci: {self.name} ({self.commit[:10]}): bash .ci/run in {self.tree}, log "
              f"{self.log}", file=sys.stderr, flush=True)
        sampler = BusyCores(processor_list(cores) if cores else None)
        sampler.start()
        try:
            status, start, end = run_ci(self.tree, self.log, cores)
        finally:
            sampler.stop()
        for preset in PRESETS:
            record = os.path.join(self.tree, "build", preset, "Testing", "Temporary",
                                  "CTestCostData.txt")
            if os.path.isfile(record):
                shutil.copy(record, self.record(preset))
        self.read(status, start, end, sampler)
        print(f"ci: {self.name}: status {self.status}, {self.wall / 60:.1f} min",
              file=sys.stderr, flush=True)

    def load(self):
        """Reads a run kept in the logs' folder instead of running it."""
        with open(self.log, errors="replace") as f:
            lines = f.read().splitlines()
        status, wall = next(map(float, m.groups()) for m in map(END_LINE.match, reversed(lines))
                            if m)
        start = next(float(m.group(1)) for m in map(TRACE_LINE.match, lines) if m)
        self.read(int(status), start, start + wall, None)

    def record(self, preset):
        return os.path.join(self.logs, f"{self.name}-{preset}-CTestCostData.txt")

    def read(self, status, start, end, sampler):
        self.status, self.wall = status, end - start
        with open(self.log, errors="replace") as f:
            lines = f.read().splitlines()
        spans = steps_of(lines, end)
        self.steps = {n: span and span[1] - span[0] for n, span in spans.items()}
        self.busy = {n: span and sampler and sampler.average(*span) for n, span in spans.items()}
        self.busy[None] = sampler and sampler.average(start, end)
        self.own_steps = [(m.group(1), int(m.group(2)))
                          for m in map(OWN_STEP.match, lines) if m]
        self.fuzz = {m.group(1): int(m.group(2)) for m in map(FUZZ_TARGET.match, lines) if m}
        self.tests = {preset: cost_data(self.record(preset)) for preset in PRESETS}


def part_of(name, entries):
    """Whether a CTest entry is a part of an entry of the other run (python/NAME/K of
    python/NAME)."""
    found = re.match(r"^(python/[^/]+)/\d+$", name)
    return bool(found) and found.group(1) in entries


def report(base, current, cores):
    rows, lines = [], []
    where = f"cores {cores}" if cores else f"{os.cpu_count()} processors"
    rows.append((f"`.ci/run`, the whole run, from a clean clone ({where})", base.wall / 60,
                 current.wall / 60, "min", current.wall / base.wall, f"<= {GOAL:g}",
                 current.wall / base.wall <= GOAL))
    added_steps = []
    for name, _ in STEPS:
        b, c = base.steps[name], current.steps[name]
        if c is not None and b is None:
            added_steps.append((name, c))
        if b is not None and c is not None:
            rows.append((f"`.ci/run`: {name}", b, c, "s", c / b, "", None))
    for name, c in added_steps:
        rows.append((f"`.ci/run`: {name} (not in the baseline)", None, c, "s", None, "", None))

    lines.append(f"Checks added since {base.commit[:10]} (CTest entries: each one's own time "
                 "from CTest's records; they run side by side):")
    for preset in PRESETS:
        old, new = base.tests[preset], current.tests[preset]
        added = sorted((n for n in new if n not in old and not part_of(n, old)),
                       key=lambda n: -new[n])
        parts = sorted(n for n in new if n not in old and part_of(n, old))
        gone = sorted(n for n in old if n not in new
                      and not any(part_of(p, {n: 0}) for p in new))
        total = sum(new[n] for n in added)
        rows.append((f"CTest entries added, {preset} preset ({len(added)}; the sum of their "
                     "times)", None, total, "s", None, "", None))
        lines.append(f"- {preset}: {len(added)} entries added ({total:.1f} s in all), "
                     f"{len(new)} entries against {len(old)}")
        lines.extend(f"  - {n}: {new[n]:.2f} s" for n in added)
        if parts:
            lines.append(f"  - in parts (a baseline entry each): {', '.join(parts)}")
        if gone:
            lines.append(f"  - entries of the baseline not run here: {', '.join(gone)}")
    fuzz = sorted(set(current.fuzz) - set(base.fuzz))
    lines.append("- fuzz targets added: " + (", ".join(f"{n} ({current.fuzz[n]} s)"
                                                      for n in fuzz) or "none"))
    for n in fuzz:
        rows.append((f"fuzz target added: {n}", None, current.fuzz[n], "s", None, "", None))
    gone_fuzz = sorted(set(base.fuzz) - set(current.fuzz))
    if gone_fuzz:
        lines.append("- fuzz targets of the baseline not run here: " + ", ".join(gone_fuzz))
    lines.append("- steps of .ci/run the baseline lacks: " + (", ".join(
        f"{n} ({t:.0f} s)" for n, t in added_steps) or "none"))
    def busy(run, name):
        value = run.busy.get(name)
        return "-" if value is None else f"{value:.2f}"

    lines.append("Busy processors on average (the baseline's / this tree's; the processors "
                 "of the run, or the whole machine's when it is not pinned): the whole run "
                 f"{busy(base, None)} / {busy(current, None)}; " + "; ".join(
                     f"{n} {busy(base, n)} / {busy(current, n)}" for n, _ in STEPS))
    for run in (base, current):
        lines.append(f"The steps as {run.name}'s .ci/run times them itself: " + (
            "; ".join(f"{n} {t} s" for n, t in run.own_steps) or "none"))
    for run in (base, current):
        if run.status != 0:
            lines.append(f"FAILED: the {run.name}'s .ci/run ended with status {run.status} "
                         f"(see {run.log})")
    return rows, lines


def main(argv=None):
    parser = argparse.ArgumentParser(prog="compare.py --ci",
                                     description=__doc__.split("\n\n")[0])
    parser.add_argument("--baseline", default="be529d2", help="the baseline commit")
    parser.add_argument("--cores", metavar="LIST",
                        help="run both under taskset -c LIST (e.g. 0,1); default: unpinned")
    parser.add_argument("--logs", metavar="DIR", help="where the logs are kept (default "
                        "build/ci-compare/DATE-TIME)")
    parser.add_argument("--first", choices=("current", "baseline"), default="current",
                        help="which run goes first (default current)")
    parser.add_argument("--keep", action="store_true",
                        help="keep the clones with their builds (they are in the logs' folder)")
    parser.add_argument("--baseline-logs", metavar="DIR",
                        help="take the baseline's run from the logs of an earlier run (DIR) "
                        "instead of running it again, for repeated runs of this tree (the "
                        "two are then not one after the other: say so with the figures)")
    args = parser.parse_args(argv)

    stamp = datetime.datetime.now().strftime("%Y%m%d-%H%M%S")
    logs = os.path.abspath(args.logs or os.path.join(ROOT, "build", "ci-compare", stamp))
    os.makedirs(logs, exist_ok=True)
    folder = os.path.join(logs, "clones") if args.keep else tempfile.mkdtemp(
        prefix="noise-ci-compare-")
    os.makedirs(folder, exist_ok=True)
    try:
        commits = {
            "current": subprocess.run(["git", "-C", ROOT, "rev-parse", "HEAD"], check=True,
                                      capture_output=True, text=True).stdout.strip(),
            "baseline": subprocess.run(["git", "-C", ROOT, "rev-parse", args.baseline],
                                       check=True, capture_output=True,
                                       text=True).stdout.strip(),
        }
        runs = {}
        for name, commit in commits.items():
            tree = os.path.join(folder, name)
            if name == "baseline" and args.baseline_logs:
                runs[name] = Run(name, commit, None, os.path.abspath(args.baseline_logs))
                runs[name].load()
                continue
            clone(commit, tree)
            runs[name] = Run(name, commit, tree, logs)
        order = ["current", "baseline"] if args.first == "current" else ["baseline", "current"]
        for name in order:
            if runs[name].tree is not None:
                runs[name].measure(args.cores)
        rows, lines = report(runs["baseline"], runs["current"], args.cores)
        with open(os.path.join(logs, "report.md"), "w") as f:
            f.write(f"`.ci/run` of {commits['current'][:10]} against {commits['baseline'][:10]}"
                    f", {'taskset -c ' + args.cores if args.cores else 'unpinned'}, {stamp}"
                    + (f" (the baseline's run of {args.baseline_logs})" if args.baseline_logs
                       else "") + "\n\n")
            for line in compare.table_lines(rows):
                f.write(line + "\n")
            f.write("\n" + "\n".join(lines) + "\n")
        with open(os.path.join(logs, "report.md")) as f:
            print(f.read(), end="")
        print(f"kept: {logs}", file=sys.stderr)
        return 0 if all(r.status == 0 for r in runs.values()) else 1
    finally:
        if not args.keep:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
