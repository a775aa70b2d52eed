"""Quillmere GRP archives from Python, in the manner of zipfile.

    import brindlow
    with brindlow.open("sample.grp") as archive:
        for entry in archive:
            print(entry.index, entry.size, entry.name)
        data = archive.read("TONE.WAV")

Pure Python over libbrindlow's C interface (ctypes): the library is found
beside this package (libbrindlow.so.1, or brindlow.dll), else where the
system finds libraries, else at the path in BRINDLOW_LIBRARY.

Names follow grp's rule: a name stands for the last record of exactly that
name, else the last one of that name ignoring ASCII case. The library reads
and checks the directory once, at the open; entries are then read at their
positions on the archive's own descriptor (os.pread, which lets go of the
GIL), never copied whole unless asked for, from several threads at once.
"""

from __future__ import annotations

import array
import ctypes
import dataclasses
import errno
import io
import itertools
import operator
import os
import struct
import sys
import threading
from collections.abc import Sequence
from typing import IO, Any, Callable, Iterable, Iterator, List, Optional, Tuple, Union, overload

__all__ = ["open", "is_grp", "test", "create", "edit", "sync", "Edit", "Archive", "Entry",
           "EntryFile", "Problem", "Error", "DamagedArchive", "Locked", "Changed", "Refused", "NoSuchEntry",
           "EntryExists", "__version__"]

#: A path as os.fspath takes it.
PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
#: A name as the archive stores it: str (as Latin-1) or bytes-like.
Name = Union[str, bytes, bytearray, memoryview]
#: An entry's data: bytes-like, or the path of a file (an os.PathLike, never
#: a str, which would be taken for text as often as for a path).
Data = Union[bytes, bytearray, memoryview, "os.PathLike[str]", "os.PathLike[bytes]"]


class Error(Exception):
    """What the library reports, in the package's words."""


class DamagedArchive(Error):
    """A file too short to be an archive, or an entry the archive cuts short."""


class Locked(Error):
    """Another writer holds the archive."""


class Changed(Error):
    """The archive changed while it was read."""


class Refused(Error):
    """A name it cannot hold, a clash, a change it cannot make."""


class NoSuchEntry(Refused, KeyError):
    """No entry of that name: a KeyError, as zipfile's getinfo raises."""

    def __str__(self) -> str:
        return Exception.__str__(self)  # the words, not KeyError's repr of them


class EntryExists(Refused, FileExistsError):
    """An entry of that name is there already."""

    def __init__(self, message: str) -> None:
        FileExistsError.__init__(self, errno.EEXIST, message)

    def __str__(self) -> str:
        return str(self.strerror)


# brindlow_status, as brindlow.h numbers it.
(_OK, _NO_SUCH_FILE, _ACCESS, _IO, _DAMAGED, _NO_ENTRY, _ARGUMENT, _MEMORY, _CHANGED, _LOCKED,
 _REFUSED, _FELL_SHORT, _CANCELLED, _NO_ROOM, _EXISTS) = range(15)
# The kinds of line a path-based call hands back, and of the records they carry.
_RESULT, _DIAGNOSTIC, _WRITTEN = range(3)
(_NO_RECORD, _WRITTEN_RECORD, _DIFFERENCE, _TEST_PROBLEM, _TEST_SUMMARY,
 _EDIT_SUMMARY) = range(6)
# brindlow_test_kind, as Problem.kind names it.
_TEST_KINDS = ("negative_count", "record_cut_short", "data_past_end", "name_refused",
               "name_refused_on_windows", "name_windows_cannot_create",
               "name_changed_on_windows", "replaces", "same_file_on_windows", "short_name")


class _entry(ctypes.Structure):
    _fields_ = [("index", ctypes.c_uint32), ("offset", ctypes.c_uint32),
                ("size", ctypes.c_uint32), ("name", ctypes.c_char * 13),
                ("raw_name", ctypes.c_uint8 * 12)]


class _difference(ctypes.Structure):
    _fields_ = [("letter", ctypes.c_char), ("name", ctypes.c_char_p)]


class _test_problem(ctypes.Structure):
    _fields_ = [("kind", ctypes.c_int), ("first", ctypes.c_int32), ("last", ctypes.c_int32),
                ("name", ctypes.c_char_p), ("other", ctypes.c_int32),
                ("other_name", ctypes.c_char_p), ("entry_count", ctypes.c_int32)]


class _message_record(ctypes.Structure):
    _fields_ = [("kind", ctypes.c_int), ("problem", ctypes.c_int), ("error", ctypes.c_int),
                ("text", ctypes.POINTER(ctypes.c_char)), ("size", ctypes.c_size_t),
                ("record", ctypes.c_int), ("entry", ctypes.POINTER(_entry)),
                ("difference", ctypes.POINTER(_difference)),
                ("test_problem", ctypes.POINTER(_test_problem)),
                ("test_summary", ctypes.c_void_p), ("edit_summary", ctypes.c_void_p)]


def _load() -> ctypes.CDLL:
    here = os.path.dirname(os.path.abspath(__file__))
    names = ["brindlow.dll"] if sys.platform == "win32" else ["libbrindlow.so.1"]
    candidates = [os.environ["BRINDLOW_LIBRARY"]] if os.environ.get("BRINDLOW_LIBRARY") else []
    candidates += [os.path.join(here, n) for n in names] + names
    failure: Optional[OSError] = None
    for path in candidates:
        if os.sep in path and not os.path.exists(path):
            continue
        try:
            return ctypes.CDLL(path)
        except OSError as e:
            failure = e
    raise ImportError("brindlow: libbrindlow cannot be loaded: %s" % (failure or "not found"))


_lib: Any = _load()
_archive_p = ctypes.c_void_p
_lib.brindlow_version.restype = ctypes.c_char_p
_lib.brindlow_version.argtypes = []
_lib.brindlow_open.restype = ctypes.c_int
_lib.brindlow_open.argtypes = [ctypes.c_char_p, ctypes.POINTER(_archive_p)]
_lib.brindlow_open_descriptor.restype = ctypes.c_int
_lib.brindlow_open_descriptor.argtypes = [ctypes.c_ssize_t, ctypes.c_char_p,
                                          ctypes.POINTER(_archive_p)]
