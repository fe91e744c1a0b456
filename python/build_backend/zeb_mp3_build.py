# SPDX-License-Identifier: MIT
"""The package's build backend (PEP 517): a wheel with the C libraries inside.

It needs nothing beyond the standard library, CMake and a C++ compiler, so
that `pip install ./python` works offline, with or without build isolation
(an isolated build has no requirement to fetch). The wheel holds the Python
files, and the reader library and the decoder library built from the C
sources with CMake (tests, tools, examples and benchmarks off). The reader
finds the decoder beside it through its run path ($ORIGIN).

The C sources are the tree's (the directory above this package) when
building from a checkout, or the sdist's own copy under csrc/.

Environment:
  ZEB_MP3_BUNDLE_LIBRARY=0   build a pure-Python wheel without the libraries;
                             the package then loads an installed library
  ZEB_MP3_CMAKE_ARGS         extra arguments for CMake's configure step
  CMAKE                      the cmake program (default: cmake on PATH)
  CMAKE_BUILD_PARALLEL_LEVEL jobs of the build (default: the processors it may use)
"""
import base64
import hashlib
import io
import os
import re
import runpy
import shlex
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGE_ROOT = os.path.dirname(HERE)  # python/, or the unpacked sdist
NAME = "zeb_mp3"
# What of the C tree the libraries need, copied into the sdist under csrc/.
C_TREE = ("CMakeLists.txt", "LICENSE", "cmake", "include", "src")


# ---- the project's description

def _pyproject():
    try:
        import tomllib
    except ImportError:  # before Python 3.11
        import tomli as tomllib
    with open(os.path.join(PACKAGE_ROOT, "pyproject.toml"), "rb") as f:
        return tomllib.load(f)["project"]


def _c_source_dir():
    """The C tree: the sdist's copy, else the checkout around this package."""
    for d in (os.path.join(PACKAGE_ROOT, "csrc"), os.path.dirname(PACKAGE_ROOT)):
        if os.path.isfile(os.path.join(d, "CMakeLists.txt")) and os.path.isdir(os.path.join(d, "src", "reader")):
            return d
    raise RuntimeError(f"{NAME}: the C sources are not found (neither {PACKAGE_ROOT}/csrc nor the tree above "
                       "it); build from a checkout or from the sdist")


def version():
    """The C libraries' version (CMake's project version), from the public header."""
    # Run by path: the package itself is not importable while it is being built.
    header_version = runpy.run_path(os.path.join(PACKAGE_ROOT, NAME, "_header_version.py"))
    src = _c_source_dir()
    ver = header_version["from_tree"](src)
    if ver is None:
        raise RuntimeError(f"{NAME}: no version in the public header under {src}/include")
    return ver


def _metadata(project, ver):
    lines = ["Metadata-Version: 2.1", f"Name: {project['name']}", f"Version: {ver}"]
    if "description" in project:
        lines.append(f"Summary: {project['description']}")
    lic = project.get("license", {})
    if "text" in lic:
        lines.append(f"License: {lic['text']}")
    if "requires-python" in project:
        lines.append(f"Requires-Python: {project['requires-python']}")
    for dep in project.get("dependencies", []):
        lines.append(f"Requires-Dist: {dep}")
    for extra, deps in project.get("optional-dependencies", {}).items():
        lines.append(f"Provides-Extra: {extra}")
        lines += [f'Requires-Dist: {d}; extra == "{extra}"' for d in deps]
    readme = project.get("readme")
    body = ""
    if readme:
        lines.append("Description-Content-Type: text/markdown")
        body = open(os.path.join(PACKAGE_ROOT, readme), encoding="utf-8").read()
    return "\n".join(lines) + "\n\n" + body


def _bundle():
    return os.environ.get("ZEB_MP3_BUNDLE_LIBRARY", "1").strip().lower() not in ("0", "no", "off", "false")


# ---- the C libraries

