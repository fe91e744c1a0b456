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
