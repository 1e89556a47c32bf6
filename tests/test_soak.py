"""Lifecycle soaks: widgets made and destroyed many times in one window leave no memory, threads,
timers or background errors behind."""

import gc
import os

import pytest

from conftest import pending_afters, thread_ids

ROUNDS = 1000
WARM_UP = 50
GROWTH_LIMIT = 5 * 1024 * 1024
# Under the address sanitizer freed memory waits in its quarantine, so resident memory says
# nothing about leaks; its own leak check at exit does.
UNDER_SANITIZER = "libasan" in os.environ.get("LD_PRELOAD", "")


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def soak(make_and_destroy, rounds=ROUNDS, warm_up=WARM_UP):
    """Growth of resident memory over `rounds` cycles, after a warm-up that fills the caches."""
    for i in range(warm_up):
        make_and_destroy(i)
    gc.collect()
    before = resident_bytes()
    for i in range(rounds):
        make_and_destroy(i)
    gc.collect()
    return resident_bytes() - before


def rail_slider_cycle(window):
    import tkinter as tk

    import RailSlider

    def cycle(i):
        frame = tk.Frame(window)
        slider = RailSlider.RailSlider(frame, "s", "#444444", "#ff0000", "Arial 9", 200, 30,
                                       "slider", 0, 0, 0, 10, 1, 1)
        slider.properties = {"style": {"size": i}}
        slider.set(i % 10)
        frame.destroy()
        window.update()

    return cycle


def plot_panel_cycle(window):
    import json
    import tkinter as tk

    import PlotPanel

    options = json.dumps({"type": "bar", "data": [3, 1, 2], "xAxisLabel": "x", "yAxisLabel": "y",
                          "showXAxisLabel": True, "showYAxisLabel": True})

    def cycle(i):
        frame = tk.Frame(window)
        chart = PlotPanel.PlotPanel(frame, "c", "#ffffff", 120, 90, "chart", 0, 0, options, i)
        chart.set_property("title", f"round {i}")
        chart.set_zindex()
        chart.destroy()
        frame.destroy()
        window.update()

    return cycle


def busy_spinner_cycle(window):
    import tkinter as tk

    import BusySpinner

    styles = ["Ring", "DualRing", "Facebook", "Circle"]

    def cycle(i):
        frame = tk.Frame(window, bg="#ffffff")
        spinner = BusySpinner.BusySpinner(frame, "b", "", "spinner", 0, 0, 60, 60,
                                          styles[i % 4], 1)
        spinner.set_zindex()
        if i % 2:
            spinner.loader.bind("<Destroy>", lambda event: None)  # the host's, replacing
        window.update()
        spinner.loader.update_spinner()  # one tick by hand besides the timer's
        if i % 3 == 0:
            spinner.loader.stop()
        frame.destroy()
        window.update()

    return cycle


def swatch_picker_cycle(window):
    import tkinter as tk

    import SwatchPicker

    def cycle(i):
        frame = tk.Frame(window)
        swatch = SwatchPicker.SwatchPicker(frame, "p", "#204080", "swatch", i)
        swatch.properties = {"a": {"b": i}}
        swatch.display_color_picker(0, 0, 20, 20)
        swatch.set_parent_color("#102030")
        frame.destroy()
        window.update()

    return cycle


def clip_player_cycle(window, clip):
    import tkinter as tk

    import ClipPlayer

    def cycle(i):
        frame = tk.Frame(window)
        player = ClipPlayer.ClipPlayer(frame, "v", 80, 60, "video", 0, 0, str(clip), i)
        player.load()
        player.pack()
        player.set_zindex()
        window.update()
        frame.destroy()
        window.update()

    return cycle


TK_CYCLES = {
    "RailSlider": rail_slider_cycle,
    "PlotPanel": plot_panel_cycle,
    "BusySpinner": busy_spinner_cycle,
    "SwatchPicker": swatch_picker_cycle,
    "ClipPlayer": clip_player_cycle,
}


@pytest.fixture(scope="module")
def clip(tmp_path_factory):
    """A short clip of the test pattern."""
    import subprocess

    path = tmp_path_factory.mktemp("soak") / "clip.mp4"
    subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi",
                    "-i", "testsrc=size=160x120:rate=25:duration=1", "-pix_fmt", "yuv420p",
                    str(path)], check=True)
    return path