def _shared_libraries(stage):
    """The installed shared libraries under their load names (the soname on ELF)."""
    found = {}
    for sub in ("lib", "lib64", "bin"):
        d = os.path.join(stage, sub)
        if not os.path.isdir(d):
            continue
        for name in sorted(os.listdir(d)):
            if "zeb_mp3" not in name:
                continue
            if (re.fullmatch(r"lib\w+\.so\.\d+", name) or re.fullmatch(r"lib\w+\.\d+\.dylib", name)
                    or name.lower().endswith(".dll")):
                found[name] = os.path.realpath(os.path.join(d, name))
    if not any("reader" in n for n in found):
        raise RuntimeError(f"{NAME}: CMake installed no reader library into {stage}")
    return found


def _processors():
    """The processors this process may run on (its affinity, where the system has one)."""
    try:
        return len(os.sched_getaffinity(0)) or 1
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def _build_libraries(work):
    """Configures, builds and installs the C libraries into work/stage; returns {name: path}."""
    src = _c_source_dir()
    cmake = os.environ.get("CMAKE") or shutil.which("cmake")
    if not cmake:
        raise RuntimeError(f"{NAME}: cmake is needed to build the C libraries (Debian: apt-get install cmake "
                           "ninja-build g++); or set ZEB_MP3_BUNDLE_LIBRARY=0 to use an installed library")
    build, stage = os.path.join(work, "build"), os.path.join(work, "stage")
    args = [cmake, "-S", src, "-B", build, "-DCMAKE_BUILD_TYPE=Release", f"-DCMAKE_INSTALL_PREFIX={stage}",
            "-DCMAKE_INSTALL_LIBDIR=lib"]
    args += [f"-DZEB_MP3_BUILD_{part}=OFF" for part in ("TESTS", "TOOLS", "BENCH", "EXAMPLES", "FUZZ", "STATIC")]
    if shutil.which("ninja") and not os.environ.get("CMAKE_GENERATOR"):
        args += ["-G", "Ninja"]
    args += shlex.split(os.environ.get("ZEB_MP3_CMAKE_ARGS", ""))
    jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(_processors())
    for step in (args, [cmake, "--build", build, "--parallel", jobs],
                 [cmake, "--install", build, "--strip"]):
        # CMake's output goes to stderr: pip shows it with -v, and on failure.
        subprocess.run(step, check=True, stdout=sys.stderr)
    return _shared_libraries(stage)


# ---- archives

def _package_files():
    """The package's Python files and markers, relative to PACKAGE_ROOT."""
    out = []
    for root, dirs, files in os.walk(os.path.join(PACKAGE_ROOT, NAME)):
        dirs[:] = sorted(d for d in dirs if d not in ("__pycache__", "_lib"))
        for f in sorted(files):
            if f.endswith(".py") or f == "py.typed":
                if f == "_version.py":
                    continue  # written from the header's version
                out.append(os.path.relpath(os.path.join(root, f), PACKAGE_ROOT))
    return out


def _record_line(arcname, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{arcname},sha256={digest},{len(data)}"


def _platform_tag():
    return re.sub(r"[-.]", "_", sysconfig.get_platform())


def _dist_info_files(project, ver, tag):
    dist = f"{NAME}-{ver}.dist-info"
    purelib = "true" if tag.endswith("-any") else "false"
    wheel = f"Wheel-Version: 1.0\nGenerator: {NAME}_build\nRoot-Is-Purelib: {purelib}\nTag: {tag}\n"
    files = {f"{dist}/METADATA": _metadata(project, ver).encode(), f"{dist}/WHEEL": wheel.encode()}
    lic = os.path.join(_c_source_dir(), "LICENSE")
    if os.path.isfile(lic):
        files[f"{dist}/LICENSE"] = open(lic, "rb").read()
    return dist, files


def _write_wheel(wheel_directory, files, dist, ver, tag):
    name = f"{NAME}-{ver}-{tag}.whl"
    path = os.path.join(wheel_directory, name)
    record = []
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for arcname, (data, mode) in files.items():
            info = zipfile.ZipInfo(arcname, date_time=(2020, 1, 1, 0, 0, 0))  # reproducible archives
            info.external_attr = (mode & 0xFFFF) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data)
            record.append(_record_line(arcname, data))
        record.append(f"{dist}/RECORD,,")
        z.writestr(zipfile.ZipInfo(f"{dist}/RECORD", date_time=(2020, 1, 1, 0, 0, 0)), "\n".join(record) + "\n")
    return name


