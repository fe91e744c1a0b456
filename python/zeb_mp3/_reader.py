# SPDX-License-Identifier: MIT
"""The reader object over one stream, its sources, and what it reports."""
import ctypes
import dataclasses
import enum
import io
import operator
import os
import signal
import sys
import threading
import warnings
from typing import Iterator, Optional, Tuple, Union

import numpy as np

from . import _capi
from ._binding import (INT64_MAX, DamageError, DamageWarning, ZebMp3Error, damage_message, encode_path, index,
                       lib, open_error, sample_format)

Source = Union[str, "os.PathLike[str]", "os.PathLike[bytes]", bytes, bytearray, memoryview, io.RawIOBase,
               io.BufferedIOBase]
# float64, float32, int16 or int32, by name, NumPy type or dtype.
DType = Union[str, type, np.dtype]


class TagKind(enum.IntEnum):
    """Kinds of tag ranges (Tag.kind)."""
    ID3V2 = 1
    ID3V1 = 2
    ID3V1_ENHANCED = 3
    APE = 4
    LYRICS3 = 5


class InfoFrame(enum.IntEnum):
    """The encoder's information frame at the start of the stream (Info.info_frame)."""
    NONE = 0
    XING = 1
    INFO = 2
    VBRI = 3


@dataclasses.dataclass(frozen=True)
class Tag:
    """A tag's byte range in the source, header and footer included."""
    kind: int  # a TagKind (unknown kinds stay plain integers)
    version: int  # ID3v2: major version; ID3v1 and TAG+: 1; APE: 1000 or 2000; Lyrics3: 2
    offset: int
    size: int


@dataclasses.dataclass(frozen=True)
class Info:
    """What the reader knows of the stream. None stands for the C interface's -1 (unknown).

    frames, samplerate and duration are the names soundfile gives: frames is
    total_samples (samples per channel), not MPEG frames (audio_frames).
    """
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
    audio_frames: Optional[int]  # MPEG audio frames (the information frame excluded); the C info's `frames`
    info_frame: int  # an InfoFrame
    bitrate_exact: bool  # bitrate is the stream's own figure (else the first frame's, an estimate)

    @property
    def frames(self) -> Optional[int]:
        """Samples per channel (soundfile's name for total_samples); None when unknown."""
        return self.total_samples

    @property
    def samplerate(self) -> int:
        """Hz (soundfile's name for sample_rate)."""
        return self.sample_rate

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
    last_damage_reason: int  # 0 none, 1 rejected by the decoder, 2 truncated, 3 overload, 4 CRC
    rate_change_offset: Optional[int]
    crc_mismatches: int  # frames whose CRC word did not match (crc="report" or "reject")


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
    status: int  # 0, or why the samples are silence (1 rejected, 2 truncated, 3 overload, 4 CRC)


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


def _direct(fn, *args):
    return fn(*args)


