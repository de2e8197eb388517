#!/usr/bin/python3
"""The speed of the value interfaces against a baseline built from a pinned commit in the same
run, with the check that every value is bit for bit the baseline's.

    /usr/bin/python3 bench/compare.py [--build build/release] [--baseline be529d2] [--jobs 4]
    /usr/bin/python3 bench/compare.py --ci [--cores 0,1] ...   (the CI: bench/ci_compare.py)

The baseline commit is checked out into a temporary folder (git worktree) and built with the
release preset; the build tree given is built as it stands. Both builds get the same
measurement program (bench/compare_probe.cpp, which uses only what both value APIs have) and the
same inputs, ones both builds read alike: no frequency ranges, the demo data base of each
build, CSV columns compared by name. Each figure is the best of interleaved runs of the two
builds, so that a busy machine slows both alike (work on one thread: both builds of a round on
the same processor, a different one each round); the one request is the median of 300 runs of
each build taking turns, started and timed by the probe (a Python timer adds its own start of
a child to both).

Checked, and reported as a failure in the last lines: the quantities of 400 requests bit for
bit the same in both builds from the point evaluation and the grid (and the same between the
two), and from the Python module (db.noise); every value of the measured world grids the same
in both builds; the CSV of noisecalc's requests and grid runs the
same in both builds, column by column; the three programs' console and listing bytes of the
bench/sessions sessions the same, with their callgrind instruction counts not above the
baseline's.

It takes about a quarter of an hour (building the baseline is most of it) and is not part of
the tests. The figures of a run are in bench/README.md.
"""

import argparse
import csv
import datetime
import filecmp
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PYTHON = "/usr/bin/python3"


def run(command, **kwargs):
    return subprocess.run(command, check=True, **kwargs)


def output(command, env=None):
    return subprocess.run(command, check=True, capture_output=True, text=True,
                          env=env).stdout


class Build:
    """One build tree: its programs, its module and its demo data base."""

    def __init__(self, name, tree, build):
        self.name = name
        self.tree = tree
        self.build = build
        self.demo = os.path.join(build, "demo")
        self.probe = os.path.join(build, "bench", "compare_probe")
        self.noisecalc = os.path.join(build, "tools", "noisecalc", "noisecalc")
        self.env = dict(os.environ, PYTHONPATH=os.path.join(build, "python"))

    def probe_run(self, *args):
        return output([self.probe, *map(str, args)]).split()

    def python(self, code, *args):
        return output([PYTHON, "-c", code, *map(str, args)], env=self.env)


def build_baseline(commit, folder, jobs, existing=None):
    if existing:
        existing = os.path.abspath(existing)
        return Build("baseline", os.path.dirname(os.path.dirname(existing)), existing)
    tree = os.path.join(folder, "baseline")
    run(["git", "-C", ROOT, "worktree", "add", "--detach", tree, commit],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    shutil.copy(os.path.join(HERE, "compare_probe.cpp"), os.path.join(tree, "bench"))
    bench_cmake = os.path.join(tree, "bench", "CMakeLists.txt")
    with open(bench_cmake) as cmake:
        has_probe = "add_executable(compare_probe" in cmake.read()
    if not has_probe:
        with open(bench_cmake, "a") as cmake:
            cmake.write("\nadd_executable(compare_probe compare_probe.cpp)\n"
                        "target_link_libraries(compare_probe PRIVATE noisemodel::api)\n"
                        "noise_target_options(compare_probe)\n")
    print(f"building the baseline {commit} in {tree} ...", file=sys.stderr, flush=True)
    run(["cmake", "--preset", "release"], cwd=tree, stdout=subprocess.DEVNULL)
    run(["cmake", "--build", "--preset", "release", "-j", str(jobs)], cwd=tree,
        stdout=subprocess.DEVNULL)
    return Build("baseline", tree, os.path.join(tree, "build", "release"))


def processors():
    """The processors this process may run on."""
    return sorted(os.sched_getaffinity(0))


class pinned:
    """This process, and so every child it starts, on one processor while inside; on a machine
    whose cores are shared with other work one core may be slower than another for a while, and
    the builds of a round then run on the same one."""

    def __init__(self, cpu):
        self.cpu = cpu

    def __enter__(self):
        self.saved = os.sched_getaffinity(0)
        if self.cpu is not None:
            os.sched_setaffinity(0, {self.cpu})

    def __exit__(self, *exc):
        os.sched_setaffinity(0, self.saved)


def interleaved(builds, measure, rounds, pick=min, pin=True):
    """measure(build) for each build in turn, rounds times; pick of each build's values. With
    pin (for work on one thread), both builds of a round run on the same processor, a different
    one each round."""
    cpus = processors()
    values = {b.name: [] for b in builds}
    for r in range(rounds):
        with pinned(cpus[r * 7 % len(cpus)] if pin else None):
            for b in builds:
                values[b.name].append(measure(b))
    return {name: pick(v) for name, v in values.items()}


def wall(command, cwd=None):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   cwd=cwd)
    return time.perf_counter() - start


