# SPDX-License-Identifier: MIT
"""The README's Python example runs as it stands there (on the bundled sample)."""
import os
import re

from conftest import DEMO, SOURCE_DIR


def test_readme_example_runs():
    text = open(os.path.join(SOURCE_DIR, "README.md"), encoding="utf-8").read()
    section = text[text.index("## Python"):]
    blocks = re.findall(r"```python\n(.*?)```", section, re.S)
    assert blocks, "README.md: the Python section's examples are missing"
    code = blocks[0].replace('"song.mp3"', repr(DEMO))
    scope = {}
    exec(compile(code, "README.md", "exec"), scope)  # noqa: S102 - the project's own README
    assert scope["samples"].shape == (176400, 2) and scope["rate"] == 44100
    assert scope["data"].tobytes() == scope["samples"].tobytes()
    assert scope["last_second"].tobytes() == scope["samples"][-44100:].tobytes()
    assert scope["ten_seconds"].shape == (0, 2)  # the sample is 4 s long: a seek past the end
    assert scope["pcm16"].dtype.name == "int16"
