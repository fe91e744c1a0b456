# SPDX-License-Identifier: MIT
"""One command installs the package with its own C libraries, offline, into a
fresh virtual environment: from the tree, and from the sdist's wheel (which
then passes the package's tests there). A package built without the
libraries uses the system's; ZEB_MP3_LIBRARY overrides both."""
import json
import os
import subprocess
import sys
import tarfile
import time

import pytest

from conftest import DEMO, SOURCE_DIR

PACKAGE = os.path.join(SOURCE_DIR, "python")
CHECK = """
import importlib.metadata, json, sys, zeb_mp3
samples, rate = zeb_mp3.decode(sys.argv[1])
samples.tofile(sys.argv[2])
print(json.dumps({"file": zeb_mp3.__file__, "library": zeb_mp3.library_path(), "version": zeb_mp3.__version__,
                  "metadata": importlib.metadata.version("zeb_mp3"), "rate": rate}))
"""


def project_version():
    sys.path.insert(0, os.path.join(PACKAGE, "zeb_mp3"))
    try:
        from _header_version import from_tree
    finally:
        sys.path.pop(0)
    return os.environ.get("ZEB_MP3_PROJECT_VERSION") or from_tree(SOURCE_DIR)


def clean_env(**extra):
    """The environment of a new user: no tree on the path, no library named, no index."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("PYTHONPATH", "ZEB_MP3_LIBRARY", "LD_LIBRARY_PATH", "LD_PRELOAD", "ASAN_OPTIONS")
           and not k.startswith("PIP_")}
    env["PIP_NO_INDEX"] = "1"  # offline: nothing may come from a package index
    env["PIP_DISABLE_PIP_VERSION_CHECK"] = "1"
    env.update(extra)
    return env


def run(cmd, env=None, cwd=None):
    start = time.monotonic()
    out = subprocess.run([str(c) for c in cmd], env=env or clean_env(), cwd=cwd, capture_output=True, text=True,
                         timeout=900)
    assert out.returncode == 0, f"{' '.join(map(str, cmd))}\n{out.stdout[-4000:]}\n{out.stderr[-4000:]}"
    print(f"{time.monotonic() - start:6.1f} s  {' '.join(map(str, cmd))}")
    return out


def fresh_venv(path):
    """A new environment that sees Debian's NumPy (there is no index to get it from)."""
    probe = subprocess.run([sys.executable, "-c", "import ensurepip, venv"], capture_output=True)
    if probe.returncode != 0:
        pytest.skip("the venv module or ensurepip is missing (Debian: python3-venv)")
    run([sys.executable, "-m", "venv", "--system-site-packages", path])
    return os.path.join(path, "bin", "python")


def check_installed(python, venv, tmp_path, c_reader, library_in=None, env=None):
    """Decodes the sample with the installed package; the samples equal the C reader's bit for bit."""
    raw = tmp_path / "samples.raw"
    out = json.loads(run([python, "-c", CHECK, DEMO, raw], env=env, cwd=tmp_path).stdout)
    assert out["file"].startswith(str(venv)), out
    assert out["library"].startswith(library_in or os.path.join(os.path.dirname(out["file"]), "_lib")), out
    assert out["rate"] == 44100
    assert out["version"] == out["metadata"] == project_version()
    assert raw.read_bytes() == c_reader(DEMO).samples.tobytes()
    return out


def test_pip_install_from_the_tree(tmp_path, c_reader):
    venv = tmp_path / "venv"
    python = fresh_venv(venv)
    run([python, "-m", "pip", "install", "--no-build-isolation", PACKAGE], cwd=tmp_path)
    check_installed(python, venv, tmp_path, c_reader)
    # An explicit library still overrides the package's own.
    lib = os.environ["ZEB_MP3_LIBRARY"]
    check_installed(python, venv, tmp_path, c_reader, library_in=lib, env=clean_env(ZEB_MP3_LIBRARY=lib))


def test_wheel_from_the_sdist_installs_and_passes_the_tests(tmp_path, c_reader):
    probe = subprocess.run([sys.executable, "-m", "build", "--version"], capture_output=True)
    if probe.returncode != 0:
        pytest.skip("the build frontend is missing (Debian: python3-build)")
    dist = tmp_path / "dist"
    # sdist first, then the wheel built from the unpacked sdist (the C sources it carries).
    run([sys.executable, "-m", "build", "--no-isolation", "--outdir", dist, PACKAGE], cwd=tmp_path)
    sdist = [p for p in os.listdir(dist) if p.endswith(".tar.gz")]
    wheel = [p for p in os.listdir(dist) if p.endswith(".whl")]
    assert len(sdist) == 1 and len(wheel) == 1
    with tarfile.open(dist / sdist[0]) as t:
        names = {n.split("/", 1)[1] for n in t.getnames()}
    for needed in ("PKG-INFO", "pyproject.toml", "zeb_mp3/py.typed", "build_backend/zeb_mp3_build.py",
                   "csrc/CMakeLists.txt", "csrc/LICENSE", "csrc/src/reader/CMakeLists.txt"):
        assert needed in names, needed
    assert not any("/build/" in n or n.startswith("build/") or "__pycache__" in n for n in names)
    assert wheel[0].startswith(f"zeb_mp3-{project_version()}-py3-none-") and not wheel[0].endswith("-any.whl")

    venv = tmp_path / "venv"
    python = fresh_venv(venv)
    run([python, "-m", "pip", "install", dist / wheel[0]], cwd=tmp_path)
    check_installed(python, venv, tmp_path, c_reader)
    tests = [os.path.join(PACKAGE, "tests", f"test_{n}.py") for n in ("decode", "reader", "read", "errors", "safety")]
    env = clean_env(ZEB_MP3_TEST_INSTALLED="1", ZEB_READER_DUMP=os.environ["ZEB_READER_DUMP"])
    run([python, "-m", "pytest", "-q", "-p", "no:cacheprovider"] + tests, env=env, cwd=tmp_path)


def test_package_without_libraries_uses_the_system_library(tmp_path, c_reader):
    venv = tmp_path / "venv"
    python = fresh_venv(venv)
    # The plain command, build isolation included: the backend needs nothing from an index.
    run([python, "-m", "pip", "install", PACKAGE], env=clean_env(ZEB_MP3_BUNDLE_LIBRARY="0"), cwd=tmp_path)
    lib = os.environ["ZEB_MP3_LIBRARY"]
    lib_dir = os.path.dirname(lib)
    check_installed(python, venv, tmp_path, c_reader, library_in=lib_dir, env=clean_env(LD_LIBRARY_PATH=lib_dir))
    check_installed(python, venv, tmp_path, c_reader, library_in=lib, env=clean_env(ZEB_MP3_LIBRARY=lib))
    # A wrong explicit name is an error that says so, not a silent fallback.
    out = subprocess.run([python, "-c", CHECK, DEMO, tmp_path / "x.raw"], capture_output=True, text=True,
                         env=clean_env(ZEB_MP3_LIBRARY=str(tmp_path / "nothing.so"), LD_LIBRARY_PATH=lib_dir))
    assert out.returncode != 0 and "libzeb_mp3_reader not found" in out.stderr