_lib.brindlow_close.restype = None
_lib.brindlow_close.argtypes = [_archive_p]
_lib.brindlow_last_error.restype = ctypes.c_size_t
_lib.brindlow_last_error.argtypes = [_archive_p, ctypes.c_char_p, ctypes.c_size_t]
_lib.brindlow_entry_count.restype = ctypes.c_uint32
_lib.brindlow_entry_count.argtypes = [_archive_p]
_lib.brindlow_directory_whole.restype = ctypes.c_int
_lib.brindlow_directory_whole.argtypes = [_archive_p]
_lib.brindlow_records.restype = ctypes.c_int
_lib.brindlow_records.argtypes = [_archive_p, ctypes.c_uint32, ctypes.c_uint32, ctypes.c_void_p,
                                  ctypes.c_void_p, ctypes.c_void_p]
_lib.brindlow_descriptor.restype = ctypes.c_ssize_t
_lib.brindlow_descriptor.argtypes = [_archive_p, ctypes.POINTER(ctypes.c_uint64)]
_lib.brindlow_entry_at.restype = ctypes.c_int
_lib.brindlow_entry_at.argtypes = [_archive_p, ctypes.c_uint32, ctypes.POINTER(_entry)]
_lib.brindlow_find.restype = ctypes.c_int
_lib.brindlow_find.argtypes = [_archive_p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_uint32)]
_lib.brindlow_read.restype = ctypes.c_int
_lib.brindlow_read.argtypes = [_archive_p, ctypes.c_uint32, ctypes.c_uint64, ctypes.c_void_p,
                               ctypes.c_size_t, ctypes.POINTER(ctypes.c_size_t)]

_message_fn = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.POINTER(_message_record))
_progress_fn = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_uint64, ctypes.c_uint64)
_edit_p = ctypes.c_void_p
_lib.brindlow_test.restype = ctypes.c_int
_lib.brindlow_test.argtypes = [ctypes.c_char_p, _message_fn, _progress_fn, ctypes.c_void_p]
_lib.brindlow_extract.restype = ctypes.c_int
_lib.brindlow_extract.argtypes = [ctypes.c_char_p, ctypes.c_char_p,
                                  ctypes.POINTER(ctypes.c_char_p), ctypes.c_size_t,
                                  ctypes.c_uint32, _message_fn, _progress_fn, ctypes.c_void_p]
_lib.brindlow_create.restype = ctypes.c_int
_lib.brindlow_create.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_char_p),
                                 ctypes.c_size_t, _message_fn, _progress_fn, ctypes.c_void_p]
_lib.brindlow_folder_status.restype = ctypes.c_int
_lib.brindlow_folder_status.argtypes = [ctypes.c_char_p, ctypes.c_char_p, _message_fn,
                                        ctypes.c_void_p]
_lib.brindlow_sync.restype = ctypes.c_int
_lib.brindlow_sync.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_uint32,
                               _message_fn, ctypes.c_void_p]
_lib.brindlow_edit_begin.restype = ctypes.c_int
_lib.brindlow_edit_begin.argtypes = [ctypes.c_char_p, ctypes.c_char_p, _message_fn, _progress_fn,
                                     ctypes.c_void_p, ctypes.POINTER(_edit_p)]
_lib.brindlow_edit_remove.restype = ctypes.c_int
_lib.brindlow_edit_remove.argtypes = [_edit_p, ctypes.c_char_p]
for _name in ("brindlow_edit_rename", "brindlow_edit_update_as", "brindlow_edit_add_as"):
    getattr(_lib, _name).restype = ctypes.c_int
    getattr(_lib, _name).argtypes = [_edit_p, ctypes.c_char_p, ctypes.c_char_p]
for _name in ("brindlow_edit_update_data", "brindlow_edit_add_data"):
    getattr(_lib, _name).restype = ctypes.c_int
    getattr(_lib, _name).argtypes = [_edit_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_size_t]
_lib.brindlow_edit_commit.restype = ctypes.c_int
_lib.brindlow_edit_commit.argtypes = [_edit_p]


class _Item(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("path", ctypes.c_char_p),
                ("data", ctypes.c_char_p), ("size", ctypes.c_size_t)]


_lib.brindlow_create_items.restype = ctypes.c_int
_lib.brindlow_create_items.argtypes = [ctypes.c_char_p, ctypes.POINTER(_Item), ctypes.c_size_t,
                                       _message_fn, _progress_fn, ctypes.c_void_p]
_lib.brindlow_edit_end.restype = None
_lib.brindlow_edit_end.argtypes = [_edit_p]

__version__: str = _lib.brindlow_version().decode("ascii")

# Reads at positions on the archive's descriptor where the system has them
# (os.pread lets go of the GIL); elsewhere (Windows) through the library.
_pread: Optional[Callable[[int, int, int], bytes]] = getattr(os, "pread", None)
_preadv: Optional[Callable[[int, Sequence[Any], int], int]] = getattr(os, "preadv", None)


def _message(handle: ctypes.c_void_p) -> str:
    size = _lib.brindlow_last_error(handle, None, 0)
    buffer = ctypes.create_string_buffer(size + 1)
    _lib.brindlow_last_error(handle, buffer, size + 1)
    return buffer.value.decode("latin-1")


def _raise(status: int, handle: ctypes.c_void_p, path: Optional[PathLike] = None) -> None:
    _raise_with(status, _message(handle), path)


