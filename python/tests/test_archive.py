"""The package against grp on the same archives: every entry, every name
found, every byte read, as grp lists, finds and cats them."""

from __future__ import annotations

import functools
import os
import pathlib
import signal
import struct
import subprocess
import sys
import threading
from typing import Any, Callable, Dict, List, Optional, Tuple

import pytest

import brindlow
from brindlow import PathLike

GRP = os.environ.get("BRINDLOW_GRP", "grp")


def grp(*args: str, cwd: Optional[PathLike] = None) -> bytes:
    return subprocess.run([GRP, *args], cwd=cwd, check=True, capture_output=True).stdout


def laid_out(path: PathLike, records: List[Tuple[bytes, int, int]], body: bytes = b"",
             count: Optional[int] = None) -> None:
    """An archive laid out by hand: records as (name bytes, offset, size)."""
    header = bytearray(b"\xa5" * 44)
    struct.pack_into("<i", header, 28, len(records) if count is None else count)
    directory = b""
    for name, offset, size in records:
        directory += name.ljust(12, b"\0")[:12] + b"\x5a\x5a" + struct.pack("<II", offset, size) + b"\x33" * 8
    with open(path, "wb") as f:
        f.write(bytes(header) + directory + body)


@pytest.fixture
def odd(tmp_path: pathlib.Path) -> pathlib.Path:
    """Duplicates, case twins, a name with bytes after its NUL, a name of 12
    bytes, data shared and out of order."""
    records = [(b"README.TXT", 0, 7), (b"tone.wav", 7, 5), (b"TONE.WAV", 12, 5),
               (b"README.TXT", 17, 9), (b"A\0TAIL", 26, 3), (b"TWELVECHARS1", 0, 7)]
    at = 44 + 30 * len(records)
    body = b"read me" + b"lower" + b"upper" + b"second!!!" + b"xyz"
    path = tmp_path / "ODD.GRP"
    laid_out(path, [(n, at + o, s) for n, o, s in records], body)
    return path


def damaged_within_a_gib(code: str) -> str:
    """The words of the DamagedArchive that code raises in a Python of its
    own, which may map 1 GiB at most."""
    script = ("import resource, brindlow\n"
              "resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))\n"
              "try:\n"
              "    exec(%r)\n"
              "except brindlow.DamagedArchive as e:\n"
              "    print(e)\n" % code)
    ran = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert ran.returncode == 0, ran.stderr
    return ran.stdout


def test_entries_as_grp_lists_them(odd: pathlib.Path) -> None:
    listed = grp("list", "--json", str(odd))
    with brindlow.open(odd) as archive:
        entries = list(archive.entries)
        assert len(archive.entries) == 6 == len(entries)
        assert [e.name for e in entries] == grp("list", str(odd)).decode("latin-1").splitlines()
        assert entries[4].raw_name == b"A\0TAIL\0\0\0\0\0\0"
        assert entries[4].name == "A"
        assert archive.entries[-1] == entries[5]
        assert [e.index for e in entries] == list(range(6))
        for e in entries:
            assert b'"offset": %d' % e.offset in listed or b'"data_offset": %d' % e.offset in listed
        with pytest.raises(IndexError):
            archive.entries[6]


def test_names_found_and_read_as_grp_cat_finds_them(odd: pathlib.Path) -> None:
    with brindlow.open(odd) as archive:
        # The record grp update and mv take for a name; its bytes as grp
        # cat -i gives them.
        for name, index in [("README.TXT", 3), ("readme.txt", 3), ("tone.wav", 1),
                            ("TONE.WAV", 2), ("Tone.Wav", 2), ("A", 4), ("TWELVECHARS1", 5)]:
            found = archive.find(name)
            assert found is not None and found.index == index, name
            assert archive.read(name) == grp("cat", "-i", str(index + 1), str(odd)), name
        assert archive.find("NONE") is None
        with pytest.raises(KeyError):
            archive.read("NONE")
        assert archive.read(0) == b"read me"
        assert archive.read(archive.entries[2]) == b"upper"


