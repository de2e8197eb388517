"""The explorer's server under hostile load on 127.0.0.1: answer times of a user's requests while
2,000 idle connections are held open (each reopened a while after the server closes it), 50 busy
clients ask for site tables and one heavy grid request runs; the server's resident memory; and
how soon it answers once the idle connections are gone. Then, one at a time, the largest
requests within the caps (a grid and a point request of the most values, a map of the most grid
points) with the server's memory at their peak and after them, and thousands of new pictures
with the memory after every few hundred.

    PYTHONPATH=build/release/python /usr/bin/python3 bench/explore_load.py \
        --db build/release/demo [--idle 2000] [--reopen-after 1] [--busy 50] [--seconds 20] \
        [--pictures 3000]

``--reopen-after 0`` reopens a closed connection at once: a flood of new connections rather than
idle ones, which the server meets by closing the connection idle longest for each new one.

The server runs as its own process (``python3 -m noisemodel.explore --port 0``); the idle
connections, the busy clients and the timed user are threads of this one. Every phase is
bounded in time, every connection is to the loopback address.
"""

import argparse
import http.client
import itertools
import os
import resource
import selectors
import socket
import statistics
import subprocess
import sys
import threading
import time

MAX_IDLE = 5000
MAX_BUSY = 200
MAX_SECONDS = 120
MAX_PICTURES = 20000
#: The largest requests within the caps: 2,000,000 values (1001 x 1998 grid points, 10,000
#: sites x 200 frequencies) and a map of 996,872 grid points.
LARGEST = {
    "grid": "/api/grid?lat=-90:90:0.18&lon=-180:180:0.1802&freq=10&month=1&utc=0&manmade=rural",
    "point": "/api/point?lat=" + ",".join(str(n % 90) for n in range(10000))
             + "&lon=10&freq=0.15:30:0.15&month=1&utc=0&manmade=rural",
    "map": "/api/map.png?freq=10&month=1&utc=0&manmade=rural&quantity=overall&step=0.255",
}
HEAVY = "/api/grid?lat=-90:90:0.2&lon=-180:180:0.4&freq=10&month=1&utc=0&manmade=rural"

_sites = itertools.count()


def site_target():
    n = next(_sites)
    return (f"/api/table?lat={-60 + (n * 7) % 120}.{n % 10}&lon={-170 + (n * 13) % 340}.5"
            "&month=1&utc=0&manmade=rural")


def get(port, target, connection=None, timeout=30):
    """(seconds, status) of one request, on a connection of its own unless one is given."""
    start = time.perf_counter()
    own = connection is None
    connection = connection or http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    try:
        connection.request("GET", target)
        response = connection.getresponse()
        response.read()
        return time.perf_counter() - start, response.status
    finally:
        if own:
            connection.close()


def resident_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return float("nan")


def largest(port, pid, idle_mb):
    """Each largest request alone: its time, the memory at its peak and after it."""
    for name, target in LARGEST.items():
        peak, done = [resident_mb(pid)], threading.Event()

        def watch():
            while not done.is_set():
                peak[0] = max(peak[0], resident_mb(pid))
                time.sleep(0.01)
        watcher = threading.Thread(target=watch, daemon=True)
        watcher.start()
        start = time.perf_counter()
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=300)
        connection.request("GET", target)
        response = connection.getresponse()
        size = 0
        while True:
            piece = response.read(1 << 20)
            if not piece:
                break
            size += len(piece)
        connection.close()
        seconds = time.perf_counter() - start
        done.set()
        watcher.join()
        time.sleep(0.5)
        print(f"{'the largest ' + name + ' request':<44} {seconds:8.2f} s, status "
              f"{response.status}, {size / 1e6:.0f} MB; memory above idle: peak "
              f"{peak[0] - idle_mb:.0f} MB, after {resident_mb(pid) - idle_mb:.0f} MB", flush=True)


