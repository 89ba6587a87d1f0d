"""zelk: the block-sorting file archiver, from Python.

    import zelk
    zelk.pack("docs.zk", ["README.md", "man/zelk.1"])
    for entry in zelk.list("docs.zk"):
        print(entry.size, entry.name)
    zelk.unpack("docs.zk", directory="out")    # out/_README.md, out/_man/zelk.1
    archive = zelk.pack_bytes({"a.txt": b"some text"})
    entries = zelk.unpack_bytes(archive)        # [UnpackedEntry("a.txt", b"some text", False)]

Archives are byte for byte those the zelk command makes of the same names
and contents. Failures raise a subclass of zelk.Error. The codec runs with
the GIL released, on threads of its own: other Python threads run beside
it, and several threads may pack and unpack at once. Ctrl-C
(KeyboardInterrupt) stops a run at its next block, removes the file it was
writing and is raised again.

Names are stored as bytes: str names are encoded with os.fsencode, and
stored names come back decoded with os.fsdecode.
"""
import builtins
import collections
import ctypes
import io
import os
import threading

from ._errors import (BY_CODE, CannotCreate, CannotOpen, CannotRead, CannotWrite, DamagedArchive,
                      Error, InternalError, Interrupted, InvalidSignature, MemoryLimitExceeded,
                      NotEnoughMemory, PartlyDone, TooManyFiles, UnsafeName, UsageError)
from ._library import (OPEN, PROGRESS, READ, WRITE, BufferEntry, Entry as _CEntry, ReaderEntry,
                       lib as _lib)

__all__ = [
    "pack", "unpack", "test", "list", "pack_bytes", "unpack_bytes", "pack_to", "unpack_from",
    "Entry", "UnpackedEntry", "DEFAULT_BLOCK_SIZE", "MAX_BLOCK_SIZE", "VERSION_NUMBER",
    "Error", "PartlyDone", "DamagedArchive", "InvalidSignature", "CannotOpen", "CannotCreate",
    "CannotRead", "CannotWrite", "NotEnoughMemory", "UnsafeName", "TooManyFiles", "UsageError",
    "InternalError", "Interrupted", "MemoryLimitExceeded",
]

__version__ = _lib.zelk_version_string().decode()
VERSION_NUMBER = _lib.zelk_version_number()
DEFAULT_BLOCK_SIZE = 4 << 20
MAX_BLOCK_SIZE = 256 << 20

# An entry of a listing: the stored name ("" for a failed entry), the
# restored size in bytes, and whether the file could not be opened when
# packing.
Entry = collections.namedtuple("Entry", "name size failed")
# An entry restored into memory: the stored name, its bytes, and whether it
# was stored as failed (then it has no name and no bytes).
UnpackedEntry = collections.namedtuple("UnpackedEntry", "name data failed")

_CANNOT_READ = 6
_CANNOT_WRITE = 7
_INTERRUPTED = 13


def _name(name):
    return os.fsencode(name)


class _Run:
    """One call into the library: its option handle, its callbacks, and the
    first exception one of them raised."""

    def __init__(self, block_size=None, threads=0, memory_limit=0, directory=None, progress=None):
        # Everything that can raise comes before the handle, which __exit__ frees.
        limit = int(memory_limit or 0)
        if limit < 0:
            raise UsageError("memory_limit must not be negative")
        limit = min(limit, (1 << 64) - 1)
        threads = max(0, min(int(threads), (1 << 31) - 1))
        block = _int32(block_size) if block_size is not None else None
        folder = _name(directory) if directory is not None else None
        self.handle = _lib.zelk_options_new()
        if not self.handle:
            raise NotEnoughMemory("Not enough memory")
        self.raised = None
        self.callbacks = []  # kept alive for the run
        if block is not None:
            _lib.zelk_options_set_block_size(self.handle, block)
        _lib.zelk_options_set_threads(self.handle, threads)
        _lib.zelk_options_set_memory_limit(self.handle, limit)
        if folder is not None:
            _lib.zelk_options_set_directory(self.handle, folder)
        if progress is not None:
            self.progress = progress
            _lib.zelk_options_set_progress(self.handle, self.callback(PROGRESS, self._progress),
                                           None)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        _lib.zelk_options_free(self.handle)

    def callback(self, kind, function):
        made = kind(function)
        self.callbacks.append(made)
        return made

    def keep(self, exception):
        if self.raised is None:
            self.raised = exception

    def _progress(self, _user, name, done, total):
        try:
            return 1 if self.progress(os.fsdecode(name), done, total) else 0
        except BaseException as exception:  # the run stops; the caller gets it
            self.keep(exception)
            return 1

    def run(self, function, *args):
        """Calls the library on a thread of its own, so that the calling
        thread stays free to take KeyboardInterrupt, which cancels the run;
        the run ends (its files removed) before the interruption is raised
        again. Raises the run's failure."""
        result = []
        # An event of its own rather than Thread.join: a join that
        # KeyboardInterrupt cuts short can leave the thread marked as ended
        # while it still runs.
        finished = threading.Event()

        def work():
            try:
                result.append(function(*args))
            finally:
                finished.set()

        threading.Thread(target=work, name="zelk", daemon=True).start()
        try:
            finished.wait()
        except BaseException:
            _lib.zelk_cancel(self.handle)
            while not finished.is_set():
                try:
                    finished.wait()
                except KeyboardInterrupt:
                    pass  # the run is already stopping
            raise
        if not result:
            raise InternalError("the library call did not return")
        self.check(result[0])

    def check(self, code):
        if code == 0:
            return
        raised, self.raised = self.raised, None
        if raised is not None and code == _INTERRUPTED:
            raise raised  # what the progress callback raised
        message = _lib.zelk_options_message(self.handle).decode("utf-8", "replace")
        error = BY_CODE.get(code, Error)(message)
        error.code = code
        error.code_name = _lib.zelk_result_name(code).decode()
        if raised is not None and code in (_CANNOT_READ, _CANNOT_WRITE):
            raise error from raised
        raise error


