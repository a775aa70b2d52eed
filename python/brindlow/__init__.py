"""Quillmere GRP archives from Python, in the manner of zipfile.

    import brindlow
    with brindlow.open("sample.grp") as archive:
        for entry in archive.entries:
            print(entry.index, entry.size, entry.name)
        data = archive.read("TONE.WAV")

Pure Python over libbrindlow's C interface (ctypes): the library is found
beside this package (libbrindlow.so.0, or brindlow.dll), else where the
system finds libraries, else at the path in BRINDLOW_LIBRARY.

Names follow grp's rule: a name stands for the last record of exactly that
name, else the last one of that name ignoring ASCII case. Entries are read at
positions, never copied whole unless asked for, and from several threads at
once: ctypes lets go of the GIL while the library reads.
"""

import ctypes
import errno
import io
import os
import sys
import threading

__all__ = ["open", "test", "create", "edit", "sync", "Edit", "Archive", "Entry", "EntryFile", "Error", "DamagedArchive", "Locked",
           "Changed", "Refused", "__version__"]


class Error(Exception):
    """What the library reports, in grp's words."""


class DamagedArchive(Error):
    """A file too short to be an archive, or an entry the archive cuts short."""


class Locked(Error):
    """Another writer holds the archive."""


class Changed(Error):
    """The archive changed while it was read."""


class Refused(Error):
    """A name it cannot hold, a clash, a name not in the archive."""


# brindlow_status, as brindlow.h numbers it.
(_OK, _NO_SUCH_FILE, _ACCESS, _IO, _DAMAGED, _NO_ENTRY, _ARGUMENT, _MEMORY, _CHANGED, _LOCKED,
 _REFUSED, _FELL_SHORT) = range(12)
# The kinds of line a path-based call hands back.
_RESULT, _DIAGNOSTIC, _WRITTEN = range(3)


class _entry(ctypes.Structure):
    _fields_ = [("index", ctypes.c_uint32), ("offset", ctypes.c_uint32),
                ("size", ctypes.c_uint32), ("name", ctypes.c_char * 13),
                ("raw_name", ctypes.c_uint8 * 12)]


def _load():
    here = os.path.dirname(os.path.abspath(__file__))
    names = ["brindlow.dll"] if sys.platform == "win32" else ["libbrindlow.so.0"]
    candidates = [os.environ["BRINDLOW_LIBRARY"]] if os.environ.get("BRINDLOW_LIBRARY") else []
    candidates += [os.path.join(here, n) for n in names] + names
    failure = None
    for path in candidates:
        if os.sep in path and not os.path.exists(path):
            continue
        try:
            return ctypes.CDLL(path)
        except OSError as e:
            failure = e
    raise ImportError("brindlow: libbrindlow cannot be loaded: %s" % (failure or "not found"))


_lib = _load()
_archive_p = ctypes.c_void_p
_lib.brindlow_version.restype = ctypes.c_char_p
_lib.brindlow_version.argtypes = []
_lib.brindlow_open.restype = ctypes.c_int
_lib.brindlow_open.argtypes = [ctypes.c_char_p, ctypes.POINTER(_archive_p)]
_lib.brindlow_close.restype = None
_lib.brindlow_close.argtypes = [_archive_p]
_lib.brindlow_last_error.restype = ctypes.c_size_t
_lib.brindlow_last_error.argtypes = [_archive_p, ctypes.c_char_p, ctypes.c_size_t]
_lib.brindlow_entry_count.restype = ctypes.c_uint32
_lib.brindlow_entry_count.argtypes = [_archive_p]
_lib.brindlow_directory_whole.restype = ctypes.c_int
_lib.brindlow_directory_whole.argtypes = [_archive_p]
_lib.brindlow_entry_at.restype = ctypes.c_int
_lib.brindlow_entry_at.argtypes = [_archive_p, ctypes.c_uint32, ctypes.POINTER(_entry)]
_lib.brindlow_find.restype = ctypes.c_int
_lib.brindlow_find.argtypes = [_archive_p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_uint32)]
_lib.brindlow_read.restype = ctypes.c_int
_lib.brindlow_read.argtypes = [_archive_p, ctypes.c_uint32, ctypes.c_uint64, ctypes.c_void_p,
                               ctypes.c_size_t, ctypes.POINTER(ctypes.c_size_t)]