def pictures(port, pid, count):
    """New pictures one after another: the memory after every few hundred."""
    marks = []
    for n in range(count):
        target = (f"/api/frequency.png?lat={-60 + (n * 7) % 120}.{n % 10}"
                  f"&lon={-170 + (n * 13) % 340}&month={1 + n % 12}&utc={n % 24}&manmade=rural")
        get(port, target)
        if (n + 1) % 250 == 0:
            marks.append(resident_mb(pid))
    if not marks:
        return
    print(f"{'resident memory over ' + str(count) + ' new pictures':<44} "
          + " ".join(f"{mb:.0f}" for mb in marks) + " MB (every 250)")
    settled = marks[1:] or marks
    print(f"{'  after the first 250: band':<44} {max(settled) - min(settled):8.1f} MB", flush=True)


def report(label, times):
    if not times:
        print(f"{label:<44} none answered", flush=True)
        return
    ordered = sorted(times)
    p95 = ordered[min(len(ordered) - 1, int(round(0.95 * (len(ordered) - 1))))]
    print(f"{label:<44} n={len(times):<6} median {1000 * statistics.median(times):8.1f} ms"
          f"  p95 {1000 * p95:8.1f} ms  max {1000 * ordered[-1]:8.1f} ms", flush=True)


class IdleFlood:
    """Connections that send nothing, each reopened a while after the server closes it."""

    def __init__(self, port, count, reopen_after):
        self.port, self.count, self.reopen_after = port, count, reopen_after
        self.closed = []  # (time to reopen, count)
        self.selector = selectors.DefaultSelector()
        self.reopened = 0
        self.stop = threading.Event()
        for _ in range(count):
            self._open()
        self.thread = threading.Thread(target=self._hold, daemon=True)
        self.thread.start()

    def _open(self):
        sock = socket.socket()
        sock.setblocking(False)
        sock.connect_ex(("127.0.0.1", self.port))
        self.selector.register(sock, selectors.EVENT_READ)

    def _hold(self):
        due = []
        while not self.stop.is_set():
            for key, _events in self.selector.select(timeout=0.05):
                self.selector.unregister(key.fileobj)
                key.fileobj.close()
                due.append(time.monotonic() + self.reopen_after)
            now = time.monotonic()
            while due and due[0] <= now and not self.stop.is_set():
                due.pop(0)
                self._open()
                self.reopened += 1

    def close(self):
        self.stop.set()
        self.thread.join()
        for key in list(self.selector.get_map().values()):
            key.fileobj.close()
        self.selector.close()


