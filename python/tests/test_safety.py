# SPDX-License-Identifier: MIT
"""The binding keeps Python's guarantees: file objects cannot reach the
reader's memory, Ctrl-C always reaches the caller, arguments never wrap."""
import io
import os
import pathlib
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import zeb_mp3
from conftest import DEMO, PACKAGE_PATH

DATA = open(DEMO, "rb").read()


class Keeper(io.RawIOBase):
    """A file object that keeps every buffer lent to readinto (and a slice of it)."""

    def __init__(self, data):
        self.f, self.kept = io.BytesIO(data), []

    def readable(self):
        return True

    def readinto(self, b):
        self.kept.append((b, b[:16]))
        return self.f.readinto(b)


def test_kept_readinto_buffer_is_unusable(demo_f64):
    src = Keeper(DATA)
    assert zeb_mp3.decode(src)[0].tobytes() == demo_f64.tobytes()
    assert src.kept
    for view, part in src.kept:
        with pytest.raises(ValueError):  # released when the callback returned
            view[:4] = b"\xff\xff\xff\xff"
        part[:] = b"\xff" * len(part)  # a slice made inside the call: over a private copy only
    # The memory the reader had lent is its own again: a new reader is unaffected.
    assert zeb_mp3.decode(Keeper(DATA))[0].tobytes() == demo_f64.tobytes()
    assert zeb_mp3.decode(io.BytesIO(DATA))[0].tobytes() == demo_f64.tobytes()


INTERRUPTS = textwrap.dedent("""
    import _thread, io, os, random, signal, sys, threading, time
    if sys.argv[1]:
        sys.path.insert(0, sys.argv[1])
    import zeb_mp3

    data = open(sys.argv[2], "rb").read()

    class Trickle(io.RawIOBase):  # many small reads: many callback entries to land on
        def __init__(self):
            self.f = io.BytesIO(data)
        def readable(self):
            return True
        def readinto(self, b):
            return self.f.readinto(memoryview(b)[:700])

    def interrupt_os():
        os.kill(os.getpid(), signal.SIGINT)

    start = time.perf_counter()
    zeb_mp3.decode(Trickle())
    span = time.perf_counter() - start
    rng = random.Random(5)
    done = interrupted = 0
    errors = []
    for i in range(int(sys.argv[3])):
        t = threading.Timer(rng.uniform(0, span * 1.2), _thread.interrupt_main if i % 2 else interrupt_os)
        try:
            t.start()
            try:
                with zeb_mp3.open(Trickle()) as r:
                    r.read(rng.choice([-1, 4096]))
                    r.seek(rng.randrange(150000))
                    r.read()
                done += 1
            finally:
                t.join()
                for _ in range(1000):  # the interrupt is handled here at the latest
                    pass
        except KeyboardInterrupt:
            interrupted += 1
        except zeb_mp3.ZebMp3Error as e:
            errors.append(f"{e!r} cause {e.__cause__!r}")

    # A read blocked in the source stays interruptible.
    rfd, wfd = os.pipe()
    threading.Timer(0.3, interrupt_os).start()
    start = time.perf_counter()
    try:
        zeb_mp3.decode(os.fdopen(rfd, "rb", buffering=0))
        errors.append("the blocked read returned")
    except KeyboardInterrupt:
        blocked = time.perf_counter() - start
    print(done, interrupted, round(blocked, 2), errors)
""")


def test_keyboard_interrupt_always_reaches_the_caller():
    """Timer interrupts land anywhere, in the callbacks' entries too: each one is a
    KeyboardInterrupt of the call, never a lost exception or a read error."""
    out = subprocess.run([sys.executable, "-c", INTERRUPTS, PACKAGE_PATH, DEMO, "300"],
                         capture_output=True, text=True, timeout=300)
    assert out.returncode == 0, out.stderr
    assert "Exception ignored" not in out.stderr, out.stderr
    done, interrupted, blocked, errors = out.stdout.split(" ", 3)
    assert errors.strip() == "[]"
    assert int(done) + int(interrupted) == 300 and int(interrupted) > 100
    assert float(blocked) < 5


@pytest.mark.parametrize("call,error", [
    (lambda r: r.seek(2 ** 64), OverflowError),
    (lambda r: r.seek(2 ** 64 + 5), OverflowError),
    (lambda r: r.seek(2 ** 63), OverflowError),
    (lambda r: r.seek(-1), ValueError),
    (lambda r: r.seek(1.5), TypeError),
    (lambda r: r.read(2 ** 64), OverflowError),
    (lambda r: r.read(-2), ValueError),
    (lambda r: r.read(2.0), TypeError),
    (lambda r: list(r.blocks(2 ** 64)), OverflowError),
    (lambda r: list(r.blocks(0)), ValueError),
    (lambda r: zeb_mp3.open(DEMO, block_size=2 ** 64), OverflowError),
    (lambda r: zeb_mp3.read(DEMO, start=2 ** 64), OverflowError),
    (lambda r: zeb_mp3.read(DEMO, start=-2 ** 64), ValueError),
    (lambda r: zeb_mp3.read(DEMO, frames=2 ** 63), OverflowError),
    (lambda r: zeb_mp3.read(DEMO, stop=2 ** 70), OverflowError),
    (lambda r: zeb_mp3.read(DEMO, start=0.5), TypeError),
    (lambda r: next(zeb_mp3.blocks(DEMO, 2 ** 64)), OverflowError),
    (lambda r: next(zeb_mp3.blocks(DEMO, 100, overlap=100)), ValueError),
    (lambda r: zeb_mp3.open(DEMO + "\0junk"), ValueError),
    (lambda r: zeb_mp3.decode(pathlib.Path(DEMO + "\0")), ValueError),
    (lambda r: zeb_mp3.info(DEMO + "\0.mp3"), ValueError),
], ids=lambda v: "" if callable(v) else v.__name__)
def test_arguments_out_of_range_raise(call, error):
    with zeb_mp3.open(DEMO) as r:
        with pytest.raises(error):
            call(r)
        assert r.tell() == 0  # nothing moved
        r.seek(2 ** 62)  # a position far past the end is the end
        assert r.tell() == len(zeb_mp3.decode(DEMO)[0])


def test_numpy_integers_are_accepted(demo_f64):
    with zeb_mp3.open(DEMO) as r:
        r.seek(np.int64(1000))
        assert r.read(np.int32(10)).tobytes() == demo_f64[1000:1010].tobytes()