def test_an_entry_as_a_file_read_at_positions(tmp_path: pathlib.Path) -> None:
    data = os.urandom(300000)
    (tmp_path / "in").mkdir()
    (tmp_path / "in" / "BIG.BIN").write_bytes(data)
    (tmp_path / "in" / "EMPTY").write_bytes(b"")
    grp("create", "X.GRP", "in", cwd=tmp_path)
    with brindlow.open(tmp_path / "X.GRP") as archive:
        with archive.open_entry("big.bin") as f:
            assert f.readable() and f.seekable()
            assert f.read(10) == data[:10]
            f.seek(-100, os.SEEK_END)
            assert f.read() == data[-100:]
            f.seek(123456)
            buffer = bytearray(1000)
            assert f.readinto(buffer) == 1000
            assert bytes(buffer) == data[123456:124456]
            assert f.tell() == 124456
            f.seek(0)
            assert f.read() == data
        assert archive.open_entry("EMPTY").read() == b""


def test_several_threads_read_one_archive(tmp_path: pathlib.Path) -> None:
    (tmp_path / "in").mkdir()
    blobs = {}
    for i in range(16):
        blobs["F%02d.BIN" % i] = os.urandom(20000 + i)
        (tmp_path / "in" / ("F%02d.BIN" % i)).write_bytes(blobs["F%02d.BIN" % i])
    grp("create", "T.GRP", "in", cwd=tmp_path)
    wrong = []
    with brindlow.open(tmp_path / "T.GRP") as archive:
        def reader(k: int) -> None:
            for _ in range(50):
                for name, data in blobs.items():
                    if archive.read(name) != data:
                        wrong.append((k, name))
        threads = [threading.Thread(target=reader, args=(k,)) for k in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    assert wrong == []


def test_errors_of_the_kinds_users_know(tmp_path: pathlib.Path) -> None:
    with pytest.raises(FileNotFoundError) as missing:
        brindlow.open(tmp_path / "NONE.GRP")
    assert "NONE.GRP: cannot open: " in str(missing.value)
    with pytest.raises(IsADirectoryError):
        brindlow.open(tmp_path)
    (tmp_path / "SHORT.GRP").write_bytes(b"x" * 20)
    with pytest.raises(brindlow.DamagedArchive, match="header cut short: 20 bytes"):
        brindlow.open(tmp_path / "SHORT.GRP")
    # Data the archive cuts short: DamagedArchive, in grp's words.
    laid_out(tmp_path / "CUT.GRP", [(b"CUT.BIN", 74, 10)], b"abcdef")
    with brindlow.open(tmp_path / "CUT.GRP") as archive:
        with pytest.raises(brindlow.DamagedArchive, match="CUT.BIN: cut short"):
            archive.read("CUT.BIN")
    assert issubclass(brindlow.DamagedArchive, brindlow.Error)
    archive = brindlow.open(tmp_path / "CUT.GRP")
    archive.close()
    with pytest.raises(ValueError):
        archive.find("CUT.BIN")
    # A directory cut short, in the first record or after it: damaged at
    # the open, where grp list ends with status 2, in its words.
    for records, length, first_cut in [([(b"ONE", 0, 0)], 44 + 10, 1),
                                       ([(b"ONE", 0, 0), (b"TWO", 0, 0)], 44 + 30 + 21, 2)]:
        laid_out(tmp_path / "DIR.GRP", records)
        with open(tmp_path / "DIR.GRP", "r+b") as f:
            f.truncate(length)
        words = "record %d is cut short: the directory ends early" % first_cut
        with pytest.raises(brindlow.DamagedArchive, match=words):
            brindlow.open(tmp_path / "DIR.GRP")
        listed = subprocess.run([GRP, "list", str(tmp_path / "DIR.GRP")], capture_output=True)
        assert listed.returncode == 2 and words.encode() in listed.stderr


def test_a_nul_in_a_name_is_refused_never_cut_at(odd: pathlib.Path) -> None:
    with brindlow.open(odd) as archive:
        names: List[brindlow.Name] = ["A\0TAIL", b"README.TXT\0x", "\0"]
        for name in names:
            with pytest.raises(ValueError, match="NUL"):
                archive.find(name)
            with pytest.raises(ValueError, match="NUL"):
                archive.read(name)


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="AddressSanitizer maps more than the limit by itself")
def test_a_record_claiming_more_than_the_file_holds_allocates_nothing_for_it(
        tmp_path: pathlib.Path) -> None:
    # 77 bytes whose record claims 4 GiB - 1: damaged, under a limit of
    # memory far below the claim.
    laid_out(tmp_path / "CLAIM.GRP", [(b"HUGE.BIN", 74, 0xFFFFFFFF)], b"abc")
    assert os.path.getsize(tmp_path / "CLAIM.GRP") == 77
    for read in ["a.read('HUGE.BIN')", "a.open_entry('HUGE.BIN').read()"]:
        said = damaged_within_a_gib("with brindlow.open(%r) as a:\n    %s"
                                    % (str(tmp_path / "CLAIM.GRP"), read))
        assert "HUGE.BIN: cut short: the archive ends before its data" in said, read


