# SPDX-License-Identifier: MIT
"""read(), blocks() and info() against soundfile's documented rules.

Each case of the table gives the arguments and what soundfile documents for
them, as the rows of the whole decoded timeline (N samples per channel) and
the rows of fill_value after them.
"""
import io
import os
import tempfile

import numpy as np
import pytest

import zeb_mp3
from conftest import CLI_DATA, DEMO

MONO = os.path.join(CLI_DATA, "gapless_22k_mono.mp3")


def _long_stream():
    """A stream without an information frame, longer than the stretch the
    reader walks at open (128 frames): its length is an estimate until scanned."""
    path = os.path.join(tempfile.mkdtemp(prefix="zeb_mp3_test_"), "tone_48k_x17.mp2")
    with open(os.path.join(CLI_DATA, "tone_48k.mp2"), "rb") as f:
        tone = f.read()
    with open(path, "wb") as f:
        f.write(tone * 17)
    return path


INEXACT = _long_stream()

# (arguments, lambda N: (first row, end row, rows of fill_value)), by soundfile.read's documentation.
READ_CASES = [
    (dict(), lambda n: (0, n, 0)),  # the whole file
    (dict(frames=1000), lambda n: (0, 1000, 0)),  # frames: how many to read
    (dict(frames=0), lambda n: (0, 0, 0)),
    (dict(frames=-7), lambda n: (0, n, 0)),  # negative frames: the rest of the file
    (dict(start=1000), lambda n: (1000, n, 0)),
    (dict(start=1000, frames=500), lambda n: (1000, 1500, 0)),
    (dict(start=1000, stop=1500), lambda n: (1000, 1500, 0)),  # stop: the index after the last
    (dict(start=-1000), lambda n: (n - 1000, n, 0)),  # negative start counts from the end
    (dict(stop=-1000), lambda n: (0, n - 1000, 0)),  # so does a negative stop
    (dict(start=-1500, stop=-1000), lambda n: (n - 1500, n - 1000, 0)),
    (dict(start=-1000, frames=300), lambda n: (n - 1000, n - 700, 0)),
    (dict(start=1500, stop=1000), lambda n: (1500, 1500, 0)),  # stop before start: nothing
    (dict(start=10 ** 9), lambda n: (n, n, 0)),  # indices clamp like a slice's
    (dict(start=-10 ** 9), lambda n: (0, n, 0)),
    (dict(stop=10 ** 9), lambda n: (0, n, 0)),
    (dict(frames=10 ** 9 // 100), lambda n: (0, n, 0)),  # more than there is: a shorter array
    (dict(frames=100, start=-40, fill_value=0.25), lambda n: (n - 40, n, 60)),  # fill_value: the rest of frames
    (dict(start=-40, stop=10 ** 9, fill_value=0.25), lambda n: (n - 40, n, 0)),  # stop clamps: no filling
    (dict(start=-40, fill_value=0.25), lambda n: (n - 40, n, 0)),  # to the end: no filling
    (dict(start=3, frames=5, always_2d=True), lambda n: (3, 8, 0)),  # always_2d: (frames, channels) for mono
    (dict(start=-3000, dtype="int16"), lambda n: (n - 3000, n, 0)),
    (dict(start=-3000, dtype="float32", fill_value=0, frames=4000), lambda n: (n - 3000, n, 1000)),
]


def _expected(full, case, dtype, fill):
    a, b, pad = case(len(full))
    rows = full[a:b]
    if pad:
        rows = np.concatenate([rows, np.full((pad,) + full.shape[1:], fill, dtype=full.dtype)])
    return rows


@pytest.fixture(scope="module", params=[DEMO, MONO], ids=["stereo", "mono"])
def stream(request):
    full = {dt: zeb_mp3.decode(request.param, dtype=dt)[0] for dt in ("float64", "float32", "int16")}
    return request.param, full


@pytest.mark.parametrize("kwargs,case", READ_CASES, ids=lambda v: str(v) if isinstance(v, dict) else "")
def test_read_follows_soundfile(stream, kwargs, case):
    path, full = stream
    dtype = kwargs.get("dtype", "float64")
    ref = full[dtype]
    mono = ref.shape[1] == 1
    want = _expected(ref, case, dtype, kwargs.get("fill_value"))
    if mono and not kwargs.get("always_2d"):
        want = want[:, 0]  # mono is 1-D by default
    for src in (path, open(path, "rb").read(), io.BytesIO(open(path, "rb").read())):
        data, rate = zeb_mp3.read(src, **kwargs)
        assert rate == (44100 if path == DEMO else 22050)
        assert data.dtype == np.dtype(dtype) and data.flags.c_contiguous
        assert data.shape == want.shape and data.tobytes() == want.tobytes(), kwargs


# (arguments, rows of out, lambda N: (first row, end row, rows of fill_value), the rows returned).
OUT_CASES = [
    (dict(), 100, lambda n: (0, 100, 0), 100),  # frames from the length of out
    (dict(start=-40), 100, lambda n: (n - 40, n, 0), 40),  # fewer available: a view of the rows read
    (dict(start=-40, fill_value=0), 100, lambda n: (n - 40, n, 60), 100),  # or out filled after them
    (dict(frames=30), 100, lambda n: (0, 30, 0), 30),
    (dict(frames=300), 100, lambda n: (0, 100, 0), 100),  # never more than out holds
    (dict(dtype="float32"), 100, lambda n: (0, 100, 0), 100),  # dtype is out's
]


@pytest.mark.parametrize("kwargs,rows,case,returned", OUT_CASES, ids=lambda v: str(v) if isinstance(v, dict) else "")
def test_read_into_out(stream, kwargs, rows, case, returned):
    path, full = stream
    ch = full["int16"].shape[1]
    for shape in ([(rows, ch)] + ([(rows,)] if ch == 1 else [])):
        out = np.full(shape, 7, dtype=np.int16)
        data, _ = zeb_mp3.read(path, out=out, **kwargs)
        assert data.dtype == np.int16 and np.shares_memory(data, out) and len(data) == returned
        want = _expected(full["int16"], case, "int16", kwargs.get("fill_value"))
        assert data.reshape(len(data), ch).tobytes() == want.tobytes()
        if returned < rows:
            assert (out[returned:] == 7).all()  # the rest of out untouched


def test_read_argument_errors():
    with pytest.raises(TypeError, match="frames, stop"):
        zeb_mp3.read(DEMO, frames=10, stop=20)  # one of the two
    for out in (np.empty((10, 1)), np.empty((10,)), np.empty((10, 2))[::2], np.empty((10, 2), dtype=np.int64),
                np.empty((10, 2, 1))):
        with pytest.raises(ValueError):
            zeb_mp3.read(DEMO, out=out)
    with pytest.raises(ValueError):
        zeb_mp3.read(DEMO, dtype="uint8")


class Pipe(io.RawIOBase):
    """A forward-only source."""

    def __init__(self, data):
        self.f = io.BytesIO(data)

    def readable(self):
        return True

    def readinto(self, b):
        return self.f.readinto(b)


def test_read_from_forward_only_sources():
    full = zeb_mp3.decode(DEMO)[0]
    data = open(DEMO, "rb").read()
    assert zeb_mp3.read(Pipe(data), start=5000, frames=100)[0].tobytes() == full[5000:5100].tobytes()
    # The information frame gives the exact length: the end is known without seeking.
    assert zeb_mp3.read(Pipe(data), start=-100)[0].tobytes() == full[-100:].tobytes()
    with pytest.raises(ValueError, match="from the end"):
        zeb_mp3.read(Pipe(open(INEXACT, "rb").read()), start=-100)


def test_exact_regions_of_an_estimated_length():
    full = zeb_mp3.decode(INEXACT)[0]
    assert not zeb_mp3.open(INEXACT).info.total_exact
    assert zeb_mp3.read(INEXACT, start=-1000)[0].tobytes() == full[-1000:].tobytes()
    assert zeb_mp3.info(INEXACT).frames == len(full)


def _soundfile_blocks(full, blocksize, overlap=0, frames=-1, fill_value=None):
    """The blocks soundfile documents: blocksize frames each, every block
    `overlap` frames back from the end of the one before; the last shorter
    unless filled. (soundfile's first block, when shorter than blocksize,
    would also carry `overlap` rows of no data; here it has only its own.)"""
    n = len(full)
    frames = n if frames < 0 else frames
    out, pos, first = [], 0, True
    while frames > 0:
        kept = 0 if first else overlap
        want = min(blocksize - kept, frames)
        block = full[pos - kept:pos + want]
        if fill_value is not None and len(block) < blocksize:
            block = np.concatenate([block, np.full((blocksize - len(block),) + full.shape[1:], fill_value,
                                                   full.dtype)])
        out.append(block)
        pos += want
        frames -= want
        first = False
    return out


BLOCK_CASES = [
    dict(blocksize=1000),
    dict(blocksize=1000, overlap=100),
    dict(blocksize=1000, overlap=999),
    dict(blocksize=1000, overlap=100, fill_value=0.5),
    dict(blocksize=1000, frames=2500),
    dict(blocksize=1000, frames=2500, overlap=300, fill_value=0),
    dict(blocksize=10 ** 7),  # one block: the whole stream
]


@pytest.mark.parametrize("kwargs", BLOCK_CASES, ids=str)
def test_blocks_follow_soundfile(stream, kwargs):
    path, full = stream
    ref = full["float64"]
    want = _soundfile_blocks(ref, **kwargs)
    got = list(zeb_mp3.blocks(path, **kwargs))
    assert len(got) == len(want)
    for g, w in zip(got, want):
        w = w[:, 0] if ref.shape[1] == 1 else w
        assert g.shape == w.shape and g.tobytes() == w.tobytes()
    assert len({id(b) for b in got}) == len(got)  # each block its own array


def test_blocks_regions_past_the_end_and_out(stream):
    path, full = stream
    ref = full["float64"]
    n, ch = ref.shape
    tail = list(zeb_mp3.blocks(path, 1024, start=-5000, always_2d=True))
    assert np.concatenate(tail).tobytes() == ref[-5000:].tobytes()
    region = list(zeb_mp3.blocks(path, 1000, start=100, stop=3600, always_2d=True))
    assert [len(b) for b in region] == [1000, 1000, 1000, 500]
    assert np.concatenate(region).tobytes() == ref[100:3600].tobytes()
    # frames past the end with fill_value: blocks of fill_value follow up to frames.
    padded = list(zeb_mp3.blocks(path, 4096, frames=n + 5000, fill_value=0, always_2d=True))
    assert len(padded) == -(-(n + 5000) // 4096) and all(len(b) == 4096 for b in padded)
    assert np.concatenate(padded)[:n].tobytes() == ref.tobytes() and not np.concatenate(padded)[n:].any()
    out = np.empty((512, ch))
    seen = [b.copy() for b in zeb_mp3.blocks(path, out=out, frames=2000)]
    assert all(np.shares_memory(b, out) for b in zeb_mp3.blocks(path, out=out, frames=2000))
    assert np.concatenate(seen).tobytes() == ref[:2000].tobytes()
    with pytest.raises(TypeError):
        next(zeb_mp3.blocks(path))  # one of blocksize and out
    with pytest.raises(TypeError):
        next(zeb_mp3.blocks(path, 10, out=out))


@pytest.mark.parametrize("path", [DEMO, MONO, INEXACT], ids=os.path.basename)
def test_info_has_soundfile_fields_and_the_c_fields(path):
    full = zeb_mp3.decode(path)[0]
    for src in (path, io.BytesIO(open(path, "rb").read())):
        i = zeb_mp3.info(src)
        assert i.frames == i.total_samples == len(full) and i.total_exact
        assert i.samplerate == i.sample_rate and i.channels == full.shape[1]
        assert i.duration == len(full) / i.samplerate
    with zeb_mp3.open(path, gapless=False) as r:  # every frame, the encoder's delay included
        frames = 0
        while r.read_frame() is not None:
            frames += 1
        c = r.info
    assert c.info_frame == (zeb_mp3.InfoFrame.NONE if path == INEXACT else i.info_frame)
    assert i.audio_frames == frames and i.info_frame in list(zeb_mp3.InfoFrame)
    assert zeb_mp3.info(DEMO).info_frame == zeb_mp3.InfoFrame.XING
