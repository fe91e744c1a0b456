# SPDX-License-Identifier: MIT
"""Bad input ends in a clear exception, a warning or samples, never in a crash."""
import errno
import io
import os
import pickle
import warnings

import numpy as np
import pytest

import zeb_mp3
from conftest import CLI_DATA, DEMO, SOURCE_DIR, damaged_streams

E = zeb_mp3.ZebMp3Error


@pytest.mark.parametrize("source,code", [
    (os.path.join(SOURCE_DIR, "README.md"), E.NO_AUDIO),
    (b"", E.NO_AUDIO),
    (bytes(100000), E.NO_AUDIO),
], ids=["text", "empty", "zeros"])
def test_stream_errors_carry_code_and_message(source, code):
    with pytest.raises(E) as e:
        zeb_mp3.decode(source)
    assert e.value.code == code and not isinstance(e.value, OSError)
    assert e.value.message and e.value.message in str(e.value) and str(code) in str(e.value)


def _locked(tmp_path):
    if os.geteuid() == 0:
        pytest.skip("running as root, where files cannot be made unreadable (permission checks do not apply)")
    p = tmp_path / "locked.mp3"
    p.write_bytes(open(DEMO, "rb").read())
    p.chmod(0)
    return p


# What cannot be opened: the OSError subclass and errno that open() gives, also a ZebMp3Error.
OS_CASES = {
    "missing": (lambda tmp: tmp / "no-such-file.mp3", FileNotFoundError, errno.ENOENT),
    "directory": (lambda tmp: tmp, IsADirectoryError, errno.EISDIR),
    "no permission": (_locked, PermissionError, errno.EACCES),
    "not a directory": (lambda tmp: os.path.join(DEMO, "x.mp3"), NotADirectoryError, errno.ENOTDIR),
}
CALLS = {"decode": zeb_mp3.decode, "read": zeb_mp3.read, "info": zeb_mp3.info, "open": zeb_mp3.open}


@pytest.mark.parametrize("case", OS_CASES, ids=str)
def test_os_errors_are_oserrors_and_zebmp3errors(case, tmp_path):
    make, cls, code = OS_CASES[case]
    path = make(tmp_path)
    for name, call in CALLS.items():
        with pytest.raises(cls) as e:
            call(path)
        err = e.value
        assert isinstance(err, E) and isinstance(err, OSError), name
        assert err.errno == code and err.filename == os.fspath(path), name
        assert os.strerror(code) in str(err) and os.fspath(path) in str(err), name
        assert err.code in (E.OPEN, E.IO)
        with pytest.raises(E):  # existing handlers keep working
            call(path)
    again = pickle.loads(pickle.dumps(err))  # as a batch worker sends it back
    assert type(again) is type(err) and again.errno == code and again.code == err.code


@pytest.mark.parametrize("make", [lambda: open(DEMO, encoding="latin-1"), lambda: io.StringIO("ID3"),
                                  lambda: io.TextIOWrapper(io.BytesIO(b"x"))],
                         ids=["text file", "StringIO", "TextIOWrapper"])
def test_text_mode_file_objects_are_refused(make):
    with make() as f:
        with pytest.raises(TypeError, match="binary"):
            zeb_mp3.decode(f)


class StrReader:
    """A read()-only object that returns text."""

    def read(self, n):
        return "x" * n


def test_read_only_text_object_is_refused():
    with pytest.raises(TypeError, match="binary"):
        zeb_mp3.read(StrReader())


DAMAGE = {  # kind: (dtype, what the warning says, reason)
    "rejected": ("float64", r"3 damaged frames replaced by silence \(the last at byte \d+: rejected", 1),
    "truncated": ("float64", r"1 damaged frame replaced by silence \(at byte \d+: truncated", 2),
    "loud": ("int16", r"\d+ samples clipped to the int16 range", 0),
}


@pytest.mark.parametrize("kind", DAMAGE, ids=str)
def test_damage_warns_and_strict_raises(kind, tmp_path):
    dtype, message, reason = DAMAGE[kind]
    data = damaged_streams()[kind]
    path = tmp_path / f"{kind}.mp3"
    path.write_bytes(data)
    calls = {
        "decode": lambda src, **kw: zeb_mp3.decode(src, dtype=dtype, **kw)[0],
        "read": lambda src, **kw: zeb_mp3.read(src, dtype=dtype, **kw)[0],
        "open": lambda src, **kw: zeb_mp3.open(src, dtype=dtype, **kw).read(),
    }
    for name, call in calls.items():
        for src in (data, str(path)):
            with pytest.warns(zeb_mp3.DamageWarning, match=message) as record:
                samples = call(src)
            w = record[0].message
            assert issubclass(record[0].category, UserWarning)
            assert (w.frames_damaged > 0) == (reason != 0) and (w.samples_clipped > 0) == (reason == 0)
            assert reason == 0 or w.reason == reason
            with pytest.raises(zeb_mp3.DamageError, match=message) as e:
                call(src, strict=True)
            assert isinstance(e.value, E) and e.value.code is None
            assert e.value.samples is not None and len(e.value.samples) == len(samples), name
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # the intact stream: no warning
        zeb_mp3.decode(DEMO, dtype=dtype)


def test_streaming_reader_warns_where_damage_appears():
    data = damaged_streams()["rejected"]
    with zeb_mp3.open(data) as r:
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            r.read(20 * 1152)  # before the damaged frames
        with pytest.warns(zeb_mp3.DamageWarning, match="3 damaged frames"):
            r.read(40 * 1152)
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            r.read()  # nothing new after them
    with pytest.warns(zeb_mp3.DamageWarning):
        assert sum(len(b) for b in zeb_mp3.blocks(data, 4096)) == len(zeb_mp3.decode(DEMO)[0])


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


@pytest.mark.filterwarnings("ignore::zeb_mp3.DamageWarning")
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


@pytest.mark.filterwarnings("ignore::zeb_mp3.DamageWarning")
def test_claimed_length_is_not_trusted_for_memory():
    data = bytearray(open(os.path.join(CLI_DATA, "mpeg25_11k_stereo.mp3"), "rb").read())
    at = data.find(b"Xing") + 8
    data[at:at + 4] = (12124182).to_bytes(4, "big")  # the information frame's frame count
    with zeb_mp3.open(bytes(data), gapless=False) as r:  # a length of 112 GB of output, if believed
        samples = r.read()
        assert 0 < len(samples) < 100000
        r.seek(0)
        assert len(r.read(10 ** 12)) == len(samples)


@pytest.mark.filterwarnings("ignore::zeb_mp3.DamageWarning")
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
