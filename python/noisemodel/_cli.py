"""What every Python command of the suite shares: its options, its errors and how it writes.

A command builds its parser with ``parser(prog, ...)`` and the option groups below (the same
names, defaults and help in every command), converts the parsed text with ``request_of`` (the
API's readers, so a text gives the same values or the same reason as in ``noisecalc``), and
runs under ``run_command``, which turns every failure into a message and an exit status:

- 2, misuse: a ``Misuse`` (an option that cannot be used) or the model's ``ArgumentError``;
- 1: the data base, the output, a computation, a missing Python package, a write into a closed
  pipe, past the file-size limit or onto a full disk (never a death by SIGPIPE or SIGXFSZ);
- 130 on an interrupt, 143 on a termination request (after the clean-up of a partial output).

Every user's text in a message is shown escaped (``noisemodel.shown``): control bytes as
``\\x1b``, so that a message cannot drive the terminal.
"""

import argparse
import contextlib
import errno
import fcntl
import glob
import importlib
import os
import re
import shutil
import signal
import sys
import tempfile
import time

import noisemodel
from noisemodel import shown

#: Exit statuses of the commands.
DONE, FAILED, MISUSE, INTERRUPTED, TERMINATED = 0, 1, 2, 130, 128 + signal.SIGTERM


class Misuse(Exception):
    """A command line that cannot be carried out (exit status 2); the message names the option
    and shows the user's text escaped."""


class MissingModule(ImportError):
    """A Python package that a command or function needs is not installed."""

    def __init__(self, module, debian_package, needed_by):
        self.module, self.debian_package = module, debian_package
        super().__init__(f"{needed_by} needs the Python package {module}, which is not "
                         f"installed (Debian: apt-get install {debian_package})")


class Terminated(BaseException):
    """A termination request (SIGTERM), raised so that the clean-up of a partial output runs."""


def require(module, debian_package, needed_by="this command"):
    """The module imported, or a ``MissingModule`` (an ImportError) whose message names the
    Debian package that provides it: the same message for xarray, matplotlib, dask, ..."""
    try:
        return importlib.import_module(module)
    except ImportError as error:
        raise MissingModule(module, debian_package, needed_by) from error


def database(db_or_folder):
    """A ``noisemodel.Database`` from an open one or from its folder."""
    if isinstance(db_or_folder, noisemodel.Database):
        return db_or_folder
    return noisemodel.Database(db_or_folder)


def demo_note(prog, db):
    """One line on the standard error when the numbers come from the demo data base, which is
    made up to exercise the suite and says nothing about real noise."""
    if db.provenance().get("database_is_demo"):
        print(f"{prog}: note: the data base {shown(db.folder, shorten=False)} is the demo data "
              "base; its numbers are made up and say nothing about real noise", file=sys.stderr)


# Messages and exit statuses -----------------------------------------------------------------

def _escaped(text):
    """A message with any raw control byte left in it escaped (a foreign library's text)."""
    if re.search(r"[\x00-\x1f\x7f-\x9f]", text):
        return shown(text, shorten=False)
    return text


def os_error_text(error):
    """An OSError in plain words, naming its file: the full disk and the file-size limit as
    what they are, not as the library's phrase."""
    reasons = {errno.ENOSPC: "no space left on the device",
               errno.EFBIG: "the file would exceed the file-size limit",
               errno.EPIPE: "the reader closed the pipe before everything was written",
               errno.EDQUOT: "the disk quota is exceeded"}
    reason = reasons.get(error.errno) or error.strerror or str(error)
    if error.filename is not None:
        return f"{shown(os.fspath(error.filename), shorten=False)}: {reason}"
    return _escaped(reason)


def _quiet_stdout():
    """After a closed pipe: the standard output goes nowhere, so that the interpreter's last
    flush at exit cannot fail again."""
    try:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        os.close(devnull)
    except (OSError, ValueError, AttributeError):
        pass


def _say(prog, message):
    try:
        print(f"{prog}: {_escaped(str(message))}", file=sys.stderr, flush=True)
    except (OSError, ValueError):
        pass


