"""The computation of a cube's chunks, wherever it runs: the task of one chunk, the data base
each process opens once for its tasks, what a worker sees of the data base and the output, the
progress bar of a computation on this process's threads, and the signals held while work is
handed to another process.

The functions that tasks call live here, in an importable module, so that a worker on another
machine finds them by name."""

import contextlib
import functools
import os
import signal
import sys
import threading

import numpy as np

import noisemodel


@functools.lru_cache(maxsize=None)
def database(folder):
    """The data base of a folder, opened once per process and kept."""
    return noisemodel.Database(folder)


def evaluate(period, hour, freq, lat, lon, *, folder, period_name, periods,
             time_name, quantities, leading, **options):
    """One chunk: every quantity over one block of one map, by the grid on one thread; the
    block has the cube's leading axes (leading of them) of length 1."""
    values = database(folder).grid(
        lat=lat, lon=lon, freq=float(freq[0]),
        **{period_name: periods[int(period[0])], time_name: hour[0].item()},
        quantities=quantities, threads=1, **options)
    block = np.empty((len(quantities),) + (1,) * leading + (lat.size, lon.size), np.float32)
    for i, name in enumerate(quantities):
        block[i] = values[name]
    return block


def files_of(attrs):
    """The digests of the data base files among a cube's attributes."""
    return {name: value for name, value in attrs.items()
            if name.startswith("database_sha256_")}


def worker_view(folder, output_folder):
    """What a worker sees of the data base (opening it for the tasks to come) and of the
    output being written."""
    try:
        files = files_of(database(folder).provenance())
    except Exception as error:  # reported to the client, which names the worker
        files = str(error)
    return {"version": noisemodel.__version__, "files": files,
            "output": os.path.isdir(output_folder)}


def local_progress(progress):
    """A progress bar on the standard output of a computation on this process's threads, when
    progress is true."""
    if not progress:
        return contextlib.nullcontext()
    from dask.diagnostics import ProgressBar
    return ProgressBar(out=sys.stdout)


@contextlib.contextmanager
def signals_deferred():
    """Holds an interrupt, a termination request and a hang-up until the block is done, then
    lets them act: a child process cut off while it reads its task would report a truncated
    pickle, and could not be stopped. Where the signals cannot be handled here (not the main
    thread) the block runs as it is."""
    if threading.current_thread() is not threading.main_thread():
        yield
        return
    caught = []
    previous = {}
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        handler = signal.getsignal(number)
        if handler in (signal.SIG_IGN, None):
            continue
        previous[number] = handler
        signal.signal(number, lambda n, frame: caught.append(n))
    try:
        yield
    finally:
        for number, handler in previous.items():
            signal.signal(number, handler)
        for number in caught[:1]:
            signal.raise_signal(number)
