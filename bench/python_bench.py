#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The Python layer's cost, and batch decoding on a local Dask cluster.

    bench/python_bench.py [--rounds N] [--call decode|read|decode-file] [FILE...]
    bench/python_bench.py --dask [--workers 1,2] [FILE_OR_FOLDER...]

The first form times zeb_mp3.decode() (or read(), or decode() of a file
object) on each file against the same work in C
(build/release/bench/libzeb_reader_file_bench.so: open, read into an array of
the stream's length, close), loaded into this process; the C side writes into
a NumPy array allocated outside its timing, like the one decode() makes and
counts. The two alternate
round by round, and it prints the medians of processor time and the overhead
in percent (the median of the rounds' ratios). The second times zeb_mp3.batch.decode_files() serially and on local
clusters of the given worker counts (cluster start excluded), and checks that
the results equal the serial ones. Defaults: the project's test inputs; run it
with the build tree's library (ZEB_MP3_LIBRARY, PYTHONPATH=python), e.g.

    ZEB_MP3_LIBRARY=build/release/src/reader/libzeb_mp3_reader.so PYTHONPATH=python \\
        /usr/bin/python3 bench/python_bench.py build/bench-inputs/*
"""
import argparse
import ctypes
import os
import statistics
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(ROOT, "python"))

import numpy as np  # noqa: E402

import zeb_mp3  # noqa: E402
from zeb_mp3.batch import EXTENSIONS, decode_files, find_files  # noqa: E402


def default_inputs():
    data = os.path.join(ROOT, "tests", "cli", "data")
    return [os.path.join(ROOT, "samples", "demo.mp3")] + find_files(data)


def decodable(paths):
    ok = []
    for p in paths:
        try:
            with zeb_mp3.open(p):
                ok.append(p)
        except zeb_mp3.ZebMp3Error as e:
            print(f"skipped {p}: {e}", file=sys.stderr)
    return ok


# The Python calls timed against the C reader: the whole file each time.
CALLS = {
    "decode": lambda p: zeb_mp3.decode(p),
    "read": lambda p: zeb_mp3.read(p),  # soundfile's conventions
    "decode-file": lambda p: _decode_file(p),  # a file object: through the callbacks
}


def _decode_file(path):
    with open(path, "rb", buffering=0) as f:
        return zeb_mp3.decode(f)


def overhead(paths, rounds, module, call="decode"):
    c_lib = ctypes.CDLL(module)
    c_lib.zeb_bench_reader_file.restype = ctypes.c_double
    c_lib.zeb_bench_reader_file.argtypes = [ctypes.c_char_p, ctypes.c_void_p, ctypes.c_int64,
                                            ctypes.POINTER(ctypes.c_int64)]
    print(f"{'file':<28} {'seconds':>8} {'C reader ms':>12} {call + ' ms':>12} {'overhead':>9}")
    all_ratios = []
    for p in paths:
        c_times, py_times, ratios = [], [], []
        n = ctypes.c_int64()
        with zeb_mp3.open(p) as r:
            info = r.info
        # The array decode() allocates, of the same size (the stream's length, or the
        # estimate with room to spare): the memory's layout moves the time by several
        # percent either way. A fresh one each round, as decode() makes; its
        # allocation is not timed.
        cap = info.total_samples if info.total_exact else info.total_samples + info.total_samples // 8 + 65536
        for i in range(rounds + 1):
            out = np.empty((cap, info.channels))
            c = c_lib.zeb_bench_reader_file(os.fsencode(p), out.ctypes.data, cap, ctypes.byref(n))
            del out
            start = time.process_time()
            samples, rate = CALLS[call](p)
            py = time.process_time() - start
            frames = len(samples)
            del samples  # freeing the last array must not fall into the next timing
            assert frames == n.value, p
            if i == 0:
                continue  # warm-up: the file's pages and the tables
            c_times.append(c)
            py_times.append(py)
            ratios.append(py / c)
        r = statistics.median(ratios)
        all_ratios.append(r)
        print(f"{os.path.basename(p):<28} {frames / rate:8.2f} {statistics.median(c_times) * 1e3:12.3f} "
              f"{statistics.median(py_times) * 1e3:12.3f} {100 * (r - 1):+8.2f}%")
    print(f"{'median over files':<63} {100 * (statistics.median(all_ratios) - 1):+8.2f}%")


def dask_batch(paths, workers, repeat):
    from dask.distributed import Client, LocalCluster
    start = time.perf_counter()
    serial = decode_files(paths)
    print(f"{len(paths)} files; serial: {time.perf_counter() - start:.3f} s")
    for n in workers:
        with LocalCluster(n_workers=n, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
                Client(cluster) as client:
            decode_files(paths[:n], client)  # workers import the package and load the library
            times = []
            for _ in range(repeat):
                start = time.perf_counter()
                results = decode_files(paths, client)
                times.append(time.perf_counter() - start)
                assert results == serial, "cluster results differ from the serial run"
            print(f"{n} worker(s): median {statistics.median(times):.3f} s, best {min(times):.3f} s "
                  f"over {repeat} runs; equal to serial")


def main():
    ap = argparse.ArgumentParser(description="Python layer benchmark")
    ap.add_argument("inputs", nargs="*")
    ap.add_argument("--rounds", type=int, default=31)
    ap.add_argument("--module", default=os.path.join(ROOT, "build", "release", "bench", "libzeb_reader_file_bench.so"))
    ap.add_argument("--call", choices=sorted(CALLS), default="decode")
    ap.add_argument("--dask", action="store_true")
    ap.add_argument("--workers", default="1,2")
    ap.add_argument("--repeat", type=int, default=5)
    args = ap.parse_args()
    paths = []
    for item in args.inputs or default_inputs():
        paths += find_files(item, EXTENSIONS + (".bit",)) if os.path.isdir(item) else [item]
    paths = decodable(paths)
    print(f"library: {zeb_mp3.library_path()}")
    if args.dask:
        dask_batch(paths, [int(w) for w in args.workers.split(",")], args.repeat)
    else:
        overhead(paths, args.rounds, args.module, args.call)


if __name__ == "__main__":
    main()
