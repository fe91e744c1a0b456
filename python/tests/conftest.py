# SPDX-License-Identifier: MIT
"""Shared fixtures: the library under test, the C reference program, the inputs.

CTest sets ZEB_MP3_LIBRARY (the reader library of the build tree) and
ZEB_READER_DUMP (the C program that reads a file with the reader and writes
its raw samples). The conformance vectors come from ZEB_MP3_VECTORS or
../shared/vectors beside the checkout; without them those cases skip, or
fail when ZEB_MP3_REQUIRE_TEST_DATA=1.
"""
import os
import subprocess
import sys

import numpy as np
import pytest

SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
# The package under test: this tree's (also without PYTHONPATH), or the
# installed one when the install test runs these tests in its environment.
PACKAGE_PATH = "" if os.environ.get("ZEB_MP3_TEST_INSTALLED") == "1" else os.path.join(SOURCE_DIR, "python")
if PACKAGE_PATH:
    sys.path.insert(0, PACKAGE_PATH)
DEMO = os.path.join(SOURCE_DIR, "samples", "demo.mp3")
CLI_DATA = os.path.join(SOURCE_DIR, "tests", "cli", "data")

DTYPES = {0: np.float64, 1: np.float32, 2: np.int16, 3: np.int32}


def require_data():
    return os.environ.get("ZEB_MP3_REQUIRE_TEST_DATA") == "1"


def missing(what):
    if require_data():
        pytest.fail(f"{what} (ZEB_MP3_REQUIRE_TEST_DATA=1)")
    pytest.skip(what)


def vectors_dir():
    d = os.environ.get("ZEB_MP3_VECTORS") or os.path.join(SOURCE_DIR, "..", "shared", "vectors")
    return d if os.path.isdir(d) else None


def project_inputs():
    """The committed test inputs: the bundled sample and the encoder-made streams."""
    return [DEMO] + sorted(os.path.join(CLI_DATA, n) for n in os.listdir(CLI_DATA) if n.endswith((".mp3", ".mp2")))


def vector_inputs():
    d = vectors_dir()
    return sorted(os.path.join(d, n) for n in os.listdir(d) if n.endswith(".bit")) if d else []


@pytest.fixture(scope="module")
def dump_tool():
    tool = os.environ.get("ZEB_READER_DUMP")
    if not tool or not os.access(tool, os.X_OK):
        pytest.skip("ZEB_READER_DUMP does not name the C reference program (CTest sets it)")
    return tool


class CReference:
    """What the C reader gives for a file: samples (or the open error) and information."""

    def __init__(self, tool, path, fmt, keep_all, tmp):
        out = os.path.join(tmp, "out.raw")
        text = subprocess.run([tool, "decode", path, out, str(fmt), str(keep_all)], capture_output=True, text=True,
                              check=True, timeout=120).stdout
        self.fields = dict(line.split("=", 1) for line in text.splitlines())
        self.tags = [tuple(int(v) for v in line[4:].split(",")) for line in text.splitlines()
                     if line.startswith("tag=")]
        self.open_error = int(self.fields["open"]) if "open" in self.fields else 0
        if not self.open_error:
            ch = int(self.fields["channels"])
            self.samples = np.fromfile(out, dtype=DTYPES[fmt]).reshape(-1, ch)
            self.end = int(self.fields["end"])

    def __getitem__(self, key):
        return int(self.fields[key])


@pytest.fixture
def c_reader(dump_tool, tmp_path):
    def run(path, fmt=0, keep_all=0):
        return CReference(dump_tool, path, fmt, keep_all, str(tmp_path))
    return run


def frame_offsets(data):
    """Byte offsets of the stream's audio frames."""
    import zeb_mp3
    offsets = []
    with zeb_mp3.open(data) as r:
        while (item := r.read_frame()) is not None:
            offsets.append(item[1].offset)
    return offsets


def damaged_streams():
    """The demo with damage of each kind: {kind: bytes}.

    rejected: three frames whose side information is overwritten; truncated:
    the input ends inside the last frame; loud: ten frames with their global
    gain raised, which int16 output clips (short of 8 x full scale, beyond
    which the reader takes a frame for damaged).
    """
    data = open(DEMO, "rb").read()
    offsets = frame_offsets(data)
    rejected = bytearray(data)
    for at in offsets[50:53]:
        rejected[at + 4:at + 36] = b"\xff" * 32
    loud = bytearray(data)
    for at in offsets[20:30]:
        side = at + 4
        bits = int.from_bytes(loud[side:side + 8], "big")
        shift = 64 - 41 - 8  # granule 0, channel 0: 41 bits into the side information
        gain = (bits >> shift) & 255
        bits = (bits & ~(255 << shift)) | (min(255, gain + 8) << shift)
        loud[side:side + 8] = bits.to_bytes(8, "big")
    return {"rejected": bytes(rejected), "truncated": data[:len(data) - 200], "loud": bytes(loud)}


@pytest.fixture(scope="module")
def demo_f64():
    import zeb_mp3
    return zeb_mp3.decode(DEMO)[0]
