"""What the package builds from the library's records, never from its
lines: test's problems and status's differences as values; and progress=,
which says how far a long call is and stops it by raising."""

from __future__ import annotations

import os
import pathlib
from typing import Callable, List, Optional, Tuple

import pytest

import brindlow
from test_writing import files_of, odd, run_grp, work  # noqa: F401 (fixtures)


def test_problems_and_differences_are_values_beside_grps_words(work: pathlib.Path,
                                                                odd: pathlib.Path) -> None:
    problems = brindlow.test(odd)
    printed = run_grp("test", str(odd)).stdout.decode("latin-1").splitlines()
    assert problems == printed[:-1]
    found = [(p.kind, p.first, p.last, p.name, p.other) for p in problems]
    assert found == [("name_refused_on_windows", 5, 5, "AUX", None),
                     ("data_past_end", 6, 6, "CUT.BIN", None),
                     ("same_file_on_windows", 2, 2, "TONE.WAV", 1),
                     ("replaces", 3, 3, "README.TXT", 0)]
    assert all(isinstance(p, brindlow.Problem) for p in problems)
    # A negative count is the archive's as a whole.
    with open(odd, "r+b") as f:
        f.seek(28)
        f.write((-3).to_bytes(4, "little", signed=True))
    [negative] = brindlow.test(odd)
    assert (negative.kind, negative.first, negative.name) == ("negative_count", None, None)
    assert negative == "entry count -3 is negative: no entry is unpacked"

    # Every letter, the name as stored.
    with brindlow.open(work / "A.GRP") as a:
        a.extractall()
        (work / "A" / "TONE.WAV").write_bytes(b"changed")
        os.remove(work / "A" / "EMPTY")
        (work / "A" / "NEW.TXT").write_bytes(b"new")
        os.remove(work / "A" / "README.TXT")
        os.symlink("LEVEL1.MAP", work / "A" / "README.TXT")
        assert a.status() == [("D", "EMPTY"), ("A", "NEW.TXT"), ("T", "README.TXT"),
                              ("M", "TONE.WAV")]


Progress = Callable[[int, int], object]


def progress_of(call: Callable[[Progress], object]) -> List[Tuple[int, int]]:
    """Runs call with a progress callable; returns what it was told."""
    told: List[Tuple[int, int]] = []
    call(lambda done, total: told.append((done, total)))
    return told


@pytest.fixture
def big(tmp_path: pathlib.Path) -> Tuple[pathlib.Path, List[pathlib.Path]]:
    """Three files of 1.5 MiB, which each call reports more than once."""
    (tmp_path / "in").mkdir()
    files: List[pathlib.Path] = []
    for k, name in enumerate(["ONE.BIN", "TWO.BIN", "THREE.BIN"]):
        files.append(tmp_path / "in" / name)
        files[-1].write_bytes(bytes([k]) * (3 << 19))
    (tmp_path / "TONE.WAV").write_bytes(b"a new tone" * 200000)
    return tmp_path, files


def test_progress_runs_to_the_total_of_each_long_call(
        big: Tuple[pathlib.Path, List[pathlib.Path]]) -> None:
    folder, files = big
    archive = folder / "BIG.GRP"

    def edit(progress: Progress) -> None:
        with brindlow.edit(archive, folder / "EDITED.GRP", progress=progress) as e:
            e.update("ONE.BIN", b"one")

    calls: List[Tuple[Callable[[Progress], object], Callable[[], int]]] = [
             (lambda p: brindlow.create(archive, files, progress=p),
              lambda: os.path.getsize(archive)),
             (lambda p: brindlow.test(archive, progress=p), lambda: 3 * 30),
             (lambda p: brindlow.open(archive).extractall(folder / "out", progress=p),
              lambda: 3 * (3 << 19)),
             (edit, lambda: os.path.getsize(folder / "EDITED.GRP"))]
    for call, total in calls:
        told = progress_of(call)
        assert len(told) >= 2
        assert all(t == total() for _, t in told)
        assert [d for d, _ in told] == sorted(d for d, _ in told)
        assert told[-1][0] == total()
    # What the callable returns changes nothing: only raising stops.
    brindlow.create(folder / "AGAIN.GRP", files, progress=lambda done, total: True)
    assert (folder / "AGAIN.GRP").read_bytes() == archive.read_bytes()


class Stop(Exception):
    pass


def stop_at_second() -> Progress:
    """A progress callable that raises Stop at its second call."""
    told: List[int] = []

    def progress(done: int, total: int) -> None:
        told.append(done)
        if len(told) == 2:
            raise Stop(done)

    return progress


def test_a_progress_that_raises_stops_the_call_and_nothing_is_written(
        big: Tuple[pathlib.Path, List[pathlib.Path]]) -> None:
    folder, files = big
    archive = folder / "BIG.GRP"
    brindlow.create(archive, files)
    before = archive.read_bytes()
    listed = sorted(os.listdir(folder))

    def edit(output: Optional[pathlib.Path]) -> None:
        with brindlow.edit(archive, output, progress=stop_at_second()) as e:
            e.update("ONE.BIN", folder / "TONE.WAV")

    stopped: List[Callable[[], object]] = [
            lambda: brindlow.create(folder / "NEW.GRP", files, progress=stop_at_second()),
            lambda: edit(None), lambda: edit(folder / "NEW.GRP"),
            lambda: brindlow.test(archive, progress=stop_at_second())]
    for call in stopped:
        with pytest.raises(Stop):
            call()
        assert archive.read_bytes() == before
        assert sorted(os.listdir(folder)) == listed  # no new archive, no temporary file
    # Ctrl-C in the callable stops the call as well, and is raised.
    def interrupted(done: int, total: int) -> None:
        raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        brindlow.create(folder / "NEW.GRP", files, progress=interrupted)
    assert sorted(os.listdir(folder)) == listed
    # Extract stops before its next entry: the files written stay, whole.
    with brindlow.open(archive) as a:
        with pytest.raises(Stop):
            a.extractall(folder / "out", progress=stop_at_second())
    assert files_of(folder / "out") == {"ONE.BIN": files[0].read_bytes()}
