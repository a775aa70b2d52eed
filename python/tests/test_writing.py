"""The package's writing calls against grp's verbs on the same archives:
the files extract writes, the problems test reports, the bytes create and
an edit make, and the one writer at a time."""

from __future__ import annotations

import array
import os
import pathlib
import re
import select
import shutil
import signal
import subprocess
import sys
import threading
from typing import Callable, Dict, List, Optional, Tuple, Union

import pytest

import brindlow
from brindlow import PathLike
from test_archive import grp, laid_out

StrPath = Union[str, "os.PathLike[str]"]

GRP = os.environ.get("BRINDLOW_GRP", "grp")


STRACE = "/usr/bin/strace"


def held_at(args: List[str], call: str, path: StrPath, cwd: StrPath,
            folder: StrPath) -> Tuple["subprocess.Popen[bytes]", int]:
    """Starts args under strace, which holds the program (or a process it
    forks) just after its first call of call on path; returns strace's
    process and the PID of the one held once it is. Nothing is timed: the
    lines strace writes say when. strace's FIFO is made in folder."""
    fifo = os.path.join(folder, "calls.fifo")
    os.mkfifo(fifo)
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    child = subprocess.Popen(
        [STRACE, "-f", "-qq", "-s", "0", "-o", fifo, "-e", "signal=SIGSTOP",
         "-e", "trace=" + call, "-P", os.path.realpath(path),
         "-e", "inject=%s:signal=SIGSTOP:when=1" % call, *args], cwd=cwd, env=env)
    calls = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    ended = os.pidfd_open(child.pid)
    lines = b""
    # With -f and -o, strace begins each line with the PID it is about.
    stopped = re.compile(rb"^(\d+) +--- stopped by SIGSTOP ---$", re.MULTILINE)
    while not stopped.search(lines):
        ready, _, _ = select.select([calls, ended], [], [])
        chunk = os.read(calls, 4096) if calls in ready else b""
        assert chunk, "never held: %r" % lines
        lines += chunk
    os.close(ended)
    held = stopped.search(lines)
    assert held is not None
    pid = int(held.group(1))

    def drain() -> None:  # strace goes on writing: its reader stays until it ends
        os.set_blocking(calls, True)
        while os.read(calls, 4096):
            pass
        os.close(calls)

    threading.Thread(target=drain, daemon=True).start()
    return child, pid


def run_grp(*args: str, cwd: Optional[PathLike] = None) -> "subprocess.CompletedProcess[bytes]":
    return subprocess.run([GRP, *args], cwd=cwd, capture_output=True)


def files_of(folder: StrPath) -> Dict[str, bytes]:
    found = {}
    for root, _, names in os.walk(folder):
        for n in names:
            path = os.path.join(root, n)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = f.read()
    return found


@pytest.fixture
def work(tmp_path: pathlib.Path) -> pathlib.Path:
    """A folder of files and an archive grp made of them, with an entry of a
    name twice and data that is not in directory order."""
    (tmp_path / "in").mkdir()
    for name, data in [("README.TXT", b"read me"), ("TONE.WAV", b"RIFF tone"),
                       ("LEVEL1.MAP", b"map" * 100), ("EMPTY", b"")]:
        (tmp_path / "in" / name).write_bytes(data)
    grp("create", "A.GRP", "in", cwd=tmp_path)
    return tmp_path


@pytest.fixture
def odd(tmp_path: pathlib.Path) -> pathlib.Path:
    """Duplicates, case twins, a name tail after its NUL, a name Windows
    refuses, and an entry the archive cuts short."""
    records = [(b"README.TXT", 0, 7), (b"tone.wav", 7, 5), (b"TONE.WAV", 12, 5),
               (b"README.TXT", 17, 9), (b"A\0TAIL", 26, 3), (b"AUX", 0, 2), (b"CUT.BIN", 26, 90)]
    at = 44 + 30 * len(records)
    path = tmp_path / "ODD.GRP"
    laid_out(path, [(n, at + o, s) for n, o, s in records],
             b"read me" + b"lower" + b"upper" + b"second!!!" + b"xyz")
    return path


