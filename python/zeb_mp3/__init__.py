# SPDX-License-Identifier: MIT
"""Exact MPEG audio decoding (MPEG-1, MPEG-2, MPEG-2.5; Layers I, II, III) for Python.

A thin layer over the ZEB_MP3 reader library (libzeb_mp3_reader): samples are
the library's own 64-bit values (or its float32/int16/int32 conversions) as
NumPy arrays of shape (frames, channels), gapless by default, with
sample-exact seeking.

    samples, rate = zeb_mp3.decode("song.mp3")
    with zeb_mp3.open("song.mp3") as r:
        r.seek(44100)
        second = r.read(44100)

The library is found by the environment variable ZEB_MP3_LIBRARY (a path),
else by the system's loader, else through pkg-config. Sources are paths,
bytes-like objects and binary file-like objects.
"""
import ctypes
import dataclasses
import enum
import os
import threading
from typing import Optional, Tuple

import numpy as np

from . import _capi

__all__ = ["decode", "open", "Reader", "Info", "Tag", "Stats", "Frame", "TagKind", "ZebMp3Error",
           "library_path"]
__version__ = "1.0.0"

_lib_handle = None
_lib_lock = threading.Lock()


def _lib():
    global _lib_handle
    if _lib_handle is None:
        with _lib_lock:
            if _lib_handle is None:
                _lib_handle = _capi.load()
    return _lib_handle


def library_path() -> str:
    """The file name the reader library was loaded from (loading it if needed)."""
    return _lib()._name


class ZebMp3Error(Exception):
    """A failure reported by the reader library.

    code is the library's (negative) error code, message its text for it. For
    a file-like source whose method raised, the original exception is the
    __cause__. When decode() or read() to the end stop at an error after some
    samples, those samples are in .samples (else None).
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

    def __init__(self, code: int, context: str = ""):
        self.code = int(code)
        self.message = _lib().mp3_reader_error_string(self.code).decode("utf-8", "replace")
        self.samples = None
        text = f"{self.message} (error {self.code})"
        super().__init__(f"{context}: {text}" if context else text)


class TagKind(enum.IntEnum):
    ID3V2 = 1
    ID3V1 = 2
    ID3V1_ENHANCED = 3
    APE = 4
    LYRICS3 = 5


@dataclasses.dataclass(frozen=True)
class Tag:
    """A tag's byte range in the source, header and footer included."""
    kind: int  # a TagKind (unknown kinds stay plain integers)
    version: int  # ID3v2: major version; ID3v1 and TAG+: 1; APE: 1000 or 2000; Lyrics3: 2
    offset: int
    size: int


@dataclasses.dataclass(frozen=True)
class Info:
    """What the reader knows of the stream. None stands for the C interface's -1 (unknown)."""
    sample_rate: int
    channels: int
    total_samples: Optional[int]  # per channel, in the timeline being read
    total_exact: bool  # total_samples is what reading to the end yields (else an estimate)
    version: int  # 1 (MPEG-1), 2 (MPEG-2) or 25 (MPEG-2.5)
    layer: int
    channel_mode: int  # 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
    bitrate: int  # kbit/s, the first frame's or the average
    vbr: bool
    encoder_delay: Optional[int]  # samples, from the LAME tag
    encoder_padding: Optional[int]
    gapless: bool  # the timeline is trimmed by delay and padding
    emphasis: int
    crc_present: bool
    free_format: bool
    seekable: bool
    audio_offset: int  # byte offset of the first audio frame
    stream_size: Optional[int]
    tags: Tuple[Tag, ...]  # the tags found so far

    @property
    def duration(self) -> Optional[float]:
        """Seconds, from total_samples (None when unknown)."""
        return None if self.total_samples is None else self.total_samples / self.sample_rate


@dataclasses.dataclass(frozen=True)
class Stats:
    """Counts since open (seeks do not reset them)."""
    frames_decoded: int
    frames_damaged: int  # replaced by silence of their own length
    frames_skipped: int  # at another sampling rate, left out
    samples_clipped: int  # int16/int32 samples clipped to the range
    last_damage_offset: Optional[int]
    last_damage_reason: int  # 0 none, 1 rejected by the decoder, 2 truncated
    rate_change_offset: Optional[int]


