"""The gallery runner end to end: a real window built from a description, read off a screenshot."""

import json
import os
import subprocess
import sys
from pathlib import Path

import pytest
from PIL import Image

PYTHON_DIR = Path(os.environ.get("KORVANE_PYTHON_DIR",
                             Path(__file__).resolve().parent.parent / "build" / "python"))
DEFAULT = PYTHON_DIR / "korvane" / "examples" / "gallery.json"


def run_gallery(*args, timeout=120):
    env = dict(os.environ, PYTHONPATH=str(PYTHON_DIR))
    return subprocess.run([sys.executable, "-m", "korvane.gallery", *map(str, args)],
                          capture_output=True, text=True, timeout=timeout, env=env)


def hex_rgb(color):
    return tuple(int(color[i:i + 2], 16) for i in (1, 3, 5))


def colours(image, box):
    """Every colour in the box of the screenshot, with its pixel count."""
    return {rgb: n for n, rgb in image.crop(box).getcolors(maxcolors=1 << 20)}


def near(a, b, tolerance=24):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def area_of(widget):
    x, y, width, height = widget["container"]
    return (x, y, x + width, y + height)


@pytest.fixture(scope="module")
def gallery_shot(tmp_path_factory):
    shot = tmp_path_factory.mktemp("gallery") / "gallery.png"
    result = run_gallery("--seconds", 2.5, "--screenshot", shot)
    assert result.returncode == 0, result.stderr
    assert str(shot) in result.stdout
    return Image.open(shot).convert("RGB"), json.loads(DEFAULT.read_text())


def widgets_of(description, plugin):
    found = [w for w in description["widgets"] if w["plugin"] == plugin]
    if not found:
        pytest.skip(f"the gallery shows no {plugin}")
    return found


def test_slider_shows_its_thumb(gallery_shot):
    image, description = gallery_shot
    for slider in widgets_of(description, "RailSlider"):
        thumb = hex_rgb(slider["args"]["fore_color"])
        assert any(near(c, thumb, 8) for c in colours(image, area_of(slider)))


def test_spinners_draw_on_their_canvas(gallery_shot):
    image, description = gallery_shot
    for spinner in widgets_of(description, "BusySpinner"):
        background = hex_rgb(spinner.get("background", description["background"]))
        found = colours(image, area_of(spinner))
        drawn = {c: n for c, n in found.items() if not near(c, background)}
        assert sum(drawn.values()) > 50, spinner["args"]["loader_type"]


def test_charts_show_data_on_their_background(gallery_shot):
    image, description = gallery_shot
    for chart in widgets_of(description, "PlotPanel"):
        found = colours(image, area_of(chart))
        paper = hex_rgb(chart["args"]["back_color"])
        assert sum(n for c, n in found.items() if near(c, paper, 4)) > 1000
        # the default colour cycle's first colour marks lines, bars, points and wedges
        assert sum(n for c, n in found.items() if near(c, (31, 119, 180), 30)) > 20


def test_swatches_show_their_colour(gallery_shot):
    image, description = gallery_shot
    for swatch in widgets_of(description, "SwatchPicker"):
        place = swatch["calls"][0][1]
        x0, y0 = (0, 0) if swatch["container"] == "window" else swatch["container"][:2]
        x, y = x0 + place["pos_x"] + place["width"] // 2, y0 + place["pos_y"] + place["height"] // 2
        assert image.getpixel((x, y)) == hex_rgb(swatch["args"]["back_color"])


def test_clip_player_shows_video(gallery_shot):
    image, description = gallery_shot
    for player in widgets_of(description, "ClipPlayer"):
        # the test pattern's colour bars: many distinct, saturated colours
        found = colours(image, area_of(player))
        saturated = [c for c, n in found.items() if n > 30 and max(c) - min(c) > 120]
        assert len(saturated) >= 4


def test_the_seek_bar_shows_its_thumb_under_the_clip(gallery_shot):
    image, description = gallery_shot
    for player in widgets_of(description, "ClipPlayer"):
        if not player.get("seek_bar"):
            continue
        x, y, width, height = player["container"]
        found = colours(image, (x, y + height, x + width, y + height + 32))
        assert sum(n for c, n in found.items() if near(c, (0xff, 0xb0, 0x00), 8)) > 100