def test_extract_writes_the_files_grp_extract_writes(work: pathlib.Path, odd: pathlib.Path,
                                                     tmp_path: pathlib.Path) -> None:
    for archive, names in [(work / "A.GRP", None), (work / "A.GRP", ["*.txt", "tone.WAV"]),
                           (odd, None), (odd, ["readme.txt"])]:
        shutil.rmtree(tmp_path / "py", ignore_errors=True)
        shutil.rmtree(tmp_path / "cli", ignore_errors=True)
        with brindlow.open(archive) as a:
            try:
                written = a.extractall(tmp_path / "py", names)
            except brindlow.DamagedArchive as e:
                # Every other entry is written all the same, as grp does.
                assert "CUT.BIN: cut short" in str(e) and archive == odd
                written = None
        run_grp("extract", "-C", str(tmp_path / "cli"), str(archive), *(names or []))
        assert files_of(tmp_path / "py") == files_of(tmp_path / "cli")
        if written is not None:
            assert sorted(written) == sorted(
                os.path.join(str(tmp_path / "py"), n) for n in files_of(tmp_path / "cli"))
    # The default folder is brindlow's, beside the archive.
    with brindlow.open(work / "A.GRP") as a:
        assert len(a.extractall()) == 4
    assert files_of(work / "A") == files_of(work / "in")


def test_test_reports_the_problems_grp_test_prints(work: pathlib.Path, odd: pathlib.Path) -> None:
    with brindlow.open(work / "A.GRP") as a:
        assert a.test() == []
    with brindlow.open(odd) as a:
        problems = a.test()
    printed = run_grp("test", str(odd))
    assert printed.returncode == 1
    assert problems == printed.stdout.decode("latin-1").splitlines()[:-1]
    assert len(problems) >= 3


def test_create_writes_the_bytes_grp_create_writes(work: pathlib.Path) -> None:
    files = [work / "in" / n for n in ("TONE.WAV", "README.TXT", "EMPTY")]
    grp("create", "CLI.GRP", *map(str, files), cwd=work)
    brindlow.create(work / "PY.GRP", files)
    assert (work / "PY.GRP").read_bytes() == (work / "CLI.GRP").read_bytes()
    # Pairs: bytes, or a file's path under another name.
    brindlow.create(work / "PAIRS.GRP", [("TONE.WAV", b"RIFF tone"),
                                         ("README.TXT", work / "in" / "README.TXT"),
                                         ("EMPTY", b"")])
    assert (work / "PAIRS.GRP").read_bytes() == (work / "CLI.GRP").read_bytes()
    # A folder's files, as grp create takes a folder.
    (work / "more").mkdir()
    (work / "more" / "NEW.TXT").write_bytes(b"new")
    grp("create", "FOLDER.GRP", "in", "more/NEW.TXT", cwd=work)
    brindlow.create(work / "PYFOLDER.GRP", [work / "in", ("NEW.TXT", b"new")])
    assert (work / "PYFOLDER.GRP").read_bytes() == (work / "FOLDER.GRP").read_bytes()
    with pytest.raises(brindlow.Refused, match="a.txt"):
        brindlow.create(work / "TWINS.GRP", [("A.TXT", b"1"), ("a.txt", b"2")])
    assert not (work / "TWINS.GRP").exists()
    with pytest.raises(FileNotFoundError):
        brindlow.create(work / "NONE.GRP", [work / "in" / "NONE"])