def run_command(prog, main, argv=None, parser=None):
    """Runs ``main(argv)`` as a command and returns its exit status (see the module's text).

    SIGPIPE and SIGXFSZ stay ignored (as the interpreter starts), so that such a write fails
    with an error reported here; SIGTERM ends the run through the clean-up code as an
    exception. parser, when given, prints its usage line before a misuse message.
    """
    for number in (signal.SIGPIPE, signal.SIGXFSZ):
        signal.signal(number, signal.SIG_IGN)

    def terminate(number, frame):
        # A second request (to the process and to its group) must not cut the clean-up short.
        signal.signal(number, signal.SIG_IGN)
        raise Terminated()

    in_main_thread = signal.getsignal(signal.SIGTERM) is not None
    previous = signal.signal(signal.SIGTERM, terminate) if in_main_thread else None
    try:
        status = main(argv)
        sys.stdout.flush()
        return DONE if status is None else status
    except (Misuse, noisemodel.ArgumentError) as error:
        if parser is not None:
            with contextlib.suppress(OSError, ValueError):
                parser.print_usage(sys.stderr)
        _say(prog, error)
        return MISUSE
    except BrokenPipeError:
        _quiet_stdout()
        _say(prog, "the standard output was closed before everything was written")
        return FAILED
    except MissingModule as error:
        _say(prog, error)
        return FAILED
    except noisemodel.Error as error:
        _say(prog, error)
        return FAILED
    except OSError as error:
        if error.errno == errno.EPIPE:
            _quiet_stdout()
        _say(prog, os_error_text(error))
        return FAILED
    except KeyboardInterrupt:
        _say(prog, "interrupted")
        return INTERRUPTED
    except Terminated:
        _say(prog, "terminated")
        return TERMINATED
    finally:
        if previous is not None:
            signal.signal(signal.SIGTERM, previous)


class ArgumentParser(argparse.ArgumentParser):
    """argparse with the suite's misuse: an unusable command line is a ``Misuse`` (status 2,
    the user's text escaped), not an exit from inside the parser; values such as -90:90:1 or
    -136 are values, not options."""

    def __init__(self, *args, **kwargs):
        kwargs.setdefault("allow_abbrev", False)
        super().__init__(*args, **kwargs)
        self._negative_number_matcher = re.compile(r"^-(\d|\.\d)")

    def error(self, message):
        # An option given bare (as the older switch --lmt was) names the form it takes.
        bare = re.fullmatch(r"argument (-[^ /:]+)(?:/[^ :]+)?: expected one argument", message)
        if bare:
            option = bare.group(1)
            for action in self._actions:
                if option in action.option_strings:
                    message = (f"{option} takes a value: {option} "
                               f"{action.metavar or action.dest.upper()}")
        raise Misuse(_escaped(message))


def parser(prog, description, epilog=None):
    """A command's parser with --version and the statuses in the epilog."""
    statuses = ("Exit status: 0 done, 1 data base, output or computation problem, 2 misuse, "
                "130 interrupted.")
    result = ArgumentParser(prog=prog, description=description,
                            epilog=f"{epilog} {statuses}" if epilog else statuses)
    result.add_argument("--version", action="version",
                        version=f"%(prog)s {noisemodel.__version__}")
    return result


# The common options --------------------------------------------------------------------------

LIST_HELP = ("LIST: values separated by commas, or ranges FIRST:LAST:STEP (each value "
             "FIRST + i*STEP, rounded once to the model's REAL, up to LAST).")


def _register(p, dest, option, kind, keyword, function):
    """Notes how request_of() converts an option of the parser p: dest -> (option, kind,
    keyword of the request, reader). The table travels in the parsed namespace, so that each
    subcommand converts its own options."""
    readers = getattr(p, "_noise_readers", None)
    if readers is None:
        readers = p._noise_readers = {}
        p.set_defaults(_noise_readers=readers)
    readers[dest] = (option, kind, keyword, function)


def add_database(p):
    p.add_argument("--db", default=".", metavar="DIR",
                   help="the data base folder, with ISCOF1-4 and for a bandwidth VDCOF1-4 "
                   "(default: the current folder)")


def _form(p):
    """What the command p requires of a request, for the request builder: a site, a period,
    a time, a frequency whatever is asked, and the options the command supplies itself. The
    table travels in the parsed namespace, as the readers do."""
    form = getattr(p, "_noise_form", None)
    if form is None:
        form = p._noise_form = {"site": False, "period": False, "time": False,
                                "frequency": False, "supplied": set(), "asked": None}
        p.set_defaults(_noise_form=form)
    return form


def default_of(command, option):
    """The default text of an option of a command and its words for --help, from the request
    builder's one table of defaults: (None, None) where the command has none."""
    entry = noisemodel._request_default(command, option)
    if entry is None:
        return None, None
    return entry[2] or None, entry[3]