def test_close_while_other_threads_read(tmp_path: pathlib.Path) -> None:
    data = os.urandom(1 << 20)
    (tmp_path / "in").mkdir()
    (tmp_path / "in" / "BIG.BIN").write_bytes(data)
    (tmp_path / "in" / "SMALL.TXT").write_bytes(b"small")
    grp("create", "T.GRP", "in", cwd=tmp_path)
    archive = brindlow.open(tmp_path / "T.GRP")
    files = [archive.open_entry("BIG.BIN") for _ in range(3)]
    reading = [threading.Event() for _ in range(6)]
    ends = []

    def reader(k: int) -> None:
        # Reads until the archive is closed under it: each read whole and
        # right, or ValueError.
        try:
            while True:
                try:
                    if k < 3:
                        files[k].seek(0)
                        got = files[k].read()
                    else:
                        got = archive.read("BIG.BIN" if k % 2 else 0)
                except ValueError as e:
                    ends.append(str(e))
                    return
                if got != data:
                    ends.append("wrong bytes")
                    return
                reading[k].set()
        finally:
            reading[k].set()  # the test goes on however the thread ended

    threads = [threading.Thread(target=reader, args=(k,)) for k in range(6)]
    for t in threads:
        t.start()
    for event in reading:
        event.wait()
    archive.close()
    for t in threads:
        t.join()
    assert ends == ["the archive is closed"] * 6
    calls: List[Callable[[], object]] = [
        lambda: archive.read("BIG.BIN"), lambda: archive.entries[0], lambda: files[0].read(),
        lambda: archive.find("SMALL.TXT")]
    for call in calls:
        with pytest.raises(ValueError, match="closed"):
            call()
    archive.close()


def test_the_version_is_the_programs() -> None:
    assert grp("--version").decode().strip() == "grp " + brindlow.__version__


def readme_blocks(heading: str, language: str) -> Tuple[str, List[str]]:
    """The code blocks of a language under a heading of the README."""
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    with open(os.path.join(root, "README.md"), encoding="utf-8") as f:
        text = f.read()
    section = text.split("\n## " + heading + "\n", 1)[1].split("\n## ", 1)[0]
    return root, [part.split("```", 1)[0] for part in section.split("```" + language + "\n")[1:]]


def test_the_readmes_examples_run_on_the_sample(monkeypatch: pytest.MonkeyPatch,
                                                tmp_path: pathlib.Path) -> None:
    root, blocks = readme_blocks("From Python", "python")
    (tmp_path / "examples").mkdir()
    sample = os.path.join(root, "examples", "sample.grp")
    with open(sample, "rb") as f:
        (tmp_path / "examples" / "sample.grp").write_bytes(f.read())
    monkeypatch.chdir(tmp_path)
    scope: Dict[str, Any] = {}
    exec(compile(blocks[0], "README.md", "exec"), scope)
    assert scope["data"] == grp("cat", "-i", "2", sample)
    assert scope["head"] == grp("cat", sample, "LEVEL1.MAP")[16:80]
    assert scope["notes"] == grp("cat", sample, "README.TXT").split(b"\n")[0] + b"\n"
    scope = {}
    exec(compile(blocks[1], "README.md", "exec"), scope)
    assert grp("list", "mine.grp").decode().split() == ["INNER.GRP", "NOTE.TXT", "MORE.TXT"]
    assert scope["problems"] == [] and len(scope["written"]) == 3
    assert scope["changed"] == []
    assert grp("cat", "mine.grp", "NOTE.TXT") == b"changed"
    assert scope["one"] == os.path.join("one", "NOTE.TXT")
    with open(scope["one"], "rb") as f:
        assert f.read() == b"changed"
    exec(compile(blocks[2], "README.md", "exec"), {})
    with open(sample, "rb") as f:
        assert grp("cat", "copy.grp", "sample.grp") == f.read()


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="AddressSanitizer maps more than the limit by itself")
def test_a_cut_directory_allocates_nothing_for_the_records_it_declares(
        tmp_path: pathlib.Path) -> None:
    # 1 GiB of zeros, sparse, whose count declares 2^31 - 1 records: its 35
    # million records held would take 1.4 GiB, far past the limit.
    laid_out(tmp_path / "SPARSE.GRP", [], count=0x7FFFFFFF)
    os.truncate(tmp_path / "SPARSE.GRP", 1 << 30)
    said = damaged_within_a_gib("brindlow.open(%r)" % str(tmp_path / "SPARSE.GRP"))
    assert "record 35791393 is cut short: the directory ends early" in said


