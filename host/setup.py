"""The stand-in's version is the project's (CMakeLists.txt beside this directory); built from the
stand-in's own source distribution, it is the one that distribution recorded."""

import sys
from email.parser import Parser
from pathlib import Path

from setuptools import setup

HERE = Path(__file__).resolve().parent
SCRIPTS = HERE.parent / "scripts"

if (SCRIPTS / "project_version.py").is_file():
    sys.path.insert(0, str(SCRIPTS))
    from project_version import project_version

    version = project_version()
else:
    version = Parser().parsestr((HERE / "PKG-INFO").read_text())["Version"]

setup(version=version)
