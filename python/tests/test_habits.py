"""The package as zipfile's users reach for it: len, iteration, in, the
names and records, extract and extractall, file objects, a buffered entry,
errors at the call in the package's words, and reads that cost what the
read costs."""

from __future__ import annotations

import dataclasses
import io
import os
import pathlib
import pickle
import threading
from typing import Any, Callable, List, Tuple, Type

import pytest

import brindlow
from test_archive import grp, laid_out


@pytest.fixture
def work(tmp_path: pathlib.Path) -> pathlib.Path:
    """An archive grp made of three files, and one laid out by hand with a
    name twice, a case twin and a name with bytes after its NUL."""
    (tmp_path / "in").mkdir()
    for name, data in [("README.TXT", b"read me\nsecond line\nthird"), ("TONE.WAV", b"RIFF"),
                       ("EMPTY", b"")]:
        (tmp_path / "in" / name).write_bytes(data)
    grp("create", "A.GRP", "in", cwd=tmp_path)
    records = [(b"ONE.TXT", 0, 3), (b"one.txt", 3, 3), (b"ONE.TXT", 6, 4), (b"B\0TAIL", 10, 2)]
    at = 44 + 30 * len(records)
    laid_out(tmp_path / "ODD.GRP", [(n, at + o, s) for n, o, s in records], b"abcdefghijkl")
    return tmp_path


def test_len_iteration_in_and_the_records_as_zipfile_gives_them(work: pathlib.Path) -> None:
    with brindlow.open(work / "ODD.GRP") as archive:
        assert len(archive) == 4 == len(archive.entries)
        assert [e.index for e in archive] == [0, 1, 2, 3]
        assert archive.namelist() == ["ONE.TXT", "one.txt", "ONE.TXT", "B"]
        assert archive.infolist() == list(archive.entries) == list(archive)
        found: List[Tuple[brindlow.Name, int]] = [("ONE.TXT", 2), ("one.txt", 1), ("One.Txt", 2),
                                                  (b"B", 3)]
        for name, index in found:
            assert name in archive
            assert archive.getinfo(name).index == index
            assert archive.read(name) == archive.read(index) == archive.read(archive.getinfo(name))
        missings: List[brindlow.Name] = ["NONE", "TAIL", b"ONE.TX"]
        for missing in missings:
            assert missing not in archive
            with pytest.raises(KeyError) as raised:
                archive.getinfo(missing)
            assert isinstance(raised.value, brindlow.NoSuchEntry)
            assert "no entry of that name" in str(raised.value)
        assert archive.find("NONE") is None
        assert archive.read(-1) == b"kl" and archive.entries[-1].index == 3
        assert archive.entries[1:3] == [archive.entries[1], archive.entries[2]]
        # Each shows what it is.
        assert repr(archive) == "<brindlow.Archive %r: 4 entries>" % str(work / "ODD.GRP")
        assert repr(archive.entries) == "<brindlow entries of %r: 4>" % str(work / "ODD.GRP")
        assert repr(archive.entries[0]) == "<brindlow.Entry 0 'ONE.TXT' offset=164 size=3>"
        assert repr(archive.entries[3]) == (
            "<brindlow.Entry 3 'B' offset=174 size=2 raw_name=b'B\\x00TAIL\\x00\\x00\\x00\\x00\\x00"
            "\\x00'>")
    assert repr(archive) == "<brindlow.Archive %r closed>" % str(work / "ODD.GRP")


def test_an_entry_is_a_frozen_dataclass(work: pathlib.Path) -> None:
    with brindlow.open(work / "ODD.GRP") as archive:
        entry = archive.entries[3]
    assert dataclasses.is_dataclass(entry)
    assert [f.name for f in dataclasses.fields(entry)] == ["index", "raw_name", "offset", "size"]
    assert (entry.index, entry.raw_name, entry.offset, entry.size, entry.name) == (
        3, b"B\0TAIL\0\0\0\0\0\0", 174, 2, "B")
    with pytest.raises(dataclasses.FrozenInstanceError):
        entry.size = 1  # type: ignore[misc]
    again = brindlow.Entry(3, b"B\0TAIL\0\0\0\0\0\0", 174, 2)
    assert again == entry and hash(again) == hash(entry) and {entry: 1}[again] == 1
    assert dataclasses.replace(entry, size=1).size == 1
    assert pickle.loads(pickle.dumps(entry)) == entry
    assert dataclasses.asdict(entry)["offset"] == 174


