# SPDX-License-Identifier: MIT
"""Bad input ends in a clear exception or in samples, never in a crash."""
import io
import os

import numpy as np
import pytest

import zeb_mp3
from conftest import CLI_DATA, DEMO, SOURCE_DIR

E = zeb_mp3.ZebMp3Error


@pytest.mark.parametrize("source,code", [
    (os.path.join(SOURCE_DIR, "no-such-file.mp3"), E.OPEN),
    (os.path.join(SOURCE_DIR, "README.md"), E.NO_AUDIO),
    (b"", E.NO_AUDIO),
    (bytes(100000), E.NO_AUDIO),
], ids=["missing", "text", "empty", "zeros"])
def test_open_errors_carry_code_and_message(source, code):
    with pytest.raises(E) as e:
        zeb_mp3.decode(source)
    assert e.value.code == code
    assert e.value.message and e.value.message in str(e.value) and str(code) in str(e.value)


class Failing(io.RawIOBase):
    """Gives `good` bytes of data, then raises `error`."""

    def __init__(self, data, good, error):
        self.data, self.good, self.error, self.pos = data, good, error, 0

    def readable(self):
        return True

    def readinto(self, b):
        if self.pos >= self.good:
            raise self.error
        n = min(len(b), self.good - self.pos)
        b[:n] = self.data[self.pos:self.pos + n]
        self.pos += n
        return n


class Oversized(io.RawIOBase):
    def readable(self):
        return True

    def readinto(self, b):
        return len(b) + 1  # more than the buffer holds


def test_file_like_errors_are_raised_with_their_cause():
    data = open(DEMO, "rb").read()
    with pytest.raises(E) as e:
        zeb_mp3.open(Failing(data, 0, OSError("disk gone")))
    assert e.value.code == E.IO and isinstance(e.value.__cause__, OSError)
    data = data * 12  # longer than the reader's input window
    with zeb_mp3.open(Failing(data, 300000, ValueError("broken mid-way"))) as r:
        with pytest.raises(E) as e:
            r.read()
        assert e.value.code == E.IO and isinstance(e.value.__cause__, ValueError)
        assert e.value.samples is not None and len(e.value.samples) > 0
        with pytest.raises(E) as e:
            r.read(10)
        assert e.value.code == E.FAILED and e.value.__cause__ is None
    with pytest.raises(KeyboardInterrupt):  # an interrupt stays an interrupt
        zeb_mp3.decode(Failing(data, 300000, KeyboardInterrupt()))
    with pytest.raises(E) as e:
        zeb_mp3.decode(Oversized())
    assert e.value.code == E.IO


def test_damaged_streams_decode_with_their_length():
    data = bytearray(open(DEMO, "rb").read())
    full, _ = zeb_mp3.decode(bytes(data), gapless=False)
    rng = np.random.default_rng(1)
    for cut in (len(data) - 1, len(data) - 100, len(data) // 2):
        part, _ = zeb_mp3.decode(bytes(data[:cut]), gapless=False)
        assert 0 < len(part) <= len(full)
    damaged = bytearray(data)
    for at in rng.integers(2000, len(data), 40):
        damaged[at] ^= 1 << int(rng.integers(0, 8))
    with zeb_mp3.open(bytes(damaged), gapless=False) as r:
        samples = r.read()
        assert np.isfinite(samples).all() and np.abs(samples).max() < 8
        assert r.stats.frames_decoded > 0


def test_claimed_length_is_not_trusted_for_memory():
    data = bytearray(open(os.path.join(CLI_DATA, "mpeg25_11k_stereo.mp3"), "rb").read())
    at = data.find(b"Xing") + 8
    data[at:at + 4] = (12124182).to_bytes(4, "big")  # the information frame's frame count
    with zeb_mp3.open(bytes(data), gapless=False) as r:  # a length of 112 GB of output, if believed
        samples = r.read()
        assert 0 < len(samples) < 100000
        r.seek(0)
        assert len(r.read(10 ** 12)) == len(samples)


def test_hostile_bytes_never_crash():
    rng = np.random.default_rng(2)
    demo = open(DEMO, "rb").read()
    header = demo[417:421]  # a real frame header
    for i in range(150):
        n = int(rng.integers(0, 6000))
        blob = bytearray(rng.integers(0, 256, n, dtype=np.uint8).tobytes())
        for at in rng.integers(0, max(n, 1), int(rng.integers(0, 12))):  # frame-like bytes here and there
            blob[at:at + 4] = header
        if i % 3 == 0:
            blob = bytearray(b"ID3\x04\x00\x00\x00\x00\x01\x00") + blob + b"TAG" + bytes(125)
        for source in (bytes(blob), io.BytesIO(bytes(blob))):
            try:
                with zeb_mp3.open(source, scan=bool(i % 2)) as r:
                    r.read(5000)
                    r.seek(int(rng.integers(0, 100000)))
                    r.read()
                    r.info, r.stats
            except E as e:
                assert e.code < 0