def test_test_without_an_open_archive_as_grp_test_reports(tmp_path: pathlib.Path,
                                                           odd: pathlib.Path) -> None:
    # A directory cut short, which open refuses, and a whole archive.
    laid_out(tmp_path / "DIR.GRP", [(b"ONE", 0, 0), (b"ONE", 0, 0), (b"TWO", 0, 0)])
    with open(tmp_path / "DIR.GRP", "r+b") as f:
        f.truncate(44 + 30 * 2 + 10)
    with pytest.raises(brindlow.DamagedArchive):
        brindlow.open(tmp_path / "DIR.GRP")
    for path in [tmp_path / "DIR.GRP", odd]:
        printed = subprocess.run([GRP, "test", str(path)], capture_output=True)
        assert printed.returncode == 1
        problems = brindlow.test(path)
        assert problems == printed.stdout.decode("latin-1").splitlines()[:-1]
    assert "3: record cut short: the directory ends early" in brindlow.test(tmp_path / "DIR.GRP")
    with pytest.raises(FileNotFoundError):
        brindlow.test(tmp_path / "NONE.GRP")


class _Library:
    """The library as the package sees it, with a hook run inside each read
    before the read itself, and the handles it frees counted."""

    def __init__(self, real: Any, inside: Callable[[], None]) -> None:
        self._real = real
        self._inside = inside
        self.freed: List[Optional[int]] = []

    def __getattr__(self, name: str) -> Any:
        return getattr(self._real, name)

    def brindlow_read(self, *args: Any) -> int:
        self._inside()
        status: int = self._real.brindlow_read(*args)
        return status

    def brindlow_close(self, handle: Any) -> None:
        self.freed.append(handle.value)
        self._real.brindlow_close(handle)


def hooked(monkeypatch: pytest.MonkeyPatch, inside: Callable[[], None]) -> _Library:
    """The library hooked as _Library hooks it, and the reads the package
    makes on the archive's descriptor itself (os.pread) hooked the same."""
    library = _Library(brindlow._lib, inside)
    monkeypatch.setattr(brindlow, "_lib", library)
    real = brindlow._pread
    if real is not None:
        read = real

        def pread(fd: int, size: int, offset: int) -> bytes:
            inside()
            return read(fd, size, offset)
        monkeypatch.setattr(brindlow, "_pread", pread)
    return library


@pytest.fixture
def big(tmp_path: pathlib.Path) -> Tuple[pathlib.Path, bytes]:
    data = os.urandom(1 << 16)
    (tmp_path / "in").mkdir()
    (tmp_path / "in" / "BIG.BIN").write_bytes(data)
    grp("create", "T.GRP", "in", cwd=tmp_path)
    return tmp_path / "T.GRP", data


@pytest.mark.skipif(not hasattr(signal, "SIGALRM"), reason="needs SIGALRM")
def test_close_from_a_signal_handler_inside_a_read_never_waits(
        big: Tuple[pathlib.Path, bytes], monkeypatch: pytest.MonkeyPatch) -> None:
    path, data = big
    archive = brindlow.open(path)
    signalled: List[bool] = []

    def inside() -> None:
        if not signalled:
            # The handler runs here, before kill returns, with the read in
            # flight on this very thread.
            signalled.append(True)
            os.kill(os.getpid(), signal.SIGALRM)
            assert library.freed == []

    library = hooked(monkeypatch, inside)
    before = signal.signal(signal.SIGALRM, lambda *_: archive.close())
    try:
        # The read in flight finishes; the next raises, and the handle was
        # freed once, when the read ended.
        assert archive.read("BIG.BIN") == data
        assert signalled and len(library.freed) == 1
        with pytest.raises(ValueError, match="closed"):
            archive.read("BIG.BIN")
    finally:
        signal.signal(signal.SIGALRM, before)
    archive.close()
    assert len(library.freed) == 1