def _raise_with(status: int, message: str, path: Optional[PathLike] = None) -> None:
    if status == _NO_SUCH_FILE:
        raise FileNotFoundError(errno.ENOENT, message, path)
    if status == _ACCESS:
        raise PermissionError(errno.EACCES, message, path)
    if status == _IO:
        if path is not None and os.path.isdir(path):
            raise IsADirectoryError(errno.EISDIR, message, path)
        raise OSError(errno.EIO, message, path)
    if status == _NO_ROOM:
        raise OSError(errno.ENOSPC, message, path)
    if status == _MEMORY:
        raise MemoryError(message)
    if status == _ARGUMENT:
        raise ValueError(message)
    if status == _CHANGED:
        raise Changed(message)
    if status == _DAMAGED:
        raise DamagedArchive(message)
    if status == _NO_ENTRY:
        raise NoSuchEntry(message)
    if status == _EXISTS:
        raise EntryExists(message)
    if status == _REFUSED:
        raise Refused(message)
    if status == _LOCKED:
        raise Locked(message)
    raise Error(message)


class Problem(str):
    """A problem grp test reports: a str, in grp's words, with what they say
    as values. kind is one of "negative_count", "record_cut_short",
    "data_past_end", "name_refused", "name_refused_on_windows",
    "name_windows_cannot_create", "name_changed_on_windows", "replaces",
    "same_file_on_windows", "short_name"; first and last the records it
    concerns (numbered from 0, as Entry.index: a run of one name), None for
    the archive as a whole; name theirs; other the record it meets (the one
    replaced, the one of the same file, the long name), or None."""

    kind: str
    first: Optional[int]
    last: Optional[int]
    name: Optional[str]
    other: Optional[int]

    def __new__(cls, text: str, kind: str, first: Optional[int], last: Optional[int],
                name: Optional[str], other: Optional[int]) -> "Problem":
        problem = super().__new__(cls, text)
        problem.kind = kind
        problem.first = first
        problem.last = last
        problem.name = name
        problem.other = other
        return problem

    def __repr__(self) -> str:
        return "<brindlow.Problem %s %r>" % (self.kind, str(self))


def _latin1(text: Optional[bytes]) -> Optional[str]:
    return None if text is None else text.decode("latin-1")


class _Words:
    """What one path-based call hands back: its lines by kind and the
    records they word; with progress, the caller's callable, which stops
    the call by raising."""

    def __init__(self, progress: Optional[Callable[[int, int], object]] = None) -> None:
        self.results: List[str] = []
        self.diagnostics: List[str] = []
        self.written: List[str] = []
        self.differences: List[Tuple[str, str]] = []
        self.problems: List[Problem] = []
        self.stopped: Optional[BaseException] = None  # what the caller's progress raised

        def on_message(_context: Any, m: Any) -> None:
            m = m.contents
            line = ctypes.string_at(m.text, m.size)
            if m.kind == _DIAGNOSTIC:
                self.diagnostics.append(line.decode("latin-1"))
            elif m.kind == _WRITTEN:
                self.written.append(os.fsdecode(line))
            else:
                self.results.append(line.decode("latin-1"))
            if m.record == _DIFFERENCE:
                d = m.difference.contents
                self.differences.append((d.letter.decode("ascii"), _latin1(d.name) or ""))
            elif m.record == _TEST_PROBLEM:
                p = m.test_problem.contents
                self.problems.append(Problem(
                    line.decode("latin-1"), _TEST_KINDS[p.kind],
                    None if p.first < 0 else p.first, None if p.last < 0 else p.last,
                    _latin1(p.name), None if p.other < 0 else p.other))

        def on_progress(_context: Any, done: int, total: int) -> int:
            assert progress is not None
            try:
                progress(done, total)
                return 0
            except BaseException as e:  # Ctrl-C in the callable stops the call too
                self.stopped = e
                return 1

        # Kept alive as long as the words.
        self.callback = _message_fn(on_message)
        self.progress = _progress_fn(on_progress) if progress is not None else _progress_fn(0)

    def fail(self, status: int, path: Optional[PathLike] = None,
             inputs: Iterable[PathLike] = ()) -> None:
        """Raises what the caller's progress raised, or what status stands
        for, with grp's words. A missing file is the first of inputs that is
        not there, else path."""
        if self.stopped is not None:
            stopped, self.stopped = self.stopped, None
            raise stopped
        if status == _NO_SUCH_FILE:
            path = next((os.fsdecode(i) for i in inputs if not os.path.exists(i)), path)
        _raise_with(status, "\n".join(self.diagnostics), path)


def _c_strings(items: Sequence[Optional[bytes]]) -> Any:
    array_type = ctypes.c_char_p * max(1, len(items))
    strings = array_type()
    for k, item in enumerate(items):
        strings[k] = item
    return strings


def _fs(path: PathLike) -> bytes:
    return os.fsencode(os.fspath(path))


def _is_bytes_like(data: object) -> bool:
    return isinstance(data, (bytes, bytearray, memoryview))


def _data(data: object) -> Data:
    """data as an entry's data is taken: bytes-like, or an os.PathLike of a
    file; a str is neither (text to encode, or a path to wrap)."""
    if _is_bytes_like(data) or isinstance(data, os.PathLike):
        return data  # type: ignore[return-value]
    if isinstance(data, str):
        raise TypeError("data is bytes-like or an os.PathLike (pathlib.Path) of a file, not "
                        "str: encode text (%r.encode()), or give a path as pathlib.Path(%r)"
                        % (data[:20], data[:20]))
    raise TypeError("data is bytes-like or an os.PathLike (pathlib.Path) of a file, not %s"
                    % type(data).__name__)


def _bytes_of(data: Data) -> Optional[bytes]:
    """data checked as _data checks it: None for a path; else its bytes as
    they are at the call. Bytes (and a whole view of them) are taken where
    they are; a buffer that can change (a bytearray) is copied once, so
    that what is written is what was given."""
    _data(data)
    if isinstance(data, bytes):
        return data
    if isinstance(data, memoryview) and isinstance(data.obj, bytes) and \
            data.c_contiguous and data.nbytes == len(data.obj):
        return data.obj
    return bytes(data) if _is_bytes_like(data) else None  # type: ignore[arg-type]