class _FileSource:
    """A binary file-like object behind the reader's callbacks.

    The callbacks never let an exception into C: they record it and report a
    failure; the reader's call then fails and the exception is raised again
    (as the cause) once control is back in Python. The buffer lent to
    readinto() is a memoryview of a private bytearray, released when the
    callback returns, so a view the object keeps cannot reach the reader's
    memory. Interrupts: see call().
    """

    def __init__(self, f):
        mode = getattr(f, "mode", None)
        if isinstance(f, io.TextIOBase) or (isinstance(mode, str) and "b" not in mode):
            raise TypeError(f"the file object must be opened in binary mode ('rb'), not text mode "
                            f"({type(f).__name__}{', mode ' + repr(mode) if isinstance(mode, str) else ''})")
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
        if self.readinto is None:
            try:
                probe = f.read(0)
            except Exception:  # noqa: BLE001 - the first real read reports it
                probe = b""
            if isinstance(probe, str):
                raise TypeError(f"the file object must be binary: its read() returns str ({type(f).__name__})")
        self._armed = False  # a SIGINT handler may raise now (inside a callback's try)
        self._pending = False  # a SIGINT arrived while it could not raise
        self._prev_handler = None
        self.result = None
        self.c_read = _capi.READ_FN(self._read)
        self.c_seek = _capi.SEEK_FN(self._seek)
        self.c_size = _capi.SIZE_FN(self._size)
        self.callbacks = _capi.Callbacks(self.c_read, self.c_seek if self.seekable else _capi.SEEK_FN(),
                                         self.c_size if self.seekable else _capi.SIZE_FN())

    # A KeyboardInterrupt raised where ctypes calls a callback, before the
    # callback's own try, would be printed and lost ("Exception ignored on
    # calling ctypes callback function") and the reader would see a failed
    # read. So while the library runs the callbacks, SIGINT has a handler of
    # ours: inside a callback's try it raises through the previous handler
    # (the callback records the interrupt and fails the read: a blocking read
    # stays interruptible); anywhere else it only notes the signal, which the
    # previous handler gets once the C call has returned. Signal handlers run
    # only on the main thread, so other threads need none of this.

    def _on_sigint(self, signum, frame):
        if self._armed:
            self._armed = False  # a second signal in the except clause waits
            self._prev_handler(signum, frame)
        else:
            self._pending = True

    def call(self, fn, *args):
        """fn(*args), a library call that may run the callbacks; raises an interrupt they met.

        The call's result stays in self.result when the interrupt is raised.
        """
        prev = None
        if threading.current_thread() is threading.main_thread():
            prev = signal.getsignal(signal.SIGINT)
            if not callable(prev):
                prev = None  # ignored or the default action: no Python code runs on it
        self.result = None
        if prev is None:
            rc = self.result = fn(*args)
        else:
            self._prev_handler, self._pending = prev, False
            signal.signal(signal.SIGINT, self._on_sigint)
            try:
                rc = self.result = fn(*args)
            finally:
                signal.signal(signal.SIGINT, prev)
            if self._pending:
                self._pending = False
                prev(signal.SIGINT, sys._getframe())
        e = self.error
        if e is not None and not isinstance(e, Exception):  # KeyboardInterrupt, SystemExit: now
            self.error = None
            raise e
        return rc

    def _read(self, _user, buf, n):
        try:
            self._armed = True
            if n <= 0:
                got = 0
            elif self.readinto is not None:
                block = bytearray(n)
                view = memoryview(block)
                try:
                    got = self.readinto(view)
                finally:
                    try:
                        view.release()
                    except BufferError:
                        pass  # a view made from it lives on, over the private copy only
                if got is None:  # a non-blocking source with nothing ready: no way to wait here
                    raise BlockingIOError("the file-like source has no data ready")
                got = operator.index(got)
                if got < 0 or got > n:
                    raise ValueError(f"readinto() of {n} bytes returned {got}")
                ctypes.memmove(buf, ctypes.addressof(ctypes.c_char.from_buffer(block)), got)
            else:
                data = self.f.read(n)
                if isinstance(data, str):
                    raise TypeError("the file object must be binary: its read() returns str")
                data = bytes(data)
                got = len(data)
                if got > n:
                    raise ValueError(f"read({n}) returned {got} bytes")
                ctypes.memmove(buf, data, got)
            self._armed = False
            return got
        except BaseException as e:  # noqa: B902 - nothing may unwind into C
            self._armed = False
            self.error = e
            return -1

    def _seek(self, _user, offset):
        try:
            self._armed = True
            self.f.seek(self.start + offset)
            self._armed = False
            return 0
        except BaseException as e:  # noqa: B902
            self._armed = False
            self.error = e
            return -1

    def _size(self, _user):
        try:
            self._armed = True
            here = self.f.tell()
            end = self.f.seek(0, os.SEEK_END)
            self.f.seek(here)
            self._armed = False
            return max(-1, end - self.start)
        except Exception:  # noqa: BLE001 - an unknown size is no error
            self._armed = False
            return -1
        except BaseException as e:  # noqa: B902 - but an interrupt is
            self._armed = False
            self.error = e
            return -1

    def take_error(self):
        e, self.error = self.error, None
        return e


_CRC_MODES = {"ignore": 0, "report": 1, "reject": 2}


