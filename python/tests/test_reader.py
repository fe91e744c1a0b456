# SPDX-License-Identifier: MIT
"""The reader object: seeking, read sizes, blocks, frames, and every kind of source."""
import concurrent.futures
import gzip
import io
import os

import numpy as np
import pytest

import zeb_mp3
from conftest import CLI_DATA, DEMO

MONO = os.path.join(CLI_DATA, "gapless_22k_mono.mp3")
LAYER2 = os.path.join(CLI_DATA, "tone_48k.mp2")


@pytest.mark.parametrize("path", [DEMO, MONO, LAYER2], ids=os.path.basename)
@pytest.mark.parametrize("gapless", [True, False], ids=["gapless", "keep_all"])
def test_seek_is_sample_exact(path, gapless):
    full, _ = zeb_mp3.decode(path, gapless=gapless)
    total = len(full)
    rng = np.random.default_rng(7)
    targets = [0, 1, 575, 576, 1151, 1152, 1153, total // 2, total - 1, total, total + 5000]
    targets += [int(t) for t in rng.integers(0, total, 12)]
    with zeb_mp3.open(path, gapless=gapless) as r:
        for t in targets:  # forward and backward, out of order
            assert r.seek(t) == min(t, total)
            assert r.tell() == min(t, total)
            got = r.read(3000)
            assert got.tobytes() == full[t:t + 3000].tobytes(), t
            assert r.tell() == min(t, total) + len(got)


@pytest.mark.parametrize("sizes", [[0, 1, 2, 3], [575, 577, 1152], [4097], [10 ** 9]], ids=str)
def test_read_sizes_give_the_whole_stream(demo_f64, sizes):
    with zeb_mp3.open(DEMO) as r:
        parts, i = [], 0
        while True:
            n = sizes[i % len(sizes)]
            i += 1
            block = r.read(n)
            assert block.shape[1] == 2 and len(block) <= n
            if n and not len(block):
                break
            parts.append(block)
        assert r.read(100).shape == (0, 2)  # stays at the end
    assert np.concatenate(parts).tobytes() == demo_f64.tobytes()


def test_read_rest_and_blocks(demo_f64):
    with zeb_mp3.open(DEMO, block_size=1000) as r:
        head = r.read(12345)
        rest = r.read()
        assert np.concatenate([head, rest]).tobytes() == demo_f64.tobytes()
        r.seek(0)
        blocks = list(r)
        assert all(len(b) == 1000 for b in blocks[:-1]) and 0 < len(blocks[-1]) <= 1000
        assert np.concatenate(blocks).tobytes() == demo_f64.tobytes()
        r.seek(100)
        assert np.concatenate(list(r.blocks(333, dtype="int16"))).shape == (len(demo_f64) - 100, 2)


def test_read_into_and_frames(demo_f64):
    with zeb_mp3.open(DEMO) as r:
        out = np.empty((5000, 2))
        assert r.read_into(out) == 5000 and out.tobytes() == demo_f64[:5000].tobytes()
        with pytest.raises(ValueError):
            r.read_into(np.empty((10, 1)))
        with pytest.raises(ValueError):
            r.read_into(np.empty((10, 2), dtype=np.int64))
        r.seek(0)
        frames, first = [], None
        while (item := r.read_frame()) is not None:
            samples, frame = item
            first = first or frame
            assert samples.shape == (len(samples), frame.channels)
            frames.append(samples)
        assert first.layer == 3 and first.sample_rate == 44100 and first.position == 0
        assert np.concatenate(frames).tobytes() == demo_f64.tobytes()


class Unseekable(io.RawIOBase):
    """A pipe-like source: reads in odd small pieces, cannot seek."""

    def __init__(self, data):
        self.data, self.pos = data, 0

    def readable(self):
        return True

    def readinto(self, b):
        n = min(len(b), 1000, len(self.data) - self.pos)
        b[:n] = self.data[self.pos:self.pos + n]
        self.pos += n
        return n


class ReadOnly:
    """Only a read() method (no readinto, no seek)."""

    def __init__(self, data):
        self.f = io.BytesIO(data)

    def read(self, n):
        return self.f.read(n)


def test_sources_give_the_same_samples(demo_f64, tmp_path):
    data = open(DEMO, "rb").read()
    offset_file = tmp_path / "offset.bin"
    offset_file.write_bytes(b"x" * 777 + data)
    with open(offset_file, "rb") as f:
        f.seek(777)  # the stream starts at the file's position, which counts as offset 0
        assert zeb_mp3.decode(f)[0].tobytes() == demo_f64.tobytes()
    gz = io.BytesIO()
    with gzip.GzipFile(fileobj=gz, mode="wb") as g:  # its mode is an int, not "rb"
        g.write(data)
    gz.seek(0)
    sources = [data, bytearray(data), memoryview(data), np.frombuffer(data, np.uint8),
               np.repeat(np.frombuffer(data, np.uint8), 2)[::2], io.BytesIO(data),  # the last not contiguous
               open(DEMO, "rb"), io.BufferedReader(Unseekable(data)), ReadOnly(data), gzip.GzipFile(fileobj=gz),
               __import__("pathlib").Path(DEMO)]
    for src in sources:
        samples, rate = zeb_mp3.decode(src)
        assert rate == 44100 and samples.tobytes() == demo_f64.tobytes(), type(src)
    with zeb_mp3.open(io.BytesIO(data)) as r:
        assert r.info.seekable and r.info.stream_size == len(data)
        r.seek(50000)
        assert r.read(10).tobytes() == demo_f64[50000:50010].tobytes()
    with zeb_mp3.open(Unseekable(data)) as r:
        assert not r.info.seekable
        with pytest.raises(zeb_mp3.ZebMp3Error) as e:
            r.seek(10)
        assert e.value.code == zeb_mp3.ZebMp3Error.NOT_SEEKABLE


def test_mutable_buffer_is_copied(demo_f64):
    data = bytearray(open(DEMO, "rb").read())
    with zeb_mp3.open(data) as r:
        data[:] = bytes(len(data))  # the caller's buffer changes under an open reader
        assert r.read().tobytes() == demo_f64.tobytes()


def test_closed_reader_and_arguments():
    r = zeb_mp3.open(DEMO)
    for bad in (dict(n=-2), dict(dtype="complex128"), dict(dtype="uint8"), dict(dtype=">f8")):
        with pytest.raises(ValueError):
            r.read(**bad)
    with pytest.raises(ValueError):
        r.seek(-1)
    r.close()
    r.close()
    assert r.closed
    for call in (lambda: r.read(1), lambda: r.seek(0), r.tell, lambda: r.info):
        with pytest.raises(ValueError):
            call()
    with pytest.raises(TypeError):
        zeb_mp3.open(12345)
    with pytest.raises(ValueError):
        zeb_mp3.open(DEMO, channels=3)


def test_channel_choice_and_formats(demo_f64):
    mono, _ = zeb_mp3.decode(DEMO, channels=1)
    assert mono.shape == (len(demo_f64), 1)
    assert np.array_equal(mono[:, 0], (demo_f64[:, 0] + demo_f64[:, 1]) / 2)
    s16, _ = zeb_mp3.decode(DEMO, dtype=np.int16)
    assert s16.dtype == np.int16
    assert np.array_equal(s16, np.clip(np.rint(demo_f64 * 32768), -32768, 32767).astype(np.int16))


def test_threads(demo_f64):
    """Readers on different threads at once (the library runs without the GIL), and one reader shared."""
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        results = list(pool.map(lambda _: zeb_mp3.decode(DEMO)[0].tobytes(), range(8)))
        assert all(r == demo_f64.tobytes() for r in results)
        with zeb_mp3.open(DEMO) as r:
            blocks = list(pool.map(lambda _: r.read(1000).tobytes(), range(40)))
    # Calls on the shared reader are serialised: the blocks are the stream's first 40 in some order.
    expected = {demo_f64[k * 1000:(k + 1) * 1000].tobytes(): k for k in range(40)}
    assert sorted(expected[b] for b in blocks) == list(range(40))


def test_tag_ranges_and_stats(demo_f64):
    id3v2 = b"ID3\x03\x00\x00" + bytes([0, 0, 2, 0]) + bytes(256)  # a 10-byte header and 256 bytes
    id3v1 = b"TAG" + b"title".ljust(125, b"\x00")
    data = id3v2 + open(DEMO, "rb").read() + id3v1
    with zeb_mp3.open(data) as r:
        samples = r.read()
        info, stats = r.info, r.stats
    assert samples.tobytes() == demo_f64.tobytes()
    ranges = [(t.kind, t.offset, t.size) for t in info.tags]
    assert ranges == [(zeb_mp3.TagKind.ID3V2, 0, 266), (zeb_mp3.TagKind.ID3V1, len(data) - 128, 128)]
    assert info.tags[0].version == 3
    assert info.audio_offset == 266 + 417 and info.stream_size == len(data)
    assert stats.frames_damaged == 0 and stats.last_damage_offset is None and stats.frames_decoded > 0


def test_crc_modes_and_settled_info():
    from conftest import missing, vectors_dir
    d = vectors_dir()
    if d is None:
        missing("conformance vectors not found (set ZEB_MP3_VECTORS)")
    data = bytearray(open(os.path.join(d, "l1-fl1.bit"), "rb").read())
    data[13824 + 8] ^= 0x10  # an allocation bit of one frame
    counts = {}
    for mode in ("ignore", "report", "reject"):
        with zeb_mp3.open(bytes(data), crc=mode, gapless=False) as r:
            r.read()
            counts[mode] = (r.stats.crc_mismatches, r.stats.frames_damaged)
            assert r.info.total_exact and r.info.bitrate_exact
    assert counts == {"ignore": (0, 0), "report": (1, 0), "reject": (1, 1)}
    with pytest.raises(ValueError):
        zeb_mp3.open(bytes(data), crc="sometimes")