def test_an_entry_opened_is_a_buffered_file_with_its_name(work: pathlib.Path) -> None:
    with brindlow.open(work / "A.GRP") as archive:
        with archive.open_entry("readme.txt") as f:
            assert isinstance(f, io.BufferedReader)
            assert f.name == "README.TXT"
            assert f.readline() == b"read me\n"
            assert f.tell() == 8
            assert f.readline() == b"second line\n"
            assert f.read() == b"third"
            assert f.readline() == b""
            f.seek(-5, os.SEEK_END)
            buffer = bytearray(3)
            assert f.readinto(buffer) == 3 and bytes(buffer) == b"thi"
            f.seek(0)
            assert list(f) == [b"read me\n", b"second line\n", b"third"]
        assert f.closed
        assert archive.open_entry(0).read() == b"" and archive.open_entry(2).read() == b"RIFF"


def test_extract_one_and_extractall_as_zipfile_takes_them(work: pathlib.Path) -> None:
    with brindlow.open(work / "A.GRP") as archive:
        assert archive.extract("tone.wav", work / "one") == str(work / "one" / "TONE.WAV")
        assert archive.extract(archive.getinfo("EMPTY"), work / "one") == str(
            work / "one" / "EMPTY")
        with pytest.raises(KeyError):
            archive.extract("NONE.TXT", work / "one")
        assert sorted(os.listdir(work / "one")) == ["EMPTY", "TONE.WAV"]
        # A str is one name; Entries stand for their names.
        assert archive.extractall(work / "two", "README.TXT") == [str(work / "two" / "README.TXT")]
        assert archive.extractall(work / "three", [archive.getinfo("TONE.WAV"), "empty"]) == [
            str(work / "three" / n) for n in ("EMPTY", "TONE.WAV")]  # in directory order
        assert sorted(archive.extractall(work / "all")) == [
            str(work / "all" / n) for n in ("EMPTY", "README.TXT", "TONE.WAV")]
        assert (work / "all" / "README.TXT").read_bytes() == (work / "in" / "README.TXT").read_bytes()


def test_open_takes_a_binary_file_and_leaves_it_the_callers(work: pathlib.Path) -> None:
    with open(work / "A.GRP", "rb") as f:
        archive = brindlow.open(f)
        assert archive.path == str(work / "A.GRP")
        assert archive.read("TONE.WAV") == b"RIFF"
    # Its own descriptor: the caller's closed, the archive reads on.
    assert archive.read("TONE.WAV") == b"RIFF" and archive.test() == []
    archive.close()
    with open(work / "A.GRP", "rb") as f:
        with brindlow.open(f):
            pass
        assert not f.closed and f.read(4) == (work / "A.GRP").read_bytes()[:4]
    # A file the archive cannot be read from: the system's kind of error.
    with open(work / "in" / "TONE.WAV", "rb") as f:
        with pytest.raises(brindlow.DamagedArchive, match="header cut short"):
            brindlow.open(f)
    wrong: List[Any] = [open(work / "A.GRP", "r", encoding="latin-1"), io.BytesIO(b"x" * 100),
                        3, None, [str(work / "A.GRP")]]
    for thing in wrong:
        with pytest.raises(TypeError, match="open.. takes a path .str, bytes or os.PathLike. or "
                                            "a binary file object with a fileno"):
            brindlow.open(thing)
    wrong[0].close()


def test_is_grp_says_whether_a_file_reads_as_an_archive(work: pathlib.Path) -> None:
    (work / "SHORT").write_bytes(b"x" * 20)
    laid_out(work / "CUT.GRP", [(b"ONE", 74, 10)], b"abc")
    laid_out(work / "DIR.GRP", [(b"ONE", 0, 0), (b"TWO", 0, 0)])
    os.truncate(work / "DIR.GRP", 44 + 30 + 10)
    laid_out(work / "EMPTY.GRP", [])
    cases: List[Tuple[Any, bool]] = [
        (work / "A.GRP", True), (str(work / "ODD.GRP"), True), (work / "EMPTY.GRP", True),
        (work / "SHORT", False), (work / "CUT.GRP", False), (work / "DIR.GRP", False),
        (work / "NONE.GRP", False), (work, False)]
    for path, expected in cases:
        assert brindlow.is_grp(path) is expected, path
    with open(work / "A.GRP", "rb") as f:
        assert brindlow.is_grp(f) is True
    with pytest.raises(TypeError):
        brindlow.is_grp(io.BytesIO(b"x" * 100))


