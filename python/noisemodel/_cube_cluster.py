"""The Dask cluster that computes and writes a cube: a local cluster only this process can
use, a client of a running scheduler, the workers' temporary folder, the check that every
worker sees what this process sees, and the stop of a computation."""

import contextlib
import errno
import os
import shutil
import signal
import sys
import tempfile
import threading
import time

from . import _cli
from ._cube_compute import files_of, worker_view
from ._language import shown

#: The memory a worker process of the local cluster is given room for: the interpreter, the
#: module, a chunk's maps and Dask's own.
WORKER_MEMORY = 512 * 2**20

#: The name of a run's worker folder in the temporary folder starts so.
WORKER_SPACE_PREFIX = "noisemodel-cube-workers-"

#: A worker folder younger than this (seconds) is left alone even when unlocked: the run that
#: made it may not have locked it yet.
_STALE_AFTER = 10.0


def max_workers():
    """The most worker processes this process can run.

    Returns
    -------
    int
        One per processor it may use, and no more than the memory available has room for
        (``WORKER_MEMORY`` each), at least one.
    """
    cores = len(os.sched_getaffinity(0))
    try:
        with open("/proc/meminfo") as f:
            available = next(int(line.split()[1]) * 1024 for line in f
                             if line.startswith("MemAvailable:"))
    except (OSError, StopIteration, ValueError, IndexError):
        return cores
    return max(1, min(cores, available // WORKER_MEMORY))


def remove_stale_worker_spaces(prog="noisemodel.cube", parent=None):
    """Removes the worker folders that killed runs of this user left in the temporary folder
    (no longer locked by a living run), with a note for each.

    Parameters
    ----------
    prog : str
        The name the notes give.
    parent : str, optional
        The folder to look in (by default the temporary folder).
    """
    parent = tempfile.gettempdir() if parent is None else parent
    for folder in _cli.remove_unlocked_folders(parent, WORKER_SPACE_PREFIX,
                                               time.time() - _STALE_AFTER):
        print(f"{prog}: note: removed {shown(folder, shorten=False)}, the worker folder of "
              "a run that ended without finishing", file=sys.stderr)


@contextlib.contextmanager
def worker_space():
    """A temporary folder for the workers' spill and lock files, removed at the end. It stays
    locked while the run lives, so that the next run removes it when this one is killed."""
    import dask.config
    remove_stale_worker_spaces()
    space = tempfile.mkdtemp(prefix=WORKER_SPACE_PREFIX)
    lock = None
    try:
        lock = _cli.locked_folder(space, wait=True)
        with dask.config.set({"temporary-directory": space}):
            yield space
    finally:
        shutil.rmtree(space, ignore_errors=True)
        if lock is not None:
            os.close(lock)


def local_cluster(workers, *, dashboard=None, local_directory=None):
    """A cluster of this machine that only this process can use.

    Worker processes of one thread each; TLS with credentials made for it
    (``Security.temporary()``), so that another user of the machine cannot connect and run
    code; the scheduler's, the workers' and their HTTP ports on 127.0.0.1 only; no dashboard
    unless a port is given (then on 127.0.0.1), and without one no HTTP page at all (the HTTP
    servers, which take no credentials, answer every path with 404).

    Parameters
    ----------
    workers : int
        The number of worker processes.
    dashboard : int, optional
        The port of a dashboard on 127.0.0.1.
    local_directory : str, optional
        The folder of the workers' spill and lock files.

    Returns
    -------
    tuple
        (cluster, client); close both when done.
    """
    import logging
    import dask.config
    import distributed
    from distributed.security import Security
    _cli.require("cryptography", "python3-cryptography", "the local cluster's TLS")
    security = Security.temporary()
    # The workers leave an interrupt (Ctrl-C reaches the whole process group) to this
    # process, which stops them in order.
    main_thread = threading.current_thread() is threading.main_thread()
    previous = signal.signal(signal.SIGINT, signal.SIG_IGN) if main_thread else None
    # The HTTP servers of the scheduler and the workers speak plain HTTP to any local user:
    # without a dashboard they serve no page at all (no logs, call stacks, task keys or
    # folders), and the workers' processes take the same setting.
    closed = {"distributed.scheduler.http.routes": [], "distributed.worker.http.routes": []}
    try:
        with dask.config.set(closed if dashboard is None else {}):
            cluster = distributed.LocalCluster(
                n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                protocol="tls://", security=security,
                # The HTTP servers on loopback as well; the dashboard's pages only when asked.
                dashboard_address=f"127.0.0.1:{dashboard or 0}",
                scheduler_kwargs={"dashboard": dashboard is not None},
                worker_dashboard_address="127.0.0.1:0",
                local_directory=local_directory, silence_logs=logging.CRITICAL)
    finally:
        if main_thread:
            signal.signal(signal.SIGINT, previous)
    try:
        client = distributed.Client(cluster, security=security, set_as_default=False)
    except BaseException:
        cluster.close()
        raise
    return cluster, client


def connect(address, prog):
    """A client of a running scheduler; a scheduler that is not reached by TLS gets a
    warning, since whoever can reach it can run code here and on its workers."""
    import dask.config
    import distributed
    if not address.startswith("tls://"):
        print(f"{prog}: warning: the scheduler {shown(address, shorten=False)} is not reached "
              "by TLS: whoever can reach it can run code in this command and on its workers "
              "(give tls://HOST:PORT with the credentials in Dask's configuration)",
              file=sys.stderr)
    try:
        # Dask's connect timeout (30 s unless its configuration says otherwise).
        timeout = dask.config.get("distributed.comm.timeouts.connect")
        return distributed.Client(address, timeout=timeout, set_as_default=False)
    except (OSError, ValueError, TypeError) as error:
        raise OSError(errno.ECONNREFUSED,
                      f"cannot connect: {shown(str(error))}", address) from None


def check_workers(client, attrs, output_folder):
    """Every worker must run this package's version and see the same data base and output."""
    folder = attrs["database_folder"]
    views = client.run(worker_view, folder, output_folder)
    if not views:
        raise RuntimeError("the cluster has no workers")
    for worker, view in sorted(views.items()):
        if view["version"] != attrs["noisemodel_version"]:
            raise RuntimeError(f"worker {shown(worker)} runs noisemodel "
                               f"{shown(view['version'])}, this process "
                               f"{attrs['noisemodel_version']}")
        if view["files"] != files_of(attrs):
            reason = (shown(view["files"]) if isinstance(view["files"], str)
                      else "its files differ from this process's (changed since the worker "
                      "opened them? restart the workers)")
            raise RuntimeError(f"worker {shown(worker)} does not see the data base "
                               f"{shown(folder, shorten=False)}: {reason}")
        if not view["output"]:
            raise RuntimeError(f"worker {shown(worker)} does not see the output folder "
                               f"{shown(output_folder, shorten=False)}: put it on storage "
                               "every worker sees")


def stop(client, future, patience=30.0):
    """Cancels a computation and waits (a while) for the chunks being written to end, so
    that none of them lands in the output after it is removed."""
    try:
        client.cancel(future, force=True)
        deadline = time.monotonic() + patience
        while time.monotonic() < deadline and any(client.processing().values()):
            time.sleep(0.1)
    except Exception:  # a lost scheduler: nothing more is running there
        pass