@dataclasses.dataclass(frozen=True)
class Frame:
    """One frame's header fields, as read_frame() gives them."""
    offset: int
    position: int
    frame_bytes: int
    version: int
    layer: int
    sample_rate: int
    bitrate: int
    channels: int
    channel_mode: int
    mode_extension: int
    crc_present: bool
    padding: bool
    emphasis: int
    copyright: bool
    original: bool
    samples_per_frame: int
    status: int  # 0, or why the samples are silence (1 rejected, 2 truncated)


def _fields(cls, struct, **override):
    values = {}
    for f in dataclasses.fields(cls):
        if f.name in override:
            values[f.name] = override[f.name]
            continue
        v = getattr(struct, f.name)
        values[f.name] = bool(v) if f.type is bool else v
    return cls(**values)


def _unknown(v):
    return None if v < 0 else v


_CHUNK = 1 << 20  # samples per channel of one call when the length is not known exactly

_FORMAT_CACHE = {}
_FORMATS = {np.dtype(np.float64): _capi.F64, np.dtype(np.float32): _capi.F32,
            np.dtype(np.int16): _capi.S16, np.dtype(np.int32): _capi.S32}


def _format(dtype):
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


class _FileSource:
    """A binary file-like object behind the reader's callbacks.

    The callbacks never let an exception into C: they record it and report a
    failure; the reader's call then fails and the exception is raised again
    (as the cause) once control is back in Python.
    """

    def __init__(self, f):
        self.f = f
        self.error = None
        seekable = getattr(f, "seekable", None)
        try:
            self.seekable = bool(seekable()) if callable(seekable) else False
            self.start = f.tell() if self.seekable else 0
        except (OSError, ValueError, AttributeError):
            self.seekable, self.start = False, 0
        readinto = getattr(f, "readinto", None)
        self.readinto = readinto if callable(readinto) else None
        self.c_read = _capi.READ_FN(self._read)
        self.c_seek = _capi.SEEK_FN(self._seek)
        self.c_size = _capi.SIZE_FN(self._size)
        self.callbacks = _capi.Callbacks(self.c_read, self.c_seek if self.seekable else _capi.SEEK_FN(),
                                         self.c_size if self.seekable else _capi.SIZE_FN())

    def _read(self, _user, buf, n):
        try:
            if n <= 0:
                return 0
            if self.readinto is not None:
                got = self.readinto((ctypes.c_ubyte * n).from_address(buf))
                if got is None:  # a non-blocking source with nothing ready: no way to wait here
                    raise BlockingIOError("the file-like source has no data ready")
                got = int(got)
            else:
                data = self.f.read(n)
                got = len(data)
                if got > n:
                    raise ValueError(f"read({n}) returned {got} bytes")
                ctypes.memmove(buf, bytes(data), got)
            if got < 0 or got > n:
                raise ValueError(f"readinto() of {n} bytes returned {got}")
            return got
        except BaseException as e:  # noqa: B902 - nothing may unwind into C
            self.error = e
            return -1

    def _seek(self, _user, offset):
        try:
            self.f.seek(self.start + offset)
            return 0
        except BaseException as e:  # noqa: B902
            self.error = e
            return -1

    def _size(self, _user):
        try:
            here = self.f.tell()
            end = self.f.seek(0, os.SEEK_END)
            self.f.seek(here)
            return max(-1, end - self.start)
        except BaseException:  # noqa: B902 - an unknown size is no error
            return -1

    def take_error(self):
        e, self.error = self.error, None
        return e