_line_fn = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int, ctypes.POINTER(ctypes.c_char),
                            ctypes.c_size_t)
_edit_p = ctypes.c_void_p
_lib.brindlow_test.restype = ctypes.c_int
_lib.brindlow_test.argtypes = [ctypes.c_char_p, _line_fn, ctypes.c_void_p]
_lib.brindlow_extract.restype = ctypes.c_int
_lib.brindlow_extract.argtypes = [ctypes.c_char_p, ctypes.c_char_p,
                                  ctypes.POINTER(ctypes.c_char_p), ctypes.c_size_t,
                                  ctypes.c_uint32, _line_fn, ctypes.c_void_p]
_lib.brindlow_create.restype = ctypes.c_int
_lib.brindlow_create.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_char_p),
                                 ctypes.c_size_t, _line_fn, ctypes.c_void_p]
_lib.brindlow_folder_status.restype = ctypes.c_int
_lib.brindlow_folder_status.argtypes = [ctypes.c_char_p, ctypes.c_char_p, _line_fn, ctypes.c_void_p]
_lib.brindlow_sync.restype = ctypes.c_int
_lib.brindlow_sync.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_uint32,
                               _line_fn, ctypes.c_void_p]
_lib.brindlow_edit_begin.restype = ctypes.c_int
_lib.brindlow_edit_begin.argtypes = [ctypes.c_char_p, ctypes.c_char_p, _line_fn, ctypes.c_void_p,
                                     ctypes.POINTER(_edit_p)]
_lib.brindlow_edit_remove.restype = ctypes.c_int
_lib.brindlow_edit_remove.argtypes = [_edit_p, ctypes.c_char_p]
for _name in ("brindlow_edit_rename", "brindlow_edit_update_as", "brindlow_edit_add_as"):
    getattr(_lib, _name).restype = ctypes.c_int
    getattr(_lib, _name).argtypes = [_edit_p, ctypes.c_char_p, ctypes.c_char_p]
for _name in ("brindlow_edit_update_data", "brindlow_edit_add_data"):
    getattr(_lib, _name).restype = ctypes.c_int
    getattr(_lib, _name).argtypes = [_edit_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_size_t]
_lib.brindlow_edit_commit.restype = ctypes.c_int
_lib.brindlow_edit_commit.argtypes = [_edit_p, ctypes.c_char_p]


class _Item(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("path", ctypes.c_char_p),
                ("data", ctypes.c_char_p), ("size", ctypes.c_size_t)]


_lib.brindlow_create_items.restype = ctypes.c_int
_lib.brindlow_create_items.argtypes = [ctypes.c_char_p, ctypes.POINTER(_Item), ctypes.c_size_t,
                                       _line_fn, ctypes.c_void_p]
_lib.brindlow_edit_end.restype = None
_lib.brindlow_edit_end.argtypes = [_edit_p]

__version__ = _lib.brindlow_version().decode("ascii")


def _message(handle):
    size = _lib.brindlow_last_error(handle, None, 0)
    buffer = ctypes.create_string_buffer(size + 1)
    _lib.brindlow_last_error(handle, buffer, size + 1)
    return buffer.value.decode("latin-1")


def _raise(status, handle, path=None):
    _raise_with(status, _message(handle), path)


def _raise_with(status, message, path=None):
    if status == _NO_SUCH_FILE:
        raise FileNotFoundError(errno.ENOENT, message, path)
    if status == _ACCESS:
        raise PermissionError(errno.EACCES, message, path)
    if status == _IO:
        if path is not None and os.path.isdir(path):
            raise IsADirectoryError(errno.EISDIR, message, path)
        raise OSError(errno.EIO, message, path)
    if status == _MEMORY:
        raise MemoryError(message)
    if status == _ARGUMENT:
        raise ValueError(message)
    if status == _CHANGED:
        raise Changed(message)
    if status == _DAMAGED:
        raise DamagedArchive(message)
    if status in (_NO_ENTRY, _REFUSED):
        raise Refused(message)
    if status == _LOCKED:
        raise Locked(message)
    raise Error(message)