def test_tile_shows_its_picture_in_the_qt_window(gallery_shot):
    image, description = gallery_shot
    for tile in widgets_of(description, "ImageTile"):
        offset = description["size"][0] + 10
        args = tile["args"]
        box = (offset + args["pos_x"], args["pos_y"],
               offset + args["pos_x"] + args["width"], args["pos_y"] + args["height"])
        found = colours(image, box)
        assert sum(n for c, n in found.items() if near(c, (40, 90, 200), 10)) > 500


SLIDER = {"plugin": "RailSlider", "container": [10, 20, 200, 30],
          "args": {"id": "s", "back_color": "#444444", "fore_color": "#ff0000",
                   "text_font": "Arial 9", "width": 200, "height": 30, "type": "slider",
                   "pos_x": 10, "pos_y": 20, "minimum": 0, "maximum": 10, "step": 1,
                   "zIndex": 1}}


def test_unsupported_writes_are_reported_as_lines(tmp_path):
    path = tmp_path / "window.json"
    slider = dict(SLIDER, properties={}, writes=[["posX", 15], ["shade", 3]])
    path.write_text(json.dumps({"title": "t", "size": [300, 100], "widgets": [slider]}))
    result = run_gallery(path, "--seconds", 0.2)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [
        "widget 0 (RailSlider): posX: Property posX is not supported",
        "widget 0 (RailSlider): shade: Property shade is not supported"]


@pytest.mark.parametrize("document, message", [
    ("{", "not valid JSON"),
    ('{"widgets": {}}', "field 'widgets': expected a list"),
    ('{"size": [0, 10], "widgets": []}', "window: field 'size'"),
    ('{"widgets": [{"container": [0, 0, 1, 1]}]}', "widget 0: field 'plugin'"),
    ('{"widgets": [{"plugin": "NoSuchWidget"}]}', "widget 0 (NoSuchWidget): field 'plugin'"),
    (json.dumps({"widgets": [dict(SLIDER, colour=1)]}), "widget 0 (RailSlider): field 'colour'"),
    (json.dumps({"widgets": [SLIDER, dict(SLIDER, args={"id": "s"})]}),
     "widget 1 (RailSlider): field 'args': "),
    (json.dumps({"widgets": [dict(SLIDER, writes=[["posX"]])]}), "field 'writes'"),
    (json.dumps({"widgets": [dict(SLIDER, calls=[["spin", {}]])]}),
     "widget 0 (RailSlider): field 'calls': spin"),
])
def test_bad_description_is_refused(tmp_path, document, message):
    path = tmp_path / "bad.json"
    path.write_text(document)
    result = run_gallery(path)
    assert result.returncode == 2
    assert message in result.stderr
    assert "Traceback" not in result.stderr


def test_missing_description_is_refused(tmp_path):
    result = run_gallery(tmp_path / "absent.json")
    assert result.returncode == 2
    assert "cannot read it" in result.stderr


@pytest.fixture
def gallery_window(qapp):
    """The default gallery built in this process, as the runner builds it."""
    from korvane import gallery

    description = gallery.load_description(DEFAULT)
    window = gallery.Gallery(description)
    window.build(gallery.check_description(description))
    window.root.update()
    yield window, description
    window.root.destroy()
    if window.qt_window is not None:
        window.qt_window.close()


def widget_for(window, description, plugin, click):
    for widget, entry in zip(window.widgets, description["widgets"]):
        if entry["plugin"] == plugin and entry.get("on_click", [None])[0] == click:
            return widget
    pytest.skip(f"the gallery has no {plugin} bound to {click}")


def test_a_click_on_the_swatch_opens_the_colour_dialog(gallery_window, tk_root):
    window, description = gallery_window
    swatch = widget_for(window, description, "SwatchPicker", "trigger_color_picker")
    root, seen = window.root, []

    def cancel_when_open(tries=1500):
        # A dialog without an owner opens on the process's first Tk, here the suite's own.
        dialog, cancel = ".__tk__color", None
        for tcl in (root.tk, tk_root.tk):
            if tcl.call("winfo", "exists", dialog):
                windows = [dialog]
                while windows:
                    child = str(windows.pop())
                    windows += tcl.splitlist(tcl.call("winfo", "children", child))
                    if tcl.call("winfo", "class", child) == "Button" and \
                            str(tcl.call(child, "cget", "-text")) == "Cancel":
                        cancel = (tcl, child)
        if cancel is not None:
            tcl, button = cancel
            seen.append(str(tcl.call("wm", "title", dialog)))
            tcl.call(button, "invoke")
        elif tries:
            root.after(20, cancel_when_open, tries - 1)
        else:
            seen.append("the dialog never opened")

    root.after(20, cancel_when_open)
    swatch.event_generate("<Button-1>", x=5, y=5)
    assert seen == ["Choose color"]
    assert swatch.back_color == next(w["args"]["back_color"] for w in description["widgets"]
                                     if w.get("on_click") == ["trigger_color_picker"])


