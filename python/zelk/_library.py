"""The C interface of libzelk (zelk_c.h), declared for ctypes.

ctypes releases the GIL for every call into the library, so the codec runs
beside the program's other threads; the callbacks take it back while they
run Python code."""
import ctypes
import os

LIBRARY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "libzelk.so.1")

PROGRESS = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_char_p, ctypes.c_uint64,
                            ctypes.c_uint64)
READ = ctypes.CFUNCTYPE(ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)
WRITE = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)
OPEN = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_char_p)


class BufferEntry(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("data", ctypes.c_void_p), ("size", ctypes.c_size_t)]


class ReaderEntry(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("read", READ), ("user", ctypes.c_void_p),
                ("size", ctypes.c_uint64)]


class Entry(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("size", ctypes.c_uint64), ("failed", ctypes.c_int),
                ("data", ctypes.c_void_p)]


def _load():
    lib = ctypes.CDLL(LIBRARY)
    handle = ctypes.c_void_p
    size = ctypes.c_size_t
    signatures = {
        "zelk_result_name": (ctypes.c_char_p, [ctypes.c_int]),
        "zelk_version_number": (ctypes.c_uint, []),
        "zelk_version_string": (ctypes.c_char_p, []),
        "zelk_options_new": (handle, []),
        "zelk_options_free": (None, [handle]),
        "zelk_options_set_block_size": (None, [handle, ctypes.c_int32]),
        "zelk_options_set_threads": (None, [handle, ctypes.c_int]),
        "zelk_options_set_memory_limit": (None, [handle, ctypes.c_uint64]),
        "zelk_options_set_directory": (ctypes.c_int, [handle, ctypes.c_char_p]),
        "zelk_options_set_progress": (None, [handle, PROGRESS, ctypes.c_void_p]),
        "zelk_cancel": (None, [handle]),
        "zelk_options_message": (ctypes.c_char_p, [handle]),
        "zelk_pack_files": (ctypes.c_int, [ctypes.c_char_p, ctypes.POINTER(ctypes.c_char_p), size,
                                           handle]),
        "zelk_pack_to_memory": (ctypes.c_int, [ctypes.POINTER(BufferEntry), size,
                                               ctypes.POINTER(ctypes.c_void_p),
                                               ctypes.POINTER(size), handle]),
        "zelk_pack_to_writer": (ctypes.c_int, [ctypes.POINTER(ReaderEntry), size, WRITE,
                                               ctypes.c_void_p, handle]),
        "zelk_unpack_file": (ctypes.c_int, [ctypes.c_char_p, handle]),
        "zelk_test_file": (ctypes.c_int, [ctypes.c_char_p, handle]),
        "zelk_list_file": (ctypes.c_int, [ctypes.c_char_p, ctypes.POINTER(ctypes.POINTER(Entry)),
                                          ctypes.POINTER(size), handle]),
        "zelk_unpack_memory": (ctypes.c_int, [ctypes.c_void_p, size,
                                              ctypes.POINTER(ctypes.POINTER(Entry)),
                                              ctypes.POINTER(size), handle]),
        "zelk_unpack_reader": (ctypes.c_int, [READ, ctypes.c_void_p, OPEN, WRITE, ctypes.c_void_p,
                                              handle]),
        "zelk_free": (None, [ctypes.c_void_p]),
        "zelk_free_entries": (None, [ctypes.POINTER(Entry), size]),
    }
    for name, (restype, argtypes) in signatures.items():
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes
    return lib


lib = _load()
