# SPDX-License-Identifier: MIT
"""ctypes declarations of the reader library's C interface (mp3_reader.h).

The structures mirror the header field by field; the tests compare their sizes
and offsets with a C program compiled against the header.
"""
import ctypes
import ctypes.util
import os
import subprocess
import sys

c_int = ctypes.c_int
c_int64 = ctypes.c_int64
c_void_p = ctypes.c_void_p

F64, F32, S16, S32 = 0, 1, 2, 3

ERR_ARGUMENT = -1
ERR_MEMORY = -2
ERR_OPEN = -3
ERR_IO = -4
ERR_NO_AUDIO = -5
ERR_FREE_FORMAT = -6
ERR_NOT_SEEKABLE = -7
ERR_RATE_CHANGE = -8
ERR_DECODER = -9
ERR_FAILED = -10

READ_FN = ctypes.CFUNCTYPE(c_int64, c_void_p, c_void_p, c_int64)
SEEK_FN = ctypes.CFUNCTYPE(c_int, c_void_p, c_int64)
SIZE_FN = ctypes.CFUNCTYPE(c_int64, c_void_p)


class _Sized(ctypes.Structure):
    """A structure that starts with struct_size, set to its own size as the C
    header's _INIT macros do; positional arguments fill the fields after it."""

    def __init__(self, *args, **kwargs):
        super().__init__(ctypes.sizeof(self), *args, **kwargs)


class Callbacks(_Sized):
    _fields_ = [("struct_size", ctypes.c_size_t), ("read", READ_FN), ("seek", SEEK_FN), ("size", SIZE_FN)]


class Options(_Sized):
    _fields_ = [("struct_size", ctypes.c_size_t), ("keep_all", c_int), ("scan", c_int),
                ("skip_rate_change", c_int), ("channels", c_int), ("single_frame", c_int), ("reserved", c_int),
                ("crc", c_int), ("reserved2", c_int)]


class InfoStruct(_Sized):
    _fields_ = [
        ("struct_size", ctypes.c_size_t),
        ("sample_rate", c_int),
        ("channels", c_int),
        ("total_samples", c_int64),
        ("total_exact", c_int),
        ("version", c_int),
        ("layer", c_int),
        ("channel_mode", c_int),
        ("bitrate", c_int),
        ("vbr", c_int),
        ("encoder_delay", c_int),
        ("encoder_padding", c_int),
        ("gapless", c_int),
        ("emphasis", c_int),
        ("crc_present", c_int),
        ("free_format", c_int),
        ("seekable", c_int),
        ("tag_count", c_int),
        ("audio_offset", c_int64),
        ("stream_size", c_int64),
        ("frames", c_int64),
        ("info_frame", c_int),
        ("bitrate_exact", c_int),
    ]


class TagStruct(_Sized):
    _fields_ = [("struct_size", ctypes.c_size_t), ("kind", c_int), ("version", c_int), ("offset", c_int64), ("size", c_int64)]


class StatsStruct(_Sized):
    _fields_ = [
        ("struct_size", ctypes.c_size_t),
        ("frames_decoded", c_int64),
        ("frames_damaged", c_int64),
        ("frames_skipped", c_int64),
        ("samples_clipped", c_int64),
        ("last_damage_offset", c_int64),
        ("last_damage_reason", c_int),
        ("rate_change_offset", c_int64),
        ("crc_mismatches", c_int64),
    ]


class FrameStruct(_Sized):
    _fields_ = [
        ("struct_size", ctypes.c_size_t),
        ("offset", c_int64),
        ("position", c_int64),
        ("frame_bytes", c_int),
        ("version", c_int),
        ("layer", c_int),
        ("sample_rate", c_int),
        ("bitrate", c_int),
        ("channels", c_int),
        ("channel_mode", c_int),
        ("mode_extension", c_int),
        ("crc_present", c_int),
        ("padding", c_int),
        ("emphasis", c_int),
        ("copyright", c_int),
        ("original", c_int),
        ("samples_per_frame", c_int),
        ("status", c_int),
    ]


