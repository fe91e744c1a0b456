#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A mutation fuzzer of the Python package (no libFuzzer for Python here).

    fuzz/fuzz_python.py SECONDS [SEED]

Mutates the project's test inputs (and the conformance vectors, when found)
and drives every call of zeb_mp3 on them: memory and file-like sources, all
sample types, reads of random sizes, seeks, frames, information. Anything but
a ZebMp3Error is a fault, of the binding or of the reader's promises (scan
changes no sample, an exact length is what reading yields, a seek gives the
whole decode's bits); the input is saved as fuzz-python-crash-SEED-N.bin and
the run fails. Run it against the sanitizer
build to catch memory faults too:

    ZEB_MP3_LIBRARY=build/sanitize/src/reader/libzeb_mp3_reader.so \\
    LD_PRELOAD=$(gcc -print-file-name=libasan.so) ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \\
        /usr/bin/python3 fuzz/fuzz_python.py 60
"""
import io
import os
import sys
import time
import traceback
import warnings

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(ROOT, "python"))

import numpy as np  # noqa: E402

import zeb_mp3  # noqa: E402

# Damage is what the mutations make: its warnings are expected, by the thousand.
warnings.simplefilter("ignore", zeb_mp3.DamageWarning)


def seeds():
    dirs = [os.path.join(ROOT, "samples"), os.path.join(ROOT, "tests", "cli", "data"),
            os.environ.get("ZEB_MP3_VECTORS") or os.path.join(ROOT, "..", "shared", "vectors")]
    out = []
    for d in dirs:
        if os.path.isdir(d):
            out += [open(os.path.join(d, n), "rb").read() for n in sorted(os.listdir(d))
                    if n.endswith((".mp3", ".mp2", ".bit"))]
    return out


def mutate(rng, data):
    d = bytearray(data)
    kind = int(rng.integers(0, 4))
    if kind == 0 and d:  # bytes changed here and there
        for at in rng.integers(0, len(d), int(rng.integers(1, 64))):
            d[at] = int(rng.integers(0, 256))
    elif kind == 1:  # cut short
        d = d[: int(rng.integers(0, len(d) + 1))]
    elif kind == 2 and d:  # a piece repeated elsewhere
        a, b = sorted(int(v) for v in rng.integers(0, len(d), 2))
        at = int(rng.integers(0, len(d)))
        d[at:at] = d[a:b][:4096]
    else:  # noise with a real header inside
        noise = bytearray(rng.integers(0, 256, int(rng.integers(0, 8192)), dtype=np.uint8).tobytes())
        at = int(rng.integers(0, len(noise) + 1))
        noise[at:at] = d[:4096]
        d = noise
    return bytes(d)


class Pipe(io.RawIOBase):
    def __init__(self, data, rng):
        self.data, self.pos, self.rng = data, 0, rng

    def readable(self):
        return True

    def readinto(self, b):
        n = min(len(b), int(self.rng.integers(1, 9000)), len(self.data) - self.pos)
        b[:n] = self.data[self.pos:self.pos + n]
        self.pos += n
        return n


def drive(rng, data):
    dtype = ["float64", "float32", "int16", "int32"][int(rng.integers(0, 4))]
    source = [data, io.BytesIO(data), Pipe(data, rng)][int(rng.integers(0, 3))]
    try:
        with zeb_mp3.open(source, dtype=dtype, gapless=bool(rng.integers(0, 2)), scan=bool(rng.integers(0, 2)),
                          channels=[None, 1, 2][int(rng.integers(0, 3))]) as r:
            info = r.info
            for _ in range(int(rng.integers(1, 6))):
                op = int(rng.integers(0, 4))
                if op == 0:
                    block = r.read(int(rng.integers(0, 20000)))
                    assert block.shape[1] == info.channels and block.dtype == np.dtype(dtype)
                elif op == 1 and info.seekable:
                    r.seek(int(rng.integers(0, 400000)))
                elif op == 2:
                    r.read_frame()
                else:
                    r.read()
            r.info, r.stats, r.tell()
    except zeb_mp3.ZebMp3Error as e:
        assert e.code < 0 and e.message
    drive_regions(rng, data)


def _lost_beyond_open(data):
    """Whether the first 128 frames (within 60000 bytes) follow one another: then
    an exact length from the information frame may miss frames lost later (the
    reader can tell only once it reaches the end)."""
    with zeb_mp3.open(data, gapless=False) as r:
        expected = first = r.info.audio_offset
        for _ in range(128):
            if expected >= first + 60000:
                break
            got = r.read_frame()
            if got is None or got[1].offset != expected:
                return False
            expected = got[1].offset + got[1].frame_bytes
    return True


def _arg(rng, n):
    """A position or count around the stream's length n, of either sign, or None."""
    return [None, int(rng.integers(-2 * n - 10, 2 * n + 10)), 0, -1][int(rng.integers(0, 4))]