def test_a_click_on_the_painter_paints_the_window(gallery_window):
    window, description = gallery_window
    painter = widget_for(window, description, "SwatchPicker", "set_parent_color")
    painter.event_generate("<Button-1>", x=5, y=5)
    entry = next(w for w in description["widgets"]
                 if w.get("on_click", [""])[0] == "set_parent_color")
    assert window.root["bg"] == entry["on_click"][1]["color"]


def test_clicks_on_the_tile_are_counted_on_screen(gallery_window, qtbot):
    from PyQt5 import QtCore, QtWidgets

    window, description = gallery_window
    if window.qt_window is None:
        pytest.skip("the gallery has no Qt widget")
    import ImageTile

    tile = window.qt_window.findChild(ImageTile.ImageTile)
    for _ in range(2):
        qtbot.mouseClick(tile, QtCore.Qt.LeftButton, pos=QtCore.QPoint(10, 10))
    labels = [label.text() for label in window.qt_window.findChildren(QtWidgets.QLabel)]
    assert "clicks: 2" in labels


def test_the_installed_tree_runs_the_gallery_on_its_own(tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", str(PYTHON_DIR.parent), "--prefix", str(prefix)],
                   check=True, capture_output=True)
    shot = tmp_path / "installed.png"
    env = dict(os.environ, PYTHONPATH=str(prefix))
    result = subprocess.run([sys.executable, "-m", "korvane.gallery", "--seconds", "1",
                             "--screenshot", str(shot)], cwd=tmp_path, capture_output=True,
                            text=True, timeout=120, env=env)
    assert result.returncode == 0, result.stderr
    assert Image.open(shot).size[0] > 1000


def test_the_seek_bar_follows_the_clip_and_seeks_it(gallery_window):
    import time

    window, description = gallery_window
    if not window.seek_bars:
        pytest.skip("the gallery has no seek bar")
    bar, root = window.seek_bars[0], window.root
    clip = next(w for w, e in zip(window.widgets, description["widgets"]) if e.get("seek_bar"))
    player = clip.player

    def run(seconds, until=lambda: False):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and not until():
            root.update()
            time.sleep(0.005)

    run(1.0)  # the gallery plays the clip from the start: the bar follows it
    assert 0.4 < bar.value <= player.position() + 0.05
    assert abs(bar.value - player.position()) < 0.5

    player.pause()
    length = player.duration()
    r = bar.pointer_radius
    x = round(r + 0.75 * (bar.width - 2 * r))
    bar.event_generate("<Button-1>", x=x, y=bar.height // 2)
    bar.event_generate("<ButtonRelease-1>", x=x, y=bar.height // 2)
    target = bar.value
    assert abs(target - 0.75 * length) < length / bar.width * 2
    run(2.0, until=lambda: abs(player.position() - target) < 0.05)
    assert abs(player.position() - target) < 0.05  # the frame at or before the target
    run(0.3)
    assert abs(bar.value - player.position()) < 1e-6  # the seek's own <<Position>> moved it


def test_the_clip_plays_pauses_and_ends_with_its_buttons(gallery_window):
    import time

    window, description = gallery_window
    players = [w for w, e in zip(window.widgets, description["widgets"])
               if e["plugin"] == "ClipPlayer"]
    if not players:
        pytest.skip("the gallery has no ClipPlayer")
    player, root, ended = players[0], window.root, []
    player.player.bind("<<Ended>>", lambda _event: ended.append(True), add="+")

    def run(seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and not ended:
            root.update()
            time.sleep(0.005)

    def presented():
        return player.player.stats()["presented"]

    run(0.5)
    player.pause_button.invoke()
    run(0.1)
    paused_at = presented()
    run(0.5)
    assert presented() == paused_at
    player.play_button.invoke()
    run(0.5)
    assert presented() > paused_at
    run(10)
    assert ended