class _Words:
    """The lines of one path-based call, by kind."""

    def __init__(self):
        self.results = []
        self.diagnostics = []
        self.written = []

        def on_line(_context, kind, text, size):
            line = ctypes.string_at(text, size)
            if kind == _RESULT:
                self.results.append(line.decode("latin-1"))
            elif kind == _DIAGNOSTIC:
                self.diagnostics.append(line.decode("latin-1"))
            else:
                self.written.append(os.fsdecode(line))

        self.callback = _line_fn(on_line)  # kept alive as long as the words

    def fail(self, status, path=None, inputs=()):
        """Raises what status stands for, with the library's words. A
        missing file is the first of inputs that is not there, else path."""
        lines = self.diagnostics
        if status == _NO_SUCH_FILE:
            path = next((os.fsdecode(i) for i in inputs if not os.path.exists(i)), path)
        _raise_with(status, "\n".join(lines), path)


def _c_strings(items):
    array = (ctypes.c_char_p * max(1, len(items)))()
    for k, item in enumerate(items):
        array[k] = item
    return array


def _fs(path):
    return os.fsencode(os.fspath(path))


def _data(data):
    """Data to go into an entry, as what to hand the library (kept alive by
    the caller until it is written) and its size; None for a path-like. A
    str is neither: it would be taken for text or a path. Bytes, and a
    buffer that may be written to (a bytearray, say: it cannot change size
    while held), are read where they are; another view is copied once."""
    if isinstance(data, bytes):
        return data, len(data)
    if isinstance(data, (bytearray, memoryview)):
        view = memoryview(data)
        if view.c_contiguous:
            view = view.cast("B")
            if not view.readonly:
                return (ctypes.c_char * view.nbytes).from_buffer(view), view.nbytes
            if isinstance(view.obj, bytes) and view.nbytes == len(view.obj):
                return view.obj, view.nbytes
        copy = view.tobytes()
        return copy, len(copy)
    if isinstance(data, os.PathLike):
        return None
    raise TypeError("data is bytes-like or an os.PathLike path, not %s" % type(data).__name__)


def _encoded(name):
    """A name as the archive stores it: str as Latin-1, bytes-like as they
    are. A NUL in it is refused, never cut at: the name would be another."""
    if isinstance(name, str):
        try:
            data = name.encode("latin-1")
        except UnicodeEncodeError:
            raise Refused("%s: refused: the name cannot be held: an archive's names are "
                          "Latin-1" % name) from None
    else:
        try:
            data = bytes(memoryview(name))
        except TypeError:
            raise TypeError("a name is str or bytes, not %s" % type(name).__name__) from None
    if b"\0" in data:
        raise ValueError("%r: a name holds no NUL byte" % (name,))
    return data


def _new_name(name):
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


def _names(names):
    """A list of names or patterns; a single str or bytes is one name, not a
    sequence of letters."""
    if isinstance(names, (str, bytes, bytearray, memoryview)):
        names = [names]
    return [_encoded(n) for n in names]


class Entry:
    """One record of the directory, as stored."""

    __slots__ = ("index", "raw_name", "offset", "size")

    def __init__(self, index, raw_name, offset, size):
        self.index = index
        self.raw_name = raw_name
        self.offset = offset
        self.size = size

    @property
    def name(self):
        """The stored bytes up to the first NUL, as Latin-1."""
        return self.raw_name.split(b"\0", 1)[0].decode("latin-1")

    def __repr__(self):
        return "<brindlow.Entry %d %r offset=%d size=%d>" % (self.index, self.name, self.offset,
                                                              self.size)

    def __eq__(self, other):
        return isinstance(other, Entry) and (self.index, self.raw_name, self.offset, self.size) == (
            other.index, other.raw_name, other.offset, other.size)

    def __hash__(self):
        return hash((self.index, self.raw_name, self.offset, self.size))


