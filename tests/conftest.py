import os
import sys
import tkinter as tk
from pathlib import Path

import pytest

# The video component's sound goes to SDL's disk driver, which writes to nowhere here, unless the
# caller chose a driver: the suite never opens a real sound device and runs the same on a machine
# without one. SDL reads these once per process, at the first load of a clip with sound.
os.environ.setdefault("SDL_AUDIODRIVER", "disk")
os.environ.setdefault("SDL_DISKAUDIOFILE", os.devnull)

# How the video component's pictures reach the X server: through shared memory where the server
# has the MIT-SHM extension; the suite's second run, on a server started without it, expects the
# plain path.
PRESENTATION = os.environ.get("KORVANE_PRESENTATION", "shared memory")

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, os.environ.get("KORVANE_PYTHON_DIR", str(ROOT / "build" / "python")))


@pytest.fixture(scope="session")
def tk_root():
    root = tk.Tk()
    root.geometry("800x600+0+0")
    root.update()
    yield root
    root.destroy()


@pytest.fixture
def container(tk_root):
    """A host container in the window, removed after the test."""
    frame = tk.Frame(tk_root, bg="#204060", width=400, height=300)
    frame.place(x=0, y=0, width=400, height=300)
    tk_root.update()
    yield frame
    frame.destroy()
    tk_root.update()


@pytest.fixture
def video(container):
    """A video label filling the container."""
    from tkVideoPlayer import TkinterVideo

    widget = TkinterVideo(master=container, bg="#102030")
    widget.place(x=0, y=0, width=400, height=300)
    container.update()
    yield widget
    widget.destroy()


@pytest.fixture
def tk_errors(tk_root, monkeypatch):
    """Background errors Tk reports during the test (callbacks that raised, stale commands)."""
    errors = []
    monkeypatch.setattr(tk_root, "report_callback_exception", lambda *exc: errors.append(exc))
    tk_root.tk.eval("proc bgerror {message} { lappend ::korvane_bgerrors $message }")
    tk_root.tk.eval("set ::korvane_bgerrors {}")
    yield errors
    errors.extend(tk_root.tk.splitlist(tk_root.tk.eval("set ::korvane_bgerrors")))


def stacking_order(parent):
    """Child windows of `parent`, top of the stack first."""
    paths = parent.tk.splitlist(parent.tk.call("winfo", "children", parent._w))
    # `winfo children` lists in stacking order, bottom first.
    return [parent.nametowidget(p) for p in reversed(paths)]


def screenshot(widget):
    """What the X screen shows where `widget` is (a PIL image), once the server has carried out
    everything asked of it so far: idle redraws done, then a round trip."""
    from PIL import ImageGrab

    widget.update_idletasks()
    widget.winfo_pointerxy()
    x, y = widget.winfo_rootx(), widget.winfo_rooty()
    return ImageGrab.grab(bbox=(x, y, x + widget.winfo_width(), y + widget.winfo_height()),
                          xdisplay=widget.winfo_screen())


def pytest_collection_modifyitems(config, items):
    """A run of some of the suite's files only (`KORVANE_RERUN_FILES`, file names), with
    whatever else the command line selects: the second run on another X server."""
    files = os.environ.get("KORVANE_RERUN_FILES", "").split()
    if not files:
        return
    others = [item for item in items if item.path.name not in files]
    if others:
        config.hook.pytest_deselected(items=others)
        items[:] = [item for item in items if item.path.name in files]


def pytest_addoption(parser):
    parser.addoption("--fuzz-seconds", type=float, default=0.0,
                     help="run each fuzzer for this long instead of its short fixed budget")


@pytest.fixture
def fuzz_budget(request):
    """How long a fuzzer runs: (seconds, least number of cases)."""
    seconds = request.config.getoption("--fuzz-seconds")
    return (seconds, 0) if seconds > 0 else (2.0, 300)


def thread_ids():
    """The ids of the process's threads: a thread that ends meanwhile is no thread left over."""
    return set(os.listdir("/proc/self/task"))


@pytest.fixture
def toplevel(tk_root):
    """A window of its own for a long run, so that nothing one run leaves slows another."""
    top = tk.Toplevel(tk_root)
    top.geometry("400x300+0+0")
    tk_root.update()
    yield top
    top.destroy()
    tk_root.update()


def pending_afters(root):
    """The ids of the timers Tk still has pending."""
    return set(root.tk.splitlist(root.tk.call("after", "info")))
