"""The command-line face every Python command shares: one write policy with the tools, one form
of misuse, the version line, and the end of a run by an interrupt or a termination request."""

import importlib
import os
import shutil
import signal
import stat
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

import noisemodel

PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
COMMANDS = ("plot", "report", "cube", "explore")


def environment():
    package_parent = os.path.dirname(os.path.dirname(noisemodel.__file__))
    return dict(os.environ, MPLBACKEND="Agg", PYTHONPATH=package_parent)


def run(arguments, cwd=None, umask=None, timeout=300):
    return subprocess.run(arguments, cwd=cwd, capture_output=True, text=True, env=environment(),
                          timeout=timeout,
                          preexec_fn=None if umask is None else lambda: os.umask(umask))


def command(name, *arguments, **kwargs):
    return run([PYTHON, "-m", f"noisemodel.{name}", *arguments], **kwargs)


# Writers of one file output: the tools' output file itself (bound), the batch command and the
# Python commands. Each takes the target and returns the finished process; the program's name
# prefixes its messages (None: not checked word for word).
POLICY = textwrap.dedent("""
    import sys
    from noisemodel import _core
    output = _core.OutputFile(sys.argv[1])
    if not output.ok:
        sys.exit(output.reason)
    with open(output.path, "wb") as f:
        f.write(b"new")
    sys.exit(0 if output.commit() else output.reason)
    """)


def writers(demo_path, noisecalc_path):
    site = ["--db", demo_path, "--lat", "35", "--lon", "-75", "--manmade", "rural"]
    grid = ["--db", demo_path, "--lat", "0", "--lon", "0", "--month", "1", "--utc", "0",
            "--freq", "10", "--manmade", "rural"]
    table = {
        "policy": (".csv", None, lambda t, **k: run([PYTHON, "-c", POLICY, t], **k)),
        "plot": (".png", "noisemodel.plot", lambda t, **k: command(
            "plot", "map", "--db", demo_path, "--month", "1", "--utc", "0", "--step", "30",
            "-o", t, **k)),
        "report": (".pdf", "noisemodel.report", lambda t, **k: command(
            "report", *site, "--freq", "10", "-o", t, **k)),
        "cube": (".nc", "noisemodel.cube", lambda t, **k: command("cube", *grid, "-o", t, **k)),
    }
    if noisecalc_path:
        table["noisecalc"] = (".csv", None, lambda t, **k: run(
            [noisecalc_path, *site, "--month", "1", "--utc", "0", "--freq", "10", "-o", t],
            **k))
    return table


@pytest.fixture(scope="module")
def noisecalc_path():
    path = os.environ.get("NOISECALC")
    return path if path and os.path.exists(path) else None


def _mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


# The cases: what the target is before the run, whether the run writes it, and what must hold
# after. Each makes its target in the folder given and returns it with the file behind it.
def _new(folder, name):
    return folder / name, folder / name


def _link(folder, name):
    real = folder / "real" / name
    real.parent.mkdir()
    real.write_bytes(b"old")
    real.chmod(0o640)
    (folder / name).symlink_to(real)
    return folder / name, real


def _sticky_link(folder, name):
    if os.geteuid() != 0:
        pytest.skip("a link of another user in a shared folder needs root to be made")
    real = folder / "real" / name
    real.parent.mkdir()
    real.write_bytes(b"old")
    shared = folder / "shared"
    shared.mkdir()
    shared.chmod(0o1777)
    os.chown(shared, 1234, 1234)
    link = shared / name
    link.symlink_to(real)
    os.lchown(link, 4321, 4321)
    return link, real


def _file(folder, name):
    existing = folder / name
    existing.write_bytes(b"old")
    existing.chmod(0o604)
    return existing, existing


def _folder(folder, name):
    existing = folder / name
    existing.mkdir()
    (existing / "keep").write_text("kept")
    return existing, existing


CASES = {
    # id: (make, umask, written, the reason of a refusal, what holds after)
    "new-file-gets-0666-less-umask": (_new, 0o027, True, None,
                                      lambda target, behind: _mode(behind) == 0o640),
    "link-followed-and-kept": (_link, None, True, None,
                               lambda target, behind: target.is_symlink()
                               and _mode(behind) == 0o640),
    "link-of-another-user-in-a-sticky-folder-refused": (
        _sticky_link, None, False,
        lambda target: f"is a symbolic link {target} in the shared folder {target.parent} that "
        "belongs to another user (uid 4321); it is not followed",
        lambda target, behind: target.is_symlink() and behind.read_bytes() == b"old"),
    "replaced-file-keeps-its-bits": (_file, 0o077, True, None,
                                     lambda target, behind: _mode(behind) == 0o604),
    "folder-refused-for-a-file-output": (
        _folder, None, False, lambda target: "is a folder",
        lambda target, behind: os.listdir(behind) == ["keep"]
        and (behind / "keep").read_text() == "kept"),
}