def _encoded(name: object) -> bytes:
    """A name as the archive stores it: str as Latin-1, bytes-like as they
    are. A NUL in it is refused, never cut at: the name would be another."""
    if isinstance(name, str):
        try:
            data = name.encode("latin-1")
        except UnicodeEncodeError:
            raise Refused("%s: refused: the name cannot be held: an archive's names are "
                          "Latin-1" % name) from None
    elif isinstance(name, (bytes, bytearray, memoryview)):
        data = bytes(name)
    else:
        raise TypeError("a name is str or bytes, not %s" % type(name).__name__)
    if b"\0" in data:
        raise ValueError("%r: a name holds no NUL byte" % (name,))
    return data


def _new_name(name: object) -> bytes:
    """A name to go into the archive, as _encoded gives it, refused before
    anything is written when it could be taken for a path, or is longer
    than a record holds: a name is a name, never a path."""
    data = _encoded(name)
    fault = None
    if data in (b"", b".", b".."):
        fault = "refused: the name cannot be a file"
    elif len(data) > 12:
        fault = "refused: a name of more than 12 bytes does not fit a record"
    elif b"/" in data or b"\\" in data:
        fault = "refused: brindlow would not write this name on every platform"
    if fault is not None:
        raise Refused("%s: %s" % (data.decode("latin-1"), fault))
    return data


def _names(names: Union[Name, Iterable[Union[Name, Entry]]]) -> List[bytes]:
    """A list of names or patterns; a single str or bytes is one name, not a
    sequence of letters."""
    if isinstance(names, (str, bytes, bytearray, memoryview)):
        return [_encoded(names)]
    return [_encoded(n.name if isinstance(n, Entry) else n) for n in names]


class _Fields(Tuple[int, bytes, int, int]):
    __slots__ = ()


@dataclasses.dataclass(frozen=True, init=False, repr=False)
class Entry(_Fields):
    """One record of the directory, as stored: its number from 0, the 12
    bytes of its name field, and where its data lies. A frozen dataclass
    that is also the tuple of its fields, as os.stat_result is: so a
    directory of a million records is made at the speed of its tuples."""

    __slots__ = ()
    index: int  # type: ignore[assignment]  # tuple's index() gives way to the field
    raw_name: bytes
    offset: int
    size: int

    def __new__(cls, index: int, raw_name: bytes, offset: int, size: int) -> Entry:
        return tuple.__new__(cls, (index, raw_name, offset, size))

    def __getnewargs__(self) -> Tuple[int, bytes, int, int]:
        return (self[0], self[1], self[2], self[3])

    @property
    def name(self) -> str:
        """The stored bytes up to the first NUL, as Latin-1."""
        return self[1].split(b"\0", 1)[0].decode("latin-1")

    def __repr__(self) -> str:
        # The name field whole only where it holds more than the name.
        index, raw_name, offset, size = self
        tail = ""
        if raw_name.rstrip(b"\0") != raw_name.split(b"\0", 1)[0]:
            tail = " raw_name=%r" % raw_name
        return "<brindlow.Entry %d %r offset=%d size=%d%s>" % (index, self.name, offset, size,
                                                                tail)


# The fields are the tuple's items, read by position.
for _k, _field in enumerate(("index", "raw_name", "offset", "size")):
    setattr(Entry, _field, property(operator.itemgetter(_k), doc="the record's %s" % _field))
_make_entry = tuple.__new__


class _Directory:
    """The records as the library read and checked them at the open, in
    arrays: their data's offsets and sizes, the 12 bytes of each name field;
    and, once a name is first looked up, the record each name stands for."""

    __slots__ = ("count", "offsets", "sizes", "raw", "exact", "_folded", "_raw_names")

    def __init__(self, native: ctypes.c_void_p) -> None:
        self.count: int = _lib.brindlow_entry_count(native)
        offsets = array.array("I", bytes(4 * self.count))
        sizes = array.array("I", bytes(4 * self.count))
        raw = bytearray(12 * self.count)
        if self.count:
            status = _lib.brindlow_records(
                native, 0, self.count, offsets.buffer_info()[0], sizes.buffer_info()[0],
                (ctypes.c_char * len(raw)).from_buffer(raw))
            if status != _OK:
                _raise(status, native)
        # Lists: a read takes its numbers as they are, never made anew.
        self.offsets: List[int] = offsets.tolist()
        self.sizes: List[int] = sizes.tolist()
        self.raw = bytes(raw)
        self.exact: Optional[dict[str, int]] = None
        self._raw_names: Optional[Tuple[bytes, ...]] = None
        self._folded: Optional[dict[str, int]] = None

    def entry(self, i: int) -> Entry:
        return _make_entry(Entry, (i, self.raw[12 * i:12 * i + 12], self.offsets[i],
                                   self.sizes[i]))

    def entries(self) -> Iterator[Entry]:
        """Every record, made without a step of Python's for each."""
        raw_names = self._raw_names
        if raw_names is None:
            # Each name field its own bytes, cut by one call.
            raw_names = self._raw_names = struct.unpack("12s" * self.count, self.raw)
        return map(_make_entry, itertools.repeat(Entry),
                   zip(range(self.count), raw_names, self.offsets, self.sizes))

    def names(self) -> List[str]:
        text = self.raw.decode("latin-1")
        return [text[k:k + 12].partition("\0")[0] for k in range(0, len(text), 12)]

    def index_of(self, name: object) -> int:
        """grp's rule: the last record of exactly that name, else the last
        of it ignoring ASCII case. NoSuchEntry when none."""
        exact = self.exact
        if exact is None:
            # Later records of a name replace earlier ones: the last stays.
            exact = self.exact = dict(zip(self.names(), range(self.count)))
        if type(name) is str:
            found = exact.get(name)
            if found is not None:
                return found
        key = _encoded(name).decode("latin-1")
        found = exact.get(key)
        if found is None:
            if self._folded is None:
                self._folded = dict(zip((_ascii_lower(n) for n in self.names()),
                                        range(self.count)))
            found = self._folded.get(_ascii_lower(key))
        if found is None:
            raise NoSuchEntry("%s: no entry of that name" % key)
        return found


