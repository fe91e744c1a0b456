# SPDX-License-Identifier: MIT
"""Exact MPEG audio decoding (MPEG-1, MPEG-2, MPEG-2.5; Layers I, II, III) for Python.

A thin layer over the ZEB_MP3 reader library (libzeb_mp3_reader): samples are
the library's own 64-bit values (or its float32/int16/int32 conversions) as
NumPy arrays, gapless by default, with sample-exact seeking.

    data, rate = zeb_mp3.read("song.mp3")              # as soundfile.read: mono 1-D
    data, rate = zeb_mp3.read("song.mp3", start=-44100)  # the last second
    samples, rate = zeb_mp3.decode("song.mp3")          # always (frames, channels)
    with zeb_mp3.open("song.mp3") as r:
        r.seek(44100)
        second = r.read(44100)

Sources are paths, bytes-like objects and binary file-like objects. A file
that cannot be opened raises an OSError subclass (FileNotFoundError, ...)
that is also a ZebMp3Error; damaged frames and clipped samples give a
DamageWarning (strict=True raises DamageError instead).

The library is the one named by the environment variable ZEB_MP3_LIBRARY
(a path), else the package's own copy (built with it by pip), else the
system's (the loader's search path, then pkg-config).
"""
from ._binding import (DamageError, DamageWarning, ZebMp3Error, ZebMp3FileNotFoundError, ZebMp3IsADirectoryError,
                       ZebMp3NotADirectoryError, ZebMp3OSError, ZebMp3PermissionError, library_path, library_version,
                       read_version)
from ._decode import decode
from ._functions import blocks, info, read
from ._reader import Frame, Info, InfoFrame, Reader, Stats, Tag, TagKind, open

__all__ = ["read", "info", "blocks", "decode", "open", "Reader", "Info", "InfoFrame", "Tag", "TagKind", "Stats",
           "Frame", "ZebMp3Error", "ZebMp3OSError", "ZebMp3FileNotFoundError", "ZebMp3PermissionError",
           "ZebMp3IsADirectoryError", "ZebMp3NotADirectoryError", "DamageWarning", "DamageError", "library_path",
           "library_version", "__version__"]

__version__: str = read_version()

# The public classes under the package's name: in tracebacks, reprs and pickles
# (zeb_mp3.ZebMp3Error, not the private module that defines it).
for _name in __all__:
    _obj = globals()[_name]
    if isinstance(_obj, type) or callable(_obj):
        _obj.__module__ = __name__
del _name, _obj
