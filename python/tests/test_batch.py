# SPDX-License-Identifier: MIT
"""Batch decoding: on a local Dask cluster of two worker processes, equal to a serial run."""
import faulthandler
import os
import subprocess
import sys
import warnings

import numpy as np
import pytest

from conftest import CLI_DATA, SOURCE_DIR, damaged_streams, project_inputs, vector_inputs
from zeb_mp3.batch import Summary, decode_files, find_files

EXAMPLE = os.path.join(SOURCE_DIR, "examples", "python", "batch_decode.py")


def inputs():
    # The vectors when present; a file that is no MPEG audio, to show a per-file error.
    return project_inputs() + vector_inputs() + [os.path.join(SOURCE_DIR, "README.md")]


def test_serial_results():
    results = decode_files(inputs())
    assert [r.path for r in results] == inputs()
    bad = [r for r in results if r.error]
    assert [os.path.basename(r.path) for r in bad] == ["README.md"]
    assert all("ZebMp3Error" in r.error and r.value is None for r in bad)
    demo = results[0].value
    assert isinstance(demo, Summary) and demo.samples == 176400 and demo.duration == 4.0
    assert all(0 < v < p <= 1.5 for v, p in zip(demo.rms, demo.peak))
    assert find_files(CLI_DATA) == [p for p in project_inputs() if p.startswith(CLI_DATA)]


def test_dask_cluster_equals_serial():
    distributed = pytest.importorskip("distributed", reason="python3-distributed is not installed")
    faulthandler.dump_traceback_later(300, exit=True)  # a hung cluster must not hang the run
    try:
        paths = inputs()

        def spectrum_peak(samples, rate):  # a user reduction, shipped to the workers by value
            mono = samples.mean(axis=1)
            return rate, int(np.argmax(np.abs(np.fft.rfft(mono[:8192], 8192))))

        serial = decode_files(paths)
        serial_user = decode_files(paths, reduce=spectrum_peak)
        with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                                      timeout=120) as cluster, distributed.Client(cluster, timeout=120) as client:
            assert len(client.scheduler_info()["workers"]) == 2
            assert decode_files(paths, client) == serial
            assert decode_files(paths, client, reduce=spectrum_peak) == serial_user
            # A folder works as the list of its files.
            assert decode_files(CLI_DATA, client) == decode_files(find_files(CLI_DATA))
    finally:
        faulthandler.cancel_dump_traceback_later()


def test_example_script_serial():
    out = subprocess.run([sys.executable, EXAMPLE, "--serial", CLI_DATA, os.path.join(SOURCE_DIR, "samples")],
                         capture_output=True, text=True, timeout=120)
    lines = out.stdout.splitlines()
    assert len(lines) == len(project_inputs())
    assert out.returncode == 0, out.stderr
    assert any("demo.mp3: 4.000 s, 44100 Hz, 2 ch, rms " in line for line in lines)
    assert "files," in out.stderr



def test_damage_comes_back_in_the_result(tmp_path):
    path = tmp_path / "cut.mp3"
    path.write_bytes(damaged_streams()["truncated"])
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # not printed where the file is decoded
        [cut, whole] = decode_files([str(path), project_inputs()[0]])
    assert cut.error is None and cut.value.samples > 0
    assert len(cut.damage) == 1 and "truncated" in cut.damage[0] and whole.damage == ()
    [strict] = decode_files([str(path)], options={"strict": True})
    assert strict.value is None and strict.error.startswith("DamageError: ") and "truncated" in strict.error