def _ascii_lower(name: str) -> str:
    return name.encode("latin-1").lower().decode("latin-1")


class _Handle:
    """The library's handle of an open archive, with its file's descriptor
    and the size the file had at the open. It is freed when nothing holds
    it any more: the archive until close(), and each call for as long as
    it runs. So close() never waits, not even in a signal handler inside a
    call of its own thread, and a call another thread closes under
    finishes first, on a descriptor that is still the archive's."""

    __slots__ = ("native", "fd", "size")

    def __init__(self, native: ctypes.c_void_p) -> None:
        self.native: Optional[ctypes.c_void_p] = native
        size = ctypes.c_uint64()
        self.fd: int = _lib.brindlow_descriptor(native, ctypes.byref(size))
        self.size: int = size.value

    def release(self) -> None:
        native, self.native = self.native, None
        if native is not None:
            _lib.brindlow_close(native)

    def __del__(self) -> None:
        self.release()


def _closed() -> ValueError:
    return ValueError("the archive is closed")


class _Entries(Sequence[Entry]):
    """Every record in directory order, made on demand: a sequence that holds
    nothing of its own, however many records the archive has."""

    def __init__(self, archive: Archive) -> None:
        self._archive = archive

    def __len__(self) -> int:
        return self._archive._live_directory().count

    @overload
    def __getitem__(self, i: int) -> Entry: ...

    @overload
    def __getitem__(self, i: slice) -> List[Entry]: ...

    def __getitem__(self, i: Union[int, slice]) -> Union[Entry, List[Entry]]:
        directory = self._archive._live_directory()
        if isinstance(i, slice):
            return [directory.entry(k) for k in range(*i.indices(directory.count))]
        count = directory.count
        k = i + count if i < 0 else i
        if not 0 <= k < count:
            raise IndexError("record %d: they are numbered 0 to %d" % (i, count - 1))
        return directory.entry(k)

    def __iter__(self) -> Iterator[Entry]:
        return self._archive._live_directory().entries()

    def __repr__(self) -> str:
        archive = self._archive
        if archive._directory is None:
            return "<brindlow entries of %r, closed>" % (archive.path,)
        return "<brindlow entries of %r: %d>" % (archive.path, archive._directory.count)


def _cut_short(path: PathLike, raw_name: bytes) -> DamagedArchive:
    return DamagedArchive("%s: %s: cut short: the archive ends before its data"
                          % (os.fsdecode(path), raw_name.split(b"\0", 1)[0].decode("latin-1")))


class EntryFile(io.RawIOBase):
    """An entry as a raw binary file: readable, seekable, read at positions
    in the archive, never loaded whole. open_entry wraps it in a buffer."""

    def __init__(self, archive: Archive, entry: Entry) -> None:
        super().__init__()
        self._archive = archive
        self._entry = entry
        self._at = 0

    @property
    def name(self) -> str:
        """The entry's name, as zipfile's files have theirs."""
        return self._entry.name

    def readable(self) -> bool:
        return True

    def seekable(self) -> bool:
        return True

    def readinto(self, buffer: Any) -> int:
        handle = self._archive._handle
        if handle is None:
            raise _closed()
        view = memoryview(buffer).cast("B")
        want = min(len(view), max(0, self._entry.size - self._at))
        if want == 0:
            return 0
        got = self._archive._read_into(handle, self._entry.index, self._at, view[:want])
        self._at += got
        return got

    def readall(self) -> bytes:
        """The rest of the entry, in one read; nothing is allocated for
        bytes the file did not hold at the open."""
        handle = self._archive._handle
        if handle is None:
            raise _closed()
        rest = max(0, self._entry.size - self._at)
        if self._entry.offset + self._at + rest > handle.size:
            raise _cut_short(self._archive.path, self._entry.raw_name)
        buffer = bytearray(rest)
        got = self.readinto(buffer) if rest else 0
        return bytes(buffer[:got])

    def seek(self, offset: int, whence: int = io.SEEK_SET) -> int:
        if whence == io.SEEK_SET:
            at = offset
        elif whence == io.SEEK_CUR:
            at = self._at + offset
        elif whence == io.SEEK_END:
            at = self._entry.size + offset
        else:
            raise ValueError("whence must be SEEK_SET, SEEK_CUR or SEEK_END")
        if at < 0:
            raise ValueError("negative seek position %d" % at)
        self._at = at
        return at

    def tell(self) -> int:
        return self._at

    def __repr__(self) -> str:
        return "<brindlow.EntryFile %r of %r>" % (self._entry.name, self._archive.path)


def _read_native(handle: _Handle, index: int, offset: int, view: memoryview) -> int:
    # The library's read, for a system without os.pread.
    got = ctypes.c_size_t()
    c_buffer = (ctypes.c_char * len(view)).from_buffer(view)
    status = _lib.brindlow_read(handle.native, index, offset, c_buffer, len(view),
                                ctypes.byref(got))
    if status != _OK:
        _raise(status, handle.native)  # type: ignore[arg-type]
    return got.value


def _binary_file(file: object) -> int:
    """The descriptor of a binary file object; TypeError for anything else."""
    what = ("open() takes a path (str, bytes or os.PathLike) or a binary file object with a "
            "fileno(), not %s" % type(file).__name__)
    if isinstance(file, io.TextIOBase) or not callable(getattr(file, "fileno", None)):
        raise TypeError(what)
    try:
        fd = file.fileno()  # type: ignore[attr-defined]
    except io.UnsupportedOperation:
        raise TypeError(what + " (its fileno() says it has no descriptor)") from None
    if not isinstance(fd, int):
        raise TypeError(what)
    return fd