@pytest.mark.parametrize("case", CASES)
@pytest.mark.parametrize("writer", ["policy", "noisecalc", "plot", "report", "cube"])
def test_one_write_policy_for_every_file_output(demo_path, noisecalc_path, tmp_path, writer,
                                                case):
    table = writers(demo_path, noisecalc_path)
    if writer not in table:
        pytest.skip("NOISECALC is not set: the batch command is not built")
    if writer == "cube":
        pytest.importorskip("xarray")
        pytest.importorskip("netCDF4")
    extension, prog, write = table[writer]
    make, umask, written, reason, holds = CASES[case]
    target, behind = make(tmp_path, "out" + extension)
    done = write(str(target), cwd=tmp_path, umask=umask)
    if written:
        assert done.returncode == 0, done.stderr
        assert behind.read_bytes() not in (b"", b"old")
    else:
        assert done.returncode == 1, done.stderr
        assert reason(target) in done.stderr
        if prog is not None:
            assert done.stderr.splitlines()[-1] == (f"{prog}: cannot write {target}: "
                                                    f"{reason(target)}")
    assert holds(target, behind)
    # Nothing is left beside the output: no partial file of this run.
    for folder in {target.parent, behind.parent}:
        assert not [n for n in os.listdir(folder) if ".tmp-" in n], os.listdir(folder)


# No run writes over a file it reads: an output through a link to a file of the data base the
# run reads (noisecalc -o db/ISCOF1 replaced it with CSV), and a folder output that holds the
# data base, are refused before any work, the data base untouched.
@pytest.mark.parametrize("writer", ["noisecalc", "plot", "report", "cube", "cube-zarr"])
def test_no_output_writes_over_the_data_base_it_reads(demo_path, noisecalc_path, tmp_path,
                                                      writer):
    db = tmp_path / "db.zarr"
    shutil.copytree(demo_path, db)
    table = writers(str(db), noisecalc_path)
    zarr = writer == "cube-zarr"
    if (writer if not zarr else "cube") not in table:
        pytest.skip("NOISECALC is not set: the batch command is not built")
    if writer.startswith("cube"):
        pytest.importorskip("xarray")
        pytest.importorskip("zarr" if zarr else "netCDF4")
    extension, prog, write = table["cube" if zarr else writer]
    if zarr:
        target, reason = db, "it holds the data base this run reads"
        done = command("cube", "--db", str(db), "--lat", "0", "--lon", "0", "--month", "1",
                       "--utc", "0", "--freq", "10", "--manmade", "rural", "--overwrite",
                       "-o", str(target), cwd=tmp_path)
    else:
        target = tmp_path / ("out" + extension)
        target.symlink_to(db / "ISCOF2")
        reason = "it is the data base file ISCOF2, which this run reads"
        done = write(str(target), cwd=tmp_path)
    assert done.returncode == 1, done.stderr
    assert done.stderr.splitlines()[-1] == f"{prog or writer}: cannot write {target}: {reason}"
    for name in os.listdir(demo_path):
        assert (db / name).read_bytes() == (Path(demo_path) / name).read_bytes(), name


# A folder output (the cube's Zarr store) follows the same rules for a folder: an existing one
# is replaced only with --overwrite (whole, its permission bits kept, a link to it followed and
# kept), a new one gets 0777 & ~umask.
def test_a_zarr_store_is_replaced_only_with_overwrite(demo_path, tmp_path):
    pytest.importorskip("xarray")
    pytest.importorskip("zarr")
    grid = ["--db", demo_path, "--lat", "0", "--lon", "0", "--month", "1", "--utc", "0",
            "--freq", "10", "--manmade", "rural", "--workers", "1"]
    real = tmp_path / "stores" / "out.zarr"
    real.mkdir(parents=True)
    (real / "old").write_text("old")
    real.chmod(0o750)
    link = tmp_path / "out.zarr"
    link.symlink_to(real)

    refused = command("cube", *grid, "-o", str(link), cwd=tmp_path)
    assert refused.returncode == 1, refused.stderr
    assert refused.stderr.splitlines()[-1] == (
        f"noisemodel.cube: cannot write {link}: exists (give --overwrite to replace it)")
    assert os.listdir(real) == ["old"]

    replaced = command("cube", *grid, "--overwrite", "-o", str(link), cwd=tmp_path)
    assert replaced.returncode == 0, replaced.stderr
    assert link.is_symlink() and "old" not in os.listdir(real) and ".zmetadata" in os.listdir(real)
    assert _mode(real) == 0o750
    assert sorted(os.listdir(real.parent)) == ["out.zarr"]

    new = command("cube", *grid, "-o", "new.zarr", cwd=tmp_path, umask=0o027)
    assert new.returncode == 0, new.stderr
    assert _mode(tmp_path / "new.zarr") == 0o750
    assert sorted(os.listdir(tmp_path)) == ["new.zarr", "out.zarr", "stores"]


