"""The build step of pyproject.toml: runs the CMake build in a directory of its own
(build-wheel/), installs it into a staging tree there and hands that tree to the wheel as it is:
the six plug-ins, the package tkVideoPlayer and their stub-only packages <Name>-stubs. The host
stand-in korvane is a distribution of its own (host/)."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Distribution, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent
sys.path.insert(0, str(ROOT / "scripts"))
from project_version import project_version  # noqa: E402

# Not CMake's build/ nor the sanitizer tree: a wheel build never reuses or disturbs them.
WORK = ROOT / "build-wheel"
WORK.mkdir(exist_ok=True)


class CMakeDistribution(Distribution):
    """The wheel holds extension modules: tag it for this interpreter and platform."""

    def has_ext_modules(self):
        return True


class CMakeBuild(build_ext):
    def run(self):
        cmake_build = WORK / "cmake"
        stage = WORK / "stage"
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(cmake_build),
                        f"-DPython_EXECUTABLE={sys.executable}", "-DCMAKE_BUILD_TYPE=Release",
                        # A wheel needs neither the unit tests nor the host stand-in.
                        "-DKORVANE_UNIT_TESTS=OFF", "-DKORVANE_INSTALL_STANDIN=OFF",
                        "-DKORVANE_PYTHON_INSTALL_DIR=."], check=True)
        subprocess.run(["cmake", "--build", str(cmake_build), "--parallel", str(os.cpu_count())],
                       check=True)
        shutil.rmtree(stage, ignore_errors=True)
        subprocess.run(["cmake", "--install", str(cmake_build), "--prefix", str(stage)],
                       check=True)
        # The wheel holds what this install put there, nothing an earlier build left.
        shutil.rmtree(self.build_lib, ignore_errors=True)
        shutil.copytree(stage, self.build_lib)

    def get_outputs(self):
        # What install_lib copies, for an install that records its files.
        return [str(path) for path in Path(self.build_lib).rglob("*") if path.is_file()]


setup(
    version=project_version(),
    distclass=CMakeDistribution,
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": str(WORK / "setuptools")},
             "egg_info": {"egg_base": str(WORK)}},
)
