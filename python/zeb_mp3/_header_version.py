# SPDX-License-Identifier: MIT
"""The one version of the project: CMake's project version, kept in the C
decoder's public header. The build backend reads it (by file path, before the
package can be imported) for the wheel; a checkout's package reads it too."""
import os
import re
from typing import Optional

HEADERS = ("include/zeb_mp3/mp3_api.h", "include/mp3_api.h")


def from_tree(root: str) -> Optional[str]:
    """"MAJOR.MINOR.PATCH" from the header of the C tree at root, or None."""
    for header in HEADERS:
        try:
            with open(os.path.join(root, header), encoding="utf-8") as f:
                text = f.read()
        except OSError:
            continue
        parts = [re.search(rf"^#define ZEB_MP3_VERSION_{k} (\d+)", text, re.M) for k in ("MAJOR", "MINOR", "PATCH")]
        if all(parts):
            return ".".join(m.group(1) for m in parts)
    return None