# Misuse: PROG: ARGUMENT: REASON in the API's words, then the line that points to --help,
# status 2, no usage block, nothing written.
MISUSE = [
    ("plot", [], "frequency|diurnal|map: not given"),
    ("plot", ["globe"], "frequency|diurnal|map: 'globe' is none of frequency, diurnal or map"),
    ("plot", ["map", "--month", "1", "--season", "1", "--utc", "0", "-o", "x.png"],
     "--season: excludes --month"),
    ("plot", ["map", "--season", "1", "--month", "1", "--utc", "0", "-o", "x.png"],
     "--season: excludes --month"),
    ("plot", ["map", "--utc", "0", "-o", "x.png"], "--season or --month: none given"),
    ("plot", ["map", "--month", "1", "-o", "x.png"], "--lmt or --utc or --block: none given"),
    ("plot", ["map", "--month", "1", "--utc", "-o", "x.png"], "--utc: takes a value: --utc H"),
    ("plot", ["map", "--month", "1", "--utc", "0"], "--output: not given"),
    ("plot", ["map", "--month", "1", "--utc", "0", "--bogus", "-o", "x.png"],
     "--bogus: unknown option"),
    ("plot", ["map", "--month", "1", "--utc", "0", "-o", "x.gif"],
     "-o: 'x.gif': the extension must be .png, .svg, .pdf or .kmz"),
    ("plot", ["frequency", "--lat", "1", "--lon", "2", "--month", "1", "--utc", "0",
              "--manmade", "rural", "-o", "x.kmz"],
     "-o: 'x.kmz': the extension must be .png, .svg or .pdf"),
    ("report", ["--lon", "2", "--manmade", "rural", "-o", "r.pdf"], "--lat: not given"),
    ("report", ["--lat", "1", "--manmade", "rural", "-o", "r.pdf"], "--lon: not given"),
    ("report", ["--lat", "1", "--lon", "2", "--manmade", "rural", "-o", "r.txt"],
     "-o: 'r.txt': the report is a PDF file (.pdf)"),
    ("report", ["--lat", "1", "--lon", "2", "--manmade", "rural", "extra", "-o", "r.pdf"],
     "extra: unexpected argument"),
    ("cube", ["--lat", "0", "--lon", "0", "--month", "1", "--manmade", "rural", "-o", "c.zarr"],
     "--freq: not given; overall depends on the frequency"),
    ("cube", ["--lat", "0", "--lon", "0", "--month", "1", "--lmt", "0", "--utc", "0", "--freq",
              "1", "--manmade", "rural", "-o", "c.zarr"], "--lmt: excludes --utc"),
    ("cube", ["--lat", "0", "--lon", "0", "--month", "1", "--freq", "1", "--manmade", "rural",
              "--workers", "x", "-o", "c.zarr"], "--workers: 'x' is not a whole number"),
    # --workers 500 ran a 24 GB machine out of memory.
    ("cube", ["--lat", "0", "--lon", "0", "--month", "1", "--freq", "1", "--manmade", "rural",
              "--workers", "100000", "-o", "c.zarr"],
     "--workers: 100000 is more than the {workers} worker processes this machine can run (one "
     "per processor of the {cores} this command may use, 512 MB of memory available for each)"),
    ("cube", ["--lat", "0", "--lon", "0", "--month", "1", "--freq", "1", "--manmade", "rural",
              "--overwrite=yes", "-o", "c.zarr"], "--overwrite: takes no value ('yes' given)"),
    ("cube", ["--lat", "0", "--lon", "0", "--month", "1", "--freq", "1", "--manmade", "rural",
              "-o", "c.txt"], "-o: 'c.txt' is neither a Zarr store (NAME.zarr) nor, locally, "
     "a netCDF file (NAME.nc)"),
    ("explore", ["--port", "x"], "--port: 'x' is not a port number 0 to 65535"),
    ("explore", ["--port"], "--port: takes a value: --port N"),
    ("explore", ["--bogus"], "--bogus: unknown option"),
]


@pytest.mark.parametrize("name, arguments, line", MISUSE,
                         ids=[f"{m[0]}-{i}" for i, m in enumerate(MISUSE)])