def peak_memory(command):
    """The peak resident memory (MB) of a run, by /usr/bin/time (the kernel's account of the
    program alone: a child's own getrusage would count this process's memory before the exec)."""
    with tempfile.NamedTemporaryFile("r") as report:
        run(["/usr/bin/time", "-f", "%M", "-o", report.name, *command],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return int(report.read().split()[-1]) / 1024


def median(values):
    values = sorted(values)
    return values[len(values) // 2]


def write_requests(path, lines):
    rng = random.Random(20261226)
    seasons = ["winter", "spring", "summer", "autumn"]
    manmade = ["business", "residential", "rural", "quiet"]
    with open(path, "w") as f:
        f.write("lat,lon,season,lmt,freq,manmade\n")
        for _ in range(lines):
            f.write(f"{rng.uniform(-89.9, 89.9):.2f},{rng.uniform(-180, 180):.2f},"
                    f"{rng.choice(seasons)},{rng.uniform(0, 23.9):.1f},"
                    f"{rng.uniform(0.01, 30):.3f},{rng.choice(manmade)}\n")


def write_survey(measurements, requests, lines):
    """A survey of lines readings (four sites, three frequencies, every ten minutes) and the
    requests file of the same sites, times and frequencies."""
    rng = random.Random(20270103)
    sites = [("a", 51.5, -0.5), ("b", 40.0, -100.0), ("c", -33.9, 18.4), ("d", 35.0, 139.0)]
    freqs = [3.5, 7.1, 14.2]
    start = datetime.datetime(2026, 3, 1)
    with open(measurements, "w") as m, open(requests, "w") as r:
        m.write("name,lat,lon,time,freq,level,level_unit,level_bandwidth\n")
        r.write("name,lat,lon,month,utc,freq\n")
        for i in range(lines):
            name, lat, lon = sites[i // len(freqs) % len(sites)]
            freq = freqs[i % len(freqs)]
            t = start + datetime.timedelta(minutes=10 * (i // (len(sites) * len(freqs))))
            m.write(f"{name},{lat},{lon},{t:%Y-%m-%dT%H:%M:%S}Z,{freq},"
                    f"{rng.gauss(-100, 4):.1f},dbm,500\n")
            r.write(f"{name},{lat},{lon},{t.month},{t.hour + t.minute / 60!r},{freq}\n")


def csv_columns(path):
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    header, body = rows[0], rows[1:]
    return {name: [row[i] for row in body] for i, name in enumerate(header)}


def same_columns(paths):
    """The columns the CSV files share, compared by name: (equal, names compared)."""
    a, b = (csv_columns(p) for p in paths)
    shared = [name for name in a if name in b]
    return all(a[n] == b[n] for n in shared), shared


MODULE_DUMP = r"""
import sys, numpy as np, noisemodel
db = noisemodel.Database(sys.argv[1])
names = [q for q in noisemodel.QUANTITIES]
bad = 0
for line in open(sys.argv[2]):
    f = line.split()
    lat, lon, kind, period, time_kind, hours, freq, mm = f[:8]
    args = dict(lat=np.float32(lat), lon=np.float32(lon), freq=np.float32(freq),
                manmade=["business", "residential", "rural", "quiet"][int(mm) - 1],
                bandwidth=2700.0, receiver_nf=10.0)
    args["season" if kind == "0" else "month"] = int(period)
    args["lmt" if time_kind == "0" else "utc"] = np.float32(hours)
    r = db.noise(**args)
    got = [format(np.float32(r[q]).view(np.uint32), "08x") for q in names]
    if got != f[8:]:
        bad += 1
print(bad)
"""

DB_NOISE = r"""
import sys, timeit, noisemodel
db = noisemodel.Database(sys.argv[1])
call = lambda: db.noise(lat=35.0, lon=-75.0, freq=10.0, season=1, lmt=14.0, manmade="business")
call()
n = 2000
print(min(timeit.repeat(call, number=n, repeat=5)) / n)
"""

# The same requests given as plain Python numbers, the form db.noise evaluates in one call.
MODULE_DUMP_PLAIN = MODULE_DUMP.replace("np.float32(lat)", "float(np.float32(lat))").replace(
    "np.float32(lon)", "float(np.float32(lon))").replace(
    "np.float32(freq)", "float(np.float32(freq))").replace(
    "np.float32(hours)", "float(np.float32(hours))")


def module_plain_failures(builds, baseline_dump):
    """db.noise of the dumped requests as plain numbers against the baseline's point evaluation."""
    failures = []
    for b in builds:
        bad = int(b.python(MODULE_DUMP_PLAIN, b.demo, baseline_dump))
        if bad:
            failures.append(f"{b.name}: db.noise of plain numbers differs from the baseline's "
                            f"point evaluation in {bad} of 400 requests")
    return failures


DB_NOISE_MANY = r"""
import sys, time, numpy as np, noisemodel
db = noisemodel.Database(sys.argv[1])
random = np.random.default_rng(7)
n = 100_000
points = dict(lat=random.uniform(-90, 90, n), lon=random.uniform(-180, 180, n),
              freq=random.uniform(0.01, 30, n), month=random.integers(1, 13, n),
              utc=random.uniform(0, 23.9, n), manmade="residential", bandwidth=2700.0,
              receiver_nf=10.0)
best = float("inf")
for _ in range(3):
    start = time.perf_counter()
    db.noise(**points)
    best = min(best, time.perf_counter() - start)
print(best)
"""


def db_noise_rows(builds, rounds, row):
    """db.noise of one point and of 100,000 points (every quantity), each build on one thread."""
    row("db.noise, one point", interleaved(
        builds, lambda b: float(b.python(DB_NOISE, b.demo)) * 1e6, rounds), 0.4, unit="us")
    row("db.noise, 100,000 points, every quantity, one thread", interleaved(
        builds, lambda b: float(b.python(DB_NOISE_MANY, b.demo)), rounds), 0.9)


NETCDF_SAME = r"""
import sys, numpy as np, netCDF4
a, b = (netCDF4.Dataset(path) for path in sys.argv[1:3])
names = [n for n in a.variables if a[n].dtype == np.float32 and n in b.variables]
same = bool(names) and all(
    np.array_equal(np.ma.getdata(a[n][...]).ravel(), np.ma.getdata(b[n][...]).ravel(),
                   equal_nan=True) for n in names)
print(len(names), int(same))
"""

CUBE = r"""
import sys, time, numpy as np, noisemodel
from noisemodel import cube
lat = noisemodel.axis(-90, 90, 0.25)
lon = noisemodel.axis(-180, 180, 0.25)
ds = cube.cube(sys.argv[1], lat=lat, lon=lon, freq=np.array([7.5]), month=1,
               utc=np.array([0.0, 6.0, 12.0, 18.0]), manmade="residential",
               quantities=("overall",))
array = ds["overall"].data
best = float("inf")
for _ in range(2):
    start = time.perf_counter()
    array.compute(scheduler="synchronous")
    best = min(best, time.perf_counter() - start)
print(array.size / best)
"""


def explorer_figures(base, current, rounds, row):
    """The explorer's rows: one map request and the /api/grid document, medians of both builds'
    servers asked in turn on one processor (bench/explore_bench.py --against)."""
    import json
    medians = json.loads(output(
        [PYTHON, os.path.join(HERE, "explore_bench.py"), "--against",
         os.path.join(base.build, "python"), base.demo, os.path.join(current.build, "python"),
         current.demo, "--rounds", str(max(9, 3 * rounds)), "--json"]))
    for label, goal in (("explorer, one map request (median)", 0.4),
                        ("/api/grid JSON (median)", 0.2)):
        row(label, {name: 1000 * seconds for name, seconds in medians[label].items()}, goal,
            unit="ms")


def table_lines(rows):
    """The lines of the table of bench/README.md: (figure, baseline, current, unit, ratio, goal,
    met) a row, None where a figure has no baseline, ratio or goal."""
    def number(value, form):
        return "" if value is None else format(value, form)

    lines = ["| figure | baseline | current | unit | ratio | goal | met |",
             "| --- | ---: | ---: | --- | ---: | --- | --- |"]
    for what, b0, b1, unit, ratio, goal, met in rows:
        lines.append(f"| {what} | {number(b0, '.4g')} | {number(b1, '.4g')} | {unit} | "
                     f"{number(ratio, '.3f')} | {goal} | "
                     + ("" if met is None else "yes" if met else "**no**") + " |")
    return lines


def main():
    if "--ci" in sys.argv[1:]:
        # The CI's speed against the baseline: a run of its own (bench/ci_compare.py).
        import ci_compare
        return ci_compare.main([a for a in sys.argv[1:] if a != "--ci"])
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--baseline", default="be529d2", help="the baseline commit")
    parser.add_argument("--jobs", type=int, default=4, help="build jobs")
    parser.add_argument("--rounds", type=int, default=5, help="interleaved rounds")
    parser.add_argument("--keep", action="store_true",
                        help="keep the temporary folder with the baseline's tree and build")
    parser.add_argument("--baseline-build", metavar="DIR",
                        help="a baseline build kept by --keep (TREE/build/release), used "
                        "instead of building the commit again")
    parser.add_argument("--no-sessions", action="store_true",
                        help="skip the programs' sessions and their callgrind counts")
    args = parser.parse_args()

    folder = tempfile.mkdtemp(prefix="noise-compare-")
    base = None
    try:
        print("building the current tree ...", file=sys.stderr, flush=True)
        run(["cmake", "--build", args.build, "-j", str(args.jobs)], stdout=subprocess.DEVNULL)
        current = Build("current", ROOT, os.path.abspath(args.build))
        base = build_baseline(args.baseline, folder, args.jobs, args.baseline_build)
        builds = [base, current]
        rounds = args.rounds
        rows, failures = [], []

        def row(what, values, goal, higher_is_better=False, unit="s"):
            """A figure with its goal as a ratio to the baseline (None: shown without one)."""
            ratio = values["current"] / values["baseline"]
            if goal is None:
                met, goal_text = None, ""
            else:
                met = ratio >= goal if higher_is_better else ratio <= goal
                goal_text = (">= " if higher_is_better else "<= ") + f"{goal:g}"
            rows.append((what, values["baseline"], values["current"], unit, ratio, goal_text,
                         met))
            print(f"{what}: {values['baseline']:.4g} -> {values['current']:.4g} {unit}, "
                  f"ratio {ratio:.3f}", file=sys.stderr, flush=True)

        def compare_csv(stem, what):
            equal, names = same_columns([os.path.join(folder, f"{stem}-{b.name}.csv")
                                         for b in builds])
            if not equal:
                failures.append(f"{what}: the CSV columns differ")
            print(f"{what}: {len(names)} CSV columns compared, "
                  + ("the same" if equal else "DIFFERENT"), file=sys.stderr)

        grid_bits = {}

        def per_point(*a):
            def measure(b):
                seconds, points, values = b.probe_run("grid", *a)[:3]
                grid_bits.setdefault(a[1:], {})[b.name] = values
                return float(seconds) / float(points) * 1e9
            return measure

        def same_grid_bits():
            for (step, threads, which, _), values in grid_bits.items():
                if values["baseline"] != values["current"]:
                    failures.append(f"the {which} grid of {step} degree on {threads} threads "
                                    "differs from the baseline's")

        row("overall-noise grid, 0.25 degree, one thread, per point",
            interleaved(builds, lambda b: per_point(b.demo, 0.25, 1, "overall", 2)(b), rounds),
            0.7, unit="ns")
        row("grid of all 31 quantities (--bandwidth 2700 --receiver-nf 10), 1 degree, one "
            "thread, per point",
            interleaved(builds, lambda b: per_point(b.demo, 1, 1, "all", 2)(b), rounds), 0.75,
            unit="ns")

        def point(b):
            seconds, n = b.probe_run("point", b.demo, 20000, 2)[:2]
            return float(seconds) / float(n) * 1e9
        row("point evaluation, every quantity, per point", interleaved(builds, point, rounds),
            0.85, unit="ns")

        one = ["--lat", "35", "--lon", "-75", "--season", "winter", "--lmt", "14", "--freq",
               "10", "--manmade", "business", "--format", "csv"]
        # Timed from the current build's probe, the two builds in turn run by run: a Python
        # timer would add its own start of a child to both.
        spawn = [current.probe, "spawn", str(rounds * 60)]
        for b in builds:
            spawn += ["--", b.noisecalc, "--db", b.demo, *one]
        medians = output(spawn).split()
        # The goal of a program whose C library is shared (the thread library and the netCDF
        # writer cannot be opened from a static one).
        row("noisecalc, one request, whole process (median)",
            {b.name: float(m) for b, m in zip(builds, medians)}, 0.7, unit="ms")

        requests = os.path.join(folder, "requests.csv")
        write_requests(requests, 100_000)

        def requests_run(b):
            out = os.path.join(folder, f"requests-{b.name}.csv")
            return wall([b.noisecalc, "--db", b.demo, "--requests", requests, "--format", "csv",
                         "-o", out])
        row("noisecalc --requests, 100,000 random lines to CSV",
            interleaved(builds, requests_run, rounds, pin=False), None)
        compare_csv("requests", "noisecalc --requests")

        # The survey beside --requests of the same lines, in this build only (the baseline
        # has no survey): the fit included, at most 3 times as long.
        measurements = os.path.join(folder, "survey.csv")
        same_requests = os.path.join(folder, "survey-requests.csv")
        write_survey(measurements, same_requests, 100_000)
        survey_times = {"requests": [], "survey": []}
        for _ in range(rounds):
            survey_times["requests"].append(wall(
                [current.noisecalc, "--db", current.demo, "--requests", same_requests,
                 "--manmade", "rural", "--quantity", "overall,dl,du", "--format", "csv", "-o",
                 "/dev/null"]))
            survey_times["survey"].append(wall(
                [current.noisecalc, "survey", "--db", current.demo, "--measurements",
                 measurements, "--format", "csv", "-o", "/dev/null"]))
        requests_s = statistics.median(survey_times["requests"])
        survey_s = statistics.median(survey_times["survey"])
        rows.append(("noisecalc survey of 100,000 lines, the fit included (baseline column: "
                     "--requests of the same lines, this build)", requests_s, survey_s, "s",
                     survey_s / requests_s, "<= 3", survey_s / requests_s <= 3))
        print(f"survey {survey_s:.4g} s, --requests {requests_s:.4g} s, ratio "
              f"{survey_s / requests_s:.3f}", file=sys.stderr, flush=True)

        grid_args = ["grid", "--lat", "-90:90:0.18", "--lon", "-180:180:0.36", "--month", "1",
                     "--utc", "6", "--freq", "7.5", "--manmade", "residential", "--threads",
                     "8", "--format", "csv"]

        def grid_run(b):
            out = os.path.join(folder, f"grid-{b.name}.csv")
            return wall([b.noisecalc, *grid_args[:1], "--db", b.demo, *grid_args[1:], "-o",
                         out])
        row("noisecalc grid, 1e6 points to CSV, 8 threads",
            interleaved(builds, grid_run, rounds, pin=False), None)
        compare_csv("grid", "noisecalc grid")

        # The outputs of a large grid, written to the build's own file system (not a tmpfs).
        outputs = tempfile.mkdtemp(prefix="compare-outputs-", dir=current.build)
        world = ["--month", "1", "--utc", "6", "--freq", "7.5", "--manmade", "residential",
                 "--threads", "8"]
        grids = {"1e6": ("-90:90:0.18", "-180:180:0.36"), "1e7": ("-90:90:0.08", "-180:180:0.08"),
                 "3e7": ("-90:90:0.045", "-180:180:0.048")}

        def world_grid(b, size, fmt):
            lat, lon = grids[size]
            out = os.path.join(outputs, f"{size}-{b.name}.{fmt}")
            return out, [b.noisecalc, "grid", "--db", b.demo, "--lat", lat, "--lon", lon, *world,
                         "--format", fmt, "-o", out]

        try:
            for fmt, what in (("csv", "CSV (336 MB)"), ("netcdf", "netCDF")):
                row(f"noisecalc grid, 10,131,751 points to {what}, 8 threads (median)",
                    interleaved(builds, lambda b: wall(world_grid(b, "1e7", fmt)[1]), rounds,
                                pick=median, pin=False), 0.45)
            if not filecmp.cmp(world_grid(base, "1e7", "csv")[0],
                               world_grid(current, "1e7", "csv")[0], shallow=False):
                failures.append("noisecalc grid: the CSV of 1e7 points differs from the "
                                "baseline's")
            names, same = output([PYTHON, "-c", NETCDF_SAME, world_grid(base, "1e7", "netcdf")[0],
                                  world_grid(current, "1e7", "netcdf")[0]]).split()
            if same != "1":
                failures.append("noisecalc grid: the netCDF values of 1e7 points differ from "
                                "the baseline's")
            print(f"noisecalc grid of 1e7 points: the CSV bytes and {names} netCDF variables "
                  "compared", file=sys.stderr)
            # Peak memory, the goal under 100 MB whatever the size.
            for size in grids:
                for fmt in ("csv", "netcdf"):
                    peaks = {}
                    for b in builds:
                        out, command = world_grid(b, size, fmt)
                        peaks[b.name] = peak_memory(command)
                        os.remove(out)
                    rows.append((f"peak memory of noisecalc grid, {size} points to {fmt}",
                                 peaks["baseline"], peaks["current"], "MB",
                                 peaks["current"] / peaks["baseline"], "< 100 MB",
                                 peaks["current"] < 100))
                    print(f"peak memory, {size} points to {fmt}: {peaks['baseline']:.4g} -> "
                          f"{peaks['current']:.4g} MB", file=sys.stderr, flush=True)
        finally:
            shutil.rmtree(outputs, ignore_errors=True)

        db_noise_rows(builds, rounds, row)
        explorer_figures(base, current, rounds, row)
        row("cube of overall, 0.25 degree, one worker of one thread, points per second",
            interleaved(builds, lambda b: float(b.python(CUBE, b.demo)), max(2, rounds // 2),
                        pick=max), None, higher_is_better=True, unit="points/s")

        # Scaling: the 0.25-degree grid on 8 threads over 1, against the same ratio of the
        # yardstick, measured one after the other.
        speedups = {}
        for b in builds:
            grid1, grid8, yard1, yard8 = [], [], [], []
            for _ in range(rounds):
                # the best of three grids in one process: the pool of threads started
                grid1.append(float(per_point(b.demo, 0.25, 1, "overall", 3)(b)))
                grid8.append(float(per_point(b.demo, 0.25, 8, "overall", 3)(b)))
                # the same iterations on every thread: 8 times the work
                yard1.append(float(b.probe_run("yardstick", 1, 4000)[0]))
                yard8.append(float(b.probe_run("yardstick", 8, 4000)[0]))
            grid_speedup = min(grid1) / min(grid8)
            yard_speedup = 8 * min(yard1) / min(yard8)
            speedups[b.name] = grid_speedup / yard_speedup
            print(f"{b.name}: grid 8 threads {grid_speedup:.2f} x one thread, yardstick "
                  f"{yard_speedup:.2f} x", file=sys.stderr, flush=True)
        rows.append(("grid at 8 threads over 1 thread / yardstick's ratio",
                     speedups["baseline"], speedups["current"], "", speedups["current"],
                     ">= 0.7", speedups["current"] >= 0.7))

        # Bit for bit: the measured grids of the two builds, the point evaluation and the grid in
        # each build, the builds with each other, and the module.
        same_grid_bits()
        dumps = {}
        for b in builds:
            dumps[b.name] = os.path.join(folder, f"dump-{b.name}.txt")
            with open(dumps[b.name], "w") as f:
                if subprocess.run([b.probe, "dump", b.demo], stdout=f).returncode != 0:
                    failures.append(f"{b.name}: the grid differs from the point evaluation")
        with open(dumps["baseline"]) as f0, open(dumps["current"]) as f1:
            if f0.read() != f1.read():
                failures.append("the point evaluation differs from the baseline's")
        for b in builds:
            bad = int(b.python(MODULE_DUMP, b.demo, dumps["baseline"]))
            if bad:
                failures.append(f"{b.name}: db.noise differs from the baseline's point "
                                f"evaluation in {bad} of 400 requests")

        failures += module_plain_failures(builds, dumps["baseline"])

        sessions = ""
        if not args.no_sessions:
            result = subprocess.run(
                [PYTHON, os.path.join(HERE, "sessions", "sessions.py"), "measure", "--build",
                 current.build, "--baseline", base.build, "--runs", "3"],
                capture_output=True, text=True)
            sessions = result.stdout + result.stderr
            if result.returncode != 0:
                failures.append("the sessions: " + sessions.strip().splitlines()[-1])

        print("\n".join(table_lines(rows)))
        if sessions:
            print()
            print(sessions.rstrip())
        print()
        print("bit for bit: " + ("every check passed" if not failures else
                                 "FAILED: " + "; ".join(failures)))
        return 1 if failures else 0
    finally:
        if base is not None and not args.keep and not args.baseline_build:
            subprocess.run(["git", "-C", ROOT, "worktree", "remove", "--force", base.tree],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if args.keep:
            print(f"kept {folder} (remove the baseline's tree with git worktree remove "
                  f"--force {folder}/baseline)", file=sys.stderr)
        else:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
