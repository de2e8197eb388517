"""Load of the explorer's JSON API on 127.0.0.1: the time from a changed control to the redrawn
map, the latency of a site request alone and while maps are drawn, and requests per second of
several concurrent clients; or, with --against, one map request and one /api/grid document of
two builds side by side.

    PYTHONPATH=build/release/python /usr/bin/python3 bench/explore_bench.py \
        --db build/release/demo [--step 1] [--clients 4] [--seconds 10]
    /usr/bin/python3 bench/explore_bench.py --against BASE/python BASE/demo \
        CURRENT/python CURRENT/demo [--rounds 15] [--cpu N] [--json]

The server runs as its own process (``python3 -m noisemodel.explore --port 0``), the clients
are threads of this one. A changed control is one map request (the map's view, drawn by the
server) and the picture it names, each for a view not drawn before, so that nothing comes from
the server's store of pictures; the goal is at most 1 s on the demo data base at 1 degree. A
site request is the table of one site (``/api/table``), a new site each time. Every phase is
bounded in requests and in time.

With --against the two servers (each its build's module on PYTHONPATH, its own demo data base)
run on one processor (--cpu, by default the last this process may use; the clients on the
others), and each round asks both, in turn, for the same map of a view not drawn before
(``/api/map``, the page's picture drawn: no picture comes from a store) and for the document of
``/api/grid`` (the world at 1 degree); the medians of each build and their ratios are printed
(and with --json as one JSON object).
"""

import argparse
import http.client
import itertools
import json
import os
import statistics
import subprocess
import sys
import threading
import time

MAX_CLIENTS = 32
MAX_SECONDS = 120


def percentile(values, share):
    ordered = sorted(values)
    if not ordered:
        return float("nan")
    index = min(len(ordered) - 1, max(0, int(round(share * (len(ordered) - 1)))))
    return ordered[index]


class Client:
    """One keep-alive connection to the server."""

    def __init__(self, port):
        self.port = port
        self.connection = http.client.HTTPConnection("127.0.0.1", port, timeout=120)

    def get(self, target):
        start = time.perf_counter()
        self.connection.request("GET", target)
        response = self.connection.getresponse()
        body = response.read()
        if response.status != 200:
            raise RuntimeError(f"GET {target}: {response.status} {body[:200]!r}")
        return time.perf_counter() - start, body

    def close(self):
        self.connection.close()


# Distinct views and sites, so that every request is computed (and drawn) anew.
_views = itertools.count()
_sites = itertools.count()
_lock = threading.Lock()


def map_target(step, n=None):
    if n is None:
        with _lock:
            n = next(_views)
    freq = 2 + (n % 2800) / 100          # 2.00, 2.01, ... MHz
    return (f"/api/map?quantity=overall&freq={freq:.2f}&month={n % 12 + 1}&utc={n % 24}"
            f"&manmade=rural&unit=dbw&step={step:g}")


def site_target():
    with _lock:
        n = next(_sites)
    lat, lon = -60 + (n * 7.3) % 120, -180 + (n * 13.7) % 360
    return (f"/api/table?lat={lat:.1f}&lon={lon:.1f}&month=1&utc=0&manmade=rural&unit=dbw")


def changed_control(client, step):
    """A changed control on the page: the map's view, then its picture."""
    target = map_target(step)
    first, body = client.get(target)
    image = body.split(b'"image": "')[1].split(b'"')[0].decode()
    second, _ = client.get(image)
    return first + second


def run_for(seconds, count, work):
    """work() repeated until count results or seconds have passed: the results."""
    results = []
    end = time.perf_counter() + seconds
    while len(results) < count and time.perf_counter() < end:
        results.append(work())
    return results


def report(label, times):
    print(f"{label:<46} n={len(times):4d}  median {1000 * statistics.median(times):8.1f} ms"
          f"  p99 {1000 * percentile(times, 0.99):8.1f} ms  max {1000 * max(times):8.1f} ms",
          flush=True)


def start_server(db, python_path=None, cpu=None):
    """A server of the explorer as its own process (on one processor when cpu is given), and
    its port."""
    env = dict(os.environ, PYTHONUNBUFFERED="1")
    if python_path is not None:
        env["PYTHONPATH"] = python_path
    server = subprocess.Popen(
        [sys.executable, "-m", "noisemodel.explore", "--db", db, "--port", "0"],
        stdout=subprocess.PIPE, text=True, env=env,
        preexec_fn=None if cpu is None else lambda: os.sched_setaffinity(0, {cpu}))
    line = server.stdout.readline()
    if "http://" not in line:
        server.terminate()
        sys.exit(f"explore_bench: the server did not start: {line!r}")
    return server, int(line.split("http://127.0.0.1:")[1].split("/")[0])


#: The figures of --against: label -> the target of round n.
AGAINST = {
    "explorer, one map request (median)": map_target,
    "/api/grid JSON (median)": lambda step, n: (
        f"/api/grid?freq={2 + n % 2800 / 100:.2f}&month={n % 12 + 1}&utc={n % 24}"
        "&manmade=rural&quantity=overall"),
}