def supplies(p, *options):
    """Notes the request options the command p gives itself (a frequency plot's axis)."""
    _form(p)["supplied"].update(options)


def asks(p, quantities):
    """Notes the quantities the command p asks for when --quantity is not given (None: every
    quantity), for what the request needs."""
    _form(p)["asked"] = quantities


def add_site(p, *, many=False, name=True):
    """--lat and --lon (one value each, or LIST/axes with many), and --name."""
    what = "LIST" if many else "DEG"
    p.add_argument("--lat", metavar=what,
                   help="latitude" + ("s" if many else "") + ", degrees, south negative")
    p.add_argument("--lon", metavar=what,
                   help="longitude" + ("s" if many else "") + ", degrees as entered, west "
                   "negative")
    _form(p)["site"] = True
    if many:  # grid axes: values or a range, float64 as the grid takes them
        _register(p, "lat", "--lat", "many", "lat", noisemodel.axis_of)
        _register(p, "lon", "--lon", "many", "lon", noisemodel.axis_of)
    else:
        _register(p, "lat", "--lat", "one", "lat", noisemodel.latitudes)
        _register(p, "lon", "--lon", "one", "lon", noisemodel.longitudes)
    if name:
        p.add_argument("--name", default=None, metavar="TEXT", help="a name of the site")


def add_period(p, *, many=False, required=True):
    """--season or --month (one value, or LIST with many; 'all' with many); the request builder
    requires one of them (where required) and refuses both."""
    p.add_argument("--season", metavar="LIST" if many else "S",
                   help="the season at the site: winter, spring, summer, autumn or 1-4"
                   + (", or all" if many else ""))
    p.add_argument("--month", metavar="LIST" if many else "M",
                   help="the calendar month: 1-12, its English name or three letters"
                   + (", or all" if many else ""))
    _form(p)["period"] = required
    kind = "many" if many else "one"
    _register(p, "season", "--season", kind, "season", noisemodel.seasons)
    _register(p, "month", "--month", kind, "month", noisemodel.months)


def add_time(p, *, many=False, block=True, required=True, command=None):
    """--lmt, --utc or --block (one value, or LIST with many; --block all with many); the
    request builder requires one of them (where required) and refuses two. The command's
    default time, from the table of defaults, stands where none is given."""
    default = None
    for option in ("lmt", "utc", "block") if command else ():
        text, _words = default_of(command, option)
        if text is not None:
            default = ("--" + option, text)
    what = "LIST" if many else "H"
    note = {option: f" (default {text})" for option, text in [default or (None, None)]}
    p.add_argument("--lmt", metavar=what,
                   help="local mean time, hours 0 to below 24" + note.get("--lmt", ""))
    p.add_argument("--utc", metavar=what,
                   help="universal time, hours 0 to below 24 (the local mean time follows "
                   "the longitude)" + note.get("--utc", ""))
    kind = "many" if many else "one"
    _register(p, "lmt", "--lmt", kind, "lmt", noisemodel.hours)
    _register(p, "utc", "--utc", kind, "utc", noisemodel.hours)
    if block:
        p.add_argument("--block", metavar="LIST" if many else "N",
                       help="time block 1-6, its centre hour LMT" + (", or all" if many
                                                                     else ""))
        _register(p, "block", "--block", kind, "block", noisemodel.blocks)
    _form(p)["time"] = required and default is None
    if default is not None:
        p.set_defaults(_noise_time_default=default)


def add_frequency(p, *, many=True, axis=False, command=None):
    """--freq: required where an asked quantity depends on it, or always with axis (a cube's
    frequency axis); the command's default from the table of defaults."""
    default, _words = default_of(command, "freq") if command else (None, None)
    p.add_argument("--freq", default=default,
                   metavar="LIST" if many else "MHZ",
                   help="frequenc" + ("ies" if many else "y") + ", MHz, 0.01 to 30"
                   + (" (std: the programs' built-in list)" if many else "")
                   + (f" (default {default})" if default else "")
                   + ("" if axis or default else "; where the quantity depends on it"))
    if axis:
        _form(p)["frequency"] = True
    _register(p, "freq", "--freq", "many" if many else "one", "freq", noisemodel.frequencies)


def add_manmade(p):
    """--manmade: required where an asked quantity depends on it."""
    p.add_argument("--manmade", metavar="M",
                   help="man-made noise: business, residential, rural, quiet, or a power in dBW "
                   "at 3 MHz such as -136")
    _register(p, "manmade", "--manmade", "value", "manmade", noisemodel.manmade_setting)


