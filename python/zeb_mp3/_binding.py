# SPDX-License-Identifier: MIT
"""The reader library as the package sees it: loading it, its errors and the
package's warnings, sample formats and argument checks."""
import builtins
import ctypes
import operator
import os
import threading
from typing import Optional

import numpy as np

from . import _capi

_lib_handle = None
_lib_lock = threading.Lock()

INT64_MAX = (1 << 63) - 1


def lib():
    """The loaded reader library (loaded on first use)."""
    global _lib_handle
    if _lib_handle is None:
        with _lib_lock:
            if _lib_handle is None:
                _lib_handle = _capi.load()
    return _lib_handle


def library_path() -> str:
    """The file the reader library was loaded from (loading it if needed)."""
    c = lib()
    return _loaded_file(c.mp3_reader_close) or c._name


def _loaded_file(symbol):
    """The file of the shared object that holds symbol, by the loader (dladdr), or None."""
    try:
        class DlInfo(ctypes.Structure):
            _fields_ = [("fname", ctypes.c_char_p), ("fbase", ctypes.c_void_p), ("sname", ctypes.c_char_p),
                        ("saddr", ctypes.c_void_p)]
        dladdr = ctypes.CDLL(None).dladdr
        dladdr.argtypes = [ctypes.c_void_p, ctypes.POINTER(DlInfo)]
        info = DlInfo()
        if dladdr(ctypes.cast(symbol, ctypes.c_void_p), ctypes.byref(info)) and info.fname:
            return os.path.abspath(os.fsdecode(info.fname))
    except (OSError, AttributeError, TypeError):  # no dladdr (Windows)
        pass
    return None


def library_version() -> str:
    """The loaded reader library's version, "major.minor.patch" (that of the package when it brings its own)."""
    return lib().mp3_reader_version_string().decode("ascii")


# ---- arguments

def index(value, name: str, minimum: int = 0, maximum: int = INT64_MAX) -> int:
    """value as an int within [minimum, maximum]; never truncated or wrapped.

    TypeError for a non-integer (a float included), ValueError below the
    range, OverflowError above it (what the C interface's 64 bits cannot hold).
    """
    try:
        v = operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}") from None
    if v < minimum:
        raise ValueError(f"{name} must be at least {minimum}, not {v}")
    if v > maximum:
        raise OverflowError(f"{name} {v} is out of range (at most {maximum})")
    return v


def encode_path(path) -> bytes:
    """The path's bytes for the C library; ValueError for an embedded NUL, as open() gives."""
    p = os.fsencode(path)
    if b"\0" in p:
        raise ValueError("embedded null byte")
    return p


# ---- errors

class ZebMp3Error(Exception):
    """A failure reported by the reader library.

    code is the library's (negative) error code, message its text for it. For
    a file-like source whose method raised, the original exception is the
    __cause__. When decode() or read() to the end stop at an error after some
    samples, those samples are in .samples (else None). Failures to open a
    file are also OSError subclasses (FileNotFoundError, PermissionError, ...).
    """

    ARGUMENT = _capi.ERR_ARGUMENT
    MEMORY = _capi.ERR_MEMORY
    OPEN = _capi.ERR_OPEN
    IO = _capi.ERR_IO
    NO_AUDIO = _capi.ERR_NO_AUDIO
    FREE_FORMAT = _capi.ERR_FREE_FORMAT
    NOT_SEEKABLE = _capi.ERR_NOT_SEEKABLE
    RATE_CHANGE = _capi.ERR_RATE_CHANGE
    DECODER = _capi.ERR_DECODER
    FAILED = _capi.ERR_FAILED

    code: Optional[int]
    message: str
    samples: Optional[np.ndarray]

    def __init__(self, code: int, context: str = ""):
        self.code = int(code)
        self.message = error_string(self.code)
        self.samples = None
        text = f"{self.message} (error {self.code})"
        super().__init__(f"{context}: {text}" if context else text)

    def __reduce__(self):
        # Rebuilt from its text and attributes (a batch worker sends it back pickled).
        return _rebuild_error, (type(self), str(self), self.__dict__)


def _rebuild_error(cls, text, state):
    e = Exception.__new__(cls)
    Exception.__init__(e, text)
    e.__dict__.update(state)
    return e


def error_string(code: int) -> str:
    """The library's message for an error code."""
    return lib().mp3_reader_error_string(code).decode("utf-8", "replace")


class ZebMp3OSError(ZebMp3Error, OSError):
    """A file that could not be opened: an OSError with the system's errno and
    reason (str() reads as open()'s would), and a ZebMp3Error of code OPEN (or
    IO when the file opened but could not be read)."""

    def __init__(self, errno: int, strerror: str, filename=None, code: int = _capi.ERR_OPEN):
        OSError.__init__(self, errno, strerror, filename)
        self.code = code
        self.message = error_string(code)
        self.samples = None

    __reduce__ = OSError.__reduce__
    __str__ = OSError.__str__


