"""What every Python command of the suite shares: its options, its errors and how it writes.

A command builds its parser with ``parser(prog, ...)`` and the option groups below (the same
names, defaults and help in every command), converts the parsed text with ``request_of`` (the
API's readers, so a text gives the same values or the same reason as in ``noisecalc``), and
runs under ``run_command``, which turns every failure into one line and an exit status, as
the tools do:

- 2, misuse: ``PROG: ARGUMENT: REASON`` and ``Run PROG --help for the options.`` (a
  ``Misuse``, the parser's own complaints in the same form, or the model's ``ArgumentError``
  naming the option as typed);
- 1: ``PROG: REASON`` naming the file: the data base (with the hint of ``--db``), the output
  (``cannot write FILE: REASON``), a computation, a missing Python package, a write into a
  closed pipe, past the file-size limit or onto a full disk (never a death by SIGPIPE or
  SIGXFSZ);
- an interrupt, a termination request or a hangup removes the partial output and then ends
  the process by that signal with its default action (a shell shows 130, 143 or 129).

Every user's text in a message is shown escaped (``noisemodel.shown``): control bytes as
``\\x1b``, so that a message cannot drive the terminal.

File outputs are written by the tools' own output file (``noisemodel._core.OutputFile``), so
that one write policy holds for every command; a folder output (a Zarr store) follows the same
rules here.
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
import stat
import sys
import tempfile
import threading
import time
import traceback

import noisemodel
from noisemodel import shown
from noisemodel._language import _request_default

#: Exit statuses of the commands; an interrupt or a termination request ends the process by its
#: signal instead.
DONE, FAILED, MISUSE = 0, 1, 2

#: The signals that end a command through the clean-up of its partial output.
STOPPING = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


class Misuse(Exception):
    """A command line that cannot be carried out (exit status 2): the option as typed and the
    reason, the user's text in it escaped. ``Misuse(argument, reason)``, or one text
    ``"ARGUMENT: REASON"``."""

    def __init__(self, argument, reason=None):
        if reason is None:
            argument, _, reason = str(argument).partition(": ")
            if not reason:  # a text that names no option
                argument, reason = "command line", argument
        self.argument, self.reason = argument, reason
        super().__init__(f"{argument}: {reason}")


class OutputError(OSError):
    """An output that cannot be written (exit status 1): ``cannot write FILE: REASON``; an
    OSError, as a failed write is to a caller of the library."""

    def __init__(self, path, reason):
        self.path, self.reason = os.fspath(path), reason
        super().__init__(f"cannot write {shown(self.path, shorten=False)}: {reason}")


class MissingModule(ImportError):
    """A Python package that a command or function needs is not installed."""

    def __init__(self, module, debian_package, needed_by):
        self.module, self.debian_package = module, debian_package
        super().__init__(f"{needed_by} needs the Python package {module}, which is not "
                         f"installed (Debian: apt-get install {debian_package})")


class Terminated(BaseException):
    """A termination request or a hangup, raised so that the clean-up of a partial output runs;
    ``.signal`` is its number."""

    def __init__(self, number=signal.SIGTERM):
        super().__init__(number)
        self.signal = number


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
    from noisemodel import _core
    if db.is_demo:
        print(f"{prog}: {_core.demo_note(db.folder)}", file=sys.stderr)


def database_hint():
    """What a command adds after "; " to the reason of a data base that cannot be opened: the
    option --db and the demo folder of this installation (None without one)."""
    from noisemodel import _core
    try:
        return _core.database_hint(noisemodel.demo_folder())
    except noisemodel.DatabaseError:
        return None


# Messages and exit statuses -----------------------------------------------------------------

def _escaped(text):
    """A message with any raw control byte left in it escaped (a foreign library's text)."""
    if re.search(r"[\x00-\x1f\x7f-\x9f]", text):
        return shown(text, shorten=False)
    return text


def os_error_reason(error):
    """An OSError's reason in plain words: the full disk and the file-size limit as what they
    are, not as the library's phrase."""
    reasons = {errno.ENOSPC: "no space left on the device",
               errno.EFBIG: "the file would exceed the file-size limit",
               errno.EPIPE: "the reader closed the pipe before everything was written",
               errno.EDQUOT: "the disk quota is exceeded"}
    return _escaped(reasons.get(error.errno) or error.strerror or str(error))


def os_error_text(error):
    """An OSError in plain words, naming its file."""
    reason = os_error_reason(error)
    if error.filename is not None:
        return f"{shown(os.fspath(error.filename), shorten=False)}: {reason}"
    return reason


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


#: The request's keyword arguments by the options that give them (filled by the option groups
#: below), so that an ArgumentError of the model names the option as the user typed it.
_OPTIONS = {"mmparm": "--manmade", "quantity": "--quantity"}


def _option_named(argument):
    """The option of an argument name of the model ("antenna_loss" is --antenna-loss); names
    joined by ", " or " or " each."""
    return re.sub(r"(?<![\w-])[A-Za-z_][\w-]*",
                  lambda m: _OPTIONS.get(m.group(0), m.group(0)), argument)


def argument_misuse(error):
    """A ``Misuse`` of the model's ``ArgumentError``: its argument as the option typed, its
    reason with the options it names as typed and without the index into broadcast arrays,
    which a command-line user did not give."""
    argument = getattr(error, "argument", "") or ""
    reason = getattr(error, "reason", "") or ""
    if not argument or not reason:
        named = re.fullmatch(r"([\w-]+(?:(?:, | or )[\w-]+)*): (.+)", str(error), re.S)
        argument, reason = named.groups() if named else ("", str(error))
    reason = re.sub(r" \(at index \([0-9, ]*\)\)$", "", reason)
    reason = re.sub(r"\b[a-z]+_[a-z_]+\b",
                    lambda m: _OPTIONS.get(m.group(0), m.group(0)), reason)
    return Misuse(_option_named(argument) if argument else "command line", reason)


def _end_by(number):
    """Ends the process by the signal number with its default action."""
    for stream in (sys.stdout, sys.stderr):
        with contextlib.suppress(OSError, ValueError, AttributeError):
            stream.flush()
    signal.signal(number, signal.SIG_DFL)
    signal.pthread_sigmask(signal.SIG_UNBLOCK, [number])
    os.kill(os.getpid(), number)
    os._exit(128 + number)  # not reached: the default action of each of them ends the process


@contextlib.contextmanager
def _stopping_raised():
    """SIGINT raised as KeyboardInterrupt, SIGTERM and SIGHUP as ``Terminated``, while the
    block runs (in the main thread; a signal ignored when the command started stays ignored).
    After the first, the others are ignored, so that a second request (to the process and to
    its group) cannot cut the clean-up short. SIGPIPE and SIGXFSZ are ignored, so that such a
    write fails with an error reported like any failed write."""
    if threading.current_thread() is not threading.main_thread():
        yield
        return
    for number in (signal.SIGPIPE, signal.SIGXFSZ):
        signal.signal(number, signal.SIG_IGN)
    ours = [n for n in STOPPING
            if signal.getsignal(n) in (signal.SIG_DFL, signal.default_int_handler)]

    def stop(number, frame):
        for other in ours:
            signal.signal(other, signal.SIG_IGN)
        raise KeyboardInterrupt() if number == signal.SIGINT else Terminated(number)

    previous = {n: signal.signal(n, stop) for n in ours}
    try:
        yield
    finally:
        for number, handler in previous.items():
            signal.signal(number, handler)


def command_main(prog, run, does):
    """The ``main(argv=None)`` of the command prog (``python3 -m prog``): ``run(argv)`` under
    ``run_command``; does says what the command does ("draws a plot into a file")."""
    def main(argv=None):
        return run_command(prog, run, argv)
    main.__module__ = prog
    main.__doc__ = f"""The command ``python3 -m {prog}``: {does}.

    Parameters
    ----------
    argv : list of str, optional
        The arguments; by default the command line's.

    Returns
    -------
    int
        The exit status: 0 done, 1 an error of the data base, the output or the model, 2
        misuse. An interrupt or a termination request ends the process by that signal once the
        partial output is removed (see ``noisemodel._cli.run_command``).
    """
    return main


def run_command(prog, main, argv=None):
    """Runs ``main(argv)`` as the command prog and returns its exit status (see the module's
    text): 0 done, 1 failed, 2 misuse, and nothing else.

    An interrupt (SIGINT), a termination request (SIGTERM) or a hangup (SIGHUP) is raised in
    main as an exception, so that its clean-up removes the partial output; the process then
    says so and ends by that signal with its default action (a shell shows 130, 143 or 129).
    This holds when a command's ``main()`` is called from Python as well: the call returns 0,
    1 or 2, or the process ends by the signal, as the command would.
    """
    stopped = None
    with _stopping_raised():
        try:
            status = main(argv)
            sys.stdout.flush()
            return DONE if status is None else status if status in (DONE, MISUSE) else FAILED
        except SystemExit as done:  # --help and --version
            if done.code is None or done.code in (DONE, FAILED, MISUSE):
                return done.code or DONE
            _say(prog, done.code)
            return FAILED
        except Misuse as error:
            return _misuse(prog, error)
        except noisemodel.ArgumentError as error:
            return _misuse(prog, argument_misuse(error))
        except BrokenPipeError:
            _quiet_stdout()
            _say(prog, "the standard output was closed before everything was written")
            return FAILED
        except (MissingModule, OutputError) as error:
            if isinstance(error, OutputError) and "pipe" in error.reason:
                _quiet_stdout()
            _say(prog, error)
            return FAILED
        except noisemodel.DatabaseError as error:
            hint = database_hint()
            _say(prog, f"{error}; {hint}" if hint and hint not in str(error) else error)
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
            stopped = signal.SIGINT
        except Terminated as request:
            stopped = request.signal
        except Exception as error:  # a fault of the suite: its trace, for a report
            with contextlib.suppress(OSError, ValueError):
                traceback.print_exc()
            _say(prog, f"internal error: {type(error).__name__}: {error}")
            return FAILED
    _say(prog, {signal.SIGINT: "interrupted", signal.SIGHUP: "hung up"}.get(stopped,
                                                                           "terminated"))
    _end_by(stopped)


def _misuse(prog, error):
    with contextlib.suppress(OSError, ValueError):
        print(f"{prog}: {_escaped(str(error))}\nRun {prog} --help for the options.",
              file=sys.stderr, flush=True)
    return MISUSE


class ArgumentParser(argparse.ArgumentParser):
    """argparse with the suite's misuse: an unusable command line is a ``Misuse`` in the form
    ``ARGUMENT: REASON`` in the API's words (``--lat: not given``, ``--season or --month: none
    given``, ``--season: excludes --month``), not a usage block and an exit from inside the
    parser; values such as -90:90:1 or -136 are values, not options."""

    def __init__(self, *args, **kwargs):
        kwargs.setdefault("allow_abbrev", False)
        super().__init__(*args, **kwargs)
        self._negative_number_matcher = re.compile(r"^-(\d|\.\d)")
        self._typed = []

    def parse_known_args(self, args=None, namespace=None):
        # What was typed, so that a message names an option as the user wrote it (-o or
        # --output).
        self._typed = list(sys.argv[1:] if args is None else args)
        return super().parse_known_args(args, namespace)

    def _name(self, name):
        """An action's name in argparse's messages ("-o/--output") as the option typed, or its
        longest form when none was typed."""
        forms = name.split("/") if name.startswith("-") else [name]
        for form in forms:
            if any(t == form or t.startswith(form + "=") for t in self._typed):
                return form
        return max(forms, key=len)

    def _action(self, name):
        forms = set(name.split("/"))
        for action in self._actions:
            if forms & set(action.option_strings) or name in (action.metavar, action.dest):
                return action
        return None

    def _excluding(self, first, second):
        """Two options of a group of alternatives in the group's order."""
        one, other = self._action(first), self._action(second)
        for group in self._mutually_exclusive_groups:
            actions = group._group_actions
            if one in actions and other in actions and actions.index(one) > actions.index(other):
                return second, first
        return first, second

    def _misuse_of(self, message):
        """argparse's message as (argument, reason)."""
        def listed(text):
            return [self._name(n) for n in re.split(r",? ", text.strip()) if n]

        found = re.fullmatch(r"the following arguments are required: (.+)", message)
        if found:
            return ", ".join(listed(found.group(1))), "not given"
        found = re.fullmatch(r"one of the arguments (.+) is required", message)
        if found:
            return " or ".join(listed(found.group(1))), "none given"
        found = re.fullmatch(r"unrecognized arguments: (.+)", message)
        if found:
            item = found.group(1).split(" ")[0]
            return (shown(item), "unknown option" if item.startswith("-")
                    else "unexpected argument")
        found = re.fullmatch(r"argument (\S+): (.+)", message, re.S)
        if not found:
            return "command line", _escaped(message)
        name, reason = self._name(found.group(1)), found.group(2)
        action = self._action(found.group(1))
        excluded = re.fullmatch(r"not allowed with argument (\S+)", reason)
        if excluded:
            first, second = self._excluding(found.group(1), excluded.group(1))
            return self._name(first), f"excludes {self._name(second)}"
        if re.fullmatch(r"expected (one|at least one) argument", reason):
            form = f"{name} {action.metavar or action.dest.upper()}" if action else name
            return name, f"takes a value: {form}"
        choice = re.fullmatch(r"invalid choice: (['\"])(.*)\1 \(choose from (.*)\)", reason,
                              re.S)
        if choice:
            choices = [c.strip("'\"") for c in choice.group(3).split(", ")]
            return name, (f"'{shown(choice.group(2))}' is none of "
                          f"{', '.join(choices[:-1])} or {choices[-1]}" if len(choices) > 1
                          else f"'{shown(choice.group(2))}' is not {choices[0]}")
        invalid = re.fullmatch(r"invalid (\w+) value: (['\"])(.*)\2", reason, re.S)
        if invalid:
            what = "a whole number" if invalid.group(1) == "int" else "a number"
            return name, f"'{shown(invalid.group(3))}' is not {what}"
        ignored = re.fullmatch(r"ignored explicit argument (['\"])(.*)\1", reason, re.S)
        if ignored:
            return name, f"takes no value ('{shown(ignored.group(2))}' given)"
        return name, _escaped(reason)

    def error(self, message):
        raise Misuse(*self._misuse_of(message))


def parser(prog, description, epilog=None):
    """A command's parser: its usage shows how to run it (``python3 -m PROG``), --version
    prints ``PROG VERSION``, and the epilog ends with the exit statuses."""
    statuses = ("Exit status: 0 done, 1 data base, output or computation problem, 2 misuse; "
                "an interrupt or a termination request removes the partial output and ends the "
                "command by that signal (a shell shows 130 or 143).")
    result = ArgumentParser(prog=f"python3 -m {prog}", description=description,
                            epilog=f"{epilog} {statuses}" if epilog else statuses)
    result.add_argument("--version", action="version",
                        version=f"{prog} {noisemodel.__version__}")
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
    _OPTIONS.setdefault(keyword, option)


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
    entry = _request_default(command, option)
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
        _register(p, "lat", "--lat", "many", "lat", noisemodel.read_axis)
        _register(p, "lon", "--lon", "many", "lon", noisemodel.read_axis)
    else:
        _register(p, "lat", "--lat", "one", "lat", noisemodel.read_latitudes)
        _register(p, "lon", "--lon", "one", "lon", noisemodel.read_longitudes)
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
    _register(p, "season", "--season", kind, "season", noisemodel.read_seasons)
    _register(p, "month", "--month", kind, "month", noisemodel.read_months)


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
    _register(p, "lmt", "--lmt", kind, "lmt", noisemodel.read_hours)
    _register(p, "utc", "--utc", kind, "utc", noisemodel.read_hours)
    if block:
        p.add_argument("--block", metavar="LIST" if many else "N",
                       help="time block 1-6, its centre hour LMT" + (", or all" if many
                                                                     else ""))
        _register(p, "block", "--block", kind, "block", noisemodel.read_blocks)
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
    _register(p, "freq", "--freq", "many" if many else "one", "freq", noisemodel.read_frequencies)


def add_manmade(p):
    """--manmade: required where an asked quantity depends on it."""
    p.add_argument("--manmade", metavar="M",
                   help="man-made noise: business, residential, rural, quiet, or a power in dBW "
                   "at 3 MHz such as -136")
    _register(p, "manmade", "--manmade", "value", "manmade", _manmade_text)


def _manmade_text(text, option):
    """The man-made setting of an option, checked by the reader: its text as ``Database.noise``
    takes it."""
    noisemodel.read_manmade(text, option)
    return str(text).strip().lower()


def add_unit(p):
    p.add_argument("--unit", default="dbw", metavar="UNIT",
                   help="the medians in dbw (dBW in 1 Hz) or fa (Fa, dB above kT0b); "
                   "default dbw")
    _register(p, "unit", "--unit", "value", "unit", noisemodel.read_unit)


def add_receiver(p):
    """--bandwidth, --receiver-nf, --antenna-loss."""
    p.add_argument("--bandwidth", metavar="HZ",
                   help="the receiver bandwidth, Hz: adds Vd and the receiver quantities "
                   "(needs VDCOF1-4)")
    p.add_argument("--receiver-nf", metavar="DB",
                   help="the receiver noise figure, dB: adds system_nf_db and external_share")
    p.add_argument("--antenna-loss", metavar="DB",
                   help="the loss of the antenna and line, dB (with --receiver-nf)")
    _register(p, "bandwidth", "--bandwidth", "value", "bandwidth", noisemodel.read_bandwidth)
    _register(p, "receiver_nf", "--receiver-nf", "value", "receiver_nf",
              noisemodel.read_receiver_nf)
    _register(p, "antenna_loss", "--antenna-loss", "value", "antenna_loss",
              noisemodel.read_antenna_loss)


def add_quantity(p, command, *, many=True):
    """--quantity, its default and the words --help gives it from the table of defaults."""
    default, words = default_of(command, "quantity")
    p.add_argument("--quantity", default=default, metavar="LIST" if many else "NAME",
                   help=("quantities, separated by commas" if many else "the quantity")
                   + f" (default {words}): " + ", ".join(noisemodel.QUANTITIES))
    _register(p, "quantity", "--quantity", "many" if many else "one", "quantities",
                            noisemodel.read_quantities)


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
            asked = noisemodel.read_quantities(texts["quantity"], "--quantity")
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
            raise argument_misuse(error) from None
        if kind == "one":
            if len(values) != 1:
                raise Misuse(option, f"'{shown(text)}' gives {len(values)} values; give one")
            values = values[0]
        request[keyword] = values
    return request


# Numbers of options that are no request lists (a resolution, a grid step, contour levels) --

def number(text, option, *, low=None, high=None, whole=False):
    """One number of an option by the suite's number grammar (as the nearest double), within
    low to high where given, whole where asked; anything else is a ``Misuse`` naming it."""
    values = numbers(text, option)
    if len(values) != 1:
        raise Misuse(option, f"'{shown(str(text))}' gives {len(values)} values; give one")
    value = float(values[0])
    if whole and value != int(value):
        raise Misuse(option, f"'{shown(str(text))}' is not a whole number")
    if (low is not None and value < low) or (high is not None and value > high):
        raise Misuse(option, f"{value:g} is outside {low:g} to {high:g}")
    return int(value) if whole else value


def numbers(text, option):
    """Numbers of an option separated by commas, by the suite's number grammar, as a list of
    floats; a text that is no number is a ``Misuse`` naming the option."""
    from noisemodel import _core
    values = []
    for item in str(text).split(","):
        value = _core.read_double(item.strip())
        if value is None:
            raise Misuse(option, f"'{shown(item.strip())}' is not a number")
        if value == "out_of_range":
            raise Misuse(option, f"'{shown(item.strip())}' is beyond the range of a number")
        values.append(float(value))
    return values


# Writing an output whole or not at all -----------------------------------------------------

@contextlib.contextmanager
def partial_output(prog, path, *, folder=False, overwrite=False, started=None):
    """Yields the name that the block writes for the output path; the output appears under
    path whole when the block ends well, and not at all when it fails or is interrupted.

    A file output (the default) is the tools' output file: the block writes a temporary file
    beside it (or the path itself for a pipe, a terminal or a device), renamed onto it at the
    end; a link is followed and kept (refused in a shared sticky folder unless it belongs to
    the user or to the folder's owner); a replaced file keeps its permission bits, a new one
    gets 0666 & ~umask; a folder, a write-protected file and a link into a missing folder are
    refused; stale partial outputs of the same path are removed with a note. An existing file
    is replaced. A folder output (folder=True, a Zarr store) follows the same rules for a
    folder and replaces an existing one only with overwrite. A failure is an ``OutputError``
    naming path.
    """
    if folder:
        with _folder_output(prog, path, overwrite, started) as temporary:
            yield temporary
        return
    output = _opened_output(prog, path)
    try:
        try:
            yield output.path
        except OSError as error:  # a write that failed, named by the output, not its partial
            raise OutputError(path, os_error_reason(error)) from None
        if not output.commit():
            raise OutputError(path, output.reason)
    finally:
        output.close()


def check_file_output(prog, path):
    """Refuses, before any work, a file output that the write policy refuses (a folder, a link
    it does not follow, a missing folder, a write-protected file): the tools' output file is
    opened and let go, so that its refusals are those of the write. An ``OutputError``."""
    with contextlib.suppress(OSError):
        mode = os.stat(path).st_mode
        if not stat.S_ISREG(mode) and not stat.S_ISDIR(mode):
            return  # a pipe or a device: opened once, when it is written
    _opened_output(prog, path).close()


def _opened_output(prog, path):
    """The tools' output file of path, its notes said (a stale partial output removed); an
    ``OutputError`` where the write policy refuses the path."""
    from noisemodel import _core
    output = _core.OutputFile(os.fspath(path))
    for note in output.notes:
        _say(prog, f"note: {note}")
    if not output.ok:
        output.close()
        raise OutputError(path, output.reason)
    return output


def check_not_an_input(path, db):
    """Refuses an output that would write over what the run reads, before any work: a file of
    the data base (the same file once links are followed) or, for a folder output, the data
    base's folder or a folder that holds it. An ``OutputError``."""
    from noisemodel import _core
    files = db._db.files()
    index = _core.input_at(os.fspath(path), [file[1] for file in files])
    if index is not None:
        raise OutputError(path, f"it is the data base file {files[index][0]}, which this run "
                          "reads")
    if os.path.isdir(path):
        folder, base = os.path.realpath(path), db.resolved_folder
        if base == folder or base.startswith(folder.rstrip(os.sep) + os.sep):
            raise OutputError(path, "it holds the data base this run reads")


def locked_folder(path, wait=False):
    """An flock on a folder that a run works in (a partial folder output, a worker folder), so
    that a later run knows it is in use: the open descriptor, or None when another process
    holds it (without wait). A link is not followed."""
    fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | (0 if wait else fcntl.LOCK_NB))
    except OSError as error:
        os.close(fd)
        if error.errno in (errno.EAGAIN, errno.EACCES):
            return None
        raise
    return fd