class Archive:
    """An open archive: a context manager; close() lets it go. Its calls may
    be made from several threads at once, close() among them: a read in
    flight then finishes, and a call after it raises ValueError, as on a
    closed file.

    file is a path, or a binary file object with a fileno() (opened for
    reading), which stays the caller's to close: the archive reads through a
    descriptor of its own."""

    path: str
    """The archive's path (for a file object, its name where it has one).
    test(), extract() and status() work on it, as grp's verbs do."""

    def __init__(self, file: Union[PathLike, IO[bytes]]) -> None:
        self._handle: Optional[_Handle] = None  # None once closed
        self._directory: Optional[_Directory] = None
        native = _archive_p()
        if isinstance(file, (str, bytes, os.PathLike)):
            self.path = os.fsdecode(os.fspath(file))
            status = _lib.brindlow_open(os.fsencode(self.path), ctypes.byref(native))
            where: Optional[str] = self.path
        else:
            fd = _binary_file(file)
            name = getattr(file, "name", None)
            self.path = os.fsdecode(name) if isinstance(name, (str, bytes)) else "<file %d>" % fd
            descriptor = fd
            if sys.platform == "win32":
                import msvcrt
                descriptor = msvcrt.get_osfhandle(fd)
            status = _lib.brindlow_open_descriptor(descriptor, os.fsencode(self.path),
                                                   ctypes.byref(native))
            where = self.path if isinstance(name, (str, bytes)) else None
        if native.value is None:
            raise MemoryError("brindlow: no memory for the archive")
        handle = _Handle(native)
        try:
            if status == _OK:
                # A cut directory is damaged, as grp list says with status 2.
                status = _lib.brindlow_directory_whole(native)
            if status != _OK:
                _raise(status, native, where)
            self._directory = _Directory(native)
        except BaseException:
            handle.release()  # now, not when the traceback goes
            raise
        self._handle = handle
        self.entries: Sequence[Entry] = _Entries(self)
        """Every record in directory order, made on demand."""

    @property
    def filename(self) -> str:
        """The archive's path, as zipfile names it."""
        return self.path

    def _live(self) -> _Handle:
        handle = self._handle
        if handle is None:
            raise _closed()
        return handle

    def _live_directory(self) -> _Directory:
        directory = self._directory
        if directory is None or self._handle is None:
            raise _closed()
        return directory

    def _index(self, member: Union[Name, Entry, int]) -> int:
        directory = self._directory
        if directory is None or self._handle is None:
            raise _closed()
        if type(member) is Entry:
            index = member.index
        elif isinstance(member, int) and not isinstance(member, bool):
            index = member + directory.count if member < 0 else member
        else:
            return directory.index_of(member)
        if not 0 <= index < directory.count:
            raise IndexError("record %d: they are numbered 0 to %d" % (index, directory.count - 1))
        return index

    def _read_into(self, handle: _Handle, index: int, offset: int, view: memoryview) -> int:
        """Reads view's length of record index's data from offset, never
        past what the file held at the open; DamagedArchive where the file
        ends first."""
        directory = self._directory
        assert directory is not None
        start = directory.offsets[index] + offset
        want = len(view)
        room = max(0, min(want, handle.size - start))
        if _preadv is None:
            got = _read_native(handle, index, offset, view[:room]) if room else 0
        else:
            got = 0
            while got < room:
                n = _preadv(handle.fd, [view[got:room]], start + got)
                if n == 0:
                    break
                got += n
        if got < want:
            raise _cut_short(self.path, directory.raw[12 * index:12 * index + 12])
        return got

    def find(self, name: Name) -> Optional[Entry]:
        """The last record of exactly that name, else the last one ignoring
        ASCII case; None when none."""
        directory = self._live_directory()
        try:
            return directory.entry(directory.index_of(name))
        except NoSuchEntry:
            return None

    def getinfo(self, name: Name) -> Entry:
        """The record name stands for, as find gives it; KeyError (a
        NoSuchEntry) when none, as zipfile's getinfo."""
        directory = self._live_directory()
        return directory.entry(directory.index_of(name))

    def infolist(self) -> List[Entry]:
        """Every record in directory order, as zipfile's infolist."""
        return list(self.entries)

    def namelist(self) -> List[str]:
        """Every record's name in directory order, duplicates and all."""
        return self._live_directory().names()

    def read(self, member: Union[Name, Entry, int]) -> bytes:
        """The bytes of an entry: member a name, an Entry or an index. Never
        more is read, nor allocated, than the file held at the open."""
        handle = self._handle
        # The common members first, each in a few steps: a read costs what
        # os.pread costs. An Entry is read where it says, as zipfile reads a
        # ZipInfo, and never past what the file held at the open.
        if type(member) is Entry and handle is not None:
            offset = member[2]
            size = member[3]
            pread = _pread
            if pread is not None and offset + size <= handle.size:
                data = pread(handle.fd, size, offset)
                if len(data) == size:
                    return data
            return self._read_whole(handle, member[0], offset, size)
        directory = self._directory
        if handle is None or directory is None:
            raise _closed()
        if type(member) is int and 0 <= member < directory.count:
            index: int = member
        else:
            exact = directory.exact
            found = None
            if exact is not None and type(member) is str:
                found = exact.get(member)
            index = self._index(member) if found is None else found
        offset = directory.offsets[index]
        size = directory.sizes[index]
        pread = _pread
        if pread is not None and offset + size <= handle.size:
            data = pread(handle.fd, size, offset)
            if len(data) == size:
                return data
        return self._read_whole(handle, index, offset, size)

    def _read_whole(self, handle: _Handle, index: int, offset: int, size: int) -> bytes:
        directory = self._directory
        assert directory is not None
        if offset + size > handle.size:
            # Nothing is allocated for bytes the file never held.
            raise _cut_short(self.path, directory.raw[12 * index:12 * index + 12])
        if _pread is None:
            buffer = bytearray(size)
            if size:
                self._read_into(handle, index, 0, memoryview(buffer))
            return bytes(buffer)
        # In parts (past 2 GiB), or from a file shorter than it was.
        parts = []
        got = 0
        while got < size:
            data = _pread(handle.fd, size - got, offset + got)
            if not data:
                raise _cut_short(self.path, directory.raw[12 * index:12 * index + 12])
            parts.append(data)
            got += len(data)
        return b"".join(parts)

    def open_entry(self, member: Union[Name, Entry, int]) -> io.BufferedReader:
        """A binary file of the entry, buffered (read, readline, readinto,
        seek, tell; .name the entry's name), read at its positions."""
        self._live()
        entry = self._live_directory().entry(self._index(member))
        return io.BufferedReader(EntryFile(self, entry))

    def open(self, member: Union[Name, Entry, int]) -> io.BufferedReader:
        """open_entry, under zipfile's name for it: reading only."""
        return self.open_entry(member)

    def extract(self, member: Union[Name, Entry], path: Optional[PathLike] = None) -> str:
        """Writes the entry that member names into path (by default
        brindlow's folder for the archive), as grp extract writes it;
        returns the path written. KeyError (a NoSuchEntry) when no entry
        has the name. Entries of the same name ignoring case are written
        with it, as grp extract NAME writes them."""
        entry = member if isinstance(member, Entry) else self.getinfo(member)
        written = self.extractall(path, [entry.raw_name.split(b"\0", 1)[0]])
        own = [w for w in written if os.path.basename(w) == entry.name]
        if not written:
            raise Error("%s: %s: nothing was written" % (self.path, entry.name))
        return (own or written)[-1]

    def extractall(self, path: Optional[PathLike] = None,
                   members: Union[Name, Iterable[Union[Name, Entry]], None] = None,
                   progress: Optional[Callable[[int, int], object]] = None) -> List[str]:
        """Writes the entries (those matching the patterns in members, as grp
        extract matches them; a str is one name) into path, by default
        brindlow's folder for the archive, with grp extract's rules; returns
        the paths written. progress, a callable, is called with the bytes
        done and their total as the entries are written; what it raises
        stops the extraction before the next entry, and is raised here (the
        files written stay)."""
        folder, names = path, members
        self._live()
        patterns = _names(names) if names is not None else []
        words = _Words(progress)
        status = _lib.brindlow_extract(_fs(self.path), None if folder is None else _fs(folder),
                                       _c_strings(patterns), len(patterns), 0, words.callback,
                                       words.progress, None)
        if status != _OK:
            words.fail(status, self.path)
        return words.written

    def test(self, progress: Optional[Callable[[int, int], object]] = None) -> List["Problem"]:
        """The problems grp test reports, a Problem each; empty when none.
        progress as for brindlow.test."""
        self._live()
        return test(self.path, progress)

    def status(self, folder: Optional[PathLike] = None) -> List[Tuple[str, str]]:
        """What differs between the entries brindlow writes and the folder's
        files (by default brindlow's folder for the archive), as grp status
        says it: a list of (letter, name), letter "M", "A", "D" or "T" (what
        no archive takes stands at the name), the name as stored; empty when
        they hold the same."""
        self._live()
        words = _Words()
        status = _lib.brindlow_folder_status(_fs(self.path),
                                             None if folder is None else _fs(folder),
                                             words.callback, None)
        if status not in (_OK, _FELL_SHORT):
            words.fail(status, self.path, inputs=[] if folder is None else [_fs(folder)])
        return words.differences

    def close(self) -> None:
        """Lets the archive go, never waiting: the calls in flight finish,
        and the last of them frees it."""
        self._handle = None

    def __len__(self) -> int:
        return self._live_directory().count

    def __iter__(self) -> Iterator[Entry]:
        return iter(self.entries)

    def __contains__(self, name: object) -> bool:
        """Whether a name stands for a record, by grp's rule."""
        if isinstance(name, Entry):
            name = name.name
        try:
            self._live_directory().index_of(name)
        except NoSuchEntry:
            return False
        return True

    def __repr__(self) -> str:
        directory = self._directory
        if self._handle is None or directory is None:
            return "<brindlow.Archive %r closed>" % (self.path,)
        return "<brindlow.Archive %r: %d entries>" % (self.path, directory.count)

    def __enter__(self) -> Archive:
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()


