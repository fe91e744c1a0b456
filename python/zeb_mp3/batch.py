# SPDX-License-Identifier: MIT
"""Decoding many files at once, in this process or on a dask.distributed cluster.

    from dask.distributed import Client
    from zeb_mp3.batch import decode_files, find_files
    with Client("tcp://scheduler:8786") as client:
        results = decode_files(find_files("/archive"), client)

Every file is decoded where its task runs and only the reduction's result
travels back, so the archive's samples never cross the network. The workers
need the package and the reader library installed and the files under the
same paths (a shared or replicated file system). Results come back in the
order of the input and are identical to those of a serial run
(client=None), since each is computed from the same samples by the same code.
"""
import dataclasses
import os
import warnings
from typing import Any, Callable, Iterable, List, Optional, Sequence, Tuple

import numpy as np

import zeb_mp3

EXTENSIONS = (".mp3", ".mp2", ".mp1", ".mpa", ".mpga")


@dataclasses.dataclass(frozen=True)
class Summary:
    """The default per-file reduction."""
    sample_rate: int
    channels: int
    samples: int  # per channel
    duration: float  # seconds
    rms: tuple  # per channel, full scale 1.0
    peak: tuple  # per channel, largest magnitude


def summary(samples: np.ndarray, sample_rate: int) -> Summary:
    """Duration, RMS and peak per channel of one decoded file."""
    n, ch = samples.shape
    if n == 0:
        zero = (0.0,) * ch
        return Summary(sample_rate, ch, 0, 0.0, zero, zero)
    rms = np.sqrt(np.square(samples).sum(axis=0) / n)
    peak = np.abs(samples).max(axis=0)
    return Summary(sample_rate, ch, n, n / sample_rate, tuple(float(v) for v in rms),
                   tuple(float(v) for v in peak))


@dataclasses.dataclass(frozen=True)
class FileResult:
    """One file's outcome: the reduction's value, or the error; and the damage found."""
    path: str
    value: Any  # what the reduction returned; None after an error
    error: Optional[str] = None  # "ZebMp3Error: ..." when the file could not be decoded
    damage: Tuple[str, ...] = ()  # the DamageWarning messages of the decode (strict=True makes them errors)


def decode_one(path: str, reduce: Callable = summary, dtype: str = "float64", gapless: bool = True,
               options: Optional[dict] = None) -> FileResult:
    """Decodes one file and reduces it; a failure becomes the result's error, not an exception.

    Damage warnings travel back in the result (damage) instead of being
    printed where the file was decoded."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always", zeb_mp3.DamageWarning)
        try:
            samples, rate = zeb_mp3.decode(path, dtype=dtype, gapless=gapless, **(options or {}))
            result = FileResult(path, reduce(samples, rate))
        except (zeb_mp3.ZebMp3Error, OSError, ValueError) as e:
            result = FileResult(path, None, f"{type(e).__name__}: {e}")
    damage = tuple(str(w.message) for w in caught if issubclass(w.category, zeb_mp3.DamageWarning))
    for w in caught:  # anything else as it would have been
        if not issubclass(w.category, zeb_mp3.DamageWarning):
            warnings.warn_explicit(w.message, w.category, w.filename, w.lineno)
    return dataclasses.replace(result, damage=damage) if damage else result


def find_files(folder: str, extensions: Sequence[str] = EXTENSIONS) -> List[str]:
    """The files under folder (recursively) with one of the extensions, sorted."""
    found = []
    for root, dirs, names in os.walk(folder):
        dirs.sort()
        found += [os.path.join(root, n) for n in sorted(names) if n.lower().endswith(tuple(extensions))]
    return found


def decode_files(paths: Iterable[str], client=None, *, reduce: Callable = summary, dtype: str = "float64",
                 gapless: bool = True, options: Optional[dict] = None) -> List[FileResult]:
    """Decodes every file and returns one FileResult per path, in order.

    paths may also be a folder (see find_files). client: a dask.distributed
    Client, or None to run here, one file after the other. reduce(samples,
    sample_rate) runs where the file is decoded; it must be importable (or
    picklable) there, and its result picklable.
    """
    if isinstance(paths, (str, os.PathLike)) and os.path.isdir(paths):
        paths = find_files(os.fspath(paths))
    paths = [os.fspath(p) for p in paths]
    if client is None:
        return [decode_one(p, reduce, dtype, gapless, options) for p in paths]
    # pure=False: the same path decoded twice (a file that changed) is not served from a cache.
    futures = client.map(decode_one, paths, reduce=reduce, dtype=dtype, gapless=gapless, options=options,
                         pure=False)
    try:
        return client.gather(futures)
    finally:
        for f in futures:
            f.release()