class _Entries:
    """Every record in directory order, made on demand: a sequence that holds
    nothing of its own, however many records the archive has."""

    def __init__(self, archive):
        self._archive = archive

    def __len__(self):
        with self._archive._open_handle() as handle:
            return _lib.brindlow_entry_count(handle)

    def __getitem__(self, i):
        if isinstance(i, slice):
            return [self[k] for k in range(*i.indices(len(self)))]
        count = len(self)
        if i < 0:
            i += count
        if not 0 <= i < count:
            raise IndexError("record %d: they are numbered 0 to %d" % (i, count - 1))
        return self._archive._entry(i)

    def __iter__(self):
        for i in range(len(self)):
            yield self._archive._entry(i)


class EntryFile(io.RawIOBase):
    """An entry as a binary file: readable, seekable, read at positions in the
    archive, never loaded whole."""

    def __init__(self, archive, entry):
        super().__init__()
        self._archive = archive
        self._entry = entry
        self._at = 0

    def readable(self):
        return True

    def seekable(self):
        return True

    def readinto(self, buffer):
        self._archive._live()
        view = memoryview(buffer).cast("B")
        want = min(len(view), max(0, self._entry.size - self._at))
        if want == 0:
            return 0
        c_buffer = (ctypes.c_char * len(view)).from_buffer(view)
        got = self._archive._read_into(self._entry.index, self._at, c_buffer, want)
        self._at += got
        return got

    def seek(self, offset, whence=io.SEEK_SET):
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

    def tell(self):
        return self._at


def _read_at(handle, index, offset, c_buffer, size):
    got = ctypes.c_size_t()
    status = _lib.brindlow_read(handle, index, offset, c_buffer, size, ctypes.byref(got))
    if status != _OK:
        _raise(status, handle)
    return got.value


class _Calls:
    """A call in flight on the handle: the native handle is freed by
    whichever of close() and the calls in flight ends last, so that close()
    never waits, even in a signal handler that interrupts a call of its own
    thread, and a read that another thread closes under finishes first."""

    def __init__(self, archive):
        self._archive = archive

    def __enter__(self):
        archive = self._archive
        with archive._turns:
            # Counted before the handle is taken: a close() in between,
            # from a signal handler, leaves it to this call to free.
            archive._calls += 1
            handle = archive._handle
            if handle is None:
                archive._done()
                raise ValueError("the archive is closed")
            return handle

    def __exit__(self, *exc):
        with self._archive._turns:
            self._archive._done()
        return False