def remove_unlocked_folders(parent, prefix, before):
    """Removes the folders in parent whose names start with prefix that runs of this user made
    before the time before (seconds since the epoch) and no longer lock (see
    ``locked_folder``): what a killed run left. Returns the paths removed."""
    removed = []
    for candidate in glob.glob(os.path.join(glob.escape(parent), glob.escape(prefix) + "*")):
        try:
            status = os.lstat(candidate)
            if (not stat.S_ISDIR(status.st_mode) or status.st_uid != os.geteuid()
                    or status.st_mtime >= before):
                continue
            fd = locked_folder(candidate)
        except OSError:
            continue
        if fd is None:  # a run that is still working in it
            continue
        try:
            shutil.rmtree(candidate, ignore_errors=True)
        finally:
            os.close(fd)
        removed.append(candidate)
    return removed


def _partial_prefix(path):
    parent, name = os.path.split(os.path.abspath(path))
    return parent, f".{name}.tmp-"


def remove_stale_partials(prog, path, started):
    """Removes the partial folder outputs of the same target that an ended run left (after a
    kill): folders of this user older than this run and no longer locked. Says so for each."""
    parent, prefix = _partial_prefix(path)
    for candidate in remove_unlocked_folders(parent, prefix, started):
        _say(prog, f"note: removed {shown(candidate, shorten=False)}, a partial output of "
             f"{shown(os.fspath(path), shorten=False)} left by an earlier run that did not "
             "finish")