def open(file: Union[PathLike, IO[bytes]]) -> Archive:
    """Opens the archive at a path, or on a binary file object with a
    fileno() (which stays the caller's)."""
    return Archive(file)


def is_grp(file: Union[PathLike, IO[bytes]]) -> bool:
    """Whether file reads as an archive: its header and directory whole,
    and every entry's data within the file. Nothing marks a file as a GRP
    archive (there is no magic number): test() says what makes no sense in
    one. False, never an error, for what cannot be opened."""
    try:
        with Archive(file) as archive:
            directory = archive._live_directory()
            handle = archive._live()
            return all(o + s <= handle.size for o, s in zip(directory.offsets, directory.sizes))
    except (OSError, Error):
        return False


def test(path: PathLike,
         progress: Optional[Callable[[int, int], object]] = None) -> List["Problem"]:
    """The problems grp test reports on the archive at path, a Problem each
    (a str in grp's words); empty when none. It needs no open archive: a
    directory cut short, which open() refuses, is one of the problems.
    progress, a callable, is called with the bytes of the directory read and
    their total; what it raises stops the test and is raised here."""
    words = _Words(progress)
    status = _lib.brindlow_test(_fs(path), words.callback, words.progress, None)
    if status not in (_OK, _FELL_SHORT):
        words.fail(status, os.fspath(path))
    return words.problems


Item = Union[PathLike, Tuple[Name, Data]]


