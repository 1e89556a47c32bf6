"""The project's version as CMakeLists.txt's project() line states it: the one place it is kept,
which the Python distributions (setup.py, host/setup.py) read theirs from."""

import re
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


def project_version() -> str:
    text = (ROOT / "CMakeLists.txt").read_text()
    match = re.search(r"^project\(\s*\w+\s+VERSION\s+([0-9][0-9.]*)", text, re.MULTILINE)
    if not match:
        raise RuntimeError("CMakeLists.txt: no VERSION in the project() line")
    return match.group(1)