def drive_regions(rng, data):
    """read() and blocks() of random regions: the rows that a slice of the timeline gives.

    The reader's own promises are checked too: scan changes no sample, an exact
    length is what reading to the end yields, and a seek then a read gives the
    whole decode's bits there."""
    try:
        full = zeb_mp3.decode(data, gapless=False)[0]
        about = zeb_mp3.info(data, gapless=False)
        scanned = zeb_mp3.decode(data, gapless=False, scan=True)[0]
    except zeb_mp3.ZebMp3Error:
        return
    assert scanned.tobytes() == full.tobytes(), "scan=True changed the samples"
    if not about.total_exact:
        return
    assert about.frames == len(full) or _lost_beyond_open(data), \
        f"exact length {about.frames}, reading gives {len(full)}"
    if about.frames != len(full):
        return  # a length the reader corrects at the end: the regions below take it as it stands
    n = len(full)
    start, stop = _arg(rng, n) or 0, _arg(rng, n)
    frames = -1 if stop is not None else (_arg(rng, n) if rng.integers(0, 2) else -1)
    frames = -1 if frames is None else frames
    a, b, _ = slice(start, stop).indices(n)
    b = max(a, b)
    if frames >= 0:
        b = min(n, a + frames)
    # The reader's seek, which read() uses, against the whole decode.
    with zeb_mp3.open(data, gapless=False) as r:
        r.seek(a)
        want = r.read(b - a)
    assert want.tobytes() == full[a:b].tobytes(), f"a seek to {a} then a read differs from the whole decode"
    fill = None if rng.integers(0, 2) else 0.5
    got, _ = zeb_mp3.read(data, frames=frames, start=start, stop=stop, gapless=False, always_2d=True,
                          fill_value=fill)
    pad = max(0, frames - (b - a)) if frames >= 0 and fill is not None else 0
    assert got.shape == (len(want) + pad, full.shape[1]), (got.shape, len(want), pad)
    assert got[:len(want)].tobytes() == want.tobytes() and (got[len(want):] == 0.5).all()
    size = int(rng.integers(1, 5000))
    overlap = int(rng.integers(0, size))
    parts = list(zeb_mp3.blocks(data, size, overlap=overlap, frames=frames, start=start, stop=stop,
                                gapless=False, always_2d=True))
    if parts:
        joined = np.concatenate([parts[0]] + [p[overlap:] for p in parts[1:]])
        assert joined.tobytes() == want.tobytes()
    else:
        assert len(want) == 0


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 10
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else int(time.time())
    rng = np.random.default_rng(seed)
    corpus = seeds()
    end, runs = time.monotonic() + seconds, 0
    while time.monotonic() < end:
        data = mutate(rng, corpus[int(rng.integers(0, len(corpus)))])
        try:
            drive(rng, data)
        except Exception:  # noqa: BLE001 - a fault of the binding
            name = f"fuzz-python-crash-{seed}-{runs}.bin"
            open(name, "wb").write(data)
            traceback.print_exc()
            print(f"fault after {runs} runs (seed {seed}); input saved as {name}", file=sys.stderr)
            return 1
        runs += 1
    print(f"{runs} runs in {seconds:.0f} s (seed {seed}), no fault")
    return 0


if __name__ == "__main__":
    sys.exit(main())