def folder_destination(path):
    """The folder that a folder output at path replaces or makes, once links are followed as
    the kernel would follow them; an ``OutputError`` naming path where the rules refuse it."""
    current = os.fspath(path)
    for _depth in range(40):
        try:
            status = os.lstat(current)
        except FileNotFoundError:
            break
        if not stat.S_ISLNK(status.st_mode):
            break
        parent = os.path.dirname(current) or "."
        shared = os.stat(parent)
        if (shared.st_mode & stat.S_ISVTX and shared.st_mode & stat.S_IWOTH
                and status.st_uid not in (os.geteuid(), shared.st_uid)):
            raise OutputError(path, f"is a symbolic link {shown(current, shorten=False)} in the "
                              f"shared folder {shown(parent, shorten=False)} that belongs to "
                              f"another user (uid {status.st_uid}); it is not followed")
        current = os.path.join(parent, os.readlink(current))
    else:
        raise OutputError(path, "too many levels of symbolic links")
    parent = os.path.dirname(current) or "."
    if not os.path.isdir(parent):
        raise OutputError(path, f"no such folder: {shown(parent, shorten=False)}")
    if os.path.lexists(current) and not os.path.isdir(current):
        raise OutputError(path, "is a file, not a folder")
    return current


def check_folder_output(path, overwrite):
    """Refuses, before any work, a folder output that cannot be written: see
    ``folder_destination``; an existing folder without overwrite."""
    destination = folder_destination(path)
    if os.path.isdir(destination) and not overwrite:
        raise OutputError(path, "exists (give --overwrite to replace it)")
    return destination