class ZebMp3FileNotFoundError(ZebMp3OSError, FileNotFoundError):
    """The file does not exist (ENOENT)."""


class ZebMp3PermissionError(ZebMp3OSError, PermissionError):
    """The file may not be read (EACCES, EPERM)."""


class ZebMp3IsADirectoryError(ZebMp3OSError, IsADirectoryError):
    """The path names a directory (EISDIR)."""


class ZebMp3NotADirectoryError(ZebMp3OSError, NotADirectoryError):
    """A part of the path is not a directory (ENOTDIR)."""


_OS_ERRORS = {FileNotFoundError: ZebMp3FileNotFoundError, PermissionError: ZebMp3PermissionError,
              IsADirectoryError: ZebMp3IsADirectoryError, NotADirectoryError: ZebMp3NotADirectoryError}


def open_error(path, code: int, errno: int) -> ZebMp3Error:
    """The exception for a path the library could not open or read (code OPEN or IO).

    The library reports only its code; the system's errno comes from the
    failed call, or else from trying the file here (which gives what open()
    would raise). A file that opens and reads here after all stays a plain
    ZebMp3Error.
    """
    name = os.fspath(path)
    if not errno:
        try:
            with builtins.open(path, "rb") as f:
                f.read(1)
        except OSError as e:
            errno = e.errno or 0
    if not errno:
        return ZebMp3Error(code, f"cannot open {name}")
    cls = _OS_ERRORS.get(type(OSError(errno, "")), ZebMp3OSError)
    return cls(errno, os.strerror(errno), name, code)


class DamageWarning(UserWarning):
    """A stream decoded with damage: frames replaced by silence (rejected by the
    decoder, or truncated by the end of the input) or samples clipped to an
    integer range. frames_damaged, samples_clipped and reason (of the last
    damaged frame: 1 rejected, 2 truncated) say what; the message says it too."""

    def __init__(self, message: str, frames_damaged: int = 0, samples_clipped: int = 0, reason: int = 0):
        super().__init__(message)
        self.frames_damaged = frames_damaged
        self.samples_clipped = samples_clipped
        self.reason = reason


class DamageError(ZebMp3Error):
    """What strict=True raises instead of a DamageWarning. code is None; the
    samples decoded up to the damage found are in .samples, and
    frames_damaged, samples_clipped and reason are those of the warning."""

    def __init__(self, message: str, frames_damaged: int = 0, samples_clipped: int = 0, reason: int = 0):
        Exception.__init__(self, message)
        self.code = None
        self.message = message
        self.samples = None
        self.frames_damaged = frames_damaged
        self.samples_clipped = samples_clipped
        self.reason = reason


_REASONS = {1: "rejected by the decoder", 2: "truncated, the input ends inside it",
            3: "its output beyond 8 x full scale", 4: "its CRC does not match"}


def damage_message(name: str, frames: int, reason: int, offset: int, clipped: int, dtype) -> str:
    """One sentence: how many frames were replaced and why, how many samples clipped."""
    parts = []
    if frames:
        s = "s" if frames != 1 else ""
        why = _REASONS.get(reason, f"reason {reason}")
        where = f"at byte {offset}: " if offset >= 0 else ""
        last = "the last " if frames != 1 else ""
        parts.append(f"{frames} damaged frame{s} replaced by silence ({last}{where}{why})")
    if clipped:
        s = "s" if clipped != 1 else ""
        parts.append(f"{clipped} sample{s} clipped to the {np.dtype(dtype).name} range")
    return f"{name}: " + "; ".join(parts)


# ---- sample formats

_FORMAT_CACHE = {}
_FORMATS = {np.dtype(np.float64): _capi.F64, np.dtype(np.float32): _capi.F32,
            np.dtype(np.int16): _capi.S16, np.dtype(np.int32): _capi.S32}


def sample_format(dtype):
    """(numpy dtype, the library's format code) for a supported sample type; ValueError otherwise."""
    try:
        return _FORMAT_CACHE[dtype]
    except (KeyError, TypeError):
        pass
    try:
        dt = np.dtype(dtype)
    except TypeError as e:
        raise ValueError(f"unsupported dtype {dtype!r}: float64, float32, int16 or int32") from e
    fmt = _FORMATS.get(dt) if dt.isnative else None
    if fmt is None:
        raise ValueError(f"unsupported dtype {dtype!r}: float64, float32, int16 or int32 (native order)")
    if isinstance(dtype, (str, type)):
        _FORMAT_CACHE[dtype] = dt, fmt
    return dt, fmt


def read_version() -> str:
    """The package's version: written by the build; from the C header in a checkout."""
    try:
        from ._version import __version__
        return __version__
    except ImportError:
        from ._header_version import from_tree
        return from_tree(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")) or "0+unknown"