@pytest.mark.parametrize("kind", sorted(TK_CYCLES))
def test_tk_widget_lifecycle_leaves_nothing(kind, toplevel, tk_root, tk_errors, request):
    before = thread_ids()
    make = TK_CYCLES[kind]
    if kind == "ClipPlayer":
        cycle = make(toplevel, request.getfixturevalue("clip"))
    else:
        cycle = make(toplevel)
    # matplotlib keeps up to 4096 text measurements, a few for every new chart: a chart's warm-up
    # fills that cache first.
    growth = soak(cycle, warm_up=1100 if kind == "PlotPanel" else WARM_UP)
    print(f"{kind}: {ROUNDS} rounds, resident memory {growth / 1e6:+.2f} MB")
    assert UNDER_SANITIZER or growth < GROWTH_LIMIT, f"{kind} grew by {growth / 1e6:.1f} MB"
    assert thread_ids() <= before
    assert not pending_afters(tk_root)
    assert not tk_errors


def test_spinner_parent_destroyed_while_animating_leaves_no_timer(toplevel, tk_root, tk_errors):
    """The parent goes at a moment the test does not choose: ticks run every millisecond and the
    parent is destroyed a few milliseconds in, before, during or between ticks."""
    import time
    import tkinter as tk

    import BusySpinner

    for i in range(ROUNDS):
        frame = tk.Frame(toplevel, bg="#ffffff")
        spinner = BusySpinner.BusySpinner(frame, "b", "", "spinner", 0, 0, 40, 40,
                                          ["Ring", "DualRing", "Facebook", "Circle"][i % 4], 1)
        spinner.loader.stop()
        spinner.loader.delay = 1
        spinner.loader.start()
        toplevel.after(i % 5, frame.destroy)
        while frame.winfo_exists():
            time.sleep(0.0005)
            toplevel.update()
    toplevel.update()
    assert not pending_afters(tk_root)
    assert not tk_errors


def test_spinner_applications_destroyed_with_the_hosts_destroy_binding_leave_nothing(
        tk_root, tk_errors):
    """Each round a whole application with a spinner whose canvas the host bound "<Destroy>" on
    (replacing what was bound there), destroyed: its canvas, and the application with it, are
    freed, and its interpreter holds no tick command or timer."""
    import tkinter as tk
    import weakref

    import BusySpinner

    canvases, left = [], []

    def cycle(i):
        root = tk.Tk()
        frame = tk.Frame(root, bg="#ffffff")
        frame.pack()
        spinner = BusySpinner.BusySpinner(frame, "b", "", "spinner", 0, 0, 60, 60,
                                          ["Ring", "DualRing", "Facebook", "Circle"][i % 4], 1)
        spinner.loader.bind("<Destroy>", lambda event: None)
        if i % 2:
            spinner.loader.stop()
        root.update()
        canvases.append(weakref.ref(spinner.loader))
        root.destroy()
        # Tcl itself works on in the interpreter of a destroyed application.
        left.extend(root.tk.splitlist(root.tk.call("info", "commands", "*spinner_tick*")))
        left.extend(root.tk.splitlist(root.tk.call("after", "info")))

    growth = soak(cycle, rounds=50, warm_up=5)
    alive = sum(canvas() is not None for canvas in canvases)
    print(f"BusySpinner: 50 applications, {alive} of {len(canvases)} canvases alive, "
          f"resident memory {growth / 1e6:+.2f} MB")
    assert alive == 0 and left == []
    assert UNDER_SANITIZER or growth < GROWTH_LIMIT, f"BusySpinner grew by {growth / 1e6:.1f} MB"
    tk_root.update()
    assert not pending_afters(tk_root)
    assert not tk_errors


def test_image_tile_lifecycle_leaves_nothing(qapp, tmp_path, monkeypatch, capsys):
    from PyQt5 import QtCore, QtGui, QtWidgets

    from korvane.shared import utils
    import ImageTile

    # Larger than the tile: decoded at the tile's size, then read again as the tile grows.
    picture = QtGui.QImage(256, 192, QtGui.QImage.Format_RGB32)
    picture.fill(QtGui.QColor("#3060c0"))
    picture.save(str(tmp_path / "p.png"))
    monkeypatch.setattr(utils, "RESOURCES_DIR", str(tmp_path))
    window = QtWidgets.QWidget()

    def cycle(i):
        tile = ImageTile.ImageTile(window, "t", "#102030", "#ffffff", 1, "p.png", 0, 0, "image",
                                   64, 48, 1)
        tile.set_property("width", 64 + i % 64)
        tile.set_property("zIndex", i)
        tile.set_zindex()
        tile.deleteLater()
        qapp.sendPostedEvents(None, QtCore.QEvent.DeferredDelete)
        qapp.processEvents()

    growth = soak(cycle)
    print(f"ImageTile: {ROUNDS} rounds, resident memory {growth / 1e6:+.2f} MB")
    assert UNDER_SANITIZER or growth < GROWTH_LIMIT, f"ImageTile grew by {growth / 1e6:.1f} MB"
    assert window.findChildren(ImageTile.ImageTile) == []
    window.deleteLater()
