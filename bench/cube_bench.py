"""Throughput of noise cubes, in points per second: one process on one thread, and a local
cluster of one worker process per core, computing in memory and writing Zarr.

    PYTHONPATH=build/release/python /usr/bin/python3 bench/cube_bench.py \
        --db build/release/demo [--step 0.25] [--maps 16] [--workers N]

The cube is one month, --maps maps (hours x frequencies) of the --step degree world grid, of
the overall noise. Cluster start-up and the first opening of the data base in every worker are
not timed.
"""

import argparse
import os
import shutil
import sys
import tempfile
import time

import numpy as np

import noisemodel
from noisemodel import cube


def _timed(label, points, work, repeat):
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        work()
        best = min(best, time.perf_counter() - start)
    print(f"{label:<44} {best:8.2f} s  {points / best:12.4g} points/s", flush=True)
    return points / best


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--db", default="build/release/demo")
    parser.add_argument("--step", type=float, default=0.25, help="grid step, degrees")
    parser.add_argument("--maps", type=int, default=60, help="hours x frequencies, 4 or more")
    parser.add_argument("--quantity", default="overall")
    parser.add_argument("--workers", type=int, default=len(os.sched_getaffinity(0)))
    parser.add_argument("--repeat", type=int, default=2)
    args = parser.parse_args()

    lat = noisemodel.axis(-90, 90, args.step)
    lon = noisemodel.axis(-180, 180, args.step)
    hours = np.arange(4) * 6.0
    freqs = np.geomspace(0.5, 30.0, max(1, args.maps // 4))
    ds = cube.cube(args.db, lat=lat, lon=lon, freq=freqs, month=1, utc=hours,
                   manmade="residential", quantities=(args.quantity,))
    array = ds[args.quantity].data
    points = array.size
    print(f"noisemodel {noisemodel.__version__}; {lat.size} x {lon.size} grid, "
          f"{array.size // (lat.size * lon.size)} maps, {points:.3g} points of "
          f"'{args.quantity}', chunks {array.chunksize}, {array.npartitions} tasks; "
          f"{args.workers} workers", flush=True)

    single = _timed("one process, one thread", points,
                    lambda: array.compute(scheduler="synchronous"), args.repeat)
    _timed(f"one process, {args.workers} threads", points,
           lambda: array.compute(scheduler="threads", num_workers=args.workers), args.repeat)

    import distributed
    cluster, client = cube.local_cluster(args.workers)
    with cluster, client:
        # every worker opens the data base before the clock starts
        warm = cube.cube(args.db, lat=lat[:2], lon=lon[:2],
                         freq=np.geomspace(1.0, 30.0, -(-4 * args.workers // 24)), month=1,
                         utc=np.arange(24.0), manmade="residential")
        client.compute(warm).result()

        def in_memory():
            with client.as_current():
                kept = client.persist(array)
                distributed.wait(kept)
            del kept
            # the next round must compute again, not find the chunks still held
            while any(client.has_what().values()):
                time.sleep(0.05)

        parallel = _timed(f"local cluster, {args.workers} workers, in memory", points,
                          in_memory, args.repeat)
        folder = tempfile.mkdtemp(prefix="cube-bench-")
        try:
            def to_zarr():
                cube.write(ds, os.path.join(folder, "cube.zarr"), client=client,
                           overwrite=True)

            _timed(f"local cluster, {args.workers} workers, to Zarr", points, to_zarr,
                   args.repeat)
        finally:
            shutil.rmtree(folder, ignore_errors=True)
    print(f"speed-up of the cluster over one thread: {parallel / single:.1f} "
          f"on {args.workers} workers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