def against(builds, rounds, cpu, step):
    """Medians of the figures of AGAINST for builds [(name, python path, demo)], interleaved
    round by round on one processor: {label: {name: seconds}}."""
    if cpu is None:
        cpu = sorted(os.sched_getaffinity(0))[-1]
    others = sorted(os.sched_getaffinity(0) - {cpu})
    if others:
        os.sched_setaffinity(0, others)
    servers = {}
    try:
        for name, python_path, db in builds:
            servers[name] = start_server(db, python_path, cpu)
        clients = {name: Client(port) for name, (_server, port) in servers.items()}
        times = {label: {name: [] for name in clients} for label in AGAINST}
        # A first round, not timed, loads the plotting library and fills the caches.
        for n in range(-1, rounds):
            for label, target in AGAINST.items():
                request = target(step, 100_000 + n if n >= 0 else 99_999)
                for name, client in clients.items():
                    seconds, _body = client.get(request)
                    if n >= 0:
                        times[label][name].append(seconds)
        for client in clients.values():
            client.close()
        return {label: {name: statistics.median(values) for name, values in by_build.items()}
                for label, by_build in times.items()}
    finally:
        for server, _port in servers.values():
            server.terminate()
            server.wait(timeout=30)


def main_against(args):
    (base_path, base_db), (current_path, current_db) = zip(*[iter(args.against)] * 2)
    medians = against([("baseline", base_path, base_db), ("current", current_path, current_db)],
                      args.rounds, args.cpu, args.step)
    if args.json:
        print(json.dumps(medians))
        return
    for label, by_build in medians.items():
        print(f"{label:<40} baseline {1000 * by_build['baseline']:8.1f} ms  current "
              f"{1000 * by_build['current']:8.1f} ms  ratio "
              f"{by_build['current'] / by_build['baseline']:.3f}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--db", default="build/release/demo")
    parser.add_argument("--step", type=float, default=1.0, help="map grid step, degrees")
    parser.add_argument("--clients", type=int, default=4,
                        help=f"concurrent clients, 1 to {MAX_CLIENTS} (default 4)")
    parser.add_argument("--seconds", type=float, default=10.0,
                        help=f"the longest time of each phase, at most {MAX_SECONDS} s")
    parser.add_argument("--maps", type=int, default=12, help="changed controls timed")
    parser.add_argument("--sites", type=int, default=300, help="site requests timed")
    parser.add_argument("--against", nargs=4, metavar=("BASE_PYTHONPATH", "BASE_DB",
                                                       "PYTHONPATH", "DB"),
                        help="one map request and /api/grid of two builds, interleaved")
    parser.add_argument("--rounds", type=int, default=15, help="rounds of --against")
    parser.add_argument("--cpu", type=int, help="the processor of the servers of --against")
    parser.add_argument("--json", action="store_true", help="--against's medians as JSON")
    args = parser.parse_args()
    if args.against:
        main_against(args)
        return
    if not 1 <= args.clients <= MAX_CLIENTS or not 0 < args.seconds <= MAX_SECONDS:
        parser.error(f"--clients 1 to {MAX_CLIENTS}, --seconds above 0 up to {MAX_SECONDS}")

    server, port = start_server(args.db)
    try:
        print(f"server on port {port}: {args.db}, map step {args.step:g} degrees, "
              f"{args.clients} clients, at most {args.seconds:g} s a phase", flush=True)
        client = Client(port)
        changed_control(client, args.step)  # the first drawing loads the plotting library

        maps = run_for(args.seconds, args.maps, lambda: changed_control(client, args.step))
        report("changed control -> redrawn map", maps)
        goal = "met" if max(maps) <= 1.0 else "NOT met"
        print(f"{'':<46} goal of at most 1 s (every one): {goal}")

        alone = run_for(args.seconds, args.sites, lambda: client.get(site_target())[0])
        report("site request alone", alone)

        # Site requests while args.clients - 1 other clients (at least one) draw maps.
        stop = threading.Event()
        drawn = []

        def draw_maps():
            other = Client(port)
            while not stop.is_set():
                drawn.append(changed_control(other, args.step))
            other.close()

        drawers = [threading.Thread(target=draw_maps) for _ in range(max(1, args.clients - 1))]
        for thread in drawers:
            thread.start()
        time.sleep(0.2)
        busy = run_for(args.seconds, args.sites, lambda: client.get(site_target())[0])
        stop.set()
        for thread in drawers:
            thread.join()
        report(f"site request while {len(drawers)} clients draw maps", busy)
        report("  (their maps meanwhile)", drawn)

        # Throughput of the clients at once: sites only, and three sites to one map.
        for label, every in (("sites only", 0), ("3 sites to 1 map", 4)):
            counts = [0] * args.clients
            stop = threading.Event()

            def work(index):
                own = Client(port)
                for n in itertools.count():
                    if stop.is_set():
                        break
                    if every and n % every == every - 1:
                        changed_control(own, args.step)
                    else:
                        own.get(site_target())
                    counts[index] += 1
                own.close()

            workers = [threading.Thread(target=work, args=(i,)) for i in range(args.clients)]
            start = time.perf_counter()
            for thread in workers:
                thread.start()
            time.sleep(args.seconds)
            stop.set()
            for thread in workers:
                thread.join()
            elapsed = time.perf_counter() - start
            print(f"{'throughput, ' + label:<46} {sum(counts) / elapsed:8.1f} requests/s "
                  f"({sum(counts)} in {elapsed:.1f} s)", flush=True)
        client.close()
    finally:
        server.terminate()
        server.wait(timeout=30)


if __name__ == "__main__":
    main()