class _Counted:
    """The library as the package sees it, every call to it counted."""

    def __init__(self, real: Any) -> None:
        self._real = real
        self.calls: List[str] = []

    def __getattr__(self, name: str) -> Any:
        self.calls.append(name)
        return getattr(self._real, name)


@pytest.mark.skipif(brindlow._pread is None, reason="reads through the library without os.pread")
def test_reads_after_the_open_call_no_function_of_the_library(
        work: pathlib.Path, monkeypatch: pytest.MonkeyPatch) -> None:
    archive = brindlow.open(work / "A.GRP")
    library = _Counted(brindlow._lib)
    monkeypatch.setattr(brindlow, "_lib", library)
    reads: List[Callable[[], object]] = [
        lambda: [archive.read(e) for e in archive], lambda: [archive.read(i) for i in range(3)],
        lambda: [archive.read(n) for n in archive.namelist()], lambda: archive.read(b"tone.wav"),
        lambda: archive.open_entry("README.TXT").readlines(), lambda: archive.getinfo("Empty"),
        lambda: "TONE.WAV" in archive, lambda: len(archive.entries)]
    for read in reads:
        read()
    assert library.calls == []
    archive.close()


@pytest.mark.skipif(brindlow._pread is None, reason="reads through the library without os.pread")
def test_reads_of_several_threads_are_in_flight_at_once(
        work: pathlib.Path, monkeypatch: pytest.MonkeyPatch) -> None:
    # Each read waits inside until the other is inside too: they pass only
    # if the package holds no lock of its own across a read.
    inside = threading.Barrier(2, timeout=60)
    real = brindlow._pread
    assert real is not None
    read = real

    def pread(fd: int, size: int, offset: int) -> bytes:
        inside.wait()
        return read(fd, size, offset)

    got: List[bytes] = []
    with brindlow.open(work / "A.GRP") as archive:
        monkeypatch.setattr(brindlow, "_pread", pread)
        readers = [threading.Thread(target=lambda n=n: got.append(archive.read(n)))
                   for n in ("TONE.WAV", "README.TXT")]
        for t in readers:
            t.start()
        for t in readers:
            t.join()
    assert sorted(got) == [b"RIFF", (work / "in" / "README.TXT").read_bytes()]


def test_an_edits_calls_are_checked_when_made(work: pathlib.Path) -> None:
    path = work / "A.GRP"
    before = path.read_bytes()
    # Calls a checker of types would refuse as well, as a caller without
    # one makes them.
    wrong: Any = brindlow.Edit.add
    text: Any = "some text"
    calls: List[Tuple[Callable[[brindlow.Edit], object], Type[Exception], str]] = [
        (lambda e: e.update("NOPE.TXT", b"x"), KeyError, "NOPE.TXT: no entry of that name"),
        (lambda e: e.remove("NOPE.TXT"), KeyError, "NOPE.TXT: no entry matches"),
        (lambda e: e.rename("NOPE.TXT", "NEW.TXT"), KeyError, "NOPE.TXT: no entry of that name"),
        (lambda e: e.add("readme.txt", b"x"), FileExistsError, "readme.txt: refused: an entry has that name already"),
        (lambda e: e.rename("TONE.WAV", "Empty"), FileExistsError, "Empty: refused: an entry has that name already"),
        (lambda e: wrong(e, "S.TXT", "some text"), TypeError, "not str: encode text"),
        (lambda e: e.update("TONE.WAV", text), TypeError, "not str: encode text"),
        (lambda e: wrong(e, "S.TXT", 3), TypeError, "data is bytes-like or an os.PathLike"),
        (lambda e: wrong(e, "S.TXT", None), TypeError, "data is bytes-like or an os.PathLike"),
        (lambda e: wrong(e, 3, b"x"), TypeError, "a name is str or bytes")]
    for call, kind, words in calls:
        # The call raises; the edit goes on, and writes the others' changes
        # alone.
        with brindlow.edit(path, work / "OUT.GRP") as e:
            with pytest.raises(kind, match=words) as raised:
                call(e)
            e.update("TONE.WAV", b"after")
        assert "grp " not in str(raised.value) and str(work / "in") not in str(raised.value)
        with brindlow.open(work / "OUT.GRP") as out:
            assert out.namelist() == ["EMPTY", "README.TXT", "TONE.WAV"]
            assert out.read("TONE.WAV") == b"after"
        if kind is KeyError:
            assert isinstance(raised.value, brindlow.NoSuchEntry)
        if kind is FileExistsError:
            assert isinstance(raised.value, brindlow.EntryExists)
    # What the calls so far leave: a name removed may come again, one
    # renamed away is free, one renamed to is there.
    with brindlow.edit(path, work / "OUT.GRP") as e:
        e.remove("EMPTY")
        e.add("EMPTY", b"again")
        e.rename("TONE.WAV", "SOUND.WAV")
        e.add("TONE.WAV", b"new")
        e.update("sound.wav", pathlib.Path(work / "in" / "README.TXT"))
        with pytest.raises(brindlow.EntryExists):
            e.add("SOUND.WAV", b"twice")
    with brindlow.open(work / "OUT.GRP") as out:
        assert out.read("EMPTY") == b"again" and out.read("TONE.WAV") == b"new"
        assert out.read("SOUND.WAV") == (work / "in" / "README.TXT").read_bytes()
    assert path.read_bytes() == before


