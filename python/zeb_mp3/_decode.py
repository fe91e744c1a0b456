# SPDX-License-Identifier: MIT
"""decode(): one whole stream into one array.

A long file can be decoded in segments on several threads: each segment from
its own reader after an exact seek (whose samples are those of a decode from
the start), cut at frame starts, written into its rows of the one array. The
single-reader path below stays the reference it equals bit for bit; whatever
the segments cannot match exactly (damage, clipping, a length that is only an
estimate, a rate change) is decoded by it instead.
"""
import os
import warnings
from concurrent.futures import ThreadPoolExecutor
from typing import Optional, Tuple

import numpy as np

from ._binding import index
from ._reader import DType, Reader, Source

# Shorter streams decode on one thread: the readers would cost more than they save.
_MIN_SECONDS = 8


def decode(source: Source, *, dtype: DType = "float64", gapless: bool = True, strict: bool = False,
           threads: int = 1, **options) -> Tuple[np.ndarray, int]:
    """Decodes a whole stream: (samples of shape (frames, channels), sample_rate).

    source may be a path, a bytes-like object or a binary file-like object;
    options are those of open() (scan, channels, skip_rate_change). Samples
    are bit-identical to the reader library's output in that format, 2-D
    also for mono (read() follows soundfile and gives 1-D). Damaged frames or
    clipped samples give a DamageWarning, or with strict=True a DamageError
    (its .samples hold the decoded stream).

    threads: for a path, decode a long stream on this many threads, with the
    same samples as one thread gives (streams shorter than a few seconds,
    damaged ones and those whose length is not exact use one thread).
    """
    threads = index(threads, "threads", 1)
    if threads > 1 and isinstance(source, (str, os.PathLike)) and not options.get("skip_rate_change"):
        done = _decode_segments(source, dtype, gapless, threads, options)
        if done is not None:
            return done
    with Reader(source, dtype=dtype, gapless=gapless, strict=strict, **options) as r:
        samples = r._read_all(r.dtype, r._fmt)
        r._report_damage(samples, r.dtype, stacklevel=3)
        return samples, r.sample_rate


def _decode_segments(source, dtype, gapless, threads, options) -> Optional[Tuple[np.ndarray, int]]:
    """The stream in one segment per thread, or None where one reader must do it."""
    scan_options = dict(options, scan=True)
    with Reader(source, dtype=dtype, gapless=gapless, **scan_options) as r:
        info, stats = r.info, r.stats
        total, rate = info.total_samples, info.sample_rate
        if (not info.total_exact or total is None or total < _MIN_SECONDS * rate or stats.frames_damaged
                or stats.rate_change_offset is not None):
            return None
        # Frame starts: 0, then first + k * step (the first may be trimmed).
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            first = r.read_frame()
        if first is None or r.stats.frames_damaged or r.stats.samples_clipped:
            return None
        first_length, step = len(first[0]), first[1].samples_per_frame
        out = np.empty((total, r.channels), dtype=r.dtype)

    def frame_start_at_or_after(s):
        if s <= 0:
            return 0
        return first_length + max(0, -(-(s - first_length) // step)) * step

    cuts = [0] + [min(total, frame_start_at_or_after(total * i // threads)) for i in range(1, threads)] + [total]

    def segment(i):
        begin, end = cuts[i], cuts[i + 1]
        if begin >= end:
            return True
        with Reader(source, dtype=dtype, gapless=gapless, **options) as rr:
            if begin > 0:
                rr.seek(begin)
            got = rr._read_into_unreported(out[begin:end])
            return got == end - begin and rr._damage(rr.dtype) is None

    with ThreadPoolExecutor(max_workers=threads) as pool:
        if not all(pool.map(segment, range(threads))):
            return None
    return out, rate