def _int32(value):
    value = int(value)
    # Out of the library's range either way: it refuses as "Invalid range".
    return max(-1, min(value, (1 << 31) - 1))


def _entries(pointer, count, with_data):
    try:
        made = []
        for i in range(count.value):
            e = pointer[i]
            name = os.fsdecode(e.name or b"")
            if with_data:
                data = ctypes.string_at(e.data, e.size) if e.data else b""
                made.append(UnpackedEntry(name, data, bool(e.failed)))
            else:
                made.append(Entry(name, e.size, bool(e.failed)))
        return made
    finally:
        _lib.zelk_free_entries(pointer, count)


def _pairs(entries):
    return entries.items() if isinstance(entries, dict) else entries


def pack(archive, files, block_size=DEFAULT_BLOCK_SIZE, threads=0, memory_limit=0,
         progress=None):
    """Packs the files, in order, into a new archive, as the command does.
    Each name is stored as given and is the path the file is read from. The
    archive is written under a temporary name and renamed into place when
    complete. A file that cannot be opened is stored as a failed entry and
    raises PartlyDone once the archive is written.

    progress(name, done, total) is called after each block; a true return
    value stops the run (Interrupted), an exception it raises stops the run
    and is raised again."""
    if isinstance(files, (str, bytes, os.PathLike)):
        raise TypeError("files is a list of names, not one name")
    names = [_name(f) for f in files]
    array = (ctypes.c_char_p * max(1, len(names)))(*names)
    with _Run(block_size, threads, memory_limit, progress=progress) as run:
        run.run(_lib.zelk_pack_files, _name(archive), array, len(names), run.handle)


def unpack(archive, directory=".", threads=0, memory_limit=0, progress=None):
    """Restores every stored file of the archive as directory/_<stored name>.
    The directory must exist (else CannotCreate). Entries that are refused
    (an unsafe name, a file that cannot be created) raise PartlyDone once
    the others are restored. memory_limit (bytes, 0 for none) refuses an
    archive whose blocks need more (MemoryLimitExceeded) before allocating
    them."""
    with _Run(None, threads, memory_limit, directory, progress) as run:
        run.run(_lib.zelk_unpack_file, _name(archive), run.handle)


def test(archive, threads=0, memory_limit=0, progress=None):
    """Decodes every stored file as unpacking does, and writes nothing.
    Returns None when the archive is whole; raises otherwise."""
    with _Run(None, threads, memory_limit, progress=progress) as run:
        run.run(_lib.zelk_test_file, _name(archive), run.handle)


def list(archive, memory_limit=0):
    """The archive's entries, as Entry(name, size, failed), in the order
    stored."""
    pointer = ctypes.POINTER(_CEntry)()
    count = ctypes.c_size_t()
    with _Run(None, 0, memory_limit) as run:
        run.run(_lib.zelk_list_file, _name(archive), ctypes.byref(pointer), ctypes.byref(count),
                run.handle)
    return _entries(pointer, count, with_data=False)