class Archive:
    """An open archive: a context manager; close() lets it go. Its calls may
    be made from several threads at once, close() among them: a read in
    flight then finishes, and a call after it raises ValueError, as on a
    closed file."""

    def __init__(self, path):
        self.path = os.fspath(path)
        self._handle = None  # None once closed
        self._native = None  # the library's handle, until it is freed
        self._calls = 0
        # Reentrant: a signal handler's close() may come inside a call's turn.
        self._turns = threading.RLock()
        handle = _archive_p()
        status = _lib.brindlow_open(os.fsencode(self.path), ctypes.byref(handle))
        if handle.value is None:
            raise MemoryError("brindlow: no memory for the archive")
        if status == _OK:
            # A cut directory is damaged, as grp list says with status 2.
            status = _lib.brindlow_directory_whole(handle)
        if status != _OK:
            try:
                _raise(status, handle, self.path)
            finally:
                _lib.brindlow_close(handle)
        self._handle = self._native = handle
        self.entries = _Entries(self)

    def _open_handle(self):
        return _Calls(self)

    def _live(self):
        if self._handle is None:
            raise ValueError("the archive is closed")

    def _done(self):
        # A call ends, under _turns: the last one after close() frees.
        self._calls -= 1
        if self._calls == 0 and self._handle is None:
            self._free()

    def _free(self):
        native, self._native = self._native, None
        if native is not None:
            _lib.brindlow_close(native)

    def _entry(self, i):
        e = _entry()
        with self._open_handle() as handle:
            status = _lib.brindlow_entry_at(handle, i, ctypes.byref(e))
            if status != _OK:
                _raise(status, handle)
        return Entry(e.index, bytes(e.raw_name), e.offset, e.size)

    def _read_into(self, index, offset, c_buffer, size):
        with self._open_handle() as handle:
            return _read_at(handle, index, offset, c_buffer, size)

    def _resolve(self, x):
        if isinstance(x, Entry):
            return x
        if isinstance(x, int):
            return self.entries[x]
        found = self.find(x)
        if found is None:
            raise KeyError(x)
        return found

    def find(self, name):
        """The last record of exactly that name, else the last one ignoring
        ASCII case; None when none."""
        index = ctypes.c_uint32()
        encoded = _encoded(name)
        with self._open_handle() as handle:
            status = _lib.brindlow_find(handle, encoded, ctypes.byref(index))
            if status == _NO_ENTRY:
                return None
            if status != _OK:
                _raise(status, handle)
        return self._entry(index.value)

    def read(self, x):
        """The bytes of an entry: x a name, an Entry or an index."""
        self._live()
        entry = self._resolve(x)
        if entry.size == 0:
            return b""
        # A record may claim more than the archive holds: its last byte is
        # read first, and nothing is allocated for bytes that are not there.
        # One call in flight: a close() meanwhile lets both reads finish.
        with self._open_handle() as handle:
            _read_at(handle, entry.index, entry.size - 1, ctypes.create_string_buffer(1), 1)
            buffer = ctypes.create_string_buffer(entry.size)
            got = _read_at(handle, entry.index, 0, buffer, entry.size)
        return buffer.raw[:got]

    def open_entry(self, x):
        """A binary file object bounded to the entry."""
        self._live()
        return EntryFile(self, self._resolve(x))

    def extract(self, folder=None, names=None):
        """Writes the entries (those matching the patterns in names, as grp
        extract matches them) into folder, by default brindlow's folder for
        the archive, with grp extract's rules; returns the paths written."""
        self._live()
        patterns = _names(names) if names is not None else []
        words = _Words()
        status = _lib.brindlow_extract(_fs(self.path), None if folder is None else _fs(folder),
                                       _c_strings(patterns), len(patterns), 0, words.callback,
                                       None)
        if status != _OK:
            words.fail(status, self.path)
        return words.written

    def test(self):
        """The problems grp test reports, one string each; empty when none."""
        self._live()
        return test(self.path)

    def status(self, folder=None):
        """What differs between the entries brindlow writes and the folder's
        files (by default brindlow's folder for the archive), as grp status
        says it: a list of (letter, name), letter "M", "A" or "D"; empty
        when they hold the same."""
        self._live()
        words = _Words()
        status = _lib.brindlow_folder_status(_fs(self.path),
                                             None if folder is None else _fs(folder),
                                             words.callback, None)
        if status not in (_OK, _FELL_SHORT):
            words.fail(status, self.path, inputs=[] if folder is None else [_fs(folder)])
        return [(line[0], line[2:]) for line in words.results]

    def close(self):
        """Lets the archive go, never waiting: the calls in flight finish,
        and the last of them frees it."""
        with self._turns:
            self._handle = None
            if self._calls == 0:
                self._free()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        if getattr(self, "_native", None) is not None:
            self.close()


def open(path):
    """Opens the archive at path."""
    return Archive(path)


def test(path):
    """The problems grp test reports on the archive at path, one string
    each; empty when none. It needs no open archive: a directory cut short,
    which open() refuses, is one of the problems."""
    words = _Words()
    status = _lib.brindlow_test(_fs(path), words.callback, None)
    if status not in (_OK, _FELL_SHORT):
        words.fail(status, os.fspath(path))
    return words.results[:-1]  # the last line sums them up


