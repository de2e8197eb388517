"""A cube written as one netCDF file by a child process.

The netCDF and HDF5 libraries may fail outside Python after a failed write: in a child process
they cannot take the command with them, and the diagnostics they print are held and read as
plain words (a full disk is no space left on the device)."""

import contextlib
import errno
import os
import signal
import sys
import tempfile

from ._cube_compute import local_progress, signals_deferred
from ._language import shown
from ._schema import _NAMING_ATTRIBUTES

#: The line the child prints before it ends by a failure; the reason follows it.
_FAILURE = "noisemodel-writer-error: "


def _full(temporary):
    """The errno of a write that failed for want of room: the disk full (nearly no block left
    for this user) or the file at the file-size limit; None otherwise."""
    import resource
    try:
        stat = os.statvfs(os.path.dirname(os.path.abspath(temporary)))
        if stat.f_bavail * stat.f_frsize < (1 << 20):
            return errno.ENOSPC
        limit = resource.getrlimit(resource.RLIMIT_FSIZE)[0]
        if limit != resource.RLIM_INFINITY and os.stat(temporary).st_size >= limit - (1 << 16):
            return errno.EFBIG
    except OSError:
        pass
    return None


def _write(dataset, temporary, progress, workers, diagnostics):
    """The netCDF writer of a child process: the standard error (where the HDF5 library prints
    its error stack) goes into the file diagnostics; a failure is its last line."""
    import dask.config
    fd = os.open(diagnostics, os.O_WRONLY | os.O_APPEND)
    os.dup2(fd, 2)
    os.close(fd)
    code = 1
    # The output file is locked by the run that writes it; the HDF5 library's own lock on it
    # would be refused.
    os.environ["HDF5_USE_FILE_LOCKING"] = "FALSE"
    try:
        # The compression given replaces a variable's encoding: the attributes that name the
        # grid mapping (see the schema's _layout_dataset) are kept in it.
        encoding = {name: {**{key: value for key, value in dataset[name].encoding.items()
                              if key in _NAMING_ATTRIBUTES},
                           "zlib": True, "shuffle": True, "complevel": 4}
                    for name in dataset.data_vars}
        with local_progress(progress), \
                dask.config.set(scheduler="threads", num_workers=workers):
            dataset.to_netcdf(temporary, engine="netcdf4", encoding=encoding)
        code = 0
    except BaseException as error:
        with contextlib.suppress(BaseException):
            print(f"{_FAILURE}{error}", file=sys.stderr, flush=True)
    finally:
        # Straight out: the libraries may fail outside Python when they close a file that
        # could not be written.
        sys.stdout.flush()
        os._exit(code)


def write_netcdf(dataset, path, temporary, progress, workers):
    """Writes the netCDF file temporary (the partial output of path) in a child process on
    workers threads. A failure becomes an OSError in plain words naming path (a full disk: no
    space left on the device); on success the diagnostics held are shown."""
    import multiprocessing
    fd, diagnostics = tempfile.mkstemp(prefix="noisemodel-netcdf-")
    os.close(fd)
    try:
        child = multiprocessing.get_context("spawn").Process(
            target=_write, args=(dataset, temporary, progress, workers, diagnostics))
        try:
            with signals_deferred():
                child.start()
            child.join()
        except BaseException:
            if child.pid is not None:
                child.kill()
                child.join()
            raise
        with open(diagnostics, encoding="utf-8", errors="replace") as f:
            text = f.read()
    finally:
        os.unlink(diagnostics)
    if child.exitcode == 0:
        sys.stderr.write(text)
        return
    for code, words in ((errno.ENOSPC, ("No space left", "errno = 28")),
                        (errno.EFBIG, ("File too large", "errno = 27")),
                        (errno.EDQUOT, ("Disk quota", "errno = 122"))):
        if any(word in text for word in words):
            raise OSError(code, os.strerror(code), path)
    code = _full(temporary)
    if code is not None:
        raise OSError(code, os.strerror(code), path)
    if child.exitcode in (-signal.SIGINT, -signal.SIGTERM):
        raise KeyboardInterrupt()
    reason = text.rpartition(_FAILURE)[2].strip() or "the writer ended"
    raise OSError(errno.EIO, shown(f"the netCDF writer failed: {reason}"), path)