def create(path: PathLike, items: Union[PathLike, Iterable[Item]],
           progress: Optional[Callable[[int, int], object]] = None) -> None:
    """Writes a new archive at path, as grp create does: items are file paths,
    or (name, data) pairs with data a bytes-like object or a file's path, in
    the order given. Data in memory is written from where it is. progress,
    a callable, is called with the bytes of the archive written and their
    total; what it raises stops the writing and is raised here, and nothing
    is written."""
    words = _Words(progress)
    if isinstance(items, (str, bytes, os.PathLike)):
        items = [items]
    # Every name and every item is checked before anything is written.
    listed = list(items)
    array = (_Item * max(1, len(listed)))()
    kept: List[bytes] = []
    for k, item in enumerate(listed):
        if isinstance(item, tuple):
            if len(item) != 2:
                raise TypeError("an item is a path or a (name, data) pair, not a tuple of %d"
                                % len(item))
            name, data = item
            array[k].name = _new_name(name)
            held = _bytes_of(data)
            if held is not None:
                kept.append(held)
                array[k].data = held
                array[k].size = len(held)
            else:
                array[k].path = _fs(data)
        elif isinstance(item, (str, bytes, os.PathLike)):
            array[k].path = _fs(item)
        else:
            raise TypeError("an item is a path or a (name, data) pair, not %s"
                            % type(item).__name__)
    status = _lib.brindlow_create_items(_fs(path), array, len(listed), words.callback,
                                        words.progress, None)
    if status != _OK:
        words.fail(status, os.fspath(path), inputs=[i.path for i in array[:len(listed)] if i.path])


def sync(path: PathLike, folder: Optional[PathLike] = None, output: Optional[PathLike] = None,
         delete: bool = False) -> None:
    """Makes the archive at path hold folder (by default brindlow's folder
    for it), as grp sync does: written once, to output or in place, and not
    at all when nothing differs."""
    words = _Words()
    status = _lib.brindlow_sync(_fs(path), None if folder is None else _fs(folder),
                                None if output is None else _fs(output), 1 if delete else 0,
                                words.callback, None)
    if status != _OK:
        words.fail(status, os.fspath(path), inputs=[] if folder is None else [_fs(folder)])


class Edit:
    """An edit of an archive, written once when its block ends normally; see
    brindlow.edit. Each call checks its arguments when it is made: a name
    the archive cannot hold raises Refused, data that is neither bytes-like
    nor an os.PathLike TypeError, a name no entry has (as the calls so far
    leave them) NoSuchEntry, a KeyError, and a new name an entry has
    EntryExists, a FileExistsError. A call that raises changes nothing."""

    def __init__(self, path: PathLike, output: Optional[PathLike] = None,
                 progress: Optional[Callable[[int, int], object]] = None) -> None:
        self.path = os.fsdecode(os.fspath(path))
        self.output = None if output is None else os.fsdecode(os.fspath(output))
        self._handle: Optional[ctypes.c_void_p] = None
        self._kept: List[bytes] = []  # the data given, alive until the commit
        self._paths: List[bytes] = []  # the files given, read at the commit
        self._words = _Words(progress)

    def __enter__(self) -> Edit:
        handle = _edit_p()
        status = _lib.brindlow_edit_begin(_fs(self.path),
                                          None if self.output is None else _fs(self.output),
                                          self._words.callback, self._words.progress, None,
                                          ctypes.byref(handle))
        self._handle = handle
        if status != _OK:
            self._end()
            self._words.fail(status, self.path)
        return self

    def _end(self) -> None:
        if self._handle is not None:
            _lib.brindlow_edit_end(self._handle)
            self._handle = None
        self._kept = []

    def _live(self) -> ctypes.c_void_p:
        if self._handle is None:
            raise ValueError("the edit is over")
        self._words.diagnostics.clear()
        return self._handle

    def _check(self, status: int, inputs: Iterable[PathLike] = ()) -> None:
        # Refused at the call, the edit unchanged and still open.
        if status != _OK:
            self._words.fail(status, self.path, inputs=inputs)

    def _data_call(self, by_path: Callable[..., int], by_data: Callable[..., int], name: bytes,
                   data: Data) -> None:
        handle = self._live()
        held = _bytes_of(data)
        if held is not None:
            self._kept.append(held)
            self._check(by_data(handle, name, held, len(held)))
        else:
            path = _fs(data)
            self._check(by_path(handle, name, path), [path])
            self._paths.append(path)

    def update(self, name: Name, data: Data) -> None:
        """The entry of that name gets data (bytes-like, or an os.PathLike
        of a file). KeyError (a NoSuchEntry) at the call when no entry has
        the name, as the changes before leave the archive."""
        self._data_call(_lib.brindlow_edit_update_as, _lib.brindlow_edit_update_data,
                        _encoded(name), data)

    def add(self, name: Name, data: Data) -> None:
        """A new entry of that name, holding data, at the end."""
        self._data_call(_lib.brindlow_edit_add_as, _lib.brindlow_edit_add_data, _new_name(name),
                        data)

    def remove(self, name: Name) -> None:
        """Every record that name matches goes, as grp rm takes them."""
        self._check(_lib.brindlow_edit_remove(self._live(), _encoded(name)))

    def rename(self, old: Name, new: Name) -> None:
        """The entry old is named new."""
        self._check(_lib.brindlow_edit_rename(self._live(), _encoded(old), _new_name(new)))

    def __exit__(self, kind: Optional[type], value: Optional[BaseException],
                 trace: Any) -> None:
        try:
            if kind is None:
                # A file gone since its call is the one named missing.
                self._check(_lib.brindlow_edit_commit(self._live()), self._paths)
        finally:
            self._end()


def edit(path: PathLike, output: Optional[PathLike] = None,
         progress: Optional[Callable[[int, int], object]] = None) -> Edit:
    """An edit of the archive at path, written to output (None: in place,
    locked against a second writer from now to the block's end), progress
    as for create, called as the archive is written when the block ends:

        with brindlow.edit("sound.grp") as e:
            e.update("TONE.WAV", data)
            e.remove("OLD.TXT")

    Each change is checked when it is called, against the archive as the
    changes before it leave it, and takes effect in that order: an entry
    added and then removed is gone, one removed and then added is new. The
    archive is written once, when the block ends normally, with the bytes
    grp rm, mv, update and add of the changes that remain make in turn. An
    exception in the block writes nothing."""
    return Edit(path, output, progress)