def add_unit(p):
    p.add_argument("--unit", default="dbw", metavar="UNIT",
                   help="the medians in dbw (dBW in 1 Hz) or fa (Fa, dB above kT0b); "
                   "default dbw")
    _register(p, "unit", "--unit", "value", "unit", noisemodel.unit_choice)


def add_receiver(p):
    """--bandwidth, --receiver-nf, --antenna-loss."""
    p.add_argument("--bandwidth", metavar="HZ",
                   help="the receiver bandwidth, Hz: adds Vd and the receiver quantities "
                   "(needs VDCOF1-4)")
    p.add_argument("--receiver-nf", metavar="DB",
                   help="the receiver noise figure, dB: adds system_nf_db and external_share")
    p.add_argument("--antenna-loss", metavar="DB",
                   help="the loss of the antenna and line, dB (with --receiver-nf)")
    _register(p, "bandwidth", "--bandwidth", "value", "bandwidth", noisemodel.bandwidth)
    _register(p, "receiver_nf", "--receiver-nf", "value", "receiver_nf", noisemodel.receiver_nf)
    _register(p, "antenna_loss", "--antenna-loss", "value", "antenna_loss",
                                noisemodel.antenna_loss)


def add_quantity(p, command, *, many=True):
    """--quantity, its default and the words --help gives it from the table of defaults."""
    default, words = default_of(command, "quantity")
    p.add_argument("--quantity", default=default, metavar="LIST" if many else "NAME",
                   help=("quantities, separated by commas" if many else "the quantity")
                   + f" (default {words}): " + ", ".join(noisemodel.QUANTITIES))
    _register(p, "quantity", "--quantity", "many" if many else "one", "quantities",
                            noisemodel.quantities)


def request_of(args):
    """The keyword arguments of ``Database.noise``/``grid`` and of the cube for the common
    options of a parsed command line: the rules between them checked by the request builder
    (what is required, what excludes what, what the quantities asked need), every option given
    converted by the API's reader (a reason becomes a ``Misuse`` naming the option), lists as
    arrays (``many``), axes as float64 arrays, one value where the option takes one."""
    request = {}
    readers = getattr(args, "_noise_readers", {})
    texts = {dest: getattr(args, dest, None) for dest in readers}
    default = getattr(args, "_noise_time_default", None)
    if default is not None and all(texts.get(dest) is None for dest in ("lmt", "utc", "block")):
        texts[default[0].lstrip("-")] = default[1]
    form = getattr(args, "_noise_form", None) or {
        "site": False, "period": False, "time": False, "frequency": False, "supplied": (),
        "asked": None}
    try:
        asked = form["asked"]
        if texts.get("quantity") is not None:
            asked = noisemodel.quantities(texts["quantity"], "--quantity")
        given = [dest.replace("_", "-") for dest, text in texts.items() if text is not None]
        noisemodel._core.check_request(
            given + sorted(form["supplied"]), asked, lambda option: "--" + option,
            site=form["site"], period=form["period"], time=form["time"],
            frequency=form["frequency"])
    except noisemodel.ArgumentError as error:
        raise Misuse(str(error)) from None
    for dest, (option, kind, keyword, function) in readers.items():
        text = texts[dest]
        if text is None:
            continue
        try:
            values = function(text, option)
        except noisemodel.ArgumentError as error:
            raise Misuse(str(error)) from None
        if kind == "one":
            if len(values) != 1:
                raise Misuse(f"{option}: '{shown(text)}' gives {len(values)} values; give "
                             "one")
            values = values[0]
        request[keyword] = values
    return request


# Numbers of options that are no request lists (a resolution, a grid step, contour levels) --

def number(text, option, *, low=None, high=None, whole=False):
    """One number of an option by the suite's number grammar (as the nearest double), within
    low to high where given, whole where asked; anything else is a ``Misuse`` naming it."""
    values = numbers(text, option)
    if len(values) != 1:
        raise Misuse(f"{option}: '{shown(str(text))}' gives {len(values)} values; give one")
    value = float(values[0])
    if whole and value != int(value):
        raise Misuse(f"{option}: '{shown(str(text))}' is not a whole number")
    if (low is not None and value < low) or (high is not None and value > high):
        raise Misuse(f"{option}: {value:g} is outside {low:g} to {high:g}")
    return int(value) if whole else value


