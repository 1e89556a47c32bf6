"""The gallery runner end to end: a real window built from a description, read off a screenshot."""

import json
import os
import re
import socket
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


def test_chart_labels_fit_inside_their_charts(gallery_shot):
    # A label cut off by the chart's edge leaves its ink on the edge: the edges must be blank.
    image, description = gallery_shot
    for chart in widgets_of(description, "PlotPanel"):
        x0, y0, x1, y1 = area_of(chart)
        paper = hex_rgb(chart["args"]["back_color"])
        for edge in ((x0, y0, x0 + 2, y1), (x1 - 2, y0, x1, y1), (x0, y0, x1, y0 + 2),
                     (x0, y1 - 2, x1, y1)):
            assert all(near(c, paper, 8) for c in colours(image, edge)), (chart["args"]["id"], edge)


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
    (json.dumps({"widgets": [dict(SLIDER, calls=[["set", {"value": "7"}]])]}),
     "widget 0 (RailSlider): field 'calls': set: value: expected a number"),
    (json.dumps({"widgets": [{"plugin": "ImageTile", "writes": [
        ["backColor", "red; border-image: url(/etc/picture.png)"]]}]}),
     "widget 0 (ImageTile): field 'writes': backColor: expected a colour"),
    ('{"size": [NaN, 10], "widgets": []}', "NaN is no JSON number"),
    ('{"size": [1e400, 10], "widgets": []}', "out of range"),
    pytest.param("[" * 100000, "nested too deeply", id="deep nesting"),
    pytest.param(json.dumps({"widgets": [dict(SLIDER, args=dict(SLIDER["args"], width=4096,
                                                                height=4096))] * 3}),
                 "million pixels", id="too many pixels"),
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


def contrast(a, b):
    """WCAG's contrast ratio of two colours."""
    def luminance(rgb):
        linear = [c / 255 / 12.92 if c / 255 <= 0.04045 else ((c / 255 + 0.055) / 1.055) ** 2.4
                  for c in rgb]
        return 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2]
    high, low = sorted((luminance(a), luminance(b)), reverse=True)
    return (high + 0.05) / (low + 0.05)


TILE = {"plugin": "ImageTile", "count_clicks": True,
        "args": {"id": "t", "back_color": "#304050", "fore_color": "#ffffff",
                 "font_color_opacity": 1, "bgImageName": "tile.png", "pos_x": 10, "pos_y": 10,
                 "type": "image", "width": 120, "height": 90, "zIndex": 1}}


@pytest.mark.parametrize("background", ["#f4f2ea", "#101418", "gold", "navy"])
def test_text_reads_on_the_window_colour_and_the_qt_window_takes_it(tmp_path, background):
    path, shot = tmp_path / "window.json", tmp_path / "window.png"
    slider = dict(SLIDER, caption="a caption to read", readout=True)
    path.write_text(json.dumps({"size": [400, 120], "background": background,
                                "qt_window": {"size": [200, 140]}, "widgets": [slider, TILE]}))
    result = run_gallery(path, "--seconds", 1, "--screenshot", shot)
    assert result.returncode == 0, result.stderr
    image = Image.open(shot).convert("RGB")
    ground = image.getpixel((399, 119))
    x, y, width, _ = slider["container"]
    qt = 400 + 10
    texts = {"caption": (x, y - 18, x + 200, y), "readout": (x + width + 8, y, x + width + 120, y + 20),
             "clicks": (qt + 10, 108, qt + 190, 130)}
    for name, box in texts.items():
        ink = max(colours(image, box), key=lambda c: contrast(c, ground))
        assert contrast(ink, ground) >= 4.5, name  # the common threshold for readable text
    assert image.getpixel((qt + 195, 135)) == ground  # the Qt window's own background


MARK = "gallery-ran-this"


@pytest.mark.parametrize("widget, field", [
    (dict(SLIDER, calls=[["bind", {"sequence": "<Map>", "func": f"exec touch {MARK}"}]]),
     "calls"),
    (dict(SLIDER, calls=[["after", {"ms": 0, "func": f"exec touch {MARK}"}]]), "calls"),
    (dict(SLIDER, calls=[["configure", {"xscrollcommand": f"exec touch {MARK}"}]]), "calls"),
    (dict(SLIDER, on_click=["bind", {"sequence": "<Map>", "func": f"exec touch {MARK}"}]),
     "on_click"),
    (dict(SLIDER, args=dict(SLIDER["args"], command=f"exec touch {MARK}")), "args"),
    (dict(SLIDER, writes=[["class__", "x"]]), "writes"),
    ({"plugin": "subprocess", "calls": [["run", {"args": ["touch", MARK]}]]}, "plugin"),
    ({"plugin": "ClipPlayer", "args": {"id": "c", "width": 80, "height": 60, "type": "video",
                                       "pos_x": 0, "pos_y": 0, "zIndex": 1,
                                       "video_link": "http://127.0.0.1:9/clip.mp4"}},
     "args"),
    (dict(TILE, args=dict(TILE["args"], bgImageName="../../../../etc/hostname")), "args"),
])
def test_a_description_never_runs_code(tmp_path, widget, field):
    path = tmp_path / "window.json"
    path.write_text(json.dumps({"size": [300, 100], "widgets": [widget]}))
    env = dict(os.environ, PYTHONPATH=str(PYTHON_DIR))
    result = subprocess.run([sys.executable, "-m", "korvane.gallery", str(path), "--seconds", "0.5"],
                            capture_output=True, text=True, timeout=60, env=env, cwd=tmp_path)
    assert result.returncode == 2
    assert f"widget 0 ({widget['plugin']}): field '{field}'" in result.stderr
    assert "Traceback" not in result.stderr
    assert not (tmp_path / MARK).exists()