def test_misuse_is_one_line_and_the_pointer_to_help(demo_path, tmp_path, name, arguments, line):
    if name == "cube":
        pytest.importorskip("dask")
    arguments = list(arguments)
    if arguments and arguments[0] in ("map", "frequency", "diurnal"):
        arguments[1:1] = ["--db", demo_path]
    elif name != "plot":
        arguments[:0] = ["--db", demo_path]
    if "{workers}" in line:
        from noisemodel import cube
        line = line.format(workers=cube.max_workers(), cores=len(os.sched_getaffinity(0)))
    done = command(name, *arguments, cwd=tmp_path)
    assert done.returncode == 2, done.stderr
    assert done.stderr == (f"noisemodel.{name}: {line}\n"
                           f"Run noisemodel.{name} --help for the options.\n")
    assert os.listdir(tmp_path) == []


# An ArgumentError of the model reaching the command line names the option as typed and no
# index into arrays the user did not give.
def test_a_model_argument_error_names_the_option(demo_path, tmp_path):
    done = command("report", "--db", demo_path, "--lat", "1", "--lon", "2", "--manmade",
                   "rural", "--antenna-loss", "3", "-o", "r.pdf", cwd=tmp_path)
    assert done.returncode == 2, done.stderr
    first, second = done.stderr.splitlines()[-2:]
    assert first.startswith("noisemodel.report: --antenna-loss: given without ")
    assert "--receiver-nf" in first or "receiver noise figure" in first
    assert "index" not in first and "antenna_loss" not in first and "receiver_nf" not in first
    assert second == "Run noisemodel.report --help for the options."
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("name", COMMANDS)
def test_version_and_the_in_process_statuses(demo_path, tmp_path, name, capsys):
    if name == "cube":
        pytest.importorskip("dask")
    done = command(name, "--version")
    assert (done.returncode, done.stdout, done.stderr) == (0, f"noisemodel.{name} 0.1.0\n", "")
    # main() called from Python returns the status; it neither raises nor exits.
    module = importlib.import_module(f"noisemodel.{name}")
    assert module.main(["--bogus"]) == 2
    assert module.main(["--version"]) == 0
    missing = str(tmp_path / "none")
    arguments = {"plot": ["map", "--db", missing, "--month", "1", "--utc", "0", "-o",
                          str(tmp_path / "x.png")],
                 "report": ["--db", missing, "--lat", "1", "--lon", "2", "--manmade", "rural",
                            "-o", str(tmp_path / "r.pdf")],
                 "cube": ["--db", missing, "--lat", "0", "--lon", "0", "--month", "1", "--freq",
                          "1", "--manmade", "rural", "-o", str(tmp_path / "c.zarr")],
                 "explore": ["--db", missing, "--port", "0"]}[name]
    capsys.readouterr()
    assert module.main(arguments) == 1
    # A data base that cannot be opened: the API's reason, then where the data base is given.
    message = capsys.readouterr().err.splitlines()[-1]
    assert message.startswith(f"noisemodel.{name}: ISCOF1 ")
    assert message.endswith(f"; give the data base folder with --db DIR (the demo data base is "
                            f"in {noisemodel.demo_folder()})")
    assert os.listdir(tmp_path) == []


# A signal while a picture is half written, over an existing one or none: the partial picture
# is removed, the old one stays whole, and the process ends by the signal.
@pytest.mark.parametrize("number, old", [(signal.SIGTERM, True), (signal.SIGHUP, True),
                                         (signal.SIGTERM, False), (signal.SIGINT, False)])
def test_a_signal_during_a_write_keeps_the_old_file_and_ends_by_it(demo_path, tmp_path, number,
                                                                    old):
    script = textwrap.dedent(f"""
        import os, sys, time
        from matplotlib.figure import Figure
        from noisemodel import plot
        def half(self, f, **kwargs):
            f.write(b"half a picture")
            f.flush()
            os.kill(os.getpid(), {int(number)})
            time.sleep(5)
        Figure.savefig = half
        sys.exit(plot.main(sys.argv[1:]))
        """)
    out = tmp_path / "map.png"
    if old:
        out.write_bytes(b"the old picture")
    done = run([PYTHON, "-c", script, "map", "--db", demo_path, "--month", "1", "--utc", "0",
                "--step", "30", "-o", str(out)], cwd=tmp_path, timeout=60)
    assert done.returncode == -number, done.stderr
    assert done.stderr.splitlines()[-1] == ("noisemodel.plot: " + {
        signal.SIGTERM: "terminated", signal.SIGHUP: "hung up",
        signal.SIGINT: "interrupted"}[number])
    if old:
        assert os.listdir(tmp_path) == ["map.png"] and out.read_bytes() == b"the old picture"
    else:
        assert os.listdir(tmp_path) == []