# Every structure the binding shares with C, by its C name (for the layout test).
STRUCTS = {
    "mp3_reader_callbacks": Callbacks,
    "mp3_reader_options": Options,
    "mp3_reader_info": InfoStruct,
    "mp3_reader_tag": TagStruct,
    "mp3_reader_stats": StatsStruct,
    "mp3_reader_frame": FrameStruct,
}

_P = ctypes.POINTER

_SIGNATURES = {
    "mp3_reader_open_file": (c_void_p, [ctypes.c_char_p, _P(Options), _P(c_int)]),
    "mp3_reader_open_memory": (c_void_p, [c_void_p, ctypes.c_size_t, _P(Options), _P(c_int)]),
    "mp3_reader_open_callbacks": (c_void_p, [_P(Callbacks), c_void_p, _P(Options), _P(c_int)]),
    "mp3_reader_get_info": (c_int, [c_void_p, _P(InfoStruct)]),
    "mp3_reader_get_tag": (c_int, [c_void_p, c_int, _P(TagStruct)]),
    "mp3_reader_get_stats": (c_int, [c_void_p, _P(StatsStruct)]),
    "mp3_reader_read": (c_int64, [c_void_p, c_void_p, c_int64, c_int]),
    "mp3_reader_read_frame": (c_int64, [c_void_p, c_void_p, c_int, _P(FrameStruct)]),
    "mp3_reader_seek": (c_int, [c_void_p, c_int64]),
    "mp3_reader_tell": (c_int64, [c_void_p]),
    "mp3_reader_close": (None, [c_void_p]),
    "mp3_reader_error_string": (ctypes.c_char_p, [c_int]),
    "mp3_reader_version": (c_int, []),
    "mp3_reader_version_string": (ctypes.c_char_p, []),
}


def _candidates():
    """Library names to try, the most direct first."""
    named = os.environ.get("ZEB_MP3_LIBRARY")
    if named:
        # An explicit choice is final: falling back silently would test the wrong library.
        return [named], True
    if sys.platform == "win32":
        names = ["ZEB_MP3_READER.dll"]
    elif sys.platform == "darwin":
        names = ["libzeb_mp3_reader.2.dylib", "libzeb_mp3_reader.dylib"]
    else:
        names = ["libzeb_mp3_reader.so.2"]
    # The package's own copy (a wheel built with the libraries) comes before the system's.
    bundled = os.path.join(os.path.dirname(os.path.abspath(__file__)), "_lib")
    names = [os.path.join(bundled, n) for n in names if os.path.isfile(os.path.join(bundled, n))] + names
    if sys.platform == "win32" and os.path.isdir(bundled):
        os.add_dll_directory(bundled)  # where the reader's DLL finds the decoder's
    found = ctypes.util.find_library("zeb_mp3_reader")
    if found:
        names.append(found)
    # A prefix outside the loader's search path (say $HOME/.local): ask pkg-config.
    try:
        libdir = subprocess.run(["pkg-config", "--variable=libdir", "zeb_mp3_reader"], capture_output=True,
                                text=True, timeout=10, check=False).stdout.strip()
    except (OSError, subprocess.SubprocessError):
        libdir = ""
    if libdir:
        names += [os.path.join(libdir, n) for n in list(names) if os.sep not in n]
    return names, False


def load():
    """Loads the reader library and declares its calls; raises OSError when it is not found."""
    names, explicit = _candidates()
    errors = []
    for name in names:
        try:
            lib = ctypes.CDLL(name, use_errno=True)  # errno says why a file did not open
            break
        except OSError as e:
            errors.append(f"{name}: {e}")
    else:
        hint = "" if explicit else (" (reinstall the package with its libraries, pip install ./python, or set "
                                    "ZEB_MP3_LIBRARY to the library's path)")
        raise OSError("libzeb_mp3_reader not found" + hint + ": " + "; ".join(errors))
    for fname, (restype, argtypes) in _SIGNATURES.items():
        f = getattr(lib, fname)
        f.restype = restype
        f.argtypes = argtypes
    return lib