def test_an_edit_makes_the_bytes_of_rm_mv_update_add_in_that_order(work: pathlib.Path) -> None:
    (work / "new").mkdir()
    (work / "new" / "TONE.WAV").write_bytes(b"a longer tone than before")
    (work / "new" / "NEW.TXT").write_bytes(b"new")
    (work / "new" / "LAST.BIN").write_bytes(b"last")
    shutil.copy(work / "A.GRP", work / "CLI.GRP")
    for args in [["rm", "CLI.GRP", "EMPTY"], ["mv", "CLI.GRP", "README.TXT", "READ.ME"],
                 ["mv", "CLI.GRP", "READ.ME", "INFO.TXT"], ["update", "CLI.GRP", "new/TONE.WAV"],
                 ["add", "CLI.GRP", "new/NEW.TXT", "new/LAST.BIN"]]:
        grp(*args, cwd=work)
    os.chmod(work / "A.GRP", 0o640)
    before = (work / "A.GRP").read_bytes()
    # The calls in another order: the bytes are the same.
    with brindlow.edit(work / "A.GRP", work / "OUT.GRP") as e:
        e.add("NEW.TXT", b"new")
        e.update("tone.wav", work / "new" / "TONE.WAV")
        e.rename("README.TXT", "READ.ME")
        e.add("LAST.BIN", work / "new" / "LAST.BIN")
        e.remove("EMPTY")
        e.rename("READ.ME", "INFO.TXT")
    assert (work / "OUT.GRP").read_bytes() == (work / "CLI.GRP").read_bytes()
    assert (work / "A.GRP").read_bytes() == before
    with brindlow.edit(work / "A.GRP") as e:
        e.remove("EMPTY")
        e.rename("README.TXT", "READ.ME")
        e.rename("READ.ME", "INFO.TXT")
        e.update("TONE.WAV", b"a longer tone than before")
        e.add("NEW.TXT", b"new")
        e.add("LAST.BIN", b"last")
    assert (work / "A.GRP").read_bytes() == (work / "CLI.GRP").read_bytes()
    assert os.stat(work / "A.GRP").st_mode & 0o777 == 0o640
    # One change of one kind, and none at all.
    (work / "new" / "NEW.TXT").write_bytes(b"newer")
    grp("update", "CLI.GRP", "new/NEW.TXT", cwd=work)
    with brindlow.edit(work / "A.GRP") as e:
        e.update("NEW.TXT", b"newer")
    assert (work / "A.GRP").read_bytes() == (work / "CLI.GRP").read_bytes()
    stamp = os.stat(work / "A.GRP").st_mtime_ns
    with brindlow.edit(work / "A.GRP"):
        pass
    assert os.stat(work / "A.GRP").st_mtime_ns == stamp


def test_an_edit_refused_or_left_by_an_exception_writes_nothing(work: pathlib.Path) -> None:
    before = (work / "A.GRP").read_bytes()
    with pytest.raises(KeyError):
        with brindlow.edit(work / "A.GRP") as e:
            e.update("TONE.WAV", b"new")
            raise KeyError("stop")
    # Refused at the call, in grp's words.
    with pytest.raises(brindlow.Refused, match="NONE.TXT: no entry matches"):
        with brindlow.edit(work / "A.GRP") as e:
            e.update("TONE.WAV", b"new")
            e.remove("NONE.TXT")
    # A name an entry has, ignoring case: refused at the call too, and the
    # block that lets the error out writes nothing.
    with pytest.raises(brindlow.Refused, match="readme.txt: refused: an entry has that name"):
        with brindlow.edit(work / "A.GRP") as e:
            e.update("TONE.WAV", b"new")
            e.add("readme.txt", b"twice")
    with pytest.raises(brindlow.Refused, match="CON: refused"):
        with brindlow.edit(work / "A.GRP") as e:
            e.add("CON", b"device")
    assert (work / "A.GRP").read_bytes() == before
    # Each time the lock went with the edit.
    grp("rm", "A.GRP", "EMPTY", cwd=work)
    with pytest.raises(FileNotFoundError):
        brindlow.edit(work / "NONE.GRP").__enter__()


def test_an_archive_changed_during_the_edit_is_kept_and_changed_raised(work: pathlib.Path) -> None:
    # A writer that takes no lock (an editor, a copy over it) meanwhile:
    # its change stays, and the edit says so.
    with pytest.raises(brindlow.Changed, match="changed while it was read"):
        with brindlow.edit(work / "A.GRP") as e:
            e.update("TONE.WAV", b"edited")
            with open(work / "A.GRP", "r+b") as f:
                f.seek(0, os.SEEK_END)
                f.write(b"appended by another")
    assert (work / "A.GRP").read_bytes().endswith(b"appended by another")
    with brindlow.open(work / "A.GRP") as a:
        assert a.read("TONE.WAV") == b"RIFF tone"


