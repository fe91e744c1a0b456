#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Decodes files or folders on a Dask cluster and prints duration, RMS and peak per file.

    batch_decode.py FILE_OR_FOLDER...                  # a local cluster of 2 worker processes
    batch_decode.py --workers 8 /archive               # a local cluster of 8
    batch_decode.py --scheduler tcp://host:8786 /archive
    batch_decode.py --serial /archive                  # no cluster: one file after the other

Each worker needs the zeb_mp3 package and the reader library, and sees the
files under the same paths. Exit code: 0, or 1 when a file could not be decoded.
"""
import argparse
import os
import sys
import time

from zeb_mp3.batch import decode_files, find_files


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("inputs", nargs="+", help="files, or folders searched for .mp3/.mp2/.mp1/.mpa")
    where = ap.add_mutually_exclusive_group()
    where.add_argument("--scheduler", help="address of a running scheduler (tcp://host:8786)")
    where.add_argument("--workers", type=int, default=2, help="worker processes of a local cluster (default 2)")
    where.add_argument("--serial", action="store_true", help="decode here, one file after the other")
    ap.add_argument("--no-gapless", action="store_true", help="keep every decoded sample")
    args = ap.parse_args(argv)

    paths = []
    for item in args.inputs:
        paths += find_files(item) if os.path.isdir(item) else [item]
    start = time.perf_counter()
    if args.serial:
        results = decode_files(paths, gapless=not args.no_gapless)
    else:
        from dask.distributed import Client, LocalCluster
        if args.scheduler:
            client, cluster = Client(args.scheduler), None
        else:
            cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                                   dashboard_address=None)
            client = Client(cluster)
        try:
            results = decode_files(paths, client, gapless=not args.no_gapless)
        finally:
            client.close()
            if cluster is not None:
                cluster.close()
    elapsed = time.perf_counter() - start

    failed = 0
    for r in results:
        if r.error:
            failed += 1
            print(f"{r.path}: {r.error}")
        else:
            s = r.value
            rms = " ".join(f"{v:.6f}" for v in s.rms)
            peak = " ".join(f"{v:.6f}" for v in s.peak)
            print(f"{r.path}: {s.duration:.3f} s, {s.sample_rate} Hz, {s.channels} ch, rms {rms}, peak {peak}")
        for message in r.damage:
            print(f"warning: {message}", file=sys.stderr)
    print(f"{len(results)} files, {failed} failed, {elapsed:.2f} s", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