@contextlib.contextmanager
def _folder_output(prog, path, overwrite, started):
    """A folder output written under a locked temporary folder beside its destination and
    renamed onto it; an old folder is moved aside first (no rename replaces a folder that
    holds files) and put back where the new one cannot take its place."""
    destination = check_folder_output(path, overwrite)
    started = time.time() if started is None else started
    remove_stale_partials(prog, destination, started)
    parent, prefix = _partial_prefix(destination)
    temporary = tempfile.mkdtemp(prefix=prefix, dir=parent)
    lock = None
    try:
        lock = locked_folder(temporary, wait=True)
        try:
            yield temporary
        except OSError as error:
            raise OutputError(path, os_error_reason(error)) from None
        # Once written (a writer may make the folder anew): the permission bits of the folder
        # replaced, or those of a new folder of this user.
        old_mode = os.stat(destination).st_mode if os.path.isdir(destination) else None
        os.chmod(temporary, stat.S_IMODE(old_mode) if old_mode is not None
                 else 0o777 & ~_umask())
        try:
            _replace_folder(path, temporary, destination, prefix, parent, overwrite)
        except OSError as error:
            raise OutputError(path, "cannot rename the finished folder onto it: "
                              f"{os_error_reason(error)}") from None
    except BaseException:
        shutil.rmtree(temporary, ignore_errors=True)
        raise
    finally:
        if lock is not None:
            os.close(lock)


def _replace_folder(path, temporary, destination, prefix, parent, overwrite):
    if not os.path.isdir(destination):
        os.rename(temporary, destination)
        return
    if not overwrite:
        raise OutputError(path, "exists (give --overwrite to replace it)")
    old = tempfile.mkdtemp(prefix=prefix + "old-", dir=parent)
    os.rename(destination, os.path.join(old, "old"))
    try:
        os.rename(temporary, destination)
    except BaseException:
        os.rename(os.path.join(old, "old"), destination)
        shutil.rmtree(old, ignore_errors=True)
        raise
    shutil.rmtree(old, ignore_errors=True)


def _umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask
