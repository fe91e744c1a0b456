# SPDX-License-Identifier: MIT
"""read(), info() and blocks() with soundfile's arguments and conventions.

Arguments mean what they mean in soundfile.read/info/blocks: frames and
samples are counted per channel; start and stop index the timeline (negative
values from the end, clamped like a slice); mono gives 1-D arrays unless
always_2d; fill_value pads a read of more frames than there are; out is
filled instead of a new array (dtype and always_2d then come from it).
"""
from typing import Iterator, Optional, Tuple

import numpy as np

from ._binding import INT64_MAX, index, sample_format
from ._reader import DType, Info, Reader, Source

_NO_VALUE = object()


def _check_out(out, channels):
    """out as a 2-D view of its rows (soundfile's checks: shape, contiguity, dtype)."""
    if not isinstance(out, np.ndarray):
        raise TypeError("out must be a NumPy array")
    if (out.ndim not in (1, 2) or out.ndim == 1 and channels != 1
            or out.ndim == 2 and out.shape[1] != channels):
        raise ValueError(f"Invalid shape: {out.shape!r} (the stream has {channels} channel"
                         f"{'s' if channels != 1 else ''})")
    if not out.flags.c_contiguous:
        raise ValueError("Data must be C-contiguous")
    if not out.flags.writeable:
        raise ValueError("out must be writable")
    sample_format(out.dtype)
    return out.reshape(len(out), channels)


def _region(file, frames, start, stop, out_dtype, gapless, strict, options):
    """Opens file and moves to start: (reader, count, frames_given), count the
    frames to read (None: to the end), frames_given whether fill_value pads to it."""
    frames = index(frames, "frames", -INT64_MAX)
    start = index(start, "start", -INT64_MAX)
    stop = None if stop is None else index(stop, "stop", -INT64_MAX)
    if frames >= 0 and stop is not None:
        raise TypeError("Only one of {frames, stop} may be used")
    from_end = start < 0 or (stop is not None and stop < 0)
    kwargs = dict(dtype=out_dtype, gapless=gapless, strict=strict, **options)
    r = _open_exact(file, **kwargs) if from_end else Reader(file, **kwargs)
    try:
        if from_end:
            total = r.info.total_samples
            if total is None or not r.info.total_exact:
                raise ValueError("start and stop from the end need the stream's exact length: a seekable "
                                 "source, or an information frame that gives it")
            start, stop, _ = slice(start, stop).indices(total)
            stop = max(stop, start)
        if frames >= 0:
            count = frames
        elif stop is not None:
            count = max(0, stop - start)
        else:
            count = None
        if start > 0:
            if r.info.seekable:
                r.seek(start)
            else:  # forward-only: read up to start
                left = start
                while left > 0:
                    got = len(r._read_n_unreported(min(left, 1 << 16)))
                    if got == 0:
                        break
                    left -= got
        return r, count, frames >= 0
    except BaseException:
        r.close()
        raise


def read(file: Source, frames: int = -1, start: int = 0, stop: Optional[int] = None, dtype: DType = "float64",
         always_2d: bool = False, fill_value: Optional[float] = None, out: Optional[np.ndarray] = None,
         gapless: bool = True, strict: bool = False, **options) -> Tuple[np.ndarray, int]:
    """Reads a stream or a region of it, as soundfile.read does: (data, samplerate).

    frames: how many frames (samples per channel) to read; negative reads to
    the end (or to stop). start, stop: the region as slice indices of the
    timeline, negative from the end; frames and stop exclude each other
    (TypeError). dtype: float64, float32, int16 or int32. always_2d: mono as
    (frames, 1) instead of 1-D. fill_value: when frames asks for more than
    there is (or out is longer than what is read), the rest is this value
    instead of the array being shorter. out: an array to fill (1-D only for
    mono, else (n, channels)); dtype and always_2d are then ignored and out,
    or a view of its rows that were read, is returned. gapless: trim the
    encoder's delay and padding. strict: damage raises DamageError instead of
    a DamageWarning. options: those of open(). Positions are sample-exact.
    """
    dtype = out.dtype if isinstance(out, np.ndarray) else dtype
    dt, _ = sample_format(dtype)
    r, count, frames_given = _region(file, frames, start, stop, dt, gapless, strict, options)
    with r:
        ch = r.channels
        if out is not None:
            rows = _check_out(out, ch)
            if count is None or count > len(rows):
                count = len(rows)
            got = r._read_into_unreported(rows[:count])
            if fill_value is not None:
                rows[got:] = fill_value
                data = out
            else:
                data = out[:got]
        elif count is not None and fill_value is not None and frames_given:
            rows = np.empty((count, ch), dtype=dt)
            got = r._read_into_unreported(rows)
            rows[got:] = fill_value
            data = rows
        else:
            data = r._read_all(dt, r._fmt) if count is None else r._read_n_unreported(count)
        r._report_damage(data, dt, stacklevel=3)
        if out is None and ch == 1 and not always_2d:
            data = data.reshape(len(data))
        return data, r.sample_rate


def info(file: Source, *, gapless: bool = True) -> Info:
    """The stream's information without decoding it (soundfile.info's frames,
    samplerate, channels and duration, and every field of Reader.info).

    A length that the stream's information frame does not give exactly is
    counted by walking the frame headers (seekable sources).
    """
    with _open_exact(file, gapless=gapless) as r:
        return r.info


def _open_exact(file, **kwargs):
    """A Reader whose length is exact where the source can give it: a length
    the stream's information frame does not give is counted by opening it
    again with the frame walk (scan)."""
    pos = _position(file)
    r = Reader(file, **kwargs)
    found = r.info
    if found.total_exact or not found.seekable or kwargs.get("scan"):
        return r
    r.close()
    if pos is not None:
        file.seek(pos)
    return Reader(file, **{**kwargs, "scan": True})


def _position(file):
    """A file object's position, to open it again from there (None for others)."""
    if isinstance(file, (str, bytes, bytearray, memoryview)) or not callable(getattr(file, "tell", None)):
        return None
    try:
        return file.tell() if file.seekable() else None
    except (OSError, ValueError, AttributeError):
        return None


def blocks(file: Source, blocksize: Optional[int] = None, overlap: int = 0, frames: int = -1, start: int = 0,
           stop: Optional[int] = None, dtype: DType = "float64", always_2d: bool = False,
           fill_value: Optional[float] = None, out: Optional[np.ndarray] = None, gapless: bool = True,
           strict: bool = False, **options) -> Iterator[np.ndarray]:
    """Yields the stream (or the region of read()'s frames, start and stop) in blocks, as soundfile.blocks does.

    blocksize: frames per block; or out, an array that every block is read
    into and that is yielded itself (one of the two). overlap: frames that
    each block repeats from the end of the one before (0 <= overlap <
    blocksize). The last block is shorter unless fill_value pads it to
    blocksize; with frames past the end and fill_value, blocks of fill_value
    follow up to frames. Mono blocks are 1-D unless always_2d.
    """
    if out is None:
        if blocksize is None:
            raise TypeError("One of {blocksize, out} must be specified")
        blocksize = index(blocksize, "blocksize", 1)
    else:
        if blocksize is not None:
            raise TypeError("Only one of {blocksize, out} may be specified")
        blocksize = len(out)
        if blocksize < 1:
            raise ValueError("out must have at least one row")
        dtype = out.dtype
    overlap = index(overlap, "overlap", 0)
    if overlap >= blocksize:
        raise ValueError(f"overlap ({overlap}) must be smaller than blocksize ({blocksize})")
    dt, _ = sample_format(dtype)
    r, remaining, frames_given = _region(file, frames, start, stop, dt, gapless, strict, options)
    with r:
        ch = r.channels
        buf = _check_out(out, ch) if out is not None else np.empty((blocksize, ch), dtype=dt)
        flat = out is None and ch == 1 and not always_2d
        pad = fill_value is not None
        kept = 0
        while remaining is None or remaining > 0:
            want = blocksize - kept if remaining is None else min(blocksize - kept, remaining)
            got = r._read_into_unreported(buf[kept:kept + want])
            if got == 0 and not (pad and frames_given):
                return  # nothing new: no block of old rows only
            n = kept + got
            if pad:
                buf[n:] = fill_value
                n = blocksize
            block = buf[:n] if out is None else out[:n]
            if out is None:
                block = block[:, 0].copy() if flat else block.copy()
            r._report_damage(block, dt, stacklevel=3)  # where the caller's loop asks for the block
            yield block
            if remaining is not None:
                remaining -= want
            if got < want and not (pad and frames_given):
                return  # the end of the stream
            if overlap:
                buf[:overlap] = buf[blocksize - overlap:blocksize]
                kept = overlap