def numbers(text, option):
    """Numbers of an option separated by commas, by the suite's number grammar, as a list of
    floats; a text that is no number is a ``Misuse`` naming the option."""
    from noisemodel import _core
    values = []
    for item in str(text).split(","):
        value = _core.read_double(item.strip())
        if value is None:
            raise Misuse(f"{option}: '{shown(item.strip())}' is not a number")
        if value == "out_of_range":
            raise Misuse(f"{option}: '{shown(item.strip())}' is beyond the range of a number")
        values.append(float(value))
    return values


# Writing an output whole or not at all -----------------------------------------------------

def _lock(path, wait=False):
    """An fcntl lock on a partial output (a file or a folder): the open descriptor, or None
    when another process holds it."""
    folder = os.path.isdir(path)
    fd = os.open(path, os.O_RDONLY if folder else os.O_RDWR)
    try:
        if folder:
            fcntl.flock(fd, fcntl.LOCK_EX | (0 if wait else fcntl.LOCK_NB))
        else:
            # A record lock, which does not stand in the way of a writer's own flock.
            fcntl.lockf(fd, fcntl.LOCK_EX | (0 if wait else fcntl.LOCK_NB))
    except OSError as error:
        os.close(fd)
        if error.errno in (errno.EAGAIN, errno.EACCES):
            return None
        raise
    return fd


def _remove(path):
    if os.path.isdir(path) and not os.path.islink(path):
        shutil.rmtree(path, ignore_errors=True)
    elif os.path.lexists(path):
        os.unlink(path)


def _partial_prefix(path):
    parent, name = os.path.split(os.path.abspath(path))
    return parent, f".{name}.tmp-"


def remove_stale_partials(prog, path, started):
    """Removes the partial outputs of the same target that an ended run left (after a kill):
    older than this run and no longer locked. Says so for each one."""
    parent, prefix = _partial_prefix(path)
    for candidate in glob.glob(os.path.join(glob.escape(parent), glob.escape(prefix) + "*")):
        try:
            if os.path.islink(candidate) or os.lstat(candidate).st_mtime >= started:
                continue
            fd = _lock(candidate)
        except OSError:
            continue
        if fd is None:  # a run that is still writing it
            continue
        try:
            _remove(candidate)
        finally:
            os.close(fd)
        print(f"{prog}: note: removed {shown(candidate, shorten=False)}, the partial output of "
              "a run that ended without finishing", file=sys.stderr)


def is_regular_target(path):
    """True when path names a regular file or nothing yet (written under a temporary name and
    renamed); False for a pipe, a terminal or a device, which are written directly."""
    try:
        import stat
        return stat.S_ISREG(os.stat(path).st_mode) or os.path.isdir(path)
    except FileNotFoundError:
        return True


@contextlib.contextmanager
def partial_output(prog, path, *, folder=False, overwrite=True, started=None):
    """Yields a unique temporary name beside path (a file, or a folder with folder) that the
    block writes; renamed to path when the block ends well, removed when it fails, so that path
    is whole or as it was. The temporary name stays locked while the run lives, so that a
    later run removes it as stale only after this one has ended. A path that is not a regular
    file (a pipe, /dev/stdout) is yielded itself, to be written directly."""
    if not folder and not is_regular_target(path):
        yield path
        return
    started = time.time() if started is None else started
    remove_stale_partials(prog, path, started)
    parent, prefix = _partial_prefix(path)
    if folder:
        temporary = tempfile.mkdtemp(prefix=prefix, dir=parent)
    else:
        fd, temporary = tempfile.mkstemp(prefix=prefix, dir=parent)
        os.close(fd)
    lock = None
    try:
        lock = _lock(temporary, wait=True)
        if not folder:
            os.chmod(temporary, 0o666 & ~_umask())
        yield temporary
        if os.path.lexists(path):
            if not overwrite:
                raise FileExistsError(errno.EEXIST, "exists (give --overwrite to replace it)",
                                      path)
            if os.path.isdir(path) and not os.path.islink(path):
                # A folder is moved aside first (no rename replaces a folder that holds
                # files), and put back where the new one cannot take its place.
                old = tempfile.mkdtemp(prefix=prefix + "old-", dir=parent)
                os.rename(path, os.path.join(old, "old"))
                try:
                    os.rename(temporary, path)
                except BaseException:
                    os.rename(os.path.join(old, "old"), path)
                    _remove(old)
                    raise
                _remove(old)
            else:
                os.replace(temporary, path)
        else:
            os.rename(temporary, path)
    except BaseException:
        _remove(temporary)
        raise
    finally:
        if lock is not None:
            os.close(lock)


def _umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask
