# SPDX-License-Identifier: MIT
"""decode(): one whole stream into one array.

This is the place for decoding one long file in segments on several threads
(each segment from its own reader, joined sample-exactly at the seams): the
single-reader path below stays the reference it must equal bit for bit.
"""
from typing import Tuple

import numpy as np

from ._reader import DType, Reader, Source


def decode(source: Source, *, dtype: DType = "float64", gapless: bool = True, strict: bool = False,
           **options) -> Tuple[np.ndarray, int]:
    """Decodes a whole stream: (samples of shape (frames, channels), sample_rate).

    source may be a path, a bytes-like object or a binary file-like object;
    options are those of open() (scan, channels, skip_rate_change). Samples
    are bit-identical to the reader library's output in that format, 2-D
    also for mono (read() follows soundfile and gives 1-D). Damaged frames or
    clipped samples give a DamageWarning, or with strict=True a DamageError
    (its .samples hold the decoded stream).
    """
    with Reader(source, dtype=dtype, gapless=gapless, strict=strict, **options) as r:
        samples = r._read_all(r.dtype, r._fmt)
        r._report_damage(samples, r.dtype, stacklevel=3)
        return samples, r.sample_rate
