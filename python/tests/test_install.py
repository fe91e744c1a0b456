# SPDX-License-Identifier: MIT
"""The package installs with pip from the tree (no network, no compiler) and finds the library."""
import os
import shutil
import subprocess
import sys

import pytest

from conftest import DEMO, SOURCE_DIR

CHECK = ("import sys, zeb_mp3; assert zeb_mp3.__file__.startswith(sys.argv[1]), zeb_mp3.__file__; "
         "s, r = zeb_mp3.decode(sys.argv[2]); print(zeb_mp3.library_path(), s.shape, r)")


def test_pip_install_and_library_lookup(tmp_path):
    pip = subprocess.run([sys.executable, "-m", "pip", "--version"], capture_output=True)
    if pip.returncode != 0:
        pytest.skip("pip is not installed (Debian: python3-pip)")
    src = tmp_path / "src"
    shutil.copytree(os.path.join(SOURCE_DIR, "python"), src, ignore=shutil.ignore_patterns(
        "tests", "build", "*.egg-info", "__pycache__"))
    target = tmp_path / "site"
    subprocess.run([sys.executable, "-m", "pip", "install", "--no-build-isolation", "--no-deps", "--no-index",
                    "--target", str(target), str(src)], check=True, capture_output=True, timeout=300)
    lib = os.environ["ZEB_MP3_LIBRARY"]
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "ZEB_MP3_LIBRARY")}
    env["PYTHONPATH"] = str(target)
    # Named by ZEB_MP3_LIBRARY, then found by the loader under its versioned name.
    for extra in ({"ZEB_MP3_LIBRARY": lib}, {"LD_LIBRARY_PATH": os.path.dirname(lib)}):
        out = subprocess.run([sys.executable, "-c", CHECK, str(target), DEMO], env={**env, **extra},
                             capture_output=True, text=True, timeout=120)
        assert out.returncode == 0, out.stderr
        assert out.stdout.strip().endswith("(176400, 2) 44100")
    # A wrong explicit name is an error that says so, not a silent fallback.
    out = subprocess.run([sys.executable, "-c", CHECK, str(target), DEMO],
                         env={**env, "ZEB_MP3_LIBRARY": str(tmp_path / "nothing.so"),
                              "LD_LIBRARY_PATH": os.path.dirname(lib)}, capture_output=True, text=True, timeout=120)
    assert out.returncode != 0 and "libzeb_mp3_reader not found" in out.stderr