def test_data_of_every_buffer_kind_goes_in_as_its_bytes(work: pathlib.Path) -> None:
    base = bytes(range(256)) * 4
    kinds = [base, bytearray(base), memoryview(base), memoryview(bytearray(base))[16:],
             memoryview(base)[::2], memoryview(base)[3:-3], memoryview(array.array("H", base)), b""]
    items = [("E%d" % k, data) for k, data in enumerate(kinds)]
    brindlow.create(work / "B.GRP", items)
    with brindlow.edit(work / "A.GRP") as e:
        for name, data in items:
            e.add(name, data)
        e.update("TONE.WAV", bytearray(b"a tone from a bytearray"))
    for path in (work / "B.GRP", work / "A.GRP"):
        with brindlow.open(path) as a:
            for name, data in items:
                assert a.read(name) == memoryview(data).tobytes(), (path, name)
    with brindlow.open(work / "A.GRP") as a:
        assert a.read("TONE.WAV") == b"a tone from a bytearray"
    # A bytearray is taken as it is at the call: what changes it later is
    # not written.
    held = bytearray(b"first")
    with brindlow.edit(work / "A.GRP") as e:
        e.update("README.TXT", held)
        held[:] = b"later"
        held.extend(b"!")
    with brindlow.open(work / "A.GRP") as a:
        assert a.read("README.TXT") == b"first"


@pytest.mark.skipif(not sys.platform.startswith("linux") or "asan" in os.environ.get(
    "LD_PRELOAD", ""), reason="limits the address space, which a sanitizer reserves whole")
def test_bytes_in_memory_are_never_copied(work: pathlib.Path) -> None:
    # A child that may map less than its buffer once more: a copy of it
    # anywhere, in Python or in the library, runs out of memory.
    script = """if True:
        import os, resource, sys, brindlow
        size = 64 << 20
        kind = sys.argv[1]
        data = bytearray(size) if kind == "bytearray" else b"\\1" * size
        data = memoryview(data) if kind == "view" else data
        with open("/proc/self/statm") as f:
            mapped = int(f.read().split()[0]) * os.sysconf("SC_PAGE_SIZE")
        resource.setrlimit(resource.RLIMIT_AS, (mapped + size // 2, resource.RLIM_INFINITY))
        try:
            bytes(size)
            sys.exit("the limit lets a copy through")
        except MemoryError:
            pass
        with brindlow.edit("A.GRP", "OUT.GRP") as e:
            e.update("TONE.WAV", data)
            e.add("BIG.BIN", data)
        brindlow.create("NEW.GRP", [("BIG.BIN", data)])
    """
    # Bytes, whole or through a view; a bytearray is copied once, at the
    # call, so that the edit writes what it was given.
    for kind in ("bytes", "view"):
        run = subprocess.run([sys.executable, "-c", script, kind], cwd=work,
                             capture_output=True, text=True)
        assert run.returncode == 0, (kind, run.stderr)
        assert os.path.getsize(work / "NEW.GRP") == 44 + 30 + (64 << 20)