def busy_clients(port, count, until, times, refused):
    def work():
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        while time.monotonic() < until:
            try:
                seconds, status = get(port, site_target(), connection)
            except OSError:
                connection.close()
                connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
                continue
            (times if status == 200 else refused).append(seconds)
        connection.close()
    threads = [threading.Thread(target=work, daemon=True) for _ in range(count)]
    for thread in threads:
        thread.start()
    return threads


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--db", default="build/release/demo")
    parser.add_argument("--idle", type=int, default=2000, help="idle connections held open")
    parser.add_argument("--reopen-after", type=float, default=1.0,
                        help="seconds before a connection the server closed is reopened")
    parser.add_argument("--busy", type=int, default=50, help="busy clients")
    parser.add_argument("--seconds", type=float, default=20.0, help="the loaded phase, s")
    parser.add_argument("--pictures", type=int, default=3000,
                        help="new pictures drawn after the load (0: none)")
    parser.add_argument("--no-largest", action="store_true",
                        help="leave out the largest requests within the caps")
    args = parser.parse_args()
    if not 0 <= args.idle <= MAX_IDLE or not 0 <= args.busy <= MAX_BUSY \
            or not 0 < args.seconds <= MAX_SECONDS or not 0 <= args.pictures <= MAX_PICTURES:
        parser.error(f"--idle 0 to {MAX_IDLE}, --busy 0 to {MAX_BUSY}, --seconds above 0 up "
                     f"to {MAX_SECONDS}, --pictures 0 to {MAX_PICTURES}")
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    wanted = args.idle + args.busy + 64
    if soft < wanted:
        if hard != resource.RLIM_INFINITY and hard < wanted:
            sys.exit(f"explore_load: {wanted} open files needed, the limit is {hard}")
        resource.setrlimit(resource.RLIMIT_NOFILE, (wanted, hard))

    server = subprocess.Popen(
        [sys.executable, "-m", "noisemodel.explore", "--db", args.db, "--port", "0"],
        stdout=subprocess.PIPE, text=True, env=dict(os.environ, PYTHONUNBUFFERED="1"))
    flood = None
    try:
        line = server.stdout.readline()
        if "http://" not in line:
            sys.exit(f"explore_load: the server did not start: {line!r}")
        port = int(line.split("http://127.0.0.1:")[1].split("/")[0])
        print(f"server on port {port}: {args.idle} idle connections (reopened after "
              f"{args.reopen_after:g} s), {args.busy} busy clients, one heavy request, "
              f"{args.seconds:g} s", flush=True)
        get(port, site_target())
        alone = [get(port, site_target())[0] for _ in range(50)]
        report("a user's site request, alone", alone)
        idle_mb = resident_mb(server.pid)
        print(f"{'resident memory, idle':<44} {idle_mb:8.1f} MB", flush=True)

        flood = IdleFlood(port, args.idle, max(0.0, args.reopen_after))
        until = time.monotonic() + args.seconds
        busy, refused = [], []
        threads = busy_clients(port, args.busy, until, busy, refused)
        heavy = {}
        heavy_thread = threading.Thread(
            target=lambda: heavy.update(zip(("seconds", "status"),
                                            get(port, HEAVY, timeout=args.seconds + 60))),
            daemon=True)
        heavy_thread.start()
        user, failed, peak = [], 0, idle_mb
        while time.monotonic() < until:
            try:
                seconds, status = get(port, site_target(), timeout=10)
                if status == 200:
                    user.append(seconds)
                else:
                    failed += 1
            except OSError:
                failed += 1
            peak = max(peak, resident_mb(server.pid))
            time.sleep(0.1)
        for thread in threads:
            thread.join()
        report("a user's site request, under the load", user)
        print(f"{'':<44} {failed} not answered (refused, closed or timed out)")
        report("busy clients' site requests", busy)
        print(f"{'':<44} {len(refused)} refused ({len(busy) / args.seconds:.0f} answered/s)")
        print(f"{'idle connections closed by the server':<44} {flood.reopened}")
        heavy_thread.join(timeout=60)
        if heavy:
            print(f"{'the heavy grid request':<44} {heavy['seconds']:8.2f} s, "
                  f"status {heavy['status']}")
        else:
            print(f"{'the heavy grid request':<44} not answered within the phase and 60 s")
        print(f"{'resident memory, peak under the load':<44} {peak:8.1f} MB", flush=True)

        flood.close()
        flood = None
        start = time.perf_counter()
        while True:
            try:
                get(port, site_target(), timeout=10)
                break
            except OSError:
                if time.perf_counter() - start > 60:
                    break
        print(f"{'first answer after the idle ones closed':<44} "
              f"{1000 * (time.perf_counter() - start):8.1f} ms")
        after = [get(port, site_target())[0] for _ in range(50)]
        report("a user's site request, after", after)
        print(f"{'resident memory, after':<44} {resident_mb(server.pid):8.1f} MB", flush=True)
        if not args.no_largest:
            # The idle size of a server that has drawn a map, as a user's server has.
            get(port, LARGEST["map"].replace("step=0.255", "step=5"))
            idle_mb = resident_mb(server.pid)
            print(f"{'resident memory, idle after a small map':<44} {idle_mb:8.1f} MB")
            largest(port, server.pid, idle_mb)
        pictures(port, server.pid, args.pictures)
    finally:
        if flood is not None:
            flood.close()
        server.terminate()
        server.wait(timeout=30)


if __name__ == "__main__":
    main()