class Reader:
    """An open stream. Use it as a context manager, or call close().

    One thread at a time does its work (a lock serialises calls from several).
    See open() for the arguments.
    """

    def __init__(self, source: Source, *, dtype: DType = "float64", gapless: bool = True, scan: bool = False,
                 channels: Optional[int] = None, skip_rate_change: bool = False, block_size: int = 65536,
                 strict: bool = False, single_frame: bool = False, crc: str = "ignore"):
        self._dtype, self._fmt = sample_format(dtype)
        if channels not in (None, 0, 1, 2):
            raise ValueError("channels must be None, 1 or 2")
        if crc not in _CRC_MODES:
            raise ValueError('crc must be "ignore", "report" or "reject"')
        self.block_size = index(block_size, "block_size", 1)
        self.strict = bool(strict)
        self._lock = threading.Lock()
        self._handle = None
        self._file = None
        self._memory = None
        self._call = _direct
        self._stats = _capi.StatsStruct()
        self._seen_damaged = self._seen_clipped = 0
        c = lib()
        opts = _capi.Options(0 if gapless else 1, 1 if scan else 0, 1 if skip_rate_change else 0, channels or 0,
                             1 if single_frame else 0)
        opts.crc = _CRC_MODES[crc]
        err = ctypes.c_int(0)
        if isinstance(source, (str, os.PathLike)):
            self.name = os.fspath(source)
            if isinstance(self.name, bytes):
                self.name = os.fsdecode(self.name)
            path = encode_path(source)
            ctypes.set_errno(0)
            handle = c.mp3_reader_open_file(path, ctypes.byref(opts), ctypes.byref(err))
            if not handle and err.value in (_capi.ERR_OPEN, _capi.ERR_IO):
                raise open_error(source, err.value, ctypes.get_errno())
        elif isinstance(source, (bytes, bytearray, memoryview)) or _is_buffer(source):
            self.name = "<memory>"
            # The library reads the block until close; a private immutable copy
            # of a mutable buffer keeps it from changing under the reader.
            data = source if isinstance(source, bytes) else memoryview(source).tobytes()
            self._memory = data
            view = np.frombuffer(data, dtype=np.uint8)
            handle = c.mp3_reader_open_memory(view.ctypes.data if len(data) else None, len(data),
                                              ctypes.byref(opts), ctypes.byref(err))
        elif callable(getattr(source, "read", None)):
            self.name = str(getattr(source, "name", "<stream>"))
            self._file = _FileSource(source)
            self._call = self._file.call
            try:
                handle = self._call(c.mp3_reader_open_callbacks, ctypes.byref(self._file.callbacks), None,
                                    ctypes.byref(opts), ctypes.byref(err))
            except BaseException:  # an interrupt raised once the reader was open: close it
                if self._file.result:
                    c.mp3_reader_close(self._file.result)
                raise
        else:
            raise TypeError("source must be a path, a bytes-like object or a binary file-like object")
        if not handle:
            self._raise(err.value or _capi.ERR_MEMORY, "cannot open " + self.name)
        self._handle = handle
        self._tags = None
        self._tag_count = -1
        s = _capi.InfoStruct()
        c.mp3_reader_get_info(handle, ctypes.byref(s))
        self._channels, self._rate = s.channels, s.sample_rate  # both fixed at open

    # ---- errors, damage and state

    def _raise(self, code, context=None, samples=None):
        cause = self._file.take_error() if self._file is not None else None
        if cause is not None and not isinstance(cause, Exception):
            raise cause
        e = ZebMp3Error(code, self.name if context is None else context)
        e.samples = samples
        raise e from cause

    def _damage(self, dtype):
        """New damage since the last look: (message, frames, clipped, reason), or None."""
        s = self._stats
        lib().mp3_reader_get_stats(self._handle, ctypes.byref(s))
        frames, clipped = s.frames_damaged - self._seen_damaged, s.samples_clipped - self._seen_clipped
        if frames <= 0 and clipped <= 0:
            return None
        self._seen_damaged, self._seen_clipped = s.frames_damaged, s.samples_clipped
        msg = damage_message(self.name, frames, s.last_damage_reason, s.last_damage_offset, clipped, dtype)
        return msg, frames, clipped, s.last_damage_reason

    def _report_damage(self, samples, dtype, stacklevel=4):
        """Warns (or, strict, raises) about damage met by the reads since the last report."""
        found = self._damage(dtype)
        if found is None:
            return
        msg, frames, clipped, reason = found
        if self.strict:
            e = DamageError(msg, frames, clipped, reason)
            e.samples = samples
            raise e
        warnings.warn(DamageWarning(msg, frames, clipped, reason), stacklevel=stacklevel)

    def _live(self):
        if self._handle is None:
            raise ValueError("I/O operation on a closed reader")
        return self._handle

    @property
    def closed(self) -> bool:
        """True once close() has run."""
        return self._handle is None

    def close(self) -> None:
        """Closes the stream (the file it opened); further calls raise ValueError. Idempotent."""
        close = lib().mp3_reader_close
        with self._lock:
            # The handle is forgotten before it is closed: an interrupt between
            # the two must not leave it to be closed a second time.
            h = self._handle
            self._handle = None
            if h is not None:
                close(h)
            self._memory = None

    def __enter__(self) -> "Reader":
        return self

    def __exit__(self, *exc) -> None:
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
            c, h = lib(), self._live()
            s = _capi.InfoStruct()
            c.mp3_reader_get_info(h, ctypes.byref(s))
            if s.tag_count != self._tag_count:
                tags = []
                for i in range(s.tag_count):
                    t = _capi.TagStruct()
                    if c.mp3_reader_get_tag(h, i, ctypes.byref(t)) == 0:
                        kind = TagKind(t.kind) if t.kind in TagKind._value2member_map_ else t.kind
                        tags.append(Tag(kind, t.version, t.offset, t.size))
                self._tags, self._tag_count = tuple(tags), s.tag_count
        info_frame = InfoFrame(s.info_frame) if s.info_frame in InfoFrame._value2member_map_ else s.info_frame
        return _fields(Info, s, total_samples=_unknown(s.total_samples),
                       encoder_delay=_unknown(s.encoder_delay), encoder_padding=_unknown(s.encoder_padding),
                       stream_size=_unknown(s.stream_size), tags=self._tags, audio_frames=_unknown(s.frames),
                       info_frame=info_frame)

    @property
    def stats(self) -> Stats:
        """Counts of decoded, damaged and skipped frames and of clipped samples since open."""
        with self._lock:
            s = _capi.StatsStruct()
            lib().mp3_reader_get_stats(self._live(), ctypes.byref(s))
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

    samplerate = sample_rate

    @property
    def frames(self) -> Optional[int]:
        """Samples per channel of the timeline (info.total_samples; None when unknown)."""
        return self.info.total_samples

    @property
    def dtype(self) -> np.dtype:
        """The default sample type of read() and iteration."""
        return self._dtype

    # ---- reading

    def _read_raw(self, out, n, fmt):
        # A source's exception stays recorded after a read that still returned
        # samples: the reader reports the failure on the next call, the cause then.
        return self._call(lib().mp3_reader_read, self._handle, out.ctypes.data, n, fmt)

    def read(self, n: Optional[int] = -1, dtype: Optional[DType] = None) -> np.ndarray:
        """Reads up to n samples per channel (all that are left for n = -1 or None).

        Returns an array of shape (frames, channels); fewer than n rows only at
        the end of the timeline (or before a change of sampling rate), none at
        the end. Raises ZebMp3Error when the library reports an error. Damage
        met on the way gives a DamageWarning (DamageError when strict).
        """
        dt, fmt = (self._dtype, self._fmt) if dtype is None else sample_format(dtype)
        n = -1 if n is None else index(n, "n", -1)
        if n == -1:
            out = self._read_all(dt, fmt)
        else:
            with self._lock:
                out = self._read_n(n, dt, fmt)
        self._report_damage(out, dt, stacklevel=3)
        return out

    def _read_n(self, n, dt, fmt):
        h = self._live()
        s = _capi.InfoStruct()
        lib().mp3_reader_get_info(h, ctypes.byref(s))
        if s.total_exact and s.total_samples >= 0:  # no larger array than the rest of the stream
            n = min(n, max(0, s.total_samples - lib().mp3_reader_tell(h)))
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
            c, h = lib(), self._live()
            read, call = c.mp3_reader_read, self._call
            s = _capi.InfoStruct()
            c.mp3_reader_get_info(h, ctypes.byref(s))
            ch = s.channels
            left = s.total_samples - c.mp3_reader_tell(h) if s.total_samples >= 0 else -1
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
                k = call(read, h, base + got * row, cap - got, fmt)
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
        got = self._read_into_unreported(out)
        self._report_damage(out[:got], out.dtype, stacklevel=3)
        return got

    def _read_into_unreported(self, out):
        _, fmt = sample_format(out.dtype)
        if out.ndim != 2 or not out.flags.c_contiguous or not out.flags.writeable:
            raise ValueError("out must be a writable C-contiguous 2-D array")
        with self._lock:
            self._live()
            if out.shape[1] != self._channels:
                raise ValueError(f"out has {out.shape[1]} columns; the stream has {self._channels} channels")
            got = self._read_raw(out, out.shape[0], fmt)
            if got < 0:
                self._raise(got)
        return got

    def _read_n_unreported(self, n):
        with self._lock:
            return self._read_n(n, self._dtype, self._fmt)

    def read_frame(self, dtype: Optional[DType] = None) -> Optional[Tuple[np.ndarray, Frame]]:
        """The next frame with its own channel count: (samples, Frame), or None at the end."""
        dt, fmt = (self._dtype, self._fmt) if dtype is None else sample_format(dtype)
        out = np.empty((1152 * 2,), dtype=dt)
        fr = _capi.FrameStruct()
        with self._lock:
            got = self._call(lib().mp3_reader_read_frame, self._live(), out.ctypes.data, fmt, ctypes.byref(fr))
            if got < 0:
                self._raise(got)
        if got == 0:
            return None
        samples = out[:got * fr.channels].reshape(got, fr.channels).copy()
        self._report_damage(samples, dt, stacklevel=3)
        return samples, _fields(Frame, fr)

    def blocks(self, size: Optional[int] = None, dtype: Optional[DType] = None) -> Iterator[np.ndarray]:
        """Yields arrays of size samples per channel (the last may be shorter) to the end."""
        size = self.block_size if size is None else index(size, "size", 1)
        while True:
            block = self.read(size, dtype)
            if len(block) == 0:
                return
            yield block

    def __iter__(self) -> Iterator[np.ndarray]:
        return self.blocks()

    # ---- position

    def seek(self, sample: int) -> int:
        """Moves to timeline sample `sample` (per channel); a position past the end moves to the end.

        The samples read next are bit-identical to those read from the start.
        Returns the new position. ZebMp3Error NOT_SEEKABLE on a forward-only
        source; ValueError below 0, OverflowError past 2**63 - 1.
        """
        sample = index(sample, "sample", 0, INT64_MAX)
        with self._lock:
            c, h = lib(), self._live()
            rc = self._call(c.mp3_reader_seek, h, sample)
            if rc < 0:
                self._raise(rc)
            return c.mp3_reader_tell(h)

    def tell(self) -> int:
        """The timeline position of the next sample to be read."""
        with self._lock:
            return lib().mp3_reader_tell(self._live())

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