def test_a_commit_says_what_went_wrong_at_it_after_a_refusal(work: pathlib.Path) -> None:
    # A call refused before does not make the commit's failure a refusal.
    (work / "new").mkdir()
    (work / "new" / "TONE.WAV").write_bytes(b"tone")
    before = (work / "A.GRP").read_bytes()
    with pytest.raises(brindlow.Changed, match="changed since it was listed"):
        with brindlow.edit(work / "A.GRP") as e:
            with pytest.raises(brindlow.Refused):
                e.add("readme.txt", b"twice")
            e.update("TONE.WAV", work / "new" / "TONE.WAV")
            (work / "new" / "TONE.WAV").write_bytes(b"TONE")
            stamp = os.stat(work / "new" / "TONE.WAV").st_mtime_ns + 5 * 10**9
            os.utime(work / "new" / "TONE.WAV", ns=(stamp, stamp))
    assert (work / "A.GRP").read_bytes() == before
    # A file gone since its call is the one named missing.
    with pytest.raises(FileNotFoundError) as gone:
        with brindlow.edit(work / "A.GRP") as e:
            e.update("TONE.WAV", work / "new" / "TONE.WAV")
            os.remove(work / "new" / "TONE.WAV")
    assert gone.value.filename == str(work / "new" / "TONE.WAV")
    assert (work / "A.GRP").read_bytes() == before


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads /proc")
def test_one_writer_at_a_time_both_ways(work: pathlib.Path) -> None:
    before = (work / "A.GRP").read_bytes()
    # An open edit: grp is refused, naming this process.
    with brindlow.edit(work / "A.GRP") as e:
        refused = run_grp("update", "A.GRP", "in/TONE.WAV", cwd=work)
        assert refused.returncode == 2
        assert b"another process (%d) is writing it" % os.getpid() in refused.stderr
        e.update("TONE.WAV", b"changed")
    assert (work / "A.GRP").read_bytes() != before
    # A grp that is writing (held by strace just after its first read of its
    # input): edit raises Locked, and the archive is grp's when it is done.
    if not os.path.exists(STRACE):
        pytest.skip("holding grp while it writes needs strace")
    big = work / "BIG.BIN"
    big.write_bytes(b"\0" * (4 << 20))
    (work / "strace").mkdir()
    child, pid = held_at([GRP, "add", "A.GRP", "BIG.BIN"], "pread64", big, work, work / "strace")
    try:
        with pytest.raises(brindlow.Locked, match=r"another process \(%d\)" % pid):
            with brindlow.edit(work / "A.GRP") as e:
                e.remove("TONE.WAV")
    finally:
        os.kill(pid, signal.SIGCONT)
        assert child.wait() == 0
    with brindlow.open(work / "A.GRP") as a:
        assert a.getinfo("BIG.BIN").size == 4 << 20 and a.find("TONE.WAV") is not None


@pytest.mark.skipif(not os.path.exists("/usr/bin/strace"), reason="needs strace")
def test_the_library_leaves_the_programs_signal_handlers_alone(work: pathlib.Path) -> None:
    # grp sets handlers for the signals that end a process while it writes
    # (SIGVTALRM among them, which Python never touches); the library none.
    script = ("import brindlow; brindlow.create('NEW.GRP', ['in/TONE.WAV'])\n"
              "with brindlow.edit('NEW.GRP') as e: e.add('B.TXT', b'b')\n")
    traced = subprocess.run(["/usr/bin/strace", "-f", "-e", "trace=rt_sigaction", sys.executable,
                             "-c", script], cwd=work, capture_output=True, text=True,
                            env=dict(os.environ))
    assert traced.returncode == 0, traced.stderr
    setting = "rt_sigaction(SIGVTALRM, {"  # a handler given, not only asked for
    assert setting not in traced.stderr
    grp_traced = subprocess.run(["/usr/bin/strace", "-f", "-e", "trace=rt_sigaction", GRP, "rm",
                                 "NEW.GRP", "B.TXT"], cwd=work, capture_output=True, text=True)
    assert setting in grp_traced.stderr


def test_status_and_sync_as_grp_says_and_makes_them(work: pathlib.Path) -> None:
    with brindlow.open(work / "A.GRP") as a:
        a.extractall()
        assert a.status() == []
    (work / "A" / "TONE.WAV").write_bytes(b"a new tone")
    (work / "A" / "NEW.TXT").write_bytes(b"new")
    os.remove(work / "A" / "EMPTY")
    with brindlow.open(work / "A.GRP") as a:
        assert a.status() == [("D", "EMPTY"), ("A", "NEW.TXT"), ("M", "TONE.WAV")]
    printed = run_grp("status", "A.GRP", cwd=work).stdout.decode().splitlines()
    assert printed == ["D EMPTY", "A NEW.TXT", "M TONE.WAV"]
    shutil.copy(work / "A.GRP", work / "CLI.GRP")
    grp("sync", "--delete", "CLI.GRP", "A", cwd=work)
    brindlow.sync(work / "A.GRP", delete=True)
    assert (work / "A.GRP").read_bytes() == (work / "CLI.GRP").read_bytes()
    with brindlow.open(work / "A.GRP") as a:
        assert a.status() == []
    (work / "A" / "LONGER.THAN12").write_bytes(b"x")
    with pytest.raises(brindlow.Refused, match="LONGER.THAN12: refused"):
        brindlow.sync(work / "A.GRP")


