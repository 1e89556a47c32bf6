"""The stand-in's version is the project's (CMakeLists.txt beside this directory)."""

import sys
from pathlib import Path

from setuptools import setup

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "scripts"))
from project_version import project_version  # noqa: E402

setup(version=project_version())