@pytest.mark.parametrize("display, line", [
    (None, "gallery: no display: set DISPLAY or run under xvfb-run"),
    (":65000", 'gallery: no display: couldn\'t connect to display ":65000": set DISPLAY to a '
               "running X server or run under xvfb-run"),
], ids=["unset", "not answering"])
def test_without_a_display_the_gallery_says_so_in_one_line(display, line):
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    if display:
        env["DISPLAY"] = display
    env["PYTHONPATH"] = str(PYTHON_DIR)
    result = subprocess.run([sys.executable, "-m", "korvane.gallery", "--seconds", "1"],
                            capture_output=True, text=True, timeout=60, env=env)
    assert result.returncode == 2
    assert result.stderr.splitlines() == [line]


def test_version_is_the_projects():
    cmake = (Path(__file__).resolve().parent.parent / "CMakeLists.txt").read_text()
    version = re.search(r"project\(\S+ VERSION (\S+)", cmake)[1]
    result = run_gallery("--version", timeout=30)
    assert result.returncode == 0, result.stderr
    assert result.stdout == f"korvane.gallery {version}\n"


def test_input_is_read_up_to_its_limit_only():
    result = run_gallery("/dev/zero", timeout=30)
    assert result.returncode == 2
    assert result.stderr.strip() == "gallery: /dev/zero: larger than 4 MiB, the most a description may be"


@pytest.mark.parametrize("seconds", ["nan", "inf", "1e300", "-1", "soon"])
def test_seconds_out_of_range_are_refused(seconds):
    result = run_gallery("--seconds", seconds, timeout=30)
    assert result.returncode == 2
    assert "error: argument --seconds: expected" in result.stderr
    assert "Traceback" not in result.stderr


SPINNER = {"plugin": "BusySpinner", "container": [10, 10, 50, 50],
           "args": {"id": "b", "image_path": "", "type": "spinner", "pos_x": 0, "pos_y": 0,
                    "width": 50, "height": 50, "loader_type": "Ring", "zIndex": 1}}
CHART = {"plugin": "PlotPanel", "container": [10, 10, 100, 80],
         "args": {"id": "c", "back_color": "#ffffff", "width": 100, "height": 80, "type": "chart",
                  "pos_x": 0, "pos_y": 0, "zIndex": 1,
                  "chart_options": json.dumps({"type": "bar", "data": [1, 2],
                                               "yAxisLabel": "y", "showXAxisLabel": True,
                                               "showYAxisLabel": True})}}
CLIP = {"plugin": "ClipPlayer", "container": [10, 10, 80, 60],
        "args": {"id": "v", "width": 80, "height": 60, "type": "video", "pos_x": 0, "pos_y": 0,
                 "zIndex": 1, "video_link": "/nonexistent/clip.mp4"},
        "calls": [["load"], ["pack"]]}


@pytest.mark.parametrize("widget, message", [
    (dict(SPINNER, args=dict(SPINNER["args"], loader_type="Spinner")),
     "widget 0 (BusySpinner): field 'args': ValueError: Unknown loader type: Spinner"),
    (CHART, "widget 0 (PlotPanel): field 'args': KeyError: 'xAxisLabel'"),
    (dict(SLIDER, args=dict(SLIDER["args"], back_color="no colour!")),
     "widget 0 (RailSlider): field 'args': ValueError: Invalid colour: 'no colour!'"),
    (dict(SPINNER, background="nocolour"),
     "widget 0 (BusySpinner): field 'background': TclError: unknown color name \"nocolour\""),
    (CLIP, "widget 0 (ClipPlayer): field 'calls': load: FileNotFoundError: "),
])
def test_widget_errors_are_reported_as_one_line(tmp_path, widget, message):
    path = tmp_path / "window.json"
    path.write_text(json.dumps({"size": [200, 100], "widgets": [widget]}))
    result = run_gallery(path, "--seconds", 0.5)
    assert result.returncode == 2
    reports = [line for line in result.stderr.splitlines() if line.startswith("gallery:")]
    assert len(reports) == 1 and message in reports[0], result.stderr
    assert "Traceback" not in result.stderr