def _build(wheel_directory, editable):
    project, ver = _pyproject(), version()
    files = {}
    for rel in _package_files():
        files[rel.replace(os.sep, "/")] = (open(os.path.join(PACKAGE_ROOT, rel), "rb").read(), 0o644)
    files[f"{NAME}/_version.py"] = (f'# SPDX-License-Identifier: MIT\n"""Written by the build from the C '
                                    f'libraries\' version."""\n__version__ = "{ver}"\n'.encode(), 0o644)
    tag = "py3-none-any"
    if _bundle():
        with tempfile.TemporaryDirectory(prefix="zeb_mp3-build-") as work:
            for lib_name, lib_path in _build_libraries(work).items():
                files[f"{NAME}/_lib/{lib_name}"] = (open(lib_path, "rb").read(), 0o755)
        tag = f"py3-none-{_platform_tag()}"
    if editable:
        # The package runs from the source tree (a path entry), with the
        # libraries built into it as for an installed one.
        lib_dir = os.path.join(PACKAGE_ROOT, NAME, "_lib")
        shutil.rmtree(lib_dir, ignore_errors=True)
        libs = {k: v for k, v in files.items() if k.startswith(f"{NAME}/_lib/")}
        if libs:
            os.makedirs(lib_dir)
        for arcname, (data, _) in libs.items():
            with open(os.path.join(PACKAGE_ROOT, arcname), "wb") as f:
                f.write(data)
            os.chmod(os.path.join(PACKAGE_ROOT, arcname), 0o755)
        files = {f"_{NAME}_editable.pth": (f"{PACKAGE_ROOT}\n".encode(), 0o644)}
    dist, meta = _dist_info_files(project, ver, tag)
    files.update({k: (v, 0o644) for k, v in meta.items()})
    return _write_wheel(wheel_directory, files, dist, ver, tag)


# ---- PEP 517 and PEP 660 hooks

def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def get_requires_for_build_editable(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    project, ver = _pyproject(), version()
    tag = f"py3-none-{_platform_tag()}" if _bundle() else "py3-none-any"
    dist, files = _dist_info_files(project, ver, tag)
    os.makedirs(os.path.join(metadata_directory, dist), exist_ok=True)
    for arcname, data in files.items():
        with open(os.path.join(metadata_directory, arcname), "wb") as f:
            f.write(data)
    return dist


prepare_metadata_for_build_editable = prepare_metadata_for_build_wheel


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    return _build(wheel_directory, editable=False)


def build_editable(wheel_directory, config_settings=None, metadata_directory=None):
    return _build(wheel_directory, editable=True)


def build_sdist(sdist_directory, config_settings=None):
    project, ver = _pyproject(), version()
    base = f"{NAME}-{ver}"
    path = os.path.join(sdist_directory, base + ".tar.gz")
    src = _c_source_dir()

    def add(tar, arcname, data, mode=0o644):
        info = tarfile.TarInfo(f"{base}/{arcname}")
        info.size, info.mode, info.mtime = len(data), mode, 1577836800
        tar.addfile(info, io.BytesIO(data))

    with tarfile.open(path, "w:gz", format=tarfile.PAX_FORMAT) as tar:
        add(tar, "PKG-INFO", _metadata(project, ver).encode())
        for rel in ["pyproject.toml", project.get("readme", "README.md"),
                    os.path.join("build_backend", os.path.basename(__file__))] + _package_files():
            add(tar, rel.replace(os.sep, "/"), open(os.path.join(PACKAGE_ROOT, rel), "rb").read())
        for item in C_TREE:
            top = os.path.join(src, item)
            paths = [top] if os.path.isfile(top) else sorted(
                os.path.join(r, f) for r, ds, fs in os.walk(top) for f in fs if "__pycache__" not in r)
            for p in paths:
                add(tar, "csrc/" + os.path.relpath(p, src).replace(os.sep, "/"), open(p, "rb").read())
    return os.path.basename(path)
