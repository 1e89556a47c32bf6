"""The pip distributions as a developer uses them: the plug-ins' wheel and the stand-in's, built
from a copy of the source, installed into a fresh virtual environment that sees the system's
toolkits, imported, type-checked and uninstalled there."""

import os
import shutil
import subprocess
import sys
import sysconfig
from pathlib import Path
from types import SimpleNamespace

import pytest

# Building the wheel is a whole build of its own: it runs once, on the plain build's pass. The
# sanitizer pass preloads its runtime into the interpreter, which the build tools are not ours to
# run under.
pytestmark = pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                                reason="the wheel is built and checked on the plain pass")

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "scripts"))
from project_version import project_version  # noqa: E402

MODULES = ["RailSlider", "BusySpinner", "PlotPanel", "SwatchPicker", "ClipPlayer", "ImageTile",
           "tkVideoPlayer"]
DISTRIBUTIONS = ["korvane-plugins", "korvane-standin"]


def source_copy(target):
    """The source as a checkout has it: no build trees, no metadata a build left."""
    def ignore(directory, names):
        ignored = {n for n in names if n in ("__pycache__", ".git") or n.endswith(".egg-info")}
        if Path(directory) == ROOT:
            ignored |= {n for n in names if n.startswith("build") or n == "dist"}
        return ignored

    shutil.copytree(ROOT, target, ignore=ignore)
    return target


def run(*args, cwd=None, check=True):
    """Runs a command as in a shell of the environment: nothing points it at the build tree."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("PYTHONPATH", "MYPYPATH", "KORVANE_RESOURCES_DIR")}
    env["QT_QPA_PLATFORM"] = "offscreen"
    result = subprocess.run(args, cwd=cwd, capture_output=True, text=True, timeout=600, env=env)
    if check:
        assert result.returncode == 0, result.stdout + result.stderr
    return result


def site_files(site):
    return {str(path.relative_to(site)) for path in site.rglob("*")}


@pytest.fixture(scope="module")
def venv(tmp_path_factory):
    """A fresh environment with both wheels installed: its interpreter (python), its
    site-packages (site) and what they held before (before), the wheels' names (wheels), and a
    directory outside the source (outside)."""
    tmp = tmp_path_factory.mktemp("wheel")
    source = source_copy(tmp / "source")
    env_dir = tmp / "venv"
    run(sys.executable, "-m", "venv", "--system-site-packages", str(env_dir))
    python = str(env_dir / "bin" / "python3")
    version = f"{sys.version_info[0]}.{sys.version_info[1]}"
    site = env_dir / "lib" / f"python{version}" / "site-packages"
    before = site_files(site)
    dist = tmp / "dist"
    for project in (source, source / "host"):
        run(python, "-m", "build", "--wheel", "--no-isolation", "--outdir", str(dist),
            str(project))
    wheels = sorted(dist.glob("*.whl"))
    run(python, "-m", "pip", "install", "--no-index", *map(str, wheels))
    return SimpleNamespace(python=python, site=site, before=before,
                           wheels=[wheel.name for wheel in wheels], outside=tmp)


def test_the_wheels_are_tagged_for_what_they_hold(venv):
    version = project_version()
    interpreter = f"cp{sys.version_info[0]}{sys.version_info[1]}"
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    assert venv.wheels == [
        f"korvane_plugins-{version}-{interpreter}-{interpreter}-{platform}.whl",
        f"korvane_standin-{version}-py3-none-any.whl",
    ]


METADATA = """\
import importlib.metadata, sys
for name in sys.argv[1:]:
    meta = importlib.metadata.metadata(name)
    files = [str(f) for f in importlib.metadata.files(name)]
    print(name, meta["Version"], meta["License"], meta["Requires-Python"],
          sorted(meta.get_all("Requires-Dist") or []),
          any(f.endswith(".dist-info/LICENSE") for f in files))
"""


def test_the_metadata_names_version_licence_and_the_image_extra(venv):
    version = project_version()
    assert run(venv.python, "-c", METADATA, *DISTRIBUTIONS).stdout.splitlines() == [
        f"korvane-plugins {version} MIT >=3.11 [\"Pillow ; extra == 'image'\"] True",
        f"korvane-standin {version} MIT >=3.11 [] True",
    ]


def test_every_module_and_the_standin_import_from_the_environment(venv):
    code = ("import importlib, sys\n"
            "for name in sys.argv[1:]:\n"
            "    print(importlib.import_module(name).__file__)\n")
    out = run(venv.python, "-c", code, *MODULES, "korvane.shared.utils", cwd=venv.outside).stdout
    files = [Path(line) for line in out.splitlines()]
    assert len(files) == len(MODULES) + 1
    assert all(file.is_relative_to(venv.site) for file in files), files


CLIENT = """\
import tkinter
import BusySpinner
import ClipPlayer
import ImageTile
import PlotPanel
import RailSlider
import SwatchPicker
from korvane.shared.utils import rgba_to_rgb
from tkVideoPlayer import TkinterVideo

root = tkinter.Tk()
rail = RailSlider.RailSlider(root, "rail", "#ffffff", "#000000", "Arial 9", 200, 40, "slider",
                             0, 0, 0, 100, 10, 1)
x: float = rail.calculate_thumb_x(50)
colour: str = rgba_to_rgb("#102030")
loader: BusySpinner.BaseLoader = BusySpinner.create_loader(root, "Ring", 50, 50, None)
clip = TkinterVideo(root, True, True, False, bg="black")
rail.set({set_value})
colour = rgba_to_rgb({colour})
"""


@pytest.mark.parametrize("set_value, colour, errors", [
    ("50", '"#ffffff"', []),
    ('"half"', "0x102030", [
        'client.py:18: error: Argument 1 to "set" of "RailSlider" has incompatible type "str"; '
        'expected "float"  [arg-type]',
        'client.py:19: error: Argument 1 to "rgba_to_rgb" has incompatible type "int"; '
        'expected "str"  [arg-type]',
    ]),
])
def test_a_strict_type_check_finds_the_installed_stubs_and_the_standin(venv, tmp_path, set_value,
                                                                       colour, errors):
    (tmp_path / "client.py").write_text(CLIENT.format(set_value=set_value, colour=colour))
    result = run(venv.python, "-m", "mypy", "--strict", "--cache-dir", os.devnull, "client.py",
                 cwd=tmp_path, check=False)
    assert [line for line in result.stdout.splitlines() if ": error:" in line] == errors, \
        result.stdout
    assert result.returncode == (1 if errors else 0), result.stdout + result.stderr


def test_uninstall_leaves_nothing_behind(venv):
    run(venv.python, "-m", "pip", "uninstall", "-y", *DISTRIBUTIONS)
    assert site_files(venv.site) == venv.before
