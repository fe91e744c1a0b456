# SPDX-License-Identifier: MIT
"""The package's own promises: one version with the C libraries, typed and documented public names."""
import inspect
import os
import re

import zeb_mp3
from conftest import SOURCE_DIR


def test_one_version_with_the_c_libraries():
    header = open(os.path.join(SOURCE_DIR, "include", "zeb_mp3", "mp3_api.h"), encoding="utf-8").read()
    from_header = ".".join(re.search(rf"^#define ZEB_MP3_VERSION_{k} (\d+)", header, re.M).group(1)
                           for k in ("MAJOR", "MINOR", "PATCH"))
    cmake = os.environ.get("ZEB_MP3_PROJECT_VERSION", from_header)  # CTest passes CMake's project version
    assert zeb_mp3.__version__ == cmake == from_header == zeb_mp3.library_version()


def _public_members(obj):
    for name, member in vars(obj).items():
        if not name.startswith("_") and (inspect.isfunction(member) or isinstance(member, property)):
            yield name, member


def test_public_names_are_documented_and_typed():
    assert os.path.isfile(os.path.join(os.path.dirname(zeb_mp3.__file__), "py.typed"))
    undocumented, untyped = [], []
    for name in zeb_mp3.__all__:
        obj = getattr(zeb_mp3, name)
        if name == "__version__":
            continue
        if not (inspect.getdoc(obj) or "").strip():
            undocumented.append(name)
        if inspect.isfunction(obj) and "return" not in obj.__annotations__:
            untyped.append(name)
        if inspect.isclass(obj):
            for member_name, member in _public_members(obj):
                if not (inspect.getdoc(member) or "").strip():
                    undocumented.append(f"{name}.{member_name}")
                fn = member.fget if isinstance(member, property) else member
                if "return" not in getattr(fn, "__annotations__", {}) and not member_name.startswith("__"):
                    untyped.append(f"{name}.{member_name}")
    assert not undocumented, f"public names without a docstring: {undocumented}"
    assert not untyped, f"public functions without a return annotation: {untyped}"
