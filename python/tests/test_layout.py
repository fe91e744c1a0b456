# SPDX-License-Identifier: MIT
"""The ctypes structures match the C header: sizes, offsets and field sizes."""
import ctypes
import subprocess

from zeb_mp3 import _capi


def test_structures_match_the_header(dump_tool):
    text = subprocess.run([dump_tool, "layout"], capture_output=True, text=True, check=True).stdout
    c_structs, c_fields = {}, {}
    for line in text.splitlines():
        kind, name, *nums = line.split()
        if kind == "struct":
            c_structs[name] = int(nums[0])
        else:
            c_fields[name] = (int(nums[0]), int(nums[1]))
    assert set(c_structs) == set(_capi.STRUCTS)
    for cname, py in _capi.STRUCTS.items():
        assert ctypes.sizeof(py) == c_structs[cname], cname
        names = [f[0] for f in py._fields_]
        assert names == [k.split(".", 1)[1] for k in c_fields if k.startswith(cname + ".")], cname
        for fname, ftype in py._fields_:
            descr = getattr(py, fname)
            assert (descr.offset, ctypes.sizeof(ftype)) == c_fields[f"{cname}.{fname}"], f"{cname}.{fname}"