def chart_of(data, kind="line"):
    options = {"type": kind, "data": data, "xAxisLabel": "x", "yAxisLabel": "y",
               "showXAxisLabel": True, "showYAxisLabel": True}
    return dict(CHART, args=dict(CHART["args"], chart_options=json.dumps(options)),
                calls=[["display_chart"]])


BUDGET = "the charts together hold more than 20000 data elements"


@pytest.mark.parametrize("charts, refused", [
    pytest.param([[[0] * 200000]], True, id="one list in a list"),
    pytest.param([[[[0] * 5001] * 2] * 2], True, id="three levels"),
    pytest.param([{"a": [0] * 10001, "b": {"c": [0] * 10000}}], True, id="object values"),
    pytest.param([[[0] * 10000], [[0] * 10001]], True, id="two charts together"),
    pytest.param([[[0] * 10000], [{"value": 0}] * 10000], False, id="at the budget"),
    pytest.param([[[], {}, [[]]]], False, id="empty levels count nothing"),
])
def test_chart_data_counts_every_element_at_any_depth(charts, refused):
    from korvane import gallery

    description = {"widgets": [chart_of(data) for data in charts]}
    if refused:
        with pytest.raises(gallery.DescriptionError, match=BUDGET):
            gallery.check_description(description)
    else:
        gallery.check_description(description)


def test_a_nested_chart_over_the_budget_is_refused_before_it_draws(tmp_path):
    path = tmp_path / "window.json"
    path.write_text(json.dumps({"widgets": [chart_of([[0] * 200000])]}))
    result = run_gallery(path, "--seconds", 1, timeout=60)
    assert result.returncode == 2
    assert result.stderr.strip() == \
        f"gallery: {path}: widget 0 (PlotPanel): field 'args': {BUDGET}"


def test_a_widget_that_holds_the_run_past_seconds_is_ended(tmp_path):
    # A pie within the budget whose 20000 wedges and labels take matplotlib over a minute.
    path = tmp_path / "window.json"
    path.write_text(json.dumps({"widgets": [chart_of([{"value": 1}] * 20000, "pie")]}))
    result = run_gallery(path, "--seconds", 0, timeout=60)
    assert result.returncode == 1
    assert result.stderr.splitlines() == ["gallery: widget 0 (PlotPanel) blocked past --seconds 0"]


@pytest.mark.parametrize("kind", ["fifo", "directory", "device"])
def test_a_clip_that_is_no_plain_file_is_refused_at_the_check(tmp_path, kind):
    clip = {"fifo": tmp_path / "clip.mp4", "directory": tmp_path, "device": "/dev/zero"}[kind]
    if kind == "fifo":
        os.mkfifo(clip)
    path = tmp_path / "window.json"
    widget = dict(CLIP, args=dict(CLIP["args"], video_link=str(clip)), calls=[["load"], ["play"]])
    path.write_text(json.dumps({"widgets": [widget]}))
    result = run_gallery(path, "--seconds", 2, timeout=30)
    assert result.returncode == 2
    assert result.stderr.startswith(
        f"gallery: {path}: widget 0 (ClipPlayer): field 'args': video_link: expected the path of "
        f'a local file (no URL, no FIFO, device or directory), got "{str(clip)[:20]}')
    assert len(result.stderr.splitlines()) == 1


def test_a_clip_that_is_a_playlist_is_a_failing_call_and_reaches_no_server(tmp_path):
    with socket.create_server(("127.0.0.1", 0)) as silent:  # would accept, and never answer
        clip = tmp_path / "clip.mp4"
        clip.write_text("#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\n"
                        f"http://127.0.0.1:{silent.getsockname()[1]}/clip.ts\n#EXT-X-ENDLIST\n")
        path = tmp_path / "window.json"
        widget = dict(CLIP, args=dict(CLIP["args"], video_link=str(clip)))
        path.write_text(json.dumps({"size": [200, 100], "widgets": [widget]}))
        result = run_gallery(path, "--seconds", 2, timeout=60)
        silent.setblocking(False)
        with pytest.raises(BlockingIOError):
            silent.accept()  # nobody came
    assert result.returncode == 2
    reports = [line for line in result.stderr.splitlines() if line.startswith("gallery:")]
    assert reports == [f"gallery: {path}: widget 0 (ClipPlayer): field 'calls': load: OSError: "
                       f"Cannot open video: '{clip}' is a playlist: it names other sources, "
                       "which are not played"], result.stderr