class Reader:
    """An open stream. Use it as a context manager, or call close().

    One thread at a time does its work (a lock serialises calls from several).
    """

    def __init__(self, source, *, dtype="float64", gapless=True, scan=False, channels=None,
                 skip_rate_change=False, block_size=65536):
        self._dtype, self._fmt = _format(dtype)
        if channels not in (None, 0, 1, 2):
            raise ValueError("channels must be None, 1 or 2")
        if int(block_size) <= 0:
            raise ValueError("block_size must be positive")
        self.block_size = int(block_size)
        self._lock = threading.Lock()
        self._handle = None
        self._file = None
        self._memory = None
        lib = _lib()
        opts = _capi.Options(0 if gapless else 1, 1 if scan else 0, 1 if skip_rate_change else 0, channels or 0)
        err = ctypes.c_int(0)
        if isinstance(source, (str, os.PathLike)):
            self.name = os.fspath(source)
            handle = lib.mp3_reader_open_file(os.fsencode(source), ctypes.byref(opts), ctypes.byref(err))
        elif isinstance(source, (bytes, bytearray, memoryview)) or _is_buffer(source):
            self.name = "<memory>"
            # The library reads the block until close; a private immutable copy
            # of a mutable buffer keeps it from changing under the reader.
            data = source if isinstance(source, bytes) else memoryview(source).tobytes()
            self._memory = data
            view = np.frombuffer(data, dtype=np.uint8)
            handle = lib.mp3_reader_open_memory(view.ctypes.data if len(data) else None, len(data),
                                                ctypes.byref(opts), ctypes.byref(err))
        elif callable(getattr(source, "read", None)):
            self.name = str(getattr(source, "name", "<stream>"))
            self._file = _FileSource(source)
            handle = lib.mp3_reader_open_callbacks(ctypes.byref(self._file.callbacks), None, ctypes.byref(opts),
                                                   ctypes.byref(err))
        else:
            raise TypeError("source must be a path, a bytes-like object or a binary file-like object")
        if not handle:
            self._raise(err.value or _capi.ERR_MEMORY, "cannot open " + self.name)
        self._handle = handle
        self._tags = None
        self._tag_count = -1
        s = _capi.InfoStruct()
        lib.mp3_reader_get_info(handle, ctypes.byref(s))
        self._channels, self._rate = s.channels, s.sample_rate  # both fixed at open

    # ---- errors and state

    def _raise(self, code, context=None, samples=None):
        cause = self._file.take_error() if self._file is not None else None
        if isinstance(cause, (KeyboardInterrupt, SystemExit)):
            raise cause
        e = ZebMp3Error(code, self.name if context is None else context)
        e.samples = samples
        raise e from cause

    def _live(self):
        if self._handle is None:
            raise ValueError("I/O operation on a closed reader")
        return self._handle

    @property
    def closed(self) -> bool:
        return self._handle is None

    def close(self) -> None:
        with self._lock:
            if self._handle is not None:
                _lib().mp3_reader_close(self._handle)
                self._handle = None
            self._memory = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        try:
            self.close()
        except Exception:  # noqa: BLE001 - interpreter shutdown
            pass

    # ---- information

    @property
    def info(self) -> Info:
        """The stream's information now (tags at the end are found once the reader looks there)."""
        with self._lock:
            lib, h = _lib(), self._live()
            s = _capi.InfoStruct()
            lib.mp3_reader_get_info(h, ctypes.byref(s))
            if s.tag_count != self._tag_count:
                tags = []
                for i in range(s.tag_count):
                    t = _capi.TagStruct()
                    if lib.mp3_reader_get_tag(h, i, ctypes.byref(t)) == 0:
                        kind = TagKind(t.kind) if t.kind in TagKind._value2member_map_ else t.kind
                        tags.append(Tag(kind, t.version, t.offset, t.size))
                self._tags, self._tag_count = tuple(tags), s.tag_count
        return _fields(Info, s, total_samples=_unknown(s.total_samples),
                       encoder_delay=_unknown(s.encoder_delay), encoder_padding=_unknown(s.encoder_padding),
                       stream_size=_unknown(s.stream_size), tags=self._tags)

    @property
    def stats(self) -> Stats:
        with self._lock:
            s = _capi.StatsStruct()
            _lib().mp3_reader_get_stats(self._live(), ctypes.byref(s))
        return _fields(Stats, s, last_damage_offset=_unknown(s.last_damage_offset),
                       rate_change_offset=_unknown(s.rate_change_offset))

    @property
    def channels(self) -> int:
        """Columns of the arrays read (fixed at open)."""
        return self._channels

    @property
    def sample_rate(self) -> int:
        """Hz (that of the first audio frame)."""
        return self._rate

    @property
    def dtype(self) -> np.dtype:
        return self._dtype

    # ---- reading

    def _read_raw(self, out, n, fmt):
        # A source's exception stays recorded after a read that still returned
        # samples: the reader reports the failure on the next call, the cause then.
        return _lib().mp3_reader_read(self._handle, out.ctypes.data, n, fmt)

    def read(self, n: Optional[int] = -1, dtype=None) -> np.ndarray:
        """Reads up to n samples per channel (all that are left for n = -1 or None).

        Returns an array of shape (frames, channels); fewer than n rows only at
        the end of the timeline (or before a change of sampling rate), none at
        the end. Raises ZebMp3Error when the library reports an error.
        """
        dt, fmt = (self._dtype, self._fmt) if dtype is None else _format(dtype)
        if n is None or n == -1:
            return self._read_all(dt, fmt)
        n = int(n)
        if n < 0:
            raise ValueError("n must be -1, None or at least 0")
        with self._lock:
            h = self._live()
            s = _capi.InfoStruct()
            _lib().mp3_reader_get_info(h, ctypes.byref(s))
            if s.total_exact and s.total_samples >= 0:  # no larger array than the rest of the stream
                n = min(n, max(0, s.total_samples - _lib().mp3_reader_tell(h)))
            if n <= _CHUNK or (s.total_exact and n <= _allocation_limit(s)):
                out = np.empty((n, s.channels), dtype=dt)
                got = self._read_raw(out, n, fmt)
                if got < 0:
                    self._raise(got)
                return out if got == n else out[:got].copy()
            # A length that is only an estimate: no array larger than what arrives.
            parts, got = [], 0
            while got < n:
                part = np.empty((min(_CHUNK, n - got), s.channels), dtype=dt)
                k = self._read_raw(part, len(part), fmt)
                if k < 0:
                    self._raise(k, samples=np.concatenate(parts) if parts else part[:0])
                parts.append(part[:k])
                got += k
                if k < len(part):
                    break
        return np.concatenate(parts)

    def _read_all(self, dt, fmt):
        with self._lock:
            lib, h = _lib(), self._live()
            read = lib.mp3_reader_read
            s = _capi.InfoStruct()
            lib.mp3_reader_get_info(h, ctypes.byref(s))
            ch = s.channels
            left = s.total_samples - lib.mp3_reader_tell(h) if s.total_samples >= 0 else -1
            cap = max(left, 0) if s.total_exact else max(left + left // 8, 0) + 65536
            cap = min(cap, _allocation_limit(s))
            out = np.empty((cap, ch), dtype=dt)
            row = ch * dt.itemsize
            base = out.ctypes.data  # once: the attribute costs more than a short read
            got = 0
            while True:
                if got == cap:
                    # Probe for the end with a small block before growing the array.
                    probe = np.empty((4096, ch), dtype=dt)
                    k = self._read_raw(probe, 4096, fmt)
                    if k <= 0:
                        if k < 0:
                            self._raise(k, samples=out[:got])
                        break
                    cap = max(cap * 2, cap + (1 << 20))
                    out = _resized(out, cap)
                    base = out.ctypes.data
                    out[got:got + k] = probe[:k]
                    got += k
                    continue
                k = read(h, base + got * row, cap - got, fmt)
                if k <= 0:
                    if k < 0:
                        self._raise(k, samples=out[:got])
                    break
                got += k
        return out if got == cap else _resized(out, got)

    def read_into(self, out: np.ndarray) -> int:
        """Fills the rows of out, a C-contiguous (frames, channels) array of a supported dtype.

        Returns the rows written (fewer only at the end), 0 at the end.
        """
        _, fmt = _format(out.dtype)
        if out.ndim != 2 or not out.flags.c_contiguous or not out.flags.writeable:
            raise ValueError("out must be a writable C-contiguous 2-D array")
        with self._lock:
            h = self._live()
            s = _capi.InfoStruct()
            _lib().mp3_reader_get_info(h, ctypes.byref(s))
            if out.shape[1] != s.channels:
                raise ValueError(f"out has {out.shape[1]} columns; the stream has {s.channels} channels")
            got = self._read_raw(out, out.shape[0], fmt)
            if got < 0:
                self._raise(got)
        return got

    def read_frame(self, dtype=None):
        """The next frame with its own channel count: (samples, Frame), or None at the end."""
        dt, fmt = (self._dtype, self._fmt) if dtype is None else _format(dtype)
        out = np.empty((1152 * 2,), dtype=dt)
        fr = _capi.FrameStruct()
        with self._lock:
            got = _lib().mp3_reader_read_frame(self._live(), out.ctypes.data, fmt, ctypes.byref(fr))
            if got < 0:
                self._raise(got)
        if got == 0:
            return None
        return (out[:got * fr.channels].reshape(got, fr.channels).copy(),
                _fields(Frame, fr))

    def blocks(self, size: Optional[int] = None, dtype=None):
        """Yields arrays of size samples per channel (the last may be shorter) to the end."""
        size = self.block_size if size is None else int(size)
        if size <= 0:
            raise ValueError("size must be positive")
        while True:
            block = self.read(size, dtype)
            if len(block) == 0:
                return
            yield block

    def __iter__(self):
        return self.blocks()

    # ---- position

    def seek(self, sample: int) -> int:
        """Moves to timeline sample `sample` (per channel); a position past the end moves to the end.

        The samples read next are bit-identical to those read from the start.
        Returns the new position. ZebMp3Error NOT_SEEKABLE on a forward-only source.
        """
        sample = int(sample)
        if sample < 0:
            raise ValueError("sample must be at least 0")
        with self._lock:
            lib, h = _lib(), self._live()
            rc = lib.mp3_reader_seek(h, sample)
            if rc < 0:
                self._raise(rc)
            return lib.mp3_reader_tell(h)

    def tell(self) -> int:
        """The timeline position of the next sample to be read."""
        with self._lock:
            return _lib().mp3_reader_tell(self._live())

    def __repr__(self):
        state = "closed" if self._handle is None else f"at {self.tell()}"
        return f"<zeb_mp3.Reader {self.name!r} {state}>"


def _allocation_limit(s):
    """The most samples per channel to allocate for at once from the stream's length.

    A length, even one called exact, comes from the stream's own information
    frame: hostile bytes may claim billions of samples in a few kilobytes.
    At the standard bit rates no stream yields more than 24 samples per byte
    (MPEG-2 Layer II at 8 kbit/s and 24 kHz); past 32 per byte (small
    free-format frames) the array grows as the samples arrive.
    """
    return s.stream_size * 32 + 65536 if s.stream_size >= 0 else _CHUNK


def _resized(a, rows):
    """a with `rows` rows: in place where possible (realloc, which moves no pages
    of a large block), else copied. The array owns its data and nothing else
    refers to it."""
    try:
        a.resize((rows, a.shape[1]), refcheck=False)
        return a
    except ValueError:
        b = np.empty((rows, a.shape[1]), dtype=a.dtype)
        n = min(rows, len(a))
        b[:n] = a[:n]
        return b


def _is_buffer(obj):
    try:
        memoryview(obj)
        return True
    except TypeError:
        return False


def open(source, *, dtype="float64", gapless=True, scan=False, channels=None, skip_rate_change=False,
         block_size=65536) -> Reader:  # noqa: A001 - the name scripts rely on
    """Opens a path, a bytes-like object or a binary file-like object.

    dtype: the default sample type of read() and iteration (float64, float32,
    int16, int32). gapless: trim the encoder's delay and padding by the LAME
    tag (False keeps every decoded sample). scan: walk every frame now, for an
    exact length and a full seek index (seekable sources only). channels:
    None from the stream, or 1 or 2. skip_rate_change: leave frames at another
    sampling rate out instead of ending there. block_size: samples per
    channel of each block in iteration.
    """
    return Reader(source, dtype=dtype, gapless=gapless, scan=scan, channels=channels,
                  skip_rate_change=skip_rate_change, block_size=block_size)


def decode(path, *, dtype="float64", gapless=True, **options) -> Tuple[np.ndarray, int]:
    """Decodes a whole stream: (samples of shape (frames, channels), sample_rate).

    path may be a path, bytes or a file-like object; options are those of open().
    Samples are bit-identical to the reader library's output in that format.
    """
    with Reader(path, dtype=dtype, gapless=gapless, **options) as r:
        rate = r.sample_rate
        return r.read(), rate