def test_close_from_another_thread_never_waits_for_a_read(
        big: Tuple[pathlib.Path, bytes], monkeypatch: pytest.MonkeyPatch) -> None:
    path, data = big
    archive = brindlow.open(path)
    reading, closed = threading.Event(), threading.Event()

    def inside() -> None:
        if threading.current_thread() is not threading.main_thread() and not reading.is_set():
            reading.set()
            closed.wait()

    library = hooked(monkeypatch, inside)
    got = []
    reader = threading.Thread(target=lambda: got.append(archive.read("BIG.BIN")))
    reader.start()
    reading.wait()
    # Returns with the read held inside the library: freed by the read.
    archive.close()
    assert library.freed == []
    with pytest.raises(ValueError, match="closed"):
        archive.find("BIG.BIN")
    closed.set()
    reader.join()
    assert got == [data] and len(library.freed) == 1


def test_every_call_after_close_raises_value_error(big: Tuple[pathlib.Path, bytes],
                                                   tmp_path: pathlib.Path) -> None:
    path, _ = big
    laid_out(tmp_path / "E.GRP", [(b"EMPTY", 74, 0), (b"ONE", 74, 1)], b"1")
    for archive_path in [path, tmp_path / "E.GRP"]:
        archive = brindlow.open(archive_path)
        entries = list(archive.entries)
        files = [archive.open_entry(e) for e in entries]
        for f in files:
            f.read()  # at its end
        archive.close()
        calls: List[Callable[[], object]] = [
            lambda: archive.extractall(tmp_path / "out"), lambda: archive.test(),
            lambda: archive.status(tmp_path), lambda: len(archive.entries)]
        for e, f in zip(entries, files):
            calls += [functools.partial(archive.read, e), functools.partial(archive.open_entry, e),
                      functools.partial(archive.read, e.index),
                      functools.partial(archive.find, e.name), f.read,
                      functools.partial(f.readinto, bytearray(4))]
        for call in calls:
            with pytest.raises(ValueError, match="the archive is closed"):
                call()
    assert not (tmp_path / "out").exists()


def test_names_are_str_or_bytes_and_what_an_archive_can_hold(odd: pathlib.Path,
                                                              tmp_path: pathlib.Path) -> None:
    with brindlow.open(odd) as archive:
        wrong: List[Any] = [3 << 30, 1.5, None, ["README.TXT"]]
        for name in wrong:
            with pytest.raises(TypeError, match="a name is str or bytes"):
                archive.find(name)
        assert archive.getinfo(bytearray(b"README.TXT")).index == 3
        assert archive.getinfo(memoryview(b"tone.wav")).index == 1
        calls: List[Callable[[str], object]] = [
            archive.find, archive.read, lambda n: archive.extractall(tmp_path / "out", n),
            lambda n: brindlow.create(tmp_path / "NEW.GRP", [(n, b"x")])]
        for call in calls:
            with pytest.raises(brindlow.Refused, match="the name cannot be held"):
                call("\u0100.TXT")
        # An empty folder is no folder, as grp extract -C "" is refused.
        before = sorted(os.listdir(tmp_path))
        empties: List[PathLike] = ["", b""]
        for empty in empties:
            with pytest.raises(ValueError, match="an empty path names no folder"):
                archive.extractall(empty)
        assert sorted(os.listdir(tmp_path)) == before


def test_a_missing_file_is_named_in_the_error(odd: pathlib.Path, tmp_path: pathlib.Path) -> None:
    # The input that is missing, not the archive.
    cases: List[Tuple[Callable[[], object], pathlib.Path]] = [
            (lambda: brindlow.create(tmp_path / "NEW.GRP", [odd, tmp_path / "NONE.TXT"]),
             tmp_path / "NONE.TXT"),
            (lambda: brindlow.sync(odd, tmp_path / "NONE"), tmp_path / "NONE"),
            (lambda: brindlow.open(odd).status(tmp_path / "NONE"), tmp_path / "NONE"),
            (lambda: brindlow.create(tmp_path / "NONE" / "NEW.GRP", [odd]),
             tmp_path / "NONE" / "NEW.GRP"),
            (lambda: brindlow.test(tmp_path / "NONE.GRP"), tmp_path / "NONE.GRP")]
    for call, missing in cases:
        with pytest.raises(FileNotFoundError) as raised:
            call()
        assert raised.value.filename == str(missing)
