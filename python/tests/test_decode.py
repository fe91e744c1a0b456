# SPDX-License-Identifier: MIT
"""decode() gives the C reader's samples bit for bit, and the same information."""
import os

import numpy as np
import pytest

import zeb_mp3
from conftest import DEMO, missing, project_inputs, vector_inputs

FORMATS = [(0, "float64"), (1, "float32"), (2, "int16"), (3, "int32")]


def check_same_as_c(c_reader, path, fmt, dtype, gapless):
    ref = c_reader(path, fmt, 0 if gapless else 1)
    if ref.open_error:
        with pytest.raises(zeb_mp3.ZebMp3Error) as e:
            zeb_mp3.decode(path, dtype=dtype, gapless=gapless)
        assert e.value.code == ref.open_error
        return
    assert ref.end == 0, f"{path}: the C reader ended with {ref.end}"
    samples, rate = zeb_mp3.decode(path, dtype=dtype, gapless=gapless)
    assert rate == ref["sample_rate"]
    assert samples.dtype == np.dtype(dtype) and samples.flags.c_contiguous
    assert samples.shape == ref.samples.shape
    assert samples.tobytes() == ref.samples.tobytes(), path


@pytest.mark.parametrize("path", project_inputs(), ids=os.path.basename)
@pytest.mark.parametrize("gapless", [True, False], ids=["gapless", "keep_all"])
def test_project_inputs_match_c(c_reader, path, gapless):
    check_same_as_c(c_reader, path, 0, "float64", gapless)


@pytest.mark.parametrize("fmt,dtype", FORMATS, ids=[d for _, d in FORMATS])
def test_every_format_matches_c(c_reader, fmt, dtype):
    for path in (DEMO, project_inputs()[-1]):
        check_same_as_c(c_reader, path, fmt, dtype, True)


def test_conformance_vectors_match_c(c_reader):
    paths = vector_inputs()
    if not paths:
        missing("conformance vectors not found (set ZEB_MP3_VECTORS)")
    for path in paths:
        check_same_as_c(c_reader, path, 0, "float64", False)


@pytest.mark.parametrize("path", project_inputs(), ids=os.path.basename)
def test_info_matches_c(c_reader, path):
    ref = c_reader(path)
    if ref.open_error:
        return  # free format: the open error is checked with the samples
    with zeb_mp3.open(path) as r:
        r.read()  # tags at the end are reported once the reader has been there
        info = r.info
    for key in ("sample_rate", "channels", "version", "layer", "bitrate", "audio_offset", "stream_size"):
        assert getattr(info, key) == ref[key], key
    assert info.total_samples == ref["total_samples"] and info.total_exact == bool(ref["total_exact"])
    for key in ("encoder_delay", "encoder_padding"):
        assert getattr(info, key) == (None if ref[key] < 0 else ref[key])
    assert info.gapless == bool(ref["gapless"])
    assert [(t.kind, t.version, t.offset, t.size) for t in info.tags] == ref.tags


def test_gapless_info_and_trim():
    path = os.path.join(os.path.dirname(DEMO), "demo.mp3")
    with zeb_mp3.open(path) as r:
        info = r.info
    assert info.gapless and info.total_exact and info.encoder_delay > 0
    trimmed, _ = zeb_mp3.decode(path)
    full, _ = zeb_mp3.decode(path, gapless=False)
    assert len(trimmed) == info.total_samples
    lead = info.encoder_delay + 529  # the encoder's delay and the decoder's own
    assert np.array_equal(full[lead:lead + len(trimmed)], trimmed)


def audio_frames(data):
    """The frames after the first (the encoder's information frame) of an MPEG-1 Layer III stream at 44.1 kHz."""
    kbps = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]
    pos, frames = 0, []
    while pos + 4 <= len(data) and data[pos] == 0xFF:
        length = 144000 * kbps[data[pos + 2] >> 4] // 44100 + ((data[pos + 2] >> 1) & 1)
        frames.append(data[pos:pos + length])
        pos += length
    return b"".join(frames[1:])


@pytest.mark.parametrize("dtype", ["float64", "int16"])
def test_threads_give_the_samples_of_one_thread(tmp_path, dtype):
    # A stream long enough for segments (the demo's frames six times, about 13 s),
    # and the short project inputs, which decode on one thread.
    long_path = tmp_path / "long.mp3"
    long_path.write_bytes(audio_frames(open(DEMO, "rb").read()) * 6)
    for path in [str(long_path)] + project_inputs():
        one, rate = zeb_mp3.decode(path, dtype=dtype)
        many, rate_many = zeb_mp3.decode(path, dtype=dtype, threads=4)
        assert rate_many == rate and many.shape == one.shape and many.dtype == one.dtype
        assert many.tobytes() == one.tobytes(), path
    # The long one did take the segments.
    from zeb_mp3._decode import _decode_segments
    assert _decode_segments(str(long_path), dtype, True, 3, {}) is not None
    with pytest.raises(ValueError):
        zeb_mp3.decode(str(long_path), threads=0)