def test_create_checks_every_item_before_it_writes(work: pathlib.Path) -> None:
    bad: List[Tuple[Any, type, str]] = [
        ([("A.TXT", b"a"), ("S.TXT", "some text")], TypeError, "not str: encode text"),
        ([("A.TXT", b"a"), ("S.TXT", bytearray(b"ok")), ("B", 1.5)], TypeError, "not float"),
        ([("A.TXT", b"a", b"b")], TypeError, "a path or a .name, data. pair"),
        ([3], TypeError, "a path or a .name, data. pair, not int")]
    for items, kind, words in bad:
        with pytest.raises(kind, match=words):
            brindlow.create(work / "NEW.GRP", items)
        assert not (work / "NEW.GRP").exists()
    brindlow.create(work / "NEW.GRP", [("A.TXT", memoryview(b"a")), ("B.TXT", bytearray(b"b")),
                                      ("C.TXT", work / "in" / "TONE.WAV"), work / "in" / "EMPTY"])
    with brindlow.open(work / "NEW.GRP") as archive:
        assert [archive.read(e) for e in archive] == [b"a", b"b", b"RIFF", b""]
        assert archive.namelist() == ["A.TXT", "B.TXT", "C.TXT", "EMPTY"]


@pytest.mark.parametrize("through_library", [False, True])
def test_reads_give_the_bytes_and_stop_where_the_file_does(
        work: pathlib.Path, monkeypatch: pytest.MonkeyPatch, through_library: bool) -> None:
    # On the archive's descriptor, and as on Windows, where there is no
    # os.pread: every read a call of the library, with the same bytes and
    # the same bounds.
    if through_library:
        monkeypatch.setattr(brindlow, "_pread", None)
        monkeypatch.setattr(brindlow, "_preadv", None)
    laid_out(work / "CUT.GRP", [(b"WHOLE", 104, 3), (b"CUT.BIN", 104, 10)], b"abcdef")
    with brindlow.open(work / "A.GRP") as archive:
        assert [archive.read(e) for e in archive] == [
            b"", (work / "in" / "README.TXT").read_bytes(), b"RIFF"]
        assert archive.read(2) == archive.read("tone.wav") == b"RIFF"
        with archive.open_entry("README.TXT") as f:
            f.seek(8)
            assert f.readline() == b"second line\n"
    with brindlow.open(work / "CUT.GRP") as archive:
        assert archive.read("WHOLE") == b"abc"
        with pytest.raises(brindlow.DamagedArchive, match="CUT.BIN: cut short"):
            archive.read("CUT.BIN")
        with pytest.raises(brindlow.DamagedArchive, match="CUT.BIN: cut short"):
            archive.open_entry("CUT.BIN").read()


def test_an_installed_wheel_is_this_version_with_its_library_inside() -> None:
    import importlib.metadata
    try:
        version = importlib.metadata.version("brindlow")
    except importlib.metadata.PackageNotFoundError:
        pytest.skip("not installed from a wheel")
    assert version == brindlow.__version__
    here = os.path.dirname(os.path.abspath(brindlow.__file__))
    assert os.path.dirname(os.path.abspath(brindlow._lib._name)) == here