def test_a_name_is_a_name_never_a_path(work: pathlib.Path, tmp_path: pathlib.Path) -> None:
    victim = tmp_path / "x" / "notes.txt"
    victim.parent.mkdir()
    victim.write_bytes(b"mine")
    up = "../" * 12 + str(victim).lstrip("/")
    before = (work / "A.GRP").read_bytes()
    files_before = files_of(tmp_path)
    # Each name that could be taken for a path, or holds no name, at each
    # call that takes one for a new entry: refused before anything is made.
    refused: List[Tuple[brindlow.Name, str]] = [(up, "more than 12 bytes"), (str(victim), "more than 12 bytes"),
               ("", "cannot be a file"), (".", "cannot be a file"), ("..", "cannot be a file"),
               ("IN/NOTE.TXT", "on every platform"), ("..\\NOTE.TXT", "on every platform"),
               ("/NOTE.TXT", "on every platform"), (b"A/B", "on every platform"),
               ("THIRTEEN.TEXT", "more than 12 bytes")]
    e: brindlow.Edit
    calls: List[Callable[[brindlow.Name], object]] = [
        lambda n: brindlow.create(work / "NEW.GRP", [("GOOD.TXT", b"1"), (n, b"OVERWRITTEN")]),
        lambda n: e.add(n, b"OVERWRITTEN"), lambda n: e.update(n, b"OVERWRITTEN"),
        lambda n: e.update(n, work / "in" / "TONE.WAV"), lambda n: e.rename("TONE.WAV", n)]
    for name, why in refused:
        for call in calls:
            with brindlow.edit(work / "A.GRP") as e:
                # An update looks the name up: none has it.
                with pytest.raises((brindlow.Refused, KeyError),
                                   match=why + "|no entry of that name"):
                    call(name)
    # A NUL is refused wherever a name is taken, never cut at.
    with brindlow.edit(work / "A.GRP") as e:
        nuls: List[brindlow.Name] = ["TONE.WAV\0x", b"R\0EVIL", "\0"]
        for call in calls + [lambda n: e.rename(n, "NEW.TXT"), lambda n: e.remove(n)]:
            for name in nuls:
                with pytest.raises(ValueError, match="NUL"):
                    call(name)
        with brindlow.open(work / "A.GRP") as a:
            with pytest.raises(ValueError, match="NUL"):
                a.extractall(tmp_path / "out", ["TONE.WAV\0x"])
    assert (work / "A.GRP").read_bytes() == before
    assert not (work / "NEW.GRP").exists()
    assert files_of(tmp_path) == files_before
    # A name of 12 bytes is a name.
    brindlow.create(work / "NEW.GRP", [("TWELVE.BYTES", b"12")])
    assert grp("list", str(work / "NEW.GRP")) == b"TWELVE.BYTES\n"


def test_one_name_where_names_are_taken_is_a_name_not_its_letters(work: pathlib.Path) -> None:
    with brindlow.open(work / "A.GRP") as a:
        assert a.extractall(work / "one", "README.TXT") == [str(work / "one" / "README.TXT")]
        assert a.extractall(work / "two", b"tone.wav") == [str(work / "two" / "TONE.WAV")]
    brindlow.create(work / "ONE.GRP", str(work / "in" / "TONE.WAV"))
    brindlow.create(work / "TWO.GRP", work / "in" / "TONE.WAV")
    assert grp("list", str(work / "ONE.GRP")) == grp("list", str(work / "TWO.GRP")) == b"TONE.WAV\n"


def test_an_edit_inside_an_edit_says_this_process_holds_the_archive(work: pathlib.Path) -> None:
    before = (work / "A.GRP").read_bytes()
    with brindlow.edit(work / "A.GRP") as e:
        e.remove("EMPTY")
        # As the system tells where it does (Linux's /proc): this process.
        words = "this process" if os.path.exists("/proc/locks") else "another process"
        with pytest.raises(brindlow.Locked, match=words) as inner:
            with brindlow.edit(work / "A.GRP"):
                pass
        assert "(%d)" % os.getpid() not in str(inner.value)
    assert (work / "A.GRP").read_bytes() != before
    assert grp("list", str(work / "A.GRP")).split() == [b"LEVEL1.MAP", b"README.TXT", b"TONE.WAV"]