def open(source: Source, *, dtype: DType = "float64", gapless: bool = True, scan: bool = False,  # noqa: A001
         channels: Optional[int] = None, skip_rate_change: bool = False, block_size: int = 65536,
         strict: bool = False, single_frame: bool = False, crc: str = "ignore") -> Reader:
    """Opens a path, a bytes-like object or a binary file-like object.

    dtype: the default sample type of read() and iteration (float64, float32,
    int16, int32). gapless: trim the encoder's delay and padding by the LAME
    tag (False keeps every decoded sample). scan: walk every frame now, for an
    exact length and a full seek index (seekable sources only). channels:
    None from the stream, or 1 or 2. skip_rate_change: leave frames at another
    sampling rate out instead of ending there. block_size: samples per
    channel of each block in iteration. strict: damaged frames and clipped
    samples raise DamageError instead of giving a DamageWarning.
    single_frame: decode every frame alone (the decoder's single-frame mode),
    so frames that use the Layer III bit reservoir become damaged frames. crc:
    "ignore" the CRC words of frames with error protection, "report"
    mismatches (stats.crc_mismatches) and decode anyway, or "reject"
    mismatching frames as damaged.

    A file that cannot be opened raises an OSError subclass
    (FileNotFoundError, PermissionError, IsADirectoryError, ...) that is also
    a ZebMp3Error; a stream without audio raises ZebMp3Error; a text-mode
    file object raises TypeError.
    """
    return Reader(source, dtype=dtype, gapless=gapless, scan=scan, channels=channels,
                  skip_rate_change=skip_rate_change, block_size=block_size, strict=strict,
                  single_frame=single_frame, crc=crc)