def create(path, items):
    """Writes a new archive at path, as grp create does: items are file paths,
    or (name, data) pairs with data a bytes-like object or a file's path, in
    the order given. Data in memory is written from where it is."""
    words = _Words()
    if isinstance(items, (str, bytes, os.PathLike)):
        items = [items]
    # Every name and every item is checked before anything is written.
    array = (_Item * max(1, len(items)))()
    kept = []
    for k, item in enumerate(items):
        if isinstance(item, tuple):
            name, data = item
            array[k].name = _new_name(name)
            held = _data(data)
            if held is not None:
                kept.append(held[0])
                array[k].data = ctypes.cast(held[0], ctypes.c_char_p)
                array[k].size = held[1]
            else:
                array[k].path = _fs(data)
        else:
            array[k].path = _fs(item)
    status = _lib.brindlow_create_items(_fs(path), array, len(items), words.callback, None)
    if status != _OK:
        words.fail(status, os.fspath(path), inputs=[i.path for i in array[:len(items)] if i.path])


def sync(path, folder=None, output=None, delete=False):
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
    brindlow.edit."""

    def __init__(self, path, output=None):
        self.path = os.fspath(path)
        self.output = None if output is None else os.fspath(output)
        self._handle = None
        self._kept = []  # the data given, alive until the commit
        self._paths = []  # the files given, read at the commit
        self._words = _Words()

    def __enter__(self):
        handle = _edit_p()
        status = _lib.brindlow_edit_begin(_fs(self.path),
                                          None if self.output is None else _fs(self.output),
                                          self._words.callback, None, ctypes.byref(handle))
        self._handle = handle
        if status != _OK:
            self._end()
            self._words.fail(status, self.path)
        return self

    def _end(self):
        if self._handle is not None:
            _lib.brindlow_edit_end(self._handle)
            self._handle = None
        self._kept = []

    def _live(self):
        if self._handle is None:
            raise ValueError("the edit is over")
        self._words.diagnostics.clear()
        return self._handle

    def _check(self, status, inputs=()):
        # Refused at the call, the edit unchanged and still open.
        if status != _OK:
            self._words.fail(status, self.path, inputs=inputs)

    def _data_call(self, by_path, by_data, name, data):
        handle = self._live()
        held = _data(data)
        if held is not None:
            self._kept.append(held[0])
            self._check(by_data(handle, name, held[0], held[1]))
        else:
            path = _fs(data)
            self._check(by_path(handle, name, path), [path])
            self._paths.append(path)

    def update(self, name, data):
        """The entry of that name gets data (bytes-like, or a file's path)."""
        self._data_call(_lib.brindlow_edit_update_as, _lib.brindlow_edit_update_data,
                        _encoded(name), data)

    def add(self, name, data):
        """A new entry of that name, holding data, at the end."""
        self._data_call(_lib.brindlow_edit_add_as, _lib.brindlow_edit_add_data, _new_name(name),
                        data)

    def remove(self, name):
        """Every record that name matches goes, as grp rm takes them."""
        self._check(_lib.brindlow_edit_remove(self._live(), _encoded(name)))

    def rename(self, old, new):
        """The entry old is named new."""
        self._check(_lib.brindlow_edit_rename(self._live(), _encoded(old), _new_name(new)))

    def __exit__(self, kind, value, trace):
        try:
            if kind is None:
                # A file gone since its call is the one named missing.
                self._check(_lib.brindlow_edit_commit(self._live(), None), self._paths)
        finally:
            self._end()
        return False


def edit(path, output=None):
    """An edit of the archive at path, written to output (None: in place,
    locked against a second writer from now to the block's end):

        with brindlow.edit("sound.grp") as e:
            e.update("TONE.WAV", data)
            e.remove("OLD.TXT")

    Each change is checked when it is called, against the archive as the
    changes before it leave it, and takes effect in that order: an entry
    added and then removed is gone, one removed and then added is new. The
    archive is written once, when the block ends normally, with the bytes
    grp rm, mv, update and add of the changes that remain make in turn. An
    exception in the block writes nothing. Bytes and bytearrays are never
    copied: a bytearray given is read as it is at the commit, and cannot
    change size until the block ends."""
    return Edit(path, output)
