"""The type stubs: stubtest holds them against the built modules, and a type checker finds them in
an installed tree (the stub-only packages <Name>-stubs)."""

import os
import subprocess
import sys
from pathlib import Path

PYTHON_DIR = Path(os.environ.get("KORVANE_PYTHON_DIR",
                             Path(__file__).resolve().parent.parent / "build" / "python"))
MODULES = ["RailSlider", "BusySpinner", "PlotPanel", "SwatchPicker", "ClipPlayer", "ImageTile",
           "tkVideoPlayer"]
# tkVideoPlayer is a package, as the published package is: its stubs are the package's and those of
# the extension module inside it.
PACKAGE_STUBS = {"tkVideoPlayer": ["__init__.pyi", "tkvideoplayer.pyi"]}

# What stubtest reports that no stub can say otherwise.
ALLOWLIST = [
    # The tile's class is made by sip's metaclass, which PyQt5's stubs declare as no subclass of
    # type, so no class in a stub can name it (every PyQt5 class differs the same way).
    "ImageTile.ImageTile",
    # The tile keeps its size in instance attributes named like QWidget's width() and height().
    "ImageTile.ImageTile.width",
    "ImageTile.ImageTile.height",
    # The Qt names the module binds at load: PyQt5's own stubs, which differ from its runtime.
    r"ImageTile\.(QLabel|QPixmap|Qt|pyqtSignal)(\..*)?",
]


def built_stubs():
    """The stubs in the importable tree: beside each module, in each package."""
    for name in MODULES:
        if name in PACKAGE_STUBS:
            yield from (PYTHON_DIR / name / stub for stub in PACKAGE_STUBS[name])
        else:
            yield PYTHON_DIR / f"{name}.pyi"


def installed_stubs(prefix):
    """The stubs in an installed tree: the stub-only packages <Name>-stubs."""
    for name in MODULES:
        yield from (prefix / f"{name}-stubs" / stub
                    for stub in PACKAGE_STUBS.get(name, ["__init__.pyi"]))


def mypy(args, cwd, **env):
    return subprocess.run([sys.executable, "-m", *args], cwd=cwd, capture_output=True, text=True,
                          timeout=300, env=dict(os.environ, **env))


def test_the_stubs_match_the_built_modules(tmp_path):
    assert all(path.is_file() for path in built_stubs())
    allowlist = tmp_path / "allowlist.txt"
    allowlist.write_text("\n".join(ALLOWLIST) + "\n")
    result = mypy(["mypy.stubtest", "--allowlist", str(allowlist), *MODULES], tmp_path,
                  MYPYPATH=str(PYTHON_DIR), PYTHONPATH=str(PYTHON_DIR),
                  QT_QPA_PLATFORM="offscreen")
    assert result.returncode == 0, result.stdout + result.stderr


CLIENT = """\
import tkinter
import BusySpinner
import ClipPlayer
import RailSlider
import tkVideoPlayer
from tkVideoPlayer.tkvideoplayer import TkinterVideo

root = tkinter.Tk()
rail = RailSlider.RailSlider(root, "rail", "#ffffff", "#000000", "Arial 9", 200, 40, "slider",
                             0, 0, 0, 100, 10, 1)
x: float = rail.calculate_thumb_x(50)
loader: BusySpinner.BaseLoader = BusySpinner.create_loader(root, "Ring", 50, 50, None)
video = ClipPlayer.TkinterVideo(root, volume=0.5, loop=True)
volume: float = video.volume
rail.set("half")
video.seek(None)
clip = TkinterVideo(root, True, True, False, bg="black", pre_load=False)
clip.set_size((640, 360), keep_aspect=True)
size: tuple[int, int] = clip.video_info()["framesize"]
title: str = clip.metadata().get("title", clip.path)
frame: int = clip.current_frame_number()
paused: bool = clip.is_paused() and clip.scaled
picture = clip.current_img()
clip.set_resampling_method("bicubic")
"""


def test_a_type_checker_finds_the_installed_stubs(tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", str(PYTHON_DIR.parent), "--prefix", str(prefix)],
                   check=True, capture_output=True)
    assert all(path.is_file() for path in installed_stubs(prefix))
    (tmp_path / "client.py").write_text(CLIENT)
    result = mypy(["mypy", "--strict", "--cache-dir", os.devnull, "client.py"], tmp_path,
                  PYTHONPATH=str(prefix))
    errors = [line for line in result.stdout.splitlines() if ": error:" in line]
    assert errors == [
        'client.py:15: error: Argument 1 to "set" of "RailSlider" has incompatible type "str"; '
        'expected "float"  [arg-type]',
        'client.py:16: error: Argument 1 to "seek" of "TkinterVideo" has incompatible type '
        '"None"; expected "float"  [arg-type]',
        'client.py:24: error: Argument 1 to "set_resampling_method" of "TkinterVideo" has '
        'incompatible type "str"; expected "int"  [arg-type]',
    ], result.stdout


def test_the_stubs_and_the_host_utilities_pass_a_strict_check_of_their_own(tmp_path):
    """Every ignore in them is needed with Debian's mypy and libraries (the Pillow and matplotlib
    imports: no type information there), and nothing else is ignored or loose."""
    modules = [arg for name in MODULES
               for arg in (("-p", name) if name in PACKAGE_STUBS else ("-m", name))]
    result = mypy(["mypy", "--strict", "--cache-dir", os.devnull, *modules,
                   "-m", "korvane.shared.utils"], tmp_path, MYPYPATH=str(PYTHON_DIR))
    assert result.returncode == 0, result.stdout