def pack_bytes(entries, block_size=DEFAULT_BLOCK_SIZE, threads=0, memory_limit=0,
               progress=None):
    """The archive, as bytes, of entries: a dict {name: data}, or pairs
    (name, data) in the order to store them."""
    kept = []
    array = (BufferEntry * max(1, len(entries)))()
    count = 0
    for name, data in _pairs(entries):
        data = data if isinstance(data, bytes) else bytes(data)
        kept.append(data)
        array[count] = BufferEntry(_name(name), ctypes.cast(ctypes.c_char_p(data), ctypes.c_void_p),
                                   len(data))
        count += 1
    packed = ctypes.c_void_p()
    size = ctypes.c_size_t()
    with _Run(block_size, threads, memory_limit, progress=progress) as run:
        try:
            run.run(_lib.zelk_pack_to_memory, array, count, ctypes.byref(packed),
                    ctypes.byref(size), run.handle)
            return ctypes.string_at(packed, size.value) if packed else b""
        finally:
            _lib.zelk_free(packed)


def unpack_bytes(data, threads=0, memory_limit=0, progress=None):
    """The entries of the archive held in data, as UnpackedEntry(name, data,
    failed), failed entries included."""
    data = data if isinstance(data, bytes) else bytes(data)
    pointer = ctypes.POINTER(_CEntry)()
    count = ctypes.c_size_t()
    with _Run(None, threads, memory_limit, progress=progress) as run:
        run.run(_lib.zelk_unpack_memory, ctypes.c_char_p(data), len(data), ctypes.byref(pointer),
                ctypes.byref(count), run.handle)
    return _entries(pointer, count, with_data=True)


def _reader(run, source):
    """A READ callback over a binary file object; an exception it raises is
    kept and fails the run as CannotRead."""
    readinto = getattr(source, "readinto", None)

    def read(_user, data, size):
        try:
            if readinto is not None:
                got = readinto(memoryview((ctypes.c_char * size).from_address(data)).cast("B"))
                return got or 0
            chunk = source.read(size) or b""
            ctypes.memmove(data, chunk, len(chunk))
            return len(chunk)
        except BaseException as exception:
            run.keep(exception)
            return -1

    return run.callback(READ, read)


def pack_to(output, sources, block_size=DEFAULT_BLOCK_SIZE, threads=0, memory_limit=0,
            progress=None):
    """Packs sources into output, a binary file object whose write() gets
    the archive as it is made. sources is a dict {name: source} or pairs,
    where a source is bytes or a binary file object read to its end, or
    None for a failed entry (PartlyDone). An exception that a read or a
    write raises stops the run as CannotRead or CannotWrite, with that
    exception as its cause."""
    with _Run(block_size, threads, memory_limit, progress=progress) as run:
        pairs = builtins.list(_pairs(sources))
        array = (ReaderEntry * max(1, len(pairs)))()
        for i, (name, source) in enumerate(pairs):
            if isinstance(source, (bytes, bytearray, memoryview)):
                source = io.BytesIO(source)
            read = _reader(run, source) if source is not None else READ()
            array[i] = ReaderEntry(_name(name), read, None, 0)

        def write(_user, data, size):
            try:
                output.write(ctypes.string_at(data, size))
                return 0
            except BaseException as exception:
                run.keep(exception)
                return 1

        run.run(_lib.zelk_pack_to_writer, array, len(pairs), run.callback(WRITE, write), None,
                run.handle)


def unpack_from(source, open, threads=0, memory_limit=0, progress=None):
    """Restores the archive that source (a binary file object) delivers:
    open(name) is called with each stored name in turn and returns a binary
    file object whose write() gets the entry's bytes, or None to pass the
    entry over (PartlyDone at the end). The caller closes what open returns.
    An exception that open or a write raises stops the run as CannotWrite,
    one that a read raises as CannotRead, with that exception as its
    cause."""
    with _Run(None, threads, memory_limit, progress=progress) as run:
        current = [None]

        def opened(_user, name):
            try:
                current[0] = open(os.fsdecode(name))
                return 0 if current[0] is not None else 1
            except BaseException as exception:
                run.keep(exception)
                return -1

        def write(_user, data, size):
            try:
                if size:
                    current[0].write(ctypes.string_at(data, size))
                return 0
            except BaseException as exception:
                run.keep(exception)
                return 1

        run.run(_lib.zelk_unpack_reader, _reader(run, source), None, run.callback(OPEN, opened),
                run.callback(WRITE, write), None, run.handle)
